#pragma once

#include "store/data_dir.h"

#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Scratch folders and environments that host tests of every layer share.
namespace diraz::test_support {

// A fresh folder under the system's temporary folder (TMPDIR when set), removed
// with everything in it when the test ends.
class TempDir {
  public:
    explicit TempDir(std::string_view prefix = "diraz-test") {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/" +
                              std::string(prefix) + "-XXXXXX";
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

// An environment of the test's own making for the functions that resolve
// folders from environment variables.
class FakeEnv {
  public:
    FakeEnv() = default;
    FakeEnv(std::initializer_list<std::pair<const std::string, std::string>> vars) : m_vars(vars) {}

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

} // namespace diraz::test_support
