#pragma once

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace diraz::selftest::testing {

// A small centre on loopback that answers the read-only endpoints the self-test
// walks, with records shaped as a real centre sends them. Tests change the
// records (or replace a whole endpoint) before the walk.
class FakeCentre {
  public:
    struct Request {
        // The request target as sent, percent-encoding included.
        std::string target;
        std::optional<std::string> authorization;
    };

    FakeCentre();
    ~FakeCentre();
    FakeCentre(const FakeCentre&) = delete;
    FakeCentre& operator=(const FakeCentre&) = delete;

    int port() const { return m_port; }
    // "http://127.0.0.1:<port>/api/v1/".
    std::string base() const;
    // An address on this server for a path such as "/media/part1.ogg".
    std::string url(const std::string& path) const;

    // The room lookup answered for `room_code` (any other code is not found).
    std::string room_code = "CV-4827";
    nlohmann::json lookup;
    nlohmann::json attempt;
    nlohmann::json package;
    nlohmann::json attempts = nlohmann::json::array();
    // Media served under "/media/<name>"; other names answer 404.
    std::map<std::string, std::string> media;
    // Replies given instead of the records above, by request path: status and
    // body text.
    struct Fixed {
        int status;
        std::string body;
    };
    std::map<std::string, Fixed> fixed;
    // Runs when the attempt list is asked for, before it is answered.
    std::function<void()> on_attempts;

    std::vector<Request> requests() const;

  private:
    void record(const httplib::Request& request);
    static void reply(httplib::Response& response, int status, const nlohmann::json& body);

    httplib::Server m_server;
    int m_port = 0;
    std::thread m_thread;
    mutable std::mutex m_mutex;
    std::vector<Request> m_requests;
};

// A room lookup, attempt and package for the attempt "a1b2": two running
// sections with two media each, served by `centre`.
void use_demo_room(FakeCentre& centre);

} // namespace diraz::selftest::testing
