// Runs the real executable with "--selftest", as a script would.

#include "fake_centre.h"
#include "process.h"
#include "selftest_support.h"

#include <mutex>

namespace diraz::selftest::testing {
namespace {

namespace fs = std::filesystem;

// Lists the names of a folder's entries. A missing folder or an iteration error ends the list
// early instead of throwing, so a missing folder reads as empty.
std::vector<std::string> entries_of(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (auto it = fs::directory_iterator(folder, error); !error && it != fs::directory_iterator();
         it.increment(error))
        names.push_back(it->path().filename().string());
    return names;
}

class SelfTestBinary : public ::testing::Test {
  protected:
    SelfTestBinary() { fs::create_directories(tmpdir()); }

    // Puts the app binary first and runs it with TMPDIR set to this test's own tmp folder, so the
    // scratch folder the app makes can be watched during the run and checked afterwards.
    Finished run_app(std::vector<std::string> args) {
        args.insert(args.begin(), DIRAZ_APP_BINARY);
        return run_program(args, {{"TMPDIR", tmpdir().string()}});
    }

    fs::path tmpdir() const { return m_temp.path() / "tmp"; }

    TempDir m_temp;
};

TEST_F(SelfTestBinary, SwitchAnywhereRunsTheWalkInAScratchFolderOfTheProcess) {
    FakeCentre centre;
    use_demo_room(centre);
    std::mutex mutex;
    std::vector<std::string> during_walk;
    // Runs when the fake centre serves the attempts request, so it captures the tmp folder's
    // contents mid-walk. The mutex guards during_walk between this callback and the test's check
    // below.
    centre.on_attempts = [&] {
        std::lock_guard lock(mutex);
        during_walk = entries_of(tmpdir());
    };

    // Options before the switch are not read once the self-test is asked for.
    Finished app = run_app({"--version", "--selftest", centre.base(), "tok-1", "CV-4827"});
    EXPECT_EQ(app.exit_status, 0) << app.out << app.err;
    auto lines = lines_of(app.out);
    ASSERT_EQ(lines.size(), 11u) << app.out;
    EXPECT_EQ(lines[3], "ok   attempt: status \"submitted\" · overall 6.5 · writing null");
    EXPECT_EQ(lines[9], "ok   record round trip: 73 bytes, 1 backup");
    EXPECT_EQ(lines[10], "selftest passed");

    std::lock_guard lock(mutex);
    // During the walk the tmp folder holds exactly one scratch folder, named with the app's pid.
    // Once the process ends, the folder is empty.
    EXPECT_EQ(during_walk, std::vector<std::string>{"corvantel-diraz-selftest-" + app.pid});
    EXPECT_TRUE(entries_of(tmpdir()).empty());
}

TEST_F(SelfTestBinary, WithoutCentreTheVerdictFailsAndTheExitStatusIsOne) {
    // closed_port gives a loopback port that nothing listens on, so each centre call fails with a
    // network error while the local record step still passes.
    Finished app = run_app({"--selftest", "http://127.0.0.1:" + std::to_string(closed_port()) + "/api/v1"});
    EXPECT_EQ(app.exit_status, 1);
    EXPECT_EQ(app.out, "FAIL attempts: HTTP Err(\"network\") · 0 attempt(s)\n"
                       "FAIL unknown room: HTTP Err(\"network\") null\n"
                       "ok   record round trip: 73 bytes, 1 backup\n"
                       "selftest FAILED\n");
    EXPECT_TRUE(entries_of(tmpdir()).empty());
}

} // namespace
} // namespace diraz::selftest::testing
