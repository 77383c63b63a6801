// Runs the real executable with "--selftest" against the reference centre, after
// joining its demo room and starting the Listening section, so that the walk
// reaches the room, the attempt, the package and every recording.

#include "process.h"
#include "selftest_support.h"

#include <csignal>

namespace diraz::selftest::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The same token is given to the centre and used for both the setup POSTs and the self-test run.
constexpr const char* token = "selftest-e2e-token";

// The reference centre on a free loopback port with a state folder of its own,
// stopped when the test ends.
class ReferenceCentre {
  public:
    // Port 0 lets the centre choose a free port. The constructor blocks on the first stdout line
    // and takes the base from it, so the centre is already listening once this returns. Stderr is
    // not piped.
    explicit ReferenceCentre(const fs::path& state) {
        g_autoptr(GSubprocessLauncher) launcher = g_subprocess_launcher_new(G_SUBPROCESS_FLAGS_STDOUT_PIPE);
        const std::string state_dir = state.string();
        const char* argv[] = {DIRAZ_CENTRE_BINARY,
                              "--port",
                              "0",
                              "--state",
                              state_dir.c_str(),
                              "--data",
                              DIRAZ_CENTRE_DATA,
                              "--token",
                              token,
                              "--test-mode",
                              nullptr};
        g_autoptr(GError) error = nullptr;
        m_process = g_subprocess_launcher_spawnv(launcher, argv, &error);
        if (m_process == nullptr)
            throw std::runtime_error(std::string("the reference centre cannot start: ") + error->message);

        // The centre prints "listening on <base>" once it accepts connections.
        g_autoptr(GDataInputStream) out = g_data_input_stream_new(g_subprocess_get_stdout_pipe(m_process));
        g_autofree char* line = g_data_input_stream_read_line(out, nullptr, nullptr, nullptr);
        const std::string prefix = "listening on ";
        if (line == nullptr || !std::string_view(line).starts_with(prefix))
            throw std::runtime_error("the reference centre did not start listening");
        m_base = std::string(line).substr(prefix.size());
    }

    ~ReferenceCentre() {
        // SIGTERM is followed by a wait, which reaps the process before the reference is dropped.
        g_subprocess_send_signal(m_process, SIGTERM);
        g_subprocess_wait(m_process, nullptr, nullptr);
        g_object_unref(m_process);
    }

    ReferenceCentre(const ReferenceCentre&) = delete;
    ReferenceCentre& operator=(const ReferenceCentre&) = delete;

    const std::string& base() const { return m_base; }

  private:
    GSubprocess* m_process = nullptr;
    std::string m_base;
};

// Each POST carries a fresh random UUID as its idempotency key. Only a failed call throws; the
// HTTP status is left for the caller to judge.
relay::CentreAnswer post(relay::HttpClient& http, const std::string& url, json body) {
    relay::CentreRequest request;
    request.method = "POST";
    request.url = url;
    request.token = token;
    request.body = std::move(body);
    g_autofree char* key = g_uuid_string_random();
    request.idempotency = key;
    auto answer = http.centre_call_blocking(std::move(request));
    if (!answer.ok())
        throw std::runtime_error("POST " + url + ": " + answer.error());
    return std::move(answer.value());
}

TEST(SelfTestAgainstReferenceCentre, WalksTheJoinedDemoRoomToEveryRecording) {
    TempDir temp;
    ReferenceCentre centre(temp.path() / "centre");
    auto http = make_client();

    const std::string rooms = centre.base() + "public/apps/diraz/rooms/CV-4827/";
    auto joined = post(*http, rooms + "join/", {{"feedback_language", "en"}, {"name", "Aziza Karimova"}});
    // Dividing by 100 accepts any 2xx status.
    ASSERT_EQ(joined.status / 100, 2) << joined.body.dump();
    // Joining creates the attempt whose id the walk will later find through the room lookup.
    const std::string id = joined.body["data"]["attempt"]["id"].get<std::string>();
    // Starting Listening makes it the one running section, so the package holds its four
    // recordings.
    auto started =
        post(*http, centre.base() + "public/apps/diraz/attempts/" + id + "/sections/listening/start/",
             json::object());
    ASSERT_EQ(started.status / 100, 2) << started.body.dump();

    // This folder must exist for TMPDIR to use, and it must be empty at the end, which shows that
    // the scratch folder was removed.
    fs::create_directories(temp.path() / "tmp");
    Finished app = run_program({DIRAZ_APP_BINARY, "--selftest", centre.base(), token, "CV-4827"},
                               {{"TMPDIR", (temp.path() / "tmp").string()}});
    EXPECT_EQ(app.exit_status, 0) << app.out << app.err;

    auto lines = lines_of(app.out);
    // The 11 lines are five walk lines, four media lines, the record line and the verdict.
    ASSERT_EQ(lines.size(), 11u) << app.out;
    EXPECT_EQ(lines[0], "ok   attempts: HTTP Ok(200) · 1 attempt(s)");
    EXPECT_EQ(lines[1], "ok   unknown room: HTTP Ok(404) \"room_not_found\"");
    // The room title comes from the centre's data, so only the code prefix and the state are
    // checked.
    EXPECT_TRUE(lines[2].starts_with("ok   room: \"CV-4827\" · \"")) << lines[2];
    EXPECT_NE(lines[2].find(" · state \"open\" · "), std::string::npos) << lines[2];
    EXPECT_EQ(lines[3], "ok   attempt: status \"in_progress\" · overall null · writing null");
    EXPECT_EQ(lines[4], "ok   package: 1 running section(s)");
    // The recordings arrive whole: their sizes are those of the files the
    // centre serves.
    for (int part = 1; part <= 4; ++part) {
        const std::string name = "part" + std::to_string(part) + ".ogg";
        EXPECT_EQ(lines[4 + part], "ok   media " + name + ": " +
                                       std::to_string(fs::file_size(fs::path(DIRAZ_PRACTICE_MEDIA) / name)) +
                                       " bytes");
    }
    EXPECT_EQ(lines[9], "ok   record round trip: 73 bytes, 1 backup");
    EXPECT_EQ(lines[10], "selftest passed");
    EXPECT_TRUE(fs::is_empty(temp.path() / "tmp"));
}

} // namespace
} // namespace diraz::selftest::testing
