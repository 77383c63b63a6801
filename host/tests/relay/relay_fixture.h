#pragma once

#include "raw_server.h"
#include "relay/http_client.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace diraz::relay::testing {

using namespace std::chrono_literals;

// Limits short enough that a silent server costs a test seconds, long enough
// for a loaded machine to move a hundred megabytes over loopback.
inline Limits test_limits() {
    return Limits{20s, 3s, 20s};
}
inline Limits short_limits() {
    return Limits{1s, 1s, 1s};
}

inline std::shared_ptr<HttpClient> make_client(Limits limits = test_limits()) {
    auto client = HttpClient::create(limits);
    if (!client.ok()) {
        ADD_FAILURE() << "client: " << client.error();
        return nullptr;
    }
    return std::move(client.value());
}

inline CentreRequest request(std::string method, std::string url) {
    CentreRequest built;
    built.method = std::move(method);
    built.url = std::move(url);
    return built;
}

// "status 200" for an answer, else the error code; keeps tables readable.
inline std::string outcome(const Result<CentreAnswer>& result) {
    return result.ok() ? "status " + std::to_string(result->status) : result.error();
}

inline std::string outcome(const Result<MediaBytes>& result) {
    return result.ok() ? "bytes " + std::to_string(result->size()) : result.error();
}

// Replaces "{port}" in a URL template.
inline std::string with_port(std::string text, int port) {
    for (std::size_t at; (at = text.find("{port}")) != std::string::npos;)
        text.replace(at, 6, std::to_string(port));
    return text;
}

// The header lines of a request head, in order, as name/value pairs.
inline std::vector<std::pair<std::string, std::string>> header_lines(const std::string& head) {
    std::vector<std::pair<std::string, std::string>> lines;
    std::size_t start = head.find("\r\n") + 2;
    while (start < head.size()) {
        std::size_t end = head.find("\r\n", start);
        std::string line = head.substr(start, end - start);
        std::size_t colon = line.find(':');
        std::string value = line.substr(colon + 1);
        if (!value.empty() && value.front() == ' ')
            value.erase(0, 1);
        lines.emplace_back(line.substr(0, colon), value);
        start = end + 2;
    }
    return lines;
}

class RelayTest : public ::testing::Test {
  protected:
    std::shared_ptr<HttpClient> m_client = make_client();
};

} // namespace diraz::relay::testing
