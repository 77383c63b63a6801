#pragma once

#include "selftest/selftest.h"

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

// A fresh folder under the system's temporary folder, removed with everything
// in it when the test ends.
class TempDir {
  public:
    TempDir() {
        const char* base = std::getenv("TMPDIR");
        std::string pattern =
            std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/diraz-selftest-test-XXXXXX";
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (mkdtemp(buffer.data()) == nullptr)
            throw std::runtime_error("cannot create a temporary directory");
        m_path = buffer.data();
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }

    const std::filesystem::path& path() const { return m_path; }

  private:
    std::filesystem::path m_path;
};

// An environment of the test's own making.
class FakeEnv {
  public:
    void set(const std::string& name, const std::string& value) { m_vars[name] = value; }

    store::EnvLookup lookup() const {
        return [this](const char* name) -> const char* {
            auto it = m_vars.find(name);
            return it == m_vars.end() ? nullptr : it->second.c_str();
        };
    }

  private:
    std::map<std::string, std::string> m_vars;
};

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
