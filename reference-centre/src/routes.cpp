/*
 * Sends each whole request to one handler by its path: API paths, with their prefix cut off, go to
 * the centre and come back as compact JSON; paths under /teacher go to the teacher's desk; GET or
 * HEAD of /media/<first>/<second> are answered from a file the centre names; anything else is a
 * JSON 404. The origin is worked out once per request and handed to whichever handler answers, and
 * a wrong code's reply carries the brake's delay as its hold.
 */
#include "routes.h"

#include <algorithm>

namespace diraz::centre {

namespace {

constexpr std::string_view api_prefix = "/api/v1/public/apps/";

// Copies the fields the teacher's desk reads, plus the origin, so an upload's admission and a page
// request see the request the same way.
TeacherRequest teacher_request(const HttpRequest& request, const std::string& origin) {
    TeacherRequest call;
    call.method = request.method;
    call.path = request.path;
    call.cookie = request.cookie;
    call.csrf = request.csrf;
    call.origin_header = request.origin_header;
    call.content_type = request.content_type;
    call.body = request.body;
    call.origin = origin;
    call.upload = request.upload;
    return call;
}

// The teacher's page's reply with the headers all of its replies carry. They may show
// candidates' names, so the browser is told to run no script but the page's own file,
// to load nothing from elsewhere, never to show the page inside another site's frame,
// and to keep no copy.
HttpReply teacher_reply(TeacherReply page) {
    HttpReply reply;
    reply.status = page.status;
    reply.content_type = std::move(page.content_type);
    reply.body = std::move(page.body);
    reply.headers = {
        {"Content-Security-Policy",
         "default-src 'none'; script-src 'self'; style-src 'self'; connect-src 'self'; "
         "img-src 'self'; form-action 'self'; base-uri 'none'; frame-ancestors 'none'"},
        {"X-Content-Type-Options", "nosniff"},
        {"X-Frame-Options", "DENY"},
        {"Referrer-Policy", "no-referrer"},
        {"Cache-Control", "no-store"},
    };
    if (!page.set_cookie.empty())
        reply.headers.emplace_back("Set-Cookie", page.set_cookie);
    return reply;
}

} // namespace

bool Routes::is_upload(const HttpRequest& request) {
    return TeacherDesk::is_upload(request.method, request.path);
}

std::optional<HttpReply> Routes::admit_upload(const HttpRequest& request) {
    // A refusal gets the same security headers as any reply of the teacher's page.
    if (auto refused = m_teacher.admit_upload(teacher_request(request, request_origin(request))))
        return teacher_reply(std::move(*refused));
    return std::nullopt;
}

HttpReply json_reply(int status, const Json& body) {
    HttpReply reply;
    reply.status = status;
    // Indent -1 writes the JSON on one line, and invalid UTF-8 in a string is replaced rather than
    // thrown on while the reply is built.
    reply.body = body.dump(-1, ' ', false, Json::error_handler_t::replace);
    return reply;
}

Json error_body(const std::string& code, const std::string& message) {
    return {{"success", false}, {"code", code}, {"message", message}};
}

std::string request_origin(const HttpRequest& request) {
    const std::string& host = request.host;
    bool plain = !host.empty() && host.size() < 256 && std::all_of(host.begin(), host.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
               c == ':' || c == '-' || c == '[' || c == ']';
    });
    // Only the exact value https picks https; any other value, or none, gives http.
    std::string scheme = request.forwarded_proto == "https" ? "https://" : "http://";
    return scheme + (plain ? host : "127.0.0.1:" + std::to_string(request.port));
}

HttpReply Routes::answer(const HttpRequest& request) {
    const std::string& path = request.path;
    const std::string origin = request_origin(request);
    if (path.starts_with(api_prefix)) {
        ApiRequest call;
        call.method = request.method;
        // For /api/v1/public/apps/x/y the centre sees x/y.
        call.path = path.substr(api_prefix.size());
        call.authorization = request.authorization;
        call.idempotency_key = request.idempotency_key;
        call.body = request.body;
        call.origin = origin;
        ApiReply reply = m_centre.handle(call);
        HttpReply out = json_reply(reply.status, reply.body);
        // A wrong access code (not a missing one) counts against its client address.
        if (reply.status == 401 && reply.body.value("code", "") == "invalid_token" &&
            call.authorization.starts_with("License ") && call.authorization.size() > 8)
            out.hold = m_brake.failed("code " + request.address, GuessBrake::Clock::now());
        return out;
    }

    if (path == "/teacher" || path.starts_with("/teacher/")) {
        TeacherReply page = m_teacher.handle(teacher_request(request, origin));
        const int status = page.status;
        HttpReply reply = teacher_reply(std::move(page));
        // A wrong teacher code counts against its address and against the sign-in itself.
        if (request.method == "POST" && path == "/teacher/api/session" && status == 401) {
            auto now = GuessBrake::Clock::now();
            // Both failures are always recorded, and the longer of the two holds is used.
            reply.hold =
                std::max(m_brake.failed("teacher " + request.address, now), m_brake.failed("teacher", now));
        }
        return reply;
    }

    if (path.starts_with("/media/") && (request.method == "GET" || request.method == "HEAD")) {
        std::string rest = path.substr(7);
        size_t slash = rest.find('/');
        // Exactly two non-empty segments: rest abc/f.png splits at 3 into abc and f.png, while
        // abc/, /f.png or a/b/c fall through to the 404.
        if (slash != std::string::npos && slash > 0 && slash + 1 < rest.size() &&
            rest.find('/', slash + 1) == std::string::npos) {
            MediaReply media = m_centre.media(rest.substr(0, slash), rest.substr(slash + 1), request.expires,
                                              request.signature);
            // Any other status is answered with the centre's error body as JSON.
            if (media.status != 200)
                return json_reply(media.status, media.error);
            HttpReply reply;
            reply.content_type = media.content_type;
            reply.file = media.file;
            return reply;
        }
    }
    return json_reply(404, error_body("not_found", "This centre has no such address."));
}

} // namespace diraz::centre
