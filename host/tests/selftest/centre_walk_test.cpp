/*
 * Tests the self-test in two ways against a FakeCentre on loopback. SelfTestRun drives the whole
 * run through `run` with a fake environment, process id 4242 and captured output streams, and
 * compares the printed report. CentreWalk calls `centre_walk` directly and inspects the returned
 * Check list. In both, tests change the centre's records before the walk. Afterwards they read the
 * centre's request log to check the targets, their order and the Authorization headers, and
 * SelfTestRun also checks that the scratch folder is gone.
 */
#include "fake_centre.h"
#include "selftest_support.h"

#include <atomic>
#include <fstream>

namespace diraz::selftest::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The fake centre serves routes under this same prefix, so targets built from it must equal what
// the client sent: base "/api/v1/" plus "public/apps/".
constexpr const char* api = "/api/v1/public/apps/";

// Keeps the check names in order, so a test can assert which checks ran and in what sequence,
// apart from whether they passed.
std::vector<std::string> names_of(const std::vector<Check>& checks) {
    std::vector<std::string> names;
    for (const Check& check : checks)
        names.push_back(check.name);
    return names;
}

// Runs the whole self-test in-process, as "--selftest <args>" would, with the
// scratch folder under a temporary TMPDIR.
class SelfTestRun : public ::testing::Test {
  protected:
    // TMPDIR is set in the fake environment, not the process, so the run's scratch folder lands
    // inside this test's temporary directory, where scratch() looks for it.
    SelfTestRun() { m_env.set("TMPDIR", (m_temp.path() / "tmp").string()); }

    // Only stdout is cleared, so a fixture can run twice and compare outputs. The process id 4242
    // passed to Context decides the scratch folder name that scratch() builds.
    int run_with(std::vector<std::string_view> args) {
        m_out.str("");
        Context context{m_env.lookup(), 4242, &m_out, &m_err, test_limits()};
        return run(args, context);
    }

    // The folder name ends in 4242, the pid given in run_with, so the two must change together.
    fs::path scratch() const { return m_temp.path() / "tmp" / "corvantel-diraz-selftest-4242"; }
    std::string output() const { return m_out.str(); }

    // Members are destroyed in reverse order, so the centre stops before the temporary directory
    // is removed.
    TempDir m_temp;
    FakeEnv m_env;
    std::ostringstream m_out;
    std::ostringstream m_err;
    FakeCentre m_centre;
};

// With a token and a room code, the walk reaches every check the demo room offers.
TEST_F(SelfTestRun, DemoRoomWalksRoomAttemptPackageAndEveryMedium) {
    use_demo_room(m_centre);
    std::atomic<bool> scratch_during_walk = false;
    // The hook runs on the fake centre's server thread while the walk waits for its reply, which
    // is why the flag is atomic.
    m_centre.on_attempts = [&] { scratch_during_walk = fs::is_directory(scratch()); };

    const std::string base = m_centre.base();
    EXPECT_EQ(run_with({base, "tok-1", "CV-4827"}), 0);
    // Media lines follow key order, not the order used when the package was built. nlohmann::json
    // sorts object keys, so part1 comes before part2 and chart before map, with sections kept in
    // array order. The empty chart.png still passes with 0 bytes.
    EXPECT_EQ(output(),
              "ok   attempts: HTTP Ok(200) · 2 attempt(s)\n"
              "ok   unknown room: HTTP Ok(404) \"room_not_found\"\n"
              "ok   room: \"CV-4827\" · \"Academic \\\"Mock\\\" 1\" · state \"open\" · can_join false"
              " · reason null\n"
              "ok   attempt: status \"submitted\" · overall 6.5 · writing null\n"
              "ok   package: 2 running section(s)\n"
              "ok   media part1.ogg: 1000 bytes\n"
              "ok   media part2.ogg: 2000 bytes\n"
              "ok   media chart.png: 0 bytes\n"
              "ok   media map.svg: 6 bytes\n"
              "ok   record round trip: 73 bytes, 1 backup\n"
              "selftest passed\n");

    // The scratch folder exists while the checks run and is gone afterwards.
    EXPECT_TRUE(scratch_during_walk);
    // The scratch folder is removed once the run ends.
    EXPECT_FALSE(fs::exists(scratch()));

    // Every centre request carries the token; media downloads never do.
    std::vector<std::string> targets;
    // The token travels as "License tok-1" on API calls, while media URLs are fetched without it.
    for (const auto& request : m_centre.requests()) {
        targets.push_back(request.target);
        bool is_media = request.target.starts_with("/media/");
        EXPECT_EQ(request.authorization.value_or("(none)"), is_media ? "(none)" : "License tok-1")
            << request.target;
    }
    // The walk lists attempts, probes the unknown room CV-0000, reads the room and follows its
    // attempt id "a1b2" to the attempt and package, then fetches each medium.
    EXPECT_EQ(targets, (std::vector<std::string>{
                           std::string(api) + "diraz/attempts/",
                           std::string(api) + "diraz/rooms/CV-0000/",
                           std::string(api) + "diraz/rooms/CV-4827/",
                           std::string(api) + "diraz/attempts/a1b2/",
                           std::string(api) + "diraz/attempts/a1b2/package/",
                           "/media/part1.ogg",
                           "/media/part2.ogg",
                           "/media/chart.png",
                           "/media/map.svg",
                       }));
}

// With only a base, there is no room to follow, so only the two centre probes and the store check
// report.
TEST_F(SelfTestRun, WithoutRoomCodeOnlyTheCentreAndStoreLinesAppear) {
    use_demo_room(m_centre);
    const std::string base = m_centre.base();
    EXPECT_EQ(run_with({base}), 0);
    EXPECT_EQ(lines_of(output()), (std::vector<std::string>{
                                      "ok   attempts: HTTP Ok(200) · 2 attempt(s)",
                                      "ok   unknown room: HTTP Ok(404) \"room_not_found\"",
                                      "ok   record round trip: 73 bytes, 1 backup",
                                      "selftest passed",
                                  }));
    // Without a token the requests carry no Authorization header at all.
    for (const auto& request : m_centre.requests())
        EXPECT_FALSE(request.authorization.has_value()) << request.target;
}

// The same FakeCentre serves both runs, so its log holds both runs' requests one after the other.
TEST_F(SelfTestRun, BaseWithoutTrailingSlashBehavesAsWithOne) {
    use_demo_room(m_centre);
    std::string with_slash = m_centre.base();
    // base() ends in "/api/v1/", so dropping the last character gives the slashless form.
    std::string without_slash = with_slash.substr(0, with_slash.size() - 1);

    EXPECT_EQ(run_with({with_slash, "tok-1", "CV-4827"}), 0);
    std::string expected = output();
    std::size_t requests = m_centre.requests().size();
    EXPECT_EQ(run_with({without_slash, "tok-1", "CV-4827"}), 0);
    EXPECT_EQ(output(), expected);

    auto all = m_centre.requests();
    // The second half of the log must repeat the first target by target, proving that the slash is
    // normalised before any URL is built.
    ASSERT_EQ(all.size(), 2 * requests);
    for (std::size_t i = 0; i < requests; ++i)
        EXPECT_EQ(all[requests + i].target, all[i].target);
}

// Every HTTP call fails with the "network" error. The room check still reports, all null, but no
// attempt id is read, so attempt, package and media lines are absent. The store check does not
// touch the centre, so it passes, and the exit status is 1.
TEST_F(SelfTestRun, NoCentreFailsEveryCentreCheckButTheStoreStillPasses) {
    const std::string base = "http://127.0.0.1:" + std::to_string(closed_port()) + "/api/v1";
    EXPECT_EQ(run_with({base, "tok-1", "CV-4827"}), 1);
    EXPECT_EQ(output(), "FAIL attempts: HTTP Err(\"network\") · 0 attempt(s)\n"
                        "FAIL unknown room: HTTP Err(\"network\") null\n"
                        "FAIL room: null · null · state null · can_join null · reason null\n"
                        "ok   record round trip: 73 bytes, 1 backup\n"
                        "selftest FAILED\n");
    // The scratch folder is removed even when checks fail.
    EXPECT_FALSE(fs::exists(scratch()));
}

// TMPDIR names a regular file, so no scratch folder can be made under it and the record check
// reports zeros.
TEST_F(SelfTestRun, UnwritableTemporaryFolderFailsTheRecordCheck) {
    use_demo_room(m_centre);
    std::ofstream(m_temp.path() / "file") << "not a folder";
    m_env.set("TMPDIR", (m_temp.path() / "file").string());
    const std::string base = m_centre.base();
    EXPECT_EQ(run_with({base}), 1);
    auto lines = lines_of(output());
    // Without a room code the report has the two centre lines, the record line and the verdict.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[2], "FAIL record round trip: 0 bytes, 0 backup");
    EXPECT_EQ(lines[3], "selftest FAILED");
}

// Calls centre_walk directly with a client from make_client. By default the token is "tok-1" and
// there is no room code.
class CentreWalk : public ::testing::Test {
  protected:
    std::vector<Check> walk(std::optional<std::string> room_code = std::nullopt,
                            std::string token = "tok-1") {
        Options options;
        options.base = m_centre.base();
        options.token = std::move(token);
        options.room_code = std::move(room_code);
        return centre_walk(*m_client, options);
    }

    FakeCentre m_centre;
    std::shared_ptr<relay::HttpClient> m_client = make_client();
};

// The attempts check passes on 200 whatever the body, counting entries only when "data" is an
// array, and fails on 401. The unknown-room check passes only on 404 with a top-level code
// "room_not_found"; a nested code or an HTML body shows as null.
TEST_F(CentreWalk, RepliesAreJudgedByStatusAndCode) {
    struct Case {
        const char* what;
        std::string path;
        int status;
        std::string body;
        std::size_t check;
        bool ok;
        std::string detail;
    };
    const std::string attempts = std::string(api) + "diraz/attempts/";
    const std::string unknown = std::string(api) + "diraz/rooms/CV-0000/";
    const std::vector<Case> cases = {
        {"attempt list", attempts, 200, R"({"data":[1,2,3]})", 0, true, "HTTP Ok(200) · 3 attempt(s)"},
        {"data not an array", attempts, 200, R"({"data":{"a":1}})", 0, true, "HTTP Ok(200) · 0 attempt(s)"},
        {"no body", attempts, 200, "", 0, true, "HTTP Ok(200) · 0 attempt(s)"},
        {"token refused", attempts, 401, R"({"code":"invalid_token"})", 0, false,
         "HTTP Ok(401) · 0 attempt(s)"},
        {"other code", unknown, 404, R"({"code":"not_found"})", 1, false, "HTTP Ok(404) \"not_found\""},
        {"code not at the top", unknown, 404, R"({"error":{"code":"room_not_found"}})", 1, false,
         "HTTP Ok(404) null"},
        {"room found", unknown, 200, R"({"code":"room_not_found"})", 1, false,
         "HTTP Ok(200) \"room_not_found\""},
        {"html page", unknown, 404, "<html>nothing here</html>", 1, false, "HTTP Ok(404) null"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case replaces one endpoint and clears the previous case's replacement.
        m_centre.fixed = {{c.path, {c.status, c.body}}};
        auto checks = walk();
        // Without a room code, only the two probes run.
        ASSERT_EQ(names_of(checks), (std::vector<std::string>{"attempts", "unknown room"}));
        EXPECT_EQ(checks[c.check].ok, c.ok);
        EXPECT_EQ(checks[c.check].detail, c.detail);
    }
}

// A null attempt ends the walk at the room line, which passes and shows can_join true.
TEST_F(CentreWalk, RoomWithoutAttemptStopsAfterTheRoomLine) {
    use_demo_room(m_centre);
    m_centre.lookup["attempt"] = nullptr;
    m_centre.lookup["can_join"] = true;
    auto checks = walk("CV-4827");
    ASSERT_EQ(names_of(checks), (std::vector<std::string>{"attempts", "unknown room", "room"}));
    EXPECT_TRUE(checks[2].ok);
    EXPECT_EQ(checks[2].detail,
              R"("CV-4827" · "Academic \"Mock\" 1" · state "open" · can_join true · reason null)");
}

// A numeric id is not used as an attempt id, so the attempt and package are never asked for.
TEST_F(CentreWalk, AttemptWithoutTextIdIsNotFollowed) {
    use_demo_room(m_centre);
    m_centre.lookup["attempt"]["id"] = 12;
    EXPECT_EQ(names_of(walk("CV-4827")), (std::vector<std::string>{"attempts", "unknown room", "room"}));
}

// CV-9999 is not the centre's room_code, so the lookup answers 404. The room check then fails with
// every field null, and nothing follows it.
TEST_F(CentreWalk, UnknownRoomCodeFailsTheRoomCheckWithNulls) {
    use_demo_room(m_centre);
    auto checks = walk("CV-9999");
    ASSERT_EQ(checks.size(), 3u);
    EXPECT_FALSE(checks[2].ok);
    EXPECT_EQ(checks[2].detail, "null · null · state null · can_join null · reason null");
}

// Every entry of "sections" is counted as running, including the string, giving 3. The writing
// section's media is not an object, so it adds no media lines. Media names sort alphabetically.
// gone.ogg is not served, so it answers 404 and reports media_unavailable. A missing or numeric
// url reports bad_url.
TEST_F(CentreWalk, FailedChecksDoNotStopTheWalk) {
    use_demo_room(m_centre);
    // The attempt itself cannot be read, yet its package and media still are.
    m_centre.fixed = {{std::string(api) + "diraz/attempts/a1b2/", {500, R"({"code":"server_error"})"}}};
    m_centre.package["sections"] = json::array({
        "not a section",
        {{"section", "listening"},
         {"media",
          {{"nourl.ogg", {{"content_type", "audio/ogg"}}},
           {"gone.ogg", {{"url", m_centre.url("/media/gone.ogg")}}},
           {"number.ogg", {{"url", 42}}},
           {"part1.ogg", {{"url", m_centre.url("/media/part1.ogg")}}}}}},
        {{"section", "writing"}, {"media", "not a table"}},
    });

    auto checks = walk("CV-4827");
    std::vector<std::string> lines;
    for (const Check& check : checks)
        lines.push_back(format_line(check));
    EXPECT_EQ(lines,
              (std::vector<std::string>{
                  "ok   attempts: HTTP Ok(200) · 2 attempt(s)",
                  "ok   unknown room: HTTP Ok(404) \"room_not_found\"",
                  "ok   room: \"CV-4827\" · \"Academic \\\"Mock\\\" 1\" · state \"open\" · can_join false · "
                  "reason null",
                  "FAIL attempt: status null · overall null · writing null",
                  "ok   package: 3 running section(s)",
                  "FAIL media gone.ogg: media_unavailable",
                  "FAIL media nourl.ogg: bad_url",
                  "FAIL media number.ogg: bad_url",
                  "ok   media part1.ogg: 1000 bytes",
              }));
}

// Room codes and attempt ids are percent-encoded as a single segment: space becomes %20, "/"
// becomes %2F and "?" becomes %3F, so "../../rooms/x" cannot climb out of the attempts path.
TEST_F(CentreWalk, IdentifiersTravelAsOnePathComponent) {
    use_demo_room(m_centre);
    m_centre.lookup["attempt"]["id"] = "../../rooms/x";
    // The server decodes the path before routing, so the lookup is answered by
    // its decoded form.
    m_centre.fixed = {{std::string(api) + "diraz/rooms/CV 48/27?x/",
                       {200, json{{"success", true}, {"data", m_centre.lookup}}.dump()}}};
    walk("CV 48/27?x");
    std::vector<std::string> targets;
    for (const auto& request : m_centre.requests())
        targets.push_back(request.target);
    // The five targets are attempts, unknown room, room, attempt and package; no media is reached.
    ASSERT_EQ(targets.size(), 5u);
    EXPECT_EQ(targets[2], std::string(api) + "diraz/rooms/CV%2048%2F27%3Fx/");
    EXPECT_EQ(targets[3], std::string(api) + "diraz/attempts/..%2F..%2Frooms%2Fx/");
    EXPECT_EQ(targets[4], std::string(api) + "diraz/attempts/..%2F..%2Frooms%2Fx/package/");
}

} // namespace
} // namespace diraz::selftest::testing
