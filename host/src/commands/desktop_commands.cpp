// Commands that reach the student's desktop: opening the data folder and links, and
// saving a score report through the save dialog.

#include "commands/handlers.h"

#include "desktop/launcher.h"
#include "desktop/report_file.h"
#include "desktop/save_dialog.h"
#include "desktop/url_rules.h"
#include "store/data_dir.h"

namespace diraz::commands {

// The data folder is resolved again on each call. A failure to resolve it or to open it is
// returned as the failure text, and success replies null.
void open_data_dir(Services&, Call&, Responder respond) {
    auto dir = store::resolve_data_dir();
    if (!dir) {
        respond(Reply::failure(dir.error()));
        return;
    }
    auto opened = desktop::open_with_default_handler(dir->string());
    respond(opened ? Reply::null() : Reply::failure(opened.error()));
}

void open_url(Services&, Call& call, Responder respond) {
    // Only the form returned by `normalised_https_url` is handed to the launcher. When that
    // function refuses the text, its error goes back as the failure and nothing is opened.
    auto url = desktop::normalised_https_url(call.args.at("url").get_ref<const std::string&>());
    if (!url) {
        respond(Reply::failure(url.error()));
        return;
    }
    auto opened = desktop::open_with_default_handler(*url);
    respond(opened ? Reply::null() : Reply::failure(opened.error()));
}

void save_pdf(Services& services, Call& call, Responder respond) {
    // This is a raw-bytes command, so `check_arguments` lets it through unchecked and this test is
    // its only body check.
    if (!call.raw_body) {
        respond(Reply::failure("expected_bytes"));
        return;
    }
    gsize size = 0;
    const auto* data = static_cast<const std::byte*>(g_bytes_get_data(call.raw_body.get(), &size));
    const std::span<const std::byte> bytes(data, size);
    // The bytes are checked before the dialog is reached, so refused bytes never open a save
    // dialog.
    if (auto checked = desktop::check_pdf_bytes(bytes); !checked) {
        respond(Reply::failure(checked.error()));
        return;
    }
    // If the call has no header reader, or the header is absent, `decode_header_value` receives
    // nullopt and decides the value itself.
    const auto header = [&](std::string_view name) {
        auto raw = call.header ? call.header(name) : std::nullopt;
        return desktop::decode_header_value(raw ? std::optional<std::string_view>(*raw) : std::nullopt);
    };
    desktop::SavePdfRequest request;
    // The bytes are copied into the request, so the save that finishes later does not read the
    // call's GBytes.
    request.bytes.assign(bytes.begin(), bytes.end());
    request.name = header("x-name");
    request.title = header("x-title");
    request.label = header("x-label");
    request.reveal = desktop::reveal_from_header(header("x-reveal"));
    GtkWindow* parent = services.dialog_parent ? services.dialog_parent() : nullptr;
    // `respond` is moved into the completion. An error becomes the failure, an empty result
    // replies null, and otherwise the string is sent as a JSON string.
    desktop::save_pdf_async(parent, std::move(request),
                            [respond = std::move(respond)](desktop::SavePdfReply reply) {
                                if (!reply)
                                    respond(Reply::failure(reply.error()));
                                else if (!reply->has_value())
                                    respond(Reply::null());
                                else
                                    respond(Reply::json(nlohmann::json(**reply)));
                            });
}

} // namespace diraz::commands
