/*
 * Covers the report and option helpers without any server. format_line and verdict shape the
 * printed report, all_ok must agree with verdict, parse_arguments reads its arguments by position,
 * and scratch_folder derives the temporary folder from TMPDIR and a process id.
 */
#include "selftest_support.h"

namespace diraz::selftest::testing {
namespace {

// "ok" is followed by three spaces and "FAIL" by one, so every check name starts in the same
// column.
TEST(Report, LinesPadTheStatusWordToFourCharacters) {
    EXPECT_EQ(format_line({"attempts", true, "HTTP Ok(200) · 2 attempt(s)"}),
              "ok   attempts: HTTP Ok(200) · 2 attempt(s)");
    EXPECT_EQ(format_line({"unknown room", false, R"(HTTP Err("network") null)"}),
              R"(FAIL unknown room: HTTP Err("network") null)");
    EXPECT_EQ(format_line({"media part1.ogg", false, "bad_url"}), "FAIL media part1.ogg: bad_url");
}

TEST(Report, VerdictPassesOnlyWhenEveryCheckPassed) {
    struct Case {
        std::vector<Check> checks;
        std::string_view verdict;
    };
    const std::vector<Case> cases = {
        {{{"a", true, ""}, {"b", true, ""}}, "selftest passed"},
        {{{"a", true, ""}, {"b", false, ""}}, "selftest FAILED"},
        {{{"a", false, ""}, {"b", true, ""}}, "selftest FAILED"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(verdict(c.checks), c.verdict);
        // all_ok is true exactly when verdict reads "selftest passed".
        EXPECT_EQ(all_ok(c.checks), c.verdict == "selftest passed");
    }
}

TEST(Arguments, AreReadByPositionWithDefaults) {
    struct Case {
        std::vector<std::string_view> args;
        std::string base;
        std::optional<std::string> token;
        std::optional<std::string> room_code;
    };
    // A missing base falls back to a built-in local address. A base without a trailing slash gains
    // one, and a missing token or room code stays nullopt.
    const std::vector<Case> cases = {
        {{}, "http://127.0.0.1:8151/api/v1/", std::nullopt, std::nullopt},
        {{"https://centre.example/api/v1"}, "https://centre.example/api/v1/", std::nullopt, std::nullopt},
        {{"https://centre.example/api/v1/"}, "https://centre.example/api/v1/", std::nullopt, std::nullopt},
        {{"https://centre.example/api/v1/", "tok-1"},
         "https://centre.example/api/v1/",
         "tok-1",
         std::nullopt},
        {{"http://localhost:9000/api/v1", "tok-1", "CV-4827"},
         "http://localhost:9000/api/v1/",
         "tok-1",
         "CV-4827"},
        // Whatever follows the room code is not read.
        {{"http://localhost:9000/api/v1/", "tok-1", "CV-4827", "--verbose"},
         "http://localhost:9000/api/v1/",
         "tok-1",
         "CV-4827"},
    };
    for (const Case& c : cases) {
        // The first argument labels each case, or "(none)" when there are no arguments.
        SCOPED_TRACE(c.args.empty() ? std::string("(none)") : std::string(c.args.front()));
        Options options = parse_arguments(c.args);
        EXPECT_EQ(options.base, c.base);
        EXPECT_EQ(options.token, c.token);
        EXPECT_EQ(options.room_code, c.room_code);
    }
}

TEST(Scratch, FolderIsNamedByTheProcessUnderTmpdir) {
    FakeEnv env;
    EXPECT_EQ(scratch_folder(env.lookup(), 4242), "/tmp/corvantel-diraz-selftest-4242");
    env.set("TMPDIR", "");
    // An empty TMPDIR is treated as unset and falls back to /tmp.
    EXPECT_EQ(scratch_folder(env.lookup(), 4242), "/tmp/corvantel-diraz-selftest-4242");
    env.set("TMPDIR", "/var/scratch/alice");
    EXPECT_EQ(scratch_folder(env.lookup(), 17), "/var/scratch/alice/corvantel-diraz-selftest-17");
}

} // namespace
} // namespace diraz::selftest::testing
