// The HTTP side of the reference centre. This is the only file that sees the
// HTTP library; everything the API means lives in centre.cpp.

#include "server.h"

#include "http_pool.h"

#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>
#include <thread>

namespace diraz::centre {

namespace {

constexpr const char* api_prefix = "/api/v1/public/apps/";
constexpr size_t max_body_bytes = 4 * 1024 * 1024;

void send_json(httplib::Response& response, int status, const Json& body) {
    response.status = status;
    response.set_content(body.dump(-1, ' ', false, Json::error_handler_t::replace),
                         "application/json; charset=utf-8");
}

Json error_body(const std::string& code, const std::string& message) {
    return {{"success", false}, {"code", code}, {"message", message}};
}

// The Host header goes into media addresses, so only a plain host and port is
// used. The server listens on loopback only, so a request saying it came over
// HTTPS comes from the centre's own TLS proxy, and the addresses say https too.
std::string origin_of(const httplib::Request& request, int port) {
    std::string host = request.get_header_value("Host");
    bool plain = !host.empty() && host.size() < 256 && std::all_of(host.begin(), host.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
               c == ':' || c == '-' || c == '[' || c == ']';
    });
    std::string scheme = request.get_header_value("X-Forwarded-Proto") == "https" ? "https://" : "http://";
    return scheme + (plain ? host : "127.0.0.1:" + std::to_string(port));
}

// Chooses which requests meet a fault. One generator, seeded from the command
// line, is drawn from in the order requests arrive, so a run of requests made
// one after another meets the same faults every time.
class FaultPlan {
  public:
    explicit FaultPlan(const FaultOptions& options) : m_options(options), m_random(options.seed) {}

    std::optional<FaultKind> next() {
        if (m_options.rate <= 0 || m_options.kinds.empty())
            return std::nullopt;
        std::lock_guard lock(m_mutex);
        std::uniform_real_distribution<double> share(0.0, 1.0);
        if (share(m_random) >= m_options.rate)
            return std::nullopt;
        std::uniform_int_distribution<size_t> pick(0, m_options.kinds.size() - 1);
        return m_options.kinds[pick(m_random)];
    }

  private:
    FaultOptions m_options;
    std::mt19937_64 m_random;
    std::mutex m_mutex;
};

} // namespace

bool serve(Centre& centre, TeacherDesk& teacher, const Options& options,
           const std::function<void(int port)>& on_listening,
           const std::function<void(std::function<void()> stop)>& install_stopper) {
    httplib::Server server;
    std::atomic<bool> stopping = false;
    FaultPlan faults(options.fault);
    int port = options.port;

    // Hung replies hold a thread each, so the default pool is larger than the cores.
    socket_t listening = INVALID_SOCKET;
    configure_http_server(server, static_cast<size_t>(options.threads), listening);
    server.set_payload_max_length(max_body_bytes);

    server.set_pre_routing_handler([&](const httplib::Request&, httplib::Response& response) {
        std::optional<FaultKind> fault = faults.next();
        if (!fault)
            return httplib::Server::HandlerResponse::Unhandled;
        switch (*fault) {
        case FaultKind::ServerError:
            send_json(response, 500, error_body("server_error", "An injected server failure."));
            return httplib::Server::HandlerResponse::Handled;
        case FaultKind::RateLimited:
            response.set_header("Retry-After", "1");
            send_json(response, 429, error_body("rate_limited", "An injected rate limit."));
            return httplib::Server::HandlerResponse::Handled;
        case FaultKind::Delay:
            // The reply itself is the normal one; the header lets a client that counts
            // faults tell this one from a slow machine.
            response.set_header("X-Diraz-Fault", "delay");
            std::this_thread::sleep_for(std::chrono::milliseconds(options.fault.delay_ms));
            return httplib::Server::HandlerResponse::Unhandled;
        case FaultKind::Hang: {
            auto until = std::chrono::steady_clock::now() + std::chrono::seconds(options.fault.hang_seconds);
            while (!stopping && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            send_json(response, 500, error_body("server_error", "An injected hang ended."));
            return httplib::Server::HandlerResponse::Handled;
        }
        case FaultKind::Drop:
            // The status line and headers go out, then the connection is closed
            // before the promised body: the client sees a broken reply.
            response.status = 200;
            response.set_content_provider(64, "application/json",
                                          [](size_t, size_t, httplib::DataSink&) { return false; });
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });

    auto api = [&](const httplib::Request& request, httplib::Response& response) {
        ApiRequest call;
        call.method = request.method;
        call.path = request.path.substr(std::string_view(api_prefix).size());
        call.authorization = request.get_header_value("Authorization");
        call.idempotency_key = request.get_header_value("Idempotency-Key");
        call.body = request.body;
        call.origin = origin_of(request, port);
        ApiReply reply = centre.handle(call);
        send_json(response, reply.status, reply.body);
    };
    const std::string api_pattern = std::string(api_prefix) + ".*";
    server.Get(api_pattern, api);
    server.Post(api_pattern, api);
    server.Put(api_pattern, api);
    server.Patch(api_pattern, api);
    server.Delete(api_pattern, api);

    // The teacher's page. Its replies may show candidates' names, so the browser is
    // told to run no script but the page's own file, to load nothing from elsewhere,
    // never to show the page inside another site's frame, and to keep no copy.
    auto teacher_page = [&](const httplib::Request& request, httplib::Response& response) {
        TeacherRequest call;
        call.method = request.method;
        call.path = request.path;
        call.cookie = request.get_header_value("Cookie");
        call.csrf = request.get_header_value("X-Diraz-Csrf");
        call.origin_header = request.get_header_value("Origin");
        call.content_type = request.get_header_value("Content-Type");
        call.body = request.body;
        call.origin = origin_of(request, port);
        TeacherReply reply = teacher.handle(call);
        response.status = reply.status;
        response.set_header("Content-Security-Policy",
                            "default-src 'none'; script-src 'self'; style-src 'self'; connect-src 'self'; "
                            "img-src 'self'; form-action 'self'; base-uri 'none'; frame-ancestors 'none'");
        response.set_header("X-Content-Type-Options", "nosniff");
        response.set_header("X-Frame-Options", "DENY");
        response.set_header("Referrer-Policy", "no-referrer");
        response.set_header("Cache-Control", "no-store");
        if (!reply.set_cookie.empty())
            response.set_header("Set-Cookie", reply.set_cookie);
        response.set_content(reply.body, reply.content_type);
    };
    const std::string teacher_pattern = "/teacher(/.*)?";
    server.Get(teacher_pattern, teacher_page);
    server.Post(teacher_pattern, teacher_page);
    server.Delete(teacher_pattern, teacher_page);

    server.Get(R"(/media/([^/]+)/([^/]+))", [&](const httplib::Request& request,
                                                httplib::Response& response) {
        MediaReply reply = centre.media(request.matches[1], request.matches[2],
                                        request.get_param_value("expires"), request.get_param_value("sig"));
        if (reply.status != 200) {
            send_json(response, reply.status, reply.error);
            return;
        }
        std::ifstream in(reply.file, std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        if (!in) {
            send_json(response, 500, error_body("server_error", "The medium could not be read."));
            return;
        }
        response.status = 200;
        response.set_content(bytes.str(), reply.content_type);
    });

    // Errors the HTTP library answers itself (a body too large, a request it
    // cannot read) get the same envelope as the API's own.
    server.set_error_handler([](const httplib::Request&, httplib::Response& response) {
        if (!response.body.empty() || response.status == 404)
            return;
        std::string code = response.status == 400 || response.status == 413 ? "validation_error"
                           : response.status >= 500                         ? "server_error"
                                                                            : "unknown";
        send_json(response, response.status, error_body(code, "The request could not be handled."));
    });

    if (options.port == 0) {
        port = server.bind_to_any_port("127.0.0.1");
        if (port < 0)
            return false;
    } else if (!server.bind_to_port("127.0.0.1", options.port)) {
        return false;
    }
    widen_backlog(listening);
    // The server only honours stop() once it runs, so the stopper is installed
    // (and the listening line printed) only after that: a stop asked for
    // earlier is kept by the stopper and applied then.
    std::atomic<bool> ended = false;
    std::thread listener([&] {
        server.listen_after_bind();
        ended = true;
    });
    while (!server.is_running() && !ended)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    install_stopper([&] {
        stopping = true;
        server.stop();
    });
    on_listening(port);
    listener.join();
    stopping = true;
    install_stopper(nullptr);
    return true;
}

} // namespace diraz::centre
