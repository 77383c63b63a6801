#pragma once

#include "store/library.h"
#include "store_test_support.h"

namespace diraz::store::testing {

// A data directory of the test's own, named through CORVANTEL_DIRAZ_DIR, and
// a fixed local date for the backups.
class LibraryFixture : public ::testing::Test {
  protected:
    LibraryFixture() : m_env{{"CORVANTEL_DIRAZ_DIR", (m_root.path() / "data").native()}} {}

    Result<void> save(std::string_view text, std::string_view date = "2025-03-07") {
        return library_save(text, m_env.lookup(), date);
    }
    Result<std::optional<std::string>> load() { return library_load(m_env.lookup(), "20250307-101500"); }

    std::filesystem::path data_dir() const { return m_root.path() / "data"; }
    std::filesystem::path library() const { return data_dir() / "diraz-library.json"; }
    std::filesystem::path backups() const { return data_dir() / "backups"; }

    TempDir m_root;
    FakeEnv m_env;
};

} // namespace diraz::store::testing
