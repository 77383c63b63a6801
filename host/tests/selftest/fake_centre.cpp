#include "fake_centre.h"

#include <stdexcept>

namespace diraz::selftest::testing {

using nlohmann::json;

namespace {

// This prefix must match the one the self-test builds from "/api/v1/".
constexpr const char* api = "/api/v1/public/apps/";

json envelope(const json& data) {
    return json{{"success", true}, {"data", data}};
}

json refusal(const std::string& code, const std::string& message) {
    return json{{"success", false}, {"code", code}, {"message", message}};
}

} // namespace

FakeCentre::FakeCentre() {
    // Requests are recorded before they are answered, so a test that has its
    // answer also finds the request in the record.
    m_server.set_pre_routing_handler([this](const httplib::Request& request, httplib::Response& response) {
        record(request);
        // Looks up request.path, which httplib has percent-decoded, while record keeps the raw
        // target. Unlisted paths fall through to the routes below.
        auto found = fixed.find(request.path);
        if (found == fixed.end())
            return httplib::Server::HandlerResponse::Unhandled;
        response.status = found->second.status;
        response.set_content(found->second.body, "application/json");
        return httplib::Server::HandlerResponse::Handled;
    });

    m_server.Get(std::string(api) + "diraz/attempts/",
                 [this](const httplib::Request&, httplib::Response& response) {
                     if (on_attempts)
                         on_attempts();
                     reply(response, 200, envelope(attempts));
                 });
    // Any code other than room_code, or a null lookup, answers 404 "room_not_found". This is
    // exactly what the walk's CV-0000 probe expects.
    m_server.Get(std::string(api) + R"(diraz/rooms/([^/]+)/)",
                 [this](const httplib::Request& request, httplib::Response& response) {
                     const std::string code = request.matches[1];
                     if (code != room_code || lookup.is_null()) {
                         reply(response, 404, refusal("room_not_found", "No room has this code."));
                         return;
                     }
                     reply(response, 200, envelope(lookup));
                 });
    m_server.Get(std::string(api) + R"(diraz/attempts/([^/]+)/)",
                 [this](const httplib::Request& request, httplib::Response& response) {
                     // An attempt without an "id" compares against "", so no real identifier
                     // matches it.
                     if (attempt.is_null() || request.matches[1] != attempt.value("id", "")) {
                         reply(response, 404, refusal("not_found", "No such attempt."));
                         return;
                     }
                     reply(response, 200, envelope(attempt));
                 });
    m_server.Get(std::string(api) + R"(diraz/attempts/([^/]+)/package/)",
                 [this](const httplib::Request& request, httplib::Response& response) {
                     // The package answers only for the current attempt's id, and only when a
                     // package is set.
                     if (package.is_null() || attempt.is_null() ||
                         request.matches[1] != attempt.value("id", "")) {
                         reply(response, 404, refusal("not_found", "No such attempt."));
                         return;
                     }
                     reply(response, 200, envelope(package));
                 });
    // Known names are always served as audio/ogg, even the svg and png. Unknown names get a bare
    // 404 with no body.
    m_server.Get(R"(/media/(.+))", [this](const httplib::Request& request, httplib::Response& response) {
        auto found = media.find(request.matches[1]);
        if (found == media.end()) {
            response.status = 404;
            return;
        }
        response.set_content(found->second, "audio/ogg");
    });

    // bind_to_any_port returns a non-positive value when it cannot bind.
    m_port = m_server.bind_to_any_port("127.0.0.1");
    if (m_port <= 0)
        throw std::runtime_error("the fake centre cannot listen");
    // The socket already listens, so requests made before the accept loop runs
    // wait in the backlog.
    m_thread = std::thread([this] { m_server.listen_after_bind(); });
}

FakeCentre::~FakeCentre() {
    // stop makes listen_after_bind return, so the join below does not wait forever.
    m_server.stop();
    m_thread.join();
}

// base ends in a slash, and SelfTestRun strips it to test slashless input.
std::string FakeCentre::base() const {
    return url("/api/v1/");
}

std::string FakeCentre::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(m_port) + path;
}

std::vector<FakeCentre::Request> FakeCentre::requests() const {
    // Returns a copy, because record appends from the server thread.
    std::lock_guard lock(m_mutex);
    return m_requests;
}

void FakeCentre::record(const httplib::Request& request) {
    // An absent header stays nullopt, which tests tell apart from any header value.
    Request seen{request.target, std::nullopt};
    if (request.has_header("Authorization"))
        seen.authorization = request.get_header_value("Authorization");
    std::lock_guard lock(m_mutex);
    m_requests.push_back(std::move(seen));
}

void FakeCentre::reply(httplib::Response& response, int status, const json& body) {
    response.status = status;
    response.set_content(body.dump(), "application/json");
}

void use_demo_room(FakeCentre& centre) {
    json room = {
        {"code", "CV-4827"},
        {"title", ""},
        {"test", {{"title", "Academic \"Mock\" 1"}, {"variant", "academic"}}},
        {"state", "open"},
        {"opens_at", "2025-03-07T09:00:00Z"},
        {"closes_at", "2025-03-07T13:00:00Z"},
        {"sections",
         json::array({{{"section", "listening"}, {"minutes", 30}, {"review_minutes", 2}, {"questions", 40}},
                      {{"section", "reading"}, {"minutes", 60}, {"review_minutes", 0}, {"questions", 40}}})},
        {"listening_policy", {{"pause_allowed", false}, {"replay_allowed", false}}},
        {"release", "on_submit"},
    };
    // The overall band 6.5 and the null writing band give "overall 6.5 · writing null" in the
    // report.
    centre.attempt = {
        {"id", "a1b2"},
        {"status", "submitted"},
        {"started_at", "2025-03-07T09:05:00Z"},
        {"candidate_name", "Aziza Karimova"},
        {"room", room},
        {"sections", json::array()},
        {"results", {{"overall", {{"band", 6.5}}}, {"writing", {{"band", nullptr}, {"pending", true}}}}},
    };
    // The lookup embeds the same attempt, so the walk follows id "a1b2" to the attempt and package
    // routes.
    centre.lookup = {{"room", room}, {"attempt", centre.attempt}, {"can_join", false}, {"reason", nullptr}};
    // Two entries give "2 attempt(s)".
    centre.attempts = json::array({centre.attempt, {{"id", "c3d4"}, {"status", "in_progress"}}});

    // URLs carry this server's bound port, so they are valid only for this centre.
    auto medium = [&centre](const std::string& name) {
        return json{{"url", centre.url("/media/" + name)}, {"content_type", "audio/ogg"}};
    };
    centre.package = {
        {"attempt", centre.attempt},
        {"sections", json::array({
                         {{"section", "listening"},
                          {"content", json::object()},
                          {"media", {{"part2.ogg", medium("part2.ogg")}, {"part1.ogg", medium("part1.ogg")}}},
                          {"media_expires_in", 600}},
                         {{"section", "reading"},
                          {"content", json::object()},
                          {"media", {{"map.svg", medium("map.svg")}, {"chart.png", medium("chart.png")}}},
                          {"media_expires_in", 600}},
                     })},
        {"answers", json::object()},
    };
    // The body sizes of 1000, 2000, 6 ("<svg/>") and 0 bytes are the sizes the report lines
    // expect.
    centre.media = {{"part1.ogg", std::string(1000, 'a')},
                    {"part2.ogg", std::string(2000, 'b')},
                    {"map.svg", "<svg/>"},
                    {"chart.png", ""}};
}

} // namespace diraz::selftest::testing
