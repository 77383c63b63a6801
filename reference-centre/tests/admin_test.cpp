// The teacher's command line against a running centre: a room made, candidates
// added with codes printed once and kept only as digests, results exported and
// released.

#include "centre_process.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <zip.h>

#include <fstream>
#include <sstream>

extern char** environ;

namespace diraz::centre::testing {
namespace {

struct Outcome {
    int status = -1;
    std::string output;
};

// Runs the admin command on the centre's records. Its output goes to a pipe, or
// with on_terminal to a terminal (a pseudo-terminal in raw mode, so that the bytes
// read are the bytes written).
Outcome admin(const CentreProcess& centre, const std::filesystem::path& data,
              std::vector<std::string> command, bool on_terminal = false) {
    std::vector<std::string> arguments = {
        DIRAZ_CENTRE_EXECUTABLE, "admin",      "--state", centre.state_dir().string(), "--data",
        data.string(),           "--test-mode"};
    arguments.insert(arguments.end(), command.begin(), command.end());
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    int fds[2];
    if (on_terminal) {
        termios raw{};
        cfmakeraw(&raw);
        if (openpty(&fds[0], &fds[1], nullptr, &raw, nullptr) != 0)
            return {};
        fcntl(fds[0], F_SETFD, FD_CLOEXEC);
        fcntl(fds[1], F_SETFD, FD_CLOEXEC);
    } else if (pipe2(fds, O_CLOEXEC) != 0) {
        return {};
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
    pid_t pid = -1;
    int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    Outcome outcome;
    char buffer[4096];
    ssize_t got = 0;
    while (spawned == 0 && (got = read(fds[0], buffer, sizeof buffer)) > 0)
        outcome.output.append(buffer, static_cast<size_t>(got));
    close(fds[0]);
    int status = 0;
    if (spawned == 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status))
        outcome.status = WEXITSTATUS(status);
    return outcome;
}

std::string iso(std::int64_t millis) {
    std::time_t seconds = static_cast<std::time_t>(millis / 1000);
    std::tm parts{};
    gmtime_r(&seconds, &parts);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return buffer;
}

std::string file_bytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

TEST(Admin, ARoomMadeByTheTeacherRunsFromCodesToReleasedResults) {
    CentreProcess centre(test_data_set());
    ScratchDir scratch;
    const std::filesystem::path data = scratch.path() / "data.json";
    std::ofstream(data) << test_data_set().dump();

    Outcome created = admin(centre, data,
                            {"create-room", "--code", "cv-9100", "--title", "Mock", "--test", "academic-1",
                             "--opens", iso(t0 - 30 * minute), "--closes", iso(t0 + 300 * minute),
                             "--release", "manual", "--sections", "reading"});
    ASSERT_EQ(created.status, 0) << created.output;
    EXPECT_EQ(admin(centre, data,
                    {"create-room", "--code", "CV-9100", "--title", "Again", "--test", "academic-1",
                     "--opens", iso(t0), "--closes", iso(t0 + minute)})
                  .status,
              1);

    Outcome added =
        admin(centre, data, {"add-candidates", "--room", "CV-9100", "=Aziz \"Karimov\"", "Dilnoza"});
    ASSERT_EQ(added.status, 0) << added.output;
    std::vector<std::vector<std::string>> rows;
    std::stringstream lines(added.output);
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> cells;
        std::stringstream cellsText(line);
        for (std::string cell; std::getline(cellsText, cell, '\t');)
            cells.push_back(cell);
        rows.push_back(cells);
    }
    ASSERT_EQ(rows.size(), 3u) << added.output;
    const std::string code = rows[1][2];
    ASSERT_GE(code.size(), 20u);

    // The database and its log hold digests, never a code.
    centre.restart();
    for (const char* name : {"centre.db", "centre.db-wal", "centre-state.json"}) {
        std::string bytes = file_bytes(centre.state_dir() / name);
        EXPECT_EQ(bytes.find(code), std::string::npos) << name;
        EXPECT_EQ(bytes.find(rows[2][2]), std::string::npos) << name;
    }

    EXPECT_EQ(centre.get("diraz/me/", code).body["data"]["candidate_name"], "=Aziz \"Karimov\"");
    EXPECT_EQ(
        centre.post("diraz/rooms/CV-9100/join/", student_token, {{"feedback_language", "en"}, {"name", "X"}})
            .body["code"],
        "not_invited");
    Reply joined = centre.post("diraz/rooms/CV-9100/join/", code, {{"feedback_language", "en"}});
    ASSERT_EQ(joined.status, 201) << joined.body.dump();
    const std::string id = joined.body["data"]["attempt"]["id"];
    ASSERT_EQ(centre.post("diraz/attempts/" + id + "/sections/reading/start/", code).status, 200);
    ASSERT_EQ(centre
                  .put("diraz/attempts/" + id + "/answers/", code,
                       {{"section", "reading"}, {"answers", {{"1", "TRUE"}}}, {"seq", 1}})
                  .status,
              200);
    Json handed =
        centre.post("diraz/attempts/" + id + "/sections/reading/submit/", code).body["data"]["attempt"];
    EXPECT_EQ(handed["status"], "submitted");
    EXPECT_TRUE(handed["results"].is_null());

    Outcome exported = admin(centre, data, {"export", "--room", "CV-9100"});
    ASSERT_EQ(exported.status, 0) << exported.output;
    EXPECT_EQ(exported.output.rfind("candidate,name,status,", 0), 0u) << exported.output;
    // Quotes doubled, and a name a spreadsheet would run as a formula kept as text.
    EXPECT_NE(exported.output.find("\"'=Aziz \"\"Karimov\"\"\",\"submitted\""), std::string::npos)
        << exported.output;

    Outcome released = admin(centre, data, {"release", "--room", "CV-9100"});
    ASSERT_EQ(released.status, 0) << released.output;
    Json after = centre.get("diraz/attempts/" + id + "/", code).body["data"];
    EXPECT_EQ(after["status"], "marked");
    EXPECT_TRUE(after["results"]["reading"].is_object());
}

TEST(Admin, ExportShowsControlCharactersAsEscapesOnATerminalAndKeepsTheCsvWhole) {
    CentreProcess centre(test_data_set());
    ScratchDir scratch;
    const std::filesystem::path data = scratch.path() / "data.json";
    std::ofstream(data) << test_data_set().dump();
    Reply joined = centre.post("diraz/rooms/CV-4827/join/", student_token,
                               {{"feedback_language", "en"}, {"name", "Aziz"}});
    ASSERT_EQ(joined.status, 201) << joined.body.dump();
    const std::string id = joined.body["data"]["attempt"]["id"];
    centre.stop();

    // A name recorded before names were checked, written straight into the records: a
    // terminal title and colour, a line break that would start a row of its own, a
    // quote and a right-to-left override.
    const std::string name = "Ali\x1b]0;pwned\x07\x1b[31m\r\nX\",\u202eVali";
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((centre.state_dir() / "centre.db").c_str(), &db), SQLITE_OK);
    sqlite3_stmt* statement = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "UPDATE attempts SET candidate_name = ? WHERE id = ?", -1, &statement,
                                 nullptr),
              SQLITE_OK);
    sqlite3_bind_text(statement, 1, name.c_str(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(statement, 2, id.c_str(), -1, SQLITE_TRANSIENT);
    EXPECT_EQ(sqlite3_step(statement), SQLITE_DONE);
    sqlite3_finalize(statement);
    sqlite3_close(db);

    // To a file or a pipe: the CSV as stored, the name one quoted field with its quote doubled.
    Outcome piped = admin(centre, data, {"export", "--room", "CV-4827"});
    ASSERT_EQ(piped.status, 0) << piped.output;
    const std::string row_start =
        "\"student\",\"Ali\x1b]0;pwned\x07\x1b[31m\r\nX\"\",\u202eVali\",\"in_progress\"";
    EXPECT_EQ(
        piped.output.rfind(
            "candidate,name,status,started_at,submitted_at,listening,reading,writing,overall\r\n" + row_start,
            0),
        0u)
        << piped.output;
    EXPECT_TRUE(piped.output.ends_with("\r\n"));

    // To a terminal: every such character shown as an escape, one row per line.
    Outcome shown = admin(centre, data, {"export", "--room", "CV-4827"}, true);
    ASSERT_EQ(shown.status, 0) << shown.output;
    EXPECT_NE(shown.output.find(
                  "\"student\",\"Ali\\u001b]0;pwned\\u0007\\u001b[31m\\u000d\\u000aX\"\",\\u202eVali\""),
              std::string::npos)
        << shown.output;
    for (unsigned char c : shown.output)
        EXPECT_TRUE(c >= 0x20 || c == '\n') << "a raw control character " << static_cast<int>(c);
    EXPECT_EQ(shown.output.find("\u202e"), std::string::npos);
    EXPECT_EQ(std::count(shown.output.begin(), shown.output.end(), '\n'), 2);
}

// A small test's source; `title` names its one part.
void write_source(const std::filesystem::path& folder, const std::string& title, bool with_key = true) {
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "test.txt") << "id: mini-test\ntitle: Mini test\nvariant: general\n"
                                          "listening: 10 minutes\n";
    std::ofstream(folder / "listening.txt") << "# Part 1: " << title << "\naudio: call.ogg\n\n## completion\n"
                                            << "word limit: 1\n\n1. Name: ____\n"
                                            << (with_key ? "answer: Farrant\n" : "");
    std::filesystem::copy_file(DIRAZ_CENTRE_MEDIA_DIR "/../soundcheck.ogg", folder / "call.ogg",
                               std::filesystem::copy_options::overwrite_existing);
}

TEST(Admin, AnImportedTestServesEachRoomTheVersionItWasMadeWith) {
    CentreProcess centre(test_data_set());
    ScratchDir scratch;
    const std::filesystem::path data = scratch.path() / "data.json";
    std::ofstream(data) << test_data_set().dump();
    const std::filesystem::path source = scratch.path() / "mini";

    // A source that fails a check stores nothing: no version, no media.
    write_source(source, "A call", false);
    Outcome refused = admin(centre, data, {"import-test", source.string()});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.output.find("listening.txt:7: question 1 has no key"), std::string::npos)
        << refused.output;
    EXPECT_EQ(admin(centre, data, {"list-tests"}).output, "test\tversion\tvariant\ttitle\timported\n");
    EXPECT_FALSE(std::filesystem::exists(centre.state_dir() / "tests" / "mini-test"));

    write_source(source, "A call");
    Outcome first = admin(centre, data, {"import-test", source.string()});
    ASSERT_EQ(first.status, 0) << first.output;
    EXPECT_EQ(first.output, "test mini-test imported as version 1\n");
    Outcome room = admin(centre, data,
                         {"create-room", "--code", "CV-9300", "--title", "Mini", "--test", "mini-test",
                          "--opens", iso(t0 - 30 * minute), "--closes", iso(t0 + 300 * minute)});
    ASSERT_EQ(room.status, 0) << room.output;
    Outcome added = admin(centre, data, {"add-candidates", "--room", "CV-9300", "Aziz"});
    ASSERT_EQ(added.status, 0) << added.output;
    std::string code = added.output.substr(added.output.rfind('\t') + 1);
    code.erase(code.find('\n'));

    // A corrected source becomes version 2; the open room keeps version 1.
    write_source(source, "A corrected call");
    Outcome second = admin(centre, data, {"import-test", source.string()});
    ASSERT_EQ(second.status, 0) << second.output;
    EXPECT_EQ(second.output, "test mini-test imported as version 2\n");
    Outcome newer = admin(centre, data,
                          {"create-room", "--code", "CV-9301", "--title", "Mini", "--test", "mini-test",
                           "--opens", iso(t0 - 30 * minute), "--closes", iso(t0 + 300 * minute)});
    EXPECT_EQ(newer.output, "room CV-9301 created with version 2 of mini-test\n");

    Reply joined = centre.post("diraz/rooms/CV-9300/join/", code, {{"feedback_language", "en"}});
    ASSERT_EQ(joined.status, 201) << joined.body.dump();
    const std::string id = joined.body["data"]["attempt"]["id"];
    Reply started = centre.post("diraz/attempts/" + id + "/sections/listening/start/", code);
    ASSERT_EQ(started.status, 200) << started.body.dump();
    const Json& package = started.body["data"]["package"];
    EXPECT_EQ(package["content"]["parts"][0]["title"], "A call");
    EXPECT_FALSE(package["content"]["parts"][0]["groups"][0]["questions"][0].contains("answer"));
    std::string bytes;
    ASSERT_EQ(centre.download(package["media"]["call.ogg"]["url"], &bytes).status, 200);
    EXPECT_EQ(bytes, file_bytes(DIRAZ_CENTRE_MEDIA_DIR "/../soundcheck.ogg"));
}

// Packs files (archive name, file on disk) into a zip.
void pack(const std::filesystem::path& archive,
          const std::vector<std::pair<std::string, std::filesystem::path>>& files) {
    int error = 0;
    zip_t* zip = zip_open(archive.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(zip, nullptr);
    for (const auto& [name, file] : files) {
        if (name.back() == '/') {
            ASSERT_GE(zip_dir_add(zip, name.c_str(), ZIP_FL_ENC_UTF_8), 0);
            continue;
        }
        zip_source_t* source = zip_source_file(zip, file.c_str(), 0, -1);
        ASSERT_NE(source, nullptr);
        ASSERT_GE(zip_file_add(zip, name.c_str(), source, ZIP_FL_ENC_UTF_8), 0);
    }
    ASSERT_EQ(zip_close(zip), 0);
}

TEST(Admin, ATestPackedAsAZipIsImportedOnlyWhenTheArchiveIsSound) {
    CentreProcess centre(test_data_set());
    ScratchDir scratch;
    const std::filesystem::path data = scratch.path() / "data.json";
    std::ofstream(data) << test_data_set().dump();
    const std::filesystem::path source = scratch.path() / "mini";
    write_source(source, "A call");
    const std::filesystem::path archive = scratch.path() / "mini.zip";
    const std::vector<std::pair<std::string, std::filesystem::path>> files = {
        {"test.txt", source / "test.txt"},
        {"listening.txt", source / "listening.txt"},
        {"call.ogg", source / "call.ogg"}};

    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::filesystem::path>> entries;
        const char* says;
    };
    const Case refused[] = {
        {"a path out of the folder",
         {files[0], files[1], {"../call.ogg", source / "call.ogg"}},
         "../call.ogg"},
        {"two top folders",
         {{"a/test.txt", source / "test.txt"}, {"b/listening.txt", source / "listening.txt"}},
         "b/"},
        {"a folder in a folder", {files[0], files[1], {"x/y/call.ogg", source / "call.ogg"}}, "x/y/call.ogg"},
        {"a file twice", {files[0], files[1], files[2], {"top/call.ogg", source / "call.ogg"}}, "twice"},
        {"no recording", {files[0], files[1]}, "listening.txt:2: the folder has no file"},
    };
    for (const Case& item : refused) {
        SCOPED_TRACE(item.name);
        pack(archive, item.entries);
        Outcome outcome = admin(centre, data, {"import-test", archive.string()});
        EXPECT_EQ(outcome.status, 1);
        EXPECT_NE(outcome.output.find(item.says), std::string::npos) << outcome.output;
    }
    std::ofstream(archive, std::ios::trunc) << "not a zip";
    EXPECT_NE(admin(centre, data, {"import-test", archive.string()}).output.find("not a zip file"),
              std::string::npos);
    // Nothing stored, and no scratch folder left behind.
    EXPECT_EQ(admin(centre, data, {"list-tests"}).output, "test\tversion\tvariant\ttitle\timported\n");
    EXPECT_TRUE(std::filesystem::is_empty(centre.state_dir() / "tests"));

    pack(archive, {{"mini/", source},
                   {"mini/test.txt", source / "test.txt"},
                   {"mini/listening.txt", source / "listening.txt"},
                   {"mini/call.ogg", source / "call.ogg"}});
    Outcome imported = admin(centre, data, {"import-test", archive.string()});
    EXPECT_EQ(imported.output, "test mini-test imported as version 1\n");
    EXPECT_EQ(file_bytes(centre.state_dir() / "tests" / "mini-test" / "1" / "call.ogg"),
              file_bytes(source / "call.ogg"));
}

TEST(Admin, RefusesWhatWouldNotWork) {
    CentreProcess centre(test_data_set());
    ScratchDir scratch;
    const std::filesystem::path data = scratch.path() / "data.json";
    std::ofstream(data) << test_data_set().dump();
    struct Case {
        std::vector<std::string> command;
        std::string says;
    };
    const std::vector<Case> cases = {
        {{"release", "--room", "CV-4827"}, "releases its results by itself"},
        {{"release", "--room", "CV-0000"}, "no room"},
        {{"add-candidates", "--room", "CV-4827", "Aziz"}, "comes from the data set"},
        {{"create-room", "--code", "CV-9200", "--title", "T", "--test", "missing", "--opens",
          "2030-01-01T00:00:00Z", "--closes", "2030-01-02T00:00:00Z"},
         "no test"},
        {{"create-room", "--code", "CV-9200", "--title", "T", "--test", "academic-1", "--opens",
          "2030-01-02T00:00:00Z", "--closes", "2030-01-01T00:00:00Z"},
         "closing one later"},
        {{"export", "--room", "CV-0000"}, "no room"},
    };
    for (const Case& item : cases) {
        Outcome outcome = admin(centre, data, item.command);
        EXPECT_NE(outcome.status, 0) << item.command[0];
        EXPECT_NE(outcome.output.find(item.says), std::string::npos) << outcome.output;
    }
}

TEST(Deployment, MediaAddressesFollowTheProxysSchemeAndHost) {
    CentreProcess centre(test_data_set());
    Reply joined =
        centre.post("diraz/rooms/CV-4827/join/", student_token, {{"feedback_language", "en"}, {"name", "A"}});
    const std::string id = joined.body["data"]["attempt"]["id"];
    const std::string path = "diraz/attempts/" + id + "/sections/listening/start/";
    struct Case {
        std::vector<std::pair<std::string, std::string>> headers;
        std::string starts;
    };
    const std::vector<Case> cases = {
        {{{"Host", "exam.centre.example"}, {"X-Forwarded-Proto", "https"}},
         "https://exam.centre.example/media/"},
        {{{"Host", "exam.centre.example"}, {"X-Forwarded-Proto", "http"}},
         "http://exam.centre.example/media/"},
        {{{"Host", "exam.centre.example"}}, "http://exam.centre.example/media/"},
    };
    for (const Case& item : cases) {
        auto headers = item.headers;
        headers.emplace_back("Authorization", "License " + student_token);
        Reply started = centre.raw("POST", path, headers, "{}");
        ASSERT_EQ(started.status, 200) << started.body.dump();
        const Json& media = started.body["data"]["package"]["media"];
        ASSERT_FALSE(media.empty());
        for (const auto& [name, entry] : media.items())
            EXPECT_EQ(entry["url"].get<std::string>().rfind(item.starts, 0), 0u) << entry["url"];
    }
}

} // namespace
} // namespace diraz::centre::testing
