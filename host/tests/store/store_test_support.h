/*
 * Gives store tests byte-exact file reading and writing, a file's permission bits, a folder's
 * entry names and a umask set for one scope only, over the shared scratch folder and fake
 * environment.
 */
#pragma once

#include "store/data_dir.h"
#include "support/scratch.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace diraz::store::testing {

class TempDir : public test_support::TempDir {
  public:
    TempDir() : test_support::TempDir("diraz-store-test") {}
};

using test_support::FakeEnv;

inline std::string read_bytes(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    // A file that cannot be opened reads as the empty string.
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

inline void write_bytes(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << bytes;
}

inline unsigned file_mode(const std::filesystem::path& path) {
    struct stat info {};
    // A failed stat gives 0, the same as a file with no permission bits.
    if (::stat(path.c_str(), &info) != 0)
        return 0;
    // 07777 keeps the permission, set-id and sticky bits and drops the file type.
    return info.st_mode & 07777;
}

// The names of the entries of a folder, empty when it does not exist.
inline std::set<std::string> entry_names(const std::filesystem::path& folder) {
    std::set<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        names.insert(entry.path().filename().string());
    return names;
}

// Sets the process's file-creation mask for the scope of a test.
class ScopedUmask {
  public:
    // umask returns the mask it replaces, which the destructor puts back.
    explicit ScopedUmask(mode_t mask) : m_previous(::umask(mask)) {}
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;
    ~ScopedUmask() { ::umask(m_previous); }

  private:
    mode_t m_previous;
};

} // namespace diraz::store::testing
