// Commands that reach the centre: the API relay and the media download. The relay
// runs them off the main thread; replies are handed back to the main loop here.

#include "commands/handlers.h"

#include "relay/http_client.h"

namespace diraz::commands {

namespace {

// Runs `work` on the main loop. The relay calls back on its own thread, and the web
// view may only be answered from the main thread.
void on_main_loop(std::function<void()> work) {
    auto* task = new std::function<void()>(std::move(work));
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            // An exception may not cross back into GLib, which would end the process.
            try {
                (*static_cast<std::function<void()>*>(data))();
            } catch (const std::exception& error) {
                g_warning("a centre reply could not be delivered: %s", error.what());
            } catch (...) {
                g_warning("a centre reply could not be delivered");
            }
            return G_SOURCE_REMOVE;
        },
        task, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

std::optional<std::string> optional_string(const nlohmann::json& args, const char* name) {
    const auto it = args.find(name);
    if (it == args.end() || it->is_null())
        return std::nullopt;
    return it->get<std::string>();
}

} // namespace

void centre_call(Services& services, Call& call, Responder respond) {
    if (!services.http) {
        respond(Reply::failure("network"));
        return;
    }
    relay::CentreRequest request;
    request.method = call.args.at("method").get<std::string>();
    request.url = call.args.at("url").get<std::string>();
    request.token = optional_string(call.args, "token");
    request.idempotency = optional_string(call.args, "idempotency");
    if (const auto body = call.args.find("body"); body != call.args.end() && !body->is_null())
        request.body = std::move(*body);
    services.http->centre_call(std::move(request), [respond](Result<relay::CentreAnswer> answer) {
        on_main_loop([respond, answer = std::move(answer)]() mutable {
            if (!answer) {
                respond(Reply::failure(answer.error()));
                return;
            }
            try {
                nlohmann::ordered_json reply = *answer;
                respond(Reply::json(reply));
            } catch (const std::exception&) {
                respond(Reply::failure("network"));
            }
        });
    });
}

void media_fetch(Services& services, Call& call, Responder respond) {
    if (!services.http) {
        respond(Reply::failure("media_unavailable"));
        return;
    }
    services.http->media_fetch(
        call.args.at("url").get<std::string>(), [respond](Result<relay::MediaBytes> bytes) {
            // Wrapped at once so the buffer moves to the main thread without a copy.
            GBytes* wrapped = bytes ? relay::media_bytes_to_gbytes(std::move(*bytes)) : nullptr;
            std::string error = bytes ? std::string() : bytes.error();
            on_main_loop([respond, wrapped, error]() {
                if (!wrapped)
                    respond(Reply::failure(error));
                else
                    respond(Reply::bytes(Bytes(wrapped)));
            });
        });
}

} // namespace diraz::commands
