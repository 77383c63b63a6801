#pragma once

#include "selftest/selftest.h"
#include "support/scratch.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace diraz::selftest::testing {

using namespace std::chrono_literals;

class TempDir : public test_support::TempDir {
  public:
    TempDir() : test_support::TempDir("diraz-selftest-test") {}
};

using test_support::FakeEnv;

// Limits that let a refused or silent centre fail in seconds.
inline relay::Limits test_limits() {
    return relay::Limits{10s, 3s, 10s};
}

inline std::shared_ptr<relay::HttpClient> make_client() {
    auto client = relay::HttpClient::create(test_limits());
    if (!client.ok())
        throw std::runtime_error("client: " + client.error());
    return std::move(client.value());
}

// A loopback port that nothing listens on: bound, read and released again.
inline int closed_port() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("cannot find a free port");
    ::close(fd);
    return ntohs(address.sin_port);
}

// The lines a report printed, without their line ends.
inline std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

} // namespace diraz::selftest::testing
