#include "store/library.h"

#include "library_fixture.h"
#include "store/atomic_file.h"
#include "support/sync_trace.h"

#include <nlohmann/json.hpp>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>

namespace diraz::store {
namespace {

namespace fs = std::filesystem;

using CrashSafety = testing::LibraryFixture;

// Version n of the library: its number is in the text, and its size varies so
// that kills land in writes of very different lengths.
std::string library_version(long n) {
    nlohmann::json pad =
        std::string(static_cast<std::size_t>(n * 7919 % 300'000), static_cast<char>('a' + n % 26));
    return "{\"format\":\"diraz.library\",\"version\":1,\"practice\":[{\"id\":\"" + std::to_string(n) +
           "\",\"pad\":" + pad.dump() + "}],\"rooms\":[]}";
}

// Saves versions first, first + 1, ... until killed. The first save is
// reported through the pipe so the parent knows a complete save happened.
[[noreturn]] void save_until_killed(const EnvLookup& env, long first, int ready_fd) {
    if (!library_save(library_version(first), env, "2025-03-07").ok())
        _exit(2);
    if (::write(ready_fd, "1", 1) != 1)
        _exit(3);
    for (long n = first + 1; n < first + 1'000'000; ++n) {
        if (!library_save(library_version(n), env, "2025-03-07").ok())
            _exit(4);
    }
    _exit(0);
}

TEST_F(CrashSafety, LibraryIsAlwaysACompleteVersionAfterAKillMidSave) {
    constexpr int rounds = 100;
    constexpr long versions_per_round = 1'000'000;
    std::mt19937 random(20250307);
    std::uniform_int_distribution<useconds_t> delay_us(0, 20'000);

    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const long first = round * versions_per_round;
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(ready[0]);
            save_until_killed(m_env.lookup(), first, ready[1]);
        }
        ::close(ready[1]);
        char byte = 0;
        const bool first_save_done = ::read(ready[0], &byte, 1) == 1;
        ::close(ready[0]);
        if (first_save_done)
            ::usleep(delay_us(random));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(first_save_done) << "the child's first save failed, status " << status;

        const std::string text = testing::read_bytes(library());
        ASSERT_TRUE(nlohmann::json::accept(text)) << "torn library of " << text.size() << " bytes";
        const long n = std::stol(nlohmann::json::parse(text)["practice"][0]["id"].get<std::string>());
        ASSERT_GE(n, first) << "the library went back past a completed save";
        ASSERT_LT(n, first + versions_per_round);
        ASSERT_TRUE(text == library_version(n)) << "version " << n << " differs from what was written";
    }
}

// A kill, above, leaves what the kernel holds; a power cut leaves only what reached
// the device. A save is safe from one when its steps reach the device in this order:
// the new text in its temporary file, the rename of that file onto the library, and
// then the folder, which is what holds the rename. Without the folder's flush the
// previous library (or none) can come back after the power returns. The day's backup
// is made the same way, inside the library's save.
TEST_F(CrashSafety, EachSaveFlushesTheNewTextThenItsRenameInTheFolder) {
    ASSERT_TRUE(save(library_version(1)).ok());
    test_support::SyncTrace trace;
    ASSERT_TRUE(save(library_version(2)).ok());

    const fs::path data = fs::canonical(data_dir());
    const fs::path backup = data / "backups" / "diraz-library-2025-03-07.json";
    const std::vector<test_support::SyncStep> expected = {
        {"fsync", temporary_path_for(data / "diraz-library.json")},
        {"fsync", temporary_path_for(backup)},
        {"rename", backup},
        {"fsync", data / "backups"},
        {"rename", data / "diraz-library.json"},
        {"fsync", data},
    };
    std::vector<test_support::SyncStep> steps = trace.steps();
    for (auto& step : steps)
        step.path = step.call == "rename" ? fs::weakly_canonical(step.path) : step.path;
    EXPECT_EQ(steps, expected);
}

} // namespace
} // namespace diraz::store
