// The teacher's command line against a running centre: a room made, candidates
// added with codes printed once and kept only as digests, results exported and
// released.

#include "centre_process.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <algorithm>
#include <fstream>
#include <sstream>

namespace diraz::centre::testing {
namespace {

TEST(Admin, ARoomMadeByTheTeacherRunsFromCodesToReleasedResults) {
    CentreProcess centre(test_data_set());
    ScratchDir scratch;
    const std::filesystem::path data = scratch.path() / "data.json";
    // The admin command is handed the same data set the centre was started with, written to a
    // scratch file.
    std::ofstream(data) << test_data_set().dump();

    // The room is later addressed as CV-9100, so the lower-case code given here is taken as that
    // same code.
    AdminOutcome created = admin(centre, data,
                                 {"create-room", "--code", "cv-9100", "--title", "Mock", "--test",
                                  "academic-1", "--opens", iso(t0 - 30 * minute), "--closes",
                                  iso(t0 + 300 * minute), "--release", "manual", "--sections", "reading"});
    ASSERT_EQ(created.status, 0) << created.output;
    // The same code in upper case, with another title and times, is refused with status 1.
    EXPECT_EQ(admin(centre, data,
                    {"create-room", "--code", "CV-9100", "--title", "Again", "--test", "academic-1",
                     "--opens", iso(t0), "--closes", iso(t0 + minute)})
                  .status,
              1);

    // The first name begins with = and holds quotes, so the export below has something to
    // neutralise and escape.
    AdminOutcome added =
        admin(centre, data, {"add-candidates", "--room", "CV-9100", "=Aziz \"Karimov\"", "Dilnoza"});
    ASSERT_EQ(added.status, 0) << added.output;
    // The output is read as tab-separated rows: a header, then one row per candidate with the code
    // in the third cell.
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
    // Checks that the code is long, not its exact format.
    ASSERT_GE(code.size(), 20u);

    // The database and its log hold digests, never a code.
    centre.restart();
    // Neither candidate's code appears in the database, its write-ahead log or the state file,
    // while the code still signs in after the restart.
    for (const char* name : {"centre.db", "centre.db-wal", "centre-state.json"}) {
        std::string bytes = file_bytes(centre.state_dir() / name);
        EXPECT_EQ(bytes.find(code), std::string::npos) << name;
        EXPECT_EQ(bytes.find(rows[2][2]), std::string::npos) << name;
    }

    EXPECT_EQ(centre.get("diraz/me/", code).body["data"]["candidate_name"], "=Aziz \"Karimov\"");
    // A license token that is not on the room's list is refused with not_invited, even when it
    // offers a name.
    EXPECT_EQ(
        centre.post("diraz/rooms/CV-9100/join/", student_token, {{"feedback_language", "en"}, {"name", "X"}})
            .body["code"],
        "not_invited");
    // No name is sent: the candidate's name comes from the list made by add-candidates.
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
    // A room released by hand shows no results after submission.
    EXPECT_TRUE(handed["results"].is_null());

    AdminOutcome exported = admin(centre, data, {"export", "--room", "CV-9100"});
    ASSERT_EQ(exported.status, 0) << exported.output;
    // rfind at position 0 returning 0 means the output starts with the header.
    EXPECT_EQ(exported.output.rfind("candidate,name,status,", 0), 0u) << exported.output;
    // Quotes doubled, and a name a spreadsheet would run as a formula kept as text.
    EXPECT_NE(exported.output.find("\"'=Aziz \"\"Karimov\"\"\",\"submitted\""), std::string::npos)
        << exported.output;

    // After release the same attempt is marked and carries reading results.
    AdminOutcome released = admin(centre, data, {"release", "--room", "CV-9100"});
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
    // CV-4827 is a room from the data set, joined with a license token.
    Reply joined = centre.post("diraz/rooms/CV-4827/join/", student_token,
                               {{"feedback_language", "en"}, {"name", "Aziz"}});
    ASSERT_EQ(joined.status, 201) << joined.body.dump();
    const std::string id = joined.body["data"]["attempt"]["id"];
    // The centre is stopped before the database is opened directly, and the export below runs
    // against the stored records.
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
    // The name's length is passed explicitly, and SQLITE_TRANSIENT makes SQLite copy both strings
    // before the call returns.
    sqlite3_bind_text(statement, 1, name.c_str(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(statement, 2, id.c_str(), -1, SQLITE_TRANSIENT);
    EXPECT_EQ(sqlite3_step(statement), SQLITE_DONE);
    sqlite3_finalize(statement);
    sqlite3_close(db);

    // To a file or a pipe: the CSV as stored, the name one quoted field with its quote doubled.
    AdminOutcome piped = admin(centre, data, {"export", "--room", "CV-4827"});
    ASSERT_EQ(piped.status, 0) << piped.output;
    // The CR LF and the escape bytes stay raw inside one quoted field, and only the embedded quote
    // is doubled.
    const std::string row_start =
        "\"student\",\"Ali\x1b]0;pwned\x07\x1b[31m\r\nX\"\",\u202eVali\",\"in_progress\"";
    // The header ends with CR LF, and the student's row follows it directly.
    EXPECT_EQ(
        piped.output.rfind(
            "candidate,name,status,started_at,submitted_at,listening,reading,writing,overall\r\n" + row_start,
            0),
        0u)
        << piped.output;
    EXPECT_TRUE(piped.output.ends_with("\r\n"));

    // To a terminal: every such character shown as an escape, one row per line.
    AdminOutcome shown = admin(centre, data, {"export", "--room", "CV-4827"}, true);
    ASSERT_EQ(shown.status, 0) << shown.output;
    EXPECT_NE(shown.output.find(
                  "\"student\",\"Ali\\u001b]0;pwned\\u0007\\u001b[31m\\u000d\\u000aX\"\",\\u202eVali\""),
              std::string::npos)
        << shown.output;
    // Multi-byte UTF-8 passes this byte check because its bytes are all 0x80 or above, which is
    // why the override is looked for separately below.
    for (unsigned char c : shown.output)
        EXPECT_TRUE(c >= 0x20 || c == '\n') << "a raw control character " << static_cast<int>(c);
    EXPECT_EQ(shown.output.find("\u202e"), std::string::npos);
    // Two newlines, one after the header and one after the row, show that the escaped CR LF did
    // not split the row.
    EXPECT_EQ(std::count(shown.output.begin(), shown.output.end(), '\n'), 2);
}

TEST(Admin, AnImportedTestServesEachRoomTheVersionItWasMadeWith) {
    CentreProcess centre(test_data_set());
    ScratchDir scratch;
    const std::filesystem::path data = scratch.path() / "data.json";
    std::ofstream(data) << test_data_set().dump();
    const std::filesystem::path source = scratch.path() / "mini";

    // A source that fails a check stores nothing: no version, no media.
    write_source(source, "A call", false);
    AdminOutcome refused = admin(centre, data, {"import-test", source.string()});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.output.find("listening.txt:7: question 1 has no key"), std::string::npos)
        << refused.output;
    // The listing holds only its header, so no version was recorded.
    EXPECT_EQ(admin(centre, data, {"list-tests"}).output, "test\tversion\tvariant\ttitle\timported\n");
    EXPECT_FALSE(std::filesystem::exists(centre.state_dir() / "tests" / "mini-test"));

    write_source(source, "A call");
    AdminOutcome first = admin(centre, data, {"import-test", source.string()});
    ASSERT_EQ(first.status, 0) << first.output;
    EXPECT_EQ(first.output, "test mini-test imported as version 1\n");
    AdminOutcome room = admin(centre, data,
                              {"create-room", "--code", "CV-9300", "--title", "Mini", "--test", "mini-test",
                               "--opens", iso(t0 - 30 * minute), "--closes", iso(t0 + 300 * minute)});
    ASSERT_EQ(room.status, 0) << room.output;
    AdminOutcome added = admin(centre, data, {"add-candidates", "--room", "CV-9300", "Aziz"});
    ASSERT_EQ(added.status, 0) << added.output;
    // The code is the last cell of the last row: the text after the final tab, up to its newline.
    std::string code = added.output.substr(added.output.rfind('\t') + 1);
    code.erase(code.find('\n'));

    // A corrected source becomes version 2; the open room keeps version 1.
    write_source(source, "A corrected call");
    AdminOutcome second = admin(centre, data, {"import-test", source.string()});
    ASSERT_EQ(second.status, 0) << second.output;
    EXPECT_EQ(second.output, "test mini-test imported as version 2\n");
    AdminOutcome newer = admin(centre, data,
                               {"create-room", "--code", "CV-9301", "--title", "Mini", "--test", "mini-test",
                                "--opens", iso(t0 - 30 * minute), "--closes", iso(t0 + 300 * minute)});
    // A room made after the second import gets version 2.
    EXPECT_EQ(newer.output, "room CV-9301 created with version 2 of mini-test\n");

    Reply joined = centre.post("diraz/rooms/CV-9300/join/", code, {{"feedback_language", "en"}});
    ASSERT_EQ(joined.status, 201) << joined.body.dump();
    const std::string id = joined.body["data"]["attempt"]["id"];
    Reply started = centre.post("diraz/attempts/" + id + "/sections/listening/start/", code);
    ASSERT_EQ(started.status, 200) << started.body.dump();
    const Json& package = started.body["data"]["package"];
    // The room made before the second import still serves the first title, and the package shows
    // no answer key to the candidate.
    EXPECT_EQ(package["content"]["parts"][0]["title"], "A call");
    EXPECT_FALSE(package["content"]["parts"][0]["groups"][0]["questions"][0].contains("answer"));
    std::string bytes;
    // The recording is fetched through the address in the package and compared byte for byte with
    // the media folder's soundcheck file.
    ASSERT_EQ(centre.download(package["media"]["call.ogg"]["url"], &bytes).status, 200);
    EXPECT_EQ(bytes, file_bytes(DIRAZ_CENTRE_MEDIA_DIR "/../soundcheck.ogg"));
}

TEST(Admin, ATestPackedAsAZipIsImportedOnlyWhenTheArchiveIsSound) {
    CentreProcess centre(test_data_set());
    ScratchDir scratch;
    const std::filesystem::path data = scratch.path() / "data.json";
    std::ofstream(data) << test_data_set().dump();
    const std::filesystem::path source = scratch.path() / "mini";
    write_source(source, "A call");
    const std::filesystem::path archive = scratch.path() / "mini.zip";
    // Each pair is an entry name in the archive and the file on disk that fills it.
    const std::vector<std::pair<std::string, std::filesystem::path>> files = {
        {"test.txt", source / "test.txt"},
        {"listening.txt", source / "listening.txt"},
        {"call.ogg", source / "call.ogg"}};

    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::filesystem::path>> entries;
        const char* says;
    };
    // Each refused archive is paired with text its error must contain: an entry escaping the
    // folder, two top folders, a nested folder, a name given twice, and no recording.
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
        // The same archive path is rewritten for each case.
        ASSERT_TRUE(pack(archive, item.entries));
        AdminOutcome outcome = admin(centre, data, {"import-test", archive.string()});
        EXPECT_EQ(outcome.status, 1);
        EXPECT_NE(outcome.output.find(item.says), std::string::npos) << outcome.output;
    }
    // A file that is not a ZIP is refused with its own message.
    std::ofstream(archive, std::ios::trunc) << "not a zip";
    EXPECT_NE(admin(centre, data, {"import-test", archive.string()}).output.find("not a zip file"),
              std::string::npos);
    // Nothing stored, and no scratch folder left behind.
    EXPECT_EQ(admin(centre, data, {"list-tests"}).output, "test\tversion\tvariant\ttitle\timported\n");
    // After all the refusals, no extracted files remain under the tests folder.
    EXPECT_TRUE(std::filesystem::is_empty(centre.state_dir() / "tests"));

    // One top folder with its own folder entry is accepted, and the recording is stored under the
    // test's name and version 1.
    ASSERT_TRUE(pack(archive, {{"mini/", source},
                               {"mini/test.txt", source / "test.txt"},
                               {"mini/listening.txt", source / "listening.txt"},
                               {"mini/call.ogg", source / "call.ogg"}}));
    AdminOutcome imported = admin(centre, data, {"import-test", archive.string()});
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
    // A room from the data set releases its own results and takes no added candidates; an unknown
    // test, a closing time before the opening, and an unknown room are refused as well.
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
        AdminOutcome outcome = admin(centre, data, item.command);
        // Only a non-zero status is required, with the message found anywhere in the output.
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
    // The scheme comes from X-Forwarded-Proto and the host from Host; without the forwarded
    // scheme, the address starts with http.
    const std::vector<Case> cases = {
        {{{"Host", "exam.centre.example"}, {"X-Forwarded-Proto", "https"}},
         "https://exam.centre.example/media/"},
        {{{"Host", "exam.centre.example"}, {"X-Forwarded-Proto", "http"}},
         "http://exam.centre.example/media/"},
        {{{"Host", "exam.centre.example"}}, "http://exam.centre.example/media/"},
    };
    for (const Case& item : cases) {
        auto headers = item.headers;
        // A raw request carries the license token in the Authorization header itself, after the
        // word License.
        headers.emplace_back("Authorization", "License " + student_token);
        Reply started = centre.raw("POST", path, headers, "{}");
        ASSERT_EQ(started.status, 200) << started.body.dump();
        const Json& media = started.body["data"]["package"]["media"];
        // A package with no media would let the loop check nothing, so at least one entry is
        // required.
        ASSERT_FALSE(media.empty());
        for (const auto& [name, entry] : media.items())
            EXPECT_EQ(entry["url"].get<std::string>().rfind(item.starts, 0), 0u) << entry["url"];
    }
}

} // namespace
} // namespace diraz::centre::testing
