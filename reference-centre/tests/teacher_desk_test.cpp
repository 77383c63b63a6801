// The teacher's page's changes over HTTP against the real server: uploading a test
// packed as a zip, making a room, adding candidates from pasted names and closing a
// room early, each refused without the session, the page's token or its origin.

#include "centre_process.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <fstream>

namespace diraz::centre::testing {
namespace {

// Drives the teacher's API of a running centre over HTTP. Desk signs in once with a code from the
// admin command and keeps the session cookie and the token the sign-in returns. Every call then
// sends both, with the page's Origin, unless its As value drops one or swaps the origin. Page
// holds the status and parsed body of each reply. Each test starts its own CentreProcess from the
// test data set and makes changes through Desk. It checks their effect through Desk's GET views,
// the student API on the centre, the admin command line and the files in the centre's state
// folder.
struct Page {
    int status = 0;
    Json body;
};

// A signed-in teacher's page on one centre, and requests made as another site or without a session.
class Desk {
  public:
    // Writes the data set to the scratch file so the admin command reads the data the centre runs
    // with, asks it for a teacher code and signs in with that code. The constructor must finish
    // before any call, because every call reads the cookie and token it sets.
    explicit Desk(CentreProcess& centre) : m_centre(centre) {
        std::ofstream(m_data) << test_data_set().dump();
        std::string code = admin(centre, m_data, {"teacher-code"}).output;
        // Keeps only the first line of the command's output, the code itself.
        code.erase(code.find('\n'));
        httplib::Client client("127.0.0.1", centre.port());
        auto signed_in = client.Post("/teacher/api/session", Json{{"code", code}}.dump(), "application/json");
        // If sign-in fails, the cookie and token stay empty. Later calls made as Teacher then go
        // without a session, and the tests fail on the status they check.
        if (signed_in && signed_in->status == 200) {
            std::string cookie = signed_in->get_header_value("Set-Cookie");
            // Set-Cookie carries attributes after the first ';'. Only the name=value pair before
            // it is sent back in the Cookie header.
            m_cookie = cookie.substr(0, cookie.find(';'));
            // The token comes back in the JSON body of the sign-in and is echoed in the
            // X-Diraz-Csrf header on each request.
            m_csrf = Json::parse(signed_in->body)["csrf"];
        }
    }

    const std::filesystem::path& data() const { return m_data; }
    // The Origin a page served by this centre would send, built from the centre's port. Every call
    // except OtherSite sends it.
    std::string origin() const { return "http://127.0.0.1:" + std::to_string(m_centre.port()); }

    // Each refused kind drops one thing: NoSession the cookie, NoToken the token, OtherSite the
    // origin. A refusal can therefore be pinned on that one header.
    enum class As { Teacher, NoSession, NoToken, OtherSite };

    // Sends one request to /teacher/api/<path> and returns its status and parsed body. method is
    // compared only with "GET"; any other value is sent as a POST carrying body with the given
    // content type. A GET ignores body and type.
    Page call(const std::string& method, const std::string& path, const std::string& body = "{}",
              As as = As::Teacher, const std::string& type = "application/json") {
        httplib::Client client("127.0.0.1", m_centre.port());
        httplib::Headers headers;
        if (as != As::NoSession)
            headers.emplace("Cookie", m_cookie);
        if (as != As::NoToken)
            headers.emplace("X-Diraz-Csrf", m_csrf);
        // OtherSite still sends the cookie and the token, so only the origin differs from a
        // teacher's request.
        headers.emplace("Origin", as == As::OtherSite ? "https://elsewhere.example" : origin());
        const std::string full = "/teacher/api/" + path;
        auto result = method == "GET" ? client.Get(full.c_str(), headers)
                                      : client.Post(full.c_str(), headers, body, type.c_str());
        // A request that gets no reply at all comes back as status 0 with a null body.
        if (!result)
            return {};
        // Parsing with exceptions turned off turns a body that is not JSON into a discarded value
        // instead of throwing. The test then fails on its expectation rather than aborting.
        return {result->status, Json::parse(result->body, nullptr, false)};
    }

    // Posts the archive's raw bytes as application/zip to tests, the route a teacher's upload
    // takes.
    Page upload(const std::filesystem::path& archive, As as = As::Teacher) {
        return call("POST", "tests", file_bytes(archive), as, "application/zip");
    }

  private:
    CentreProcess& m_centre;
    // Declared before m_data, whose initializer reads its path. Members are built in declaration
    // order, so swapping the two would read a scratch folder not yet made.
    ScratchDir m_scratch;
    std::filesystem::path m_data = m_scratch.path() / "data.json";
    std::string m_cookie;
    std::string m_csrf;
};

// A valid room request on the data set's academic-1 test with no version pinned. It opened 30
// minutes before t0 and closes 300 after, so it is open at the centre's starting clock; it
// releases results by hand and admits only invited candidates. Tests change one field of it to get
// each refusal.
Json room_request(const std::string& title) {
    return {{"title", title},
            {"test", "academic-1"},
            {"version", nullptr},
            {"sections", {"reading", "writing"}},
            {"opens", iso(t0 - 30 * minute)},
            {"closes", iso(t0 + 300 * minute)},
            {"release", "manual"},
            {"join", "invited"}};
}

// Whatever the test store holds besides imported versions: uploads and scratch folders left behind.
std::vector<std::string> leftovers(const CentreProcess& centre) {
    std::vector<std::string> found;
    // Passed to the iterator so that a missing tests folder ends the loop with an empty list
    // instead of throwing.
    std::error_code missing;
    // Only entries whose name begins with a dot are counted; entries under other names do not
    // count.
    for (const auto& entry : std::filesystem::directory_iterator(centre.state_dir() / "tests", missing))
        if (entry.path().filename().string().front() == '.')
            found.push_back(entry.path().filename().string());
    return found;
}

// Four changes times three refusals make twelve POSTs. Each must come back with the status and
// code of the one missing piece, and none may leave a trace.
TEST(TeacherDesk, EveryChangeNeedsTheSessionTheTokenAndThePagesOrigin) {
    CentreProcess centre(test_data_set());
    Desk desk(centre);
    ScratchDir scratch;
    write_source(scratch.path() / "mini", "A call");
    const std::filesystem::path archive = scratch.path() / "mini.zip";
    // The files sit at the archive's root with no folder around them.
    ASSERT_TRUE(pack(archive, {{"test.txt", scratch.path() / "mini" / "test.txt"},
                               {"listening.txt", scratch.path() / "mini" / "listening.txt"},
                               {"call.ogg", scratch.path() / "mini" / "call.ogg"}}));
    const std::string zip = file_bytes(archive);
    const std::string room = room_request("Refused").dump();
    struct Case {
        const char* what;
        std::string path;
        std::string body;
        const char* type;
    };
    // CV-4827 is a room of the data set that the end of this test still finds open. If these
    // requests were let through, its names and its early close would take effect.
    const Case changes[] = {
        {"an upload", "tests", zip, "application/zip"},
        {"a new room", "rooms", room, "application/json"},
        {"names", "rooms/CV-4827/candidates", Json{{"names", "Aziz"}}.dump(), "application/json"},
        {"an early close", "rooms/CV-4827/close", "{}", "application/json"},
    };
    struct Who {
        Desk::As as;
        int status;
        const char* code;
    };
    // A missing session is 401, while a missing token or a foreign origin is 403, each with its
    // own code.
    const Who refused[] = {{Desk::As::NoSession, 401, "not_signed_in"},
                           {Desk::As::NoToken, 403, "csrf_token"},
                           {Desk::As::OtherSite, 403, "cross_origin"}};
    for (const Case& change : changes)
        for (const Who& who : refused) {
            // Names the change in any failure. The refusal kind is told apart by the expected
            // status and code.
            SCOPED_TRACE(change.what);
            Page page = desk.call("POST", change.path, change.body, who.as, change.type);
            EXPECT_EQ(page.status, who.status);
            EXPECT_EQ(page.body["code"], who.code);
        }
    // Reading the list also needs the session: without the cookie it is 401.
    EXPECT_EQ(desk.call("GET", "tests", "", Desk::As::NoSession).status, 401);

    // Nothing of any of them was kept: no test, no room, no upload on the disk, the room still open.
    EXPECT_EQ(desk.call("GET", "tests").body["tests"].size(), 1u);
    // The refused room request was titled Refused, so no listed room may carry that title.
    for (const Json& listed : desk.call("GET", "rooms").body["rooms"])
        EXPECT_NE(listed["title"], "Refused");
    EXPECT_EQ(desk.call("GET", "rooms/CV-4827").body["room"]["state"], "open");
    // A refused upload must leave no dot-named entry in the test store.
    EXPECT_TRUE(leftovers(centre).empty());
}

TEST(TeacherDesk, AnUploadedTestIsImportedOrRefusedWithEachFaultsFileAndLine) {
    CentreProcess centre(test_data_set());
    Desk desk(centre);
    ScratchDir scratch;
    const std::filesystem::path source = scratch.path() / "mini";
    const std::filesystem::path archive = scratch.path() / "mini.zip";
    // Packs the source under a mini/ folder entry, so the archive holds one top folder with the
    // three files in it.
    auto pack_source = [&] {
        return pack(archive, {{"mini/", source},
                              {"mini/test.txt", source / "test.txt"},
                              {"mini/listening.txt", source / "listening.txt"},
                              {"mini/call.ogg", source / "call.ogg"}});
    };

    struct Case {
        const char* what;
        std::function<void()> prepare;
        std::string file;
        int line;
        const char* code;
    };
    const Case refused[] = {
        {"not a zip", [&] { std::ofstream(archive, std::ios::trunc) << "PK but not a zip"; }, "archive.zip",
         0, "bad_archive"},
        {"a key missing",
         [&] {
             // The false argument leaves a key out of the listening source, so the fault lies
             // inside a well-formed archive.
             write_source(source, "A call", false);
             ASSERT_TRUE(pack_source());
         },
         "listening.txt", 7, "missing_key"},
        {"a path out of the folder",
         [&] {
             ASSERT_TRUE(pack(archive, {{"../test.txt", source / "test.txt"}}));
         },
         "archive.zip", 0, "bad_archive"},
    };
    for (const Case& item : refused) {
        SCOPED_TRACE(item.what);
        item.prepare();
        Page page = desk.upload(archive);
        EXPECT_EQ(page.status, 422);
        EXPECT_EQ(page.body["code"], "test_faults");
        // Stops the test before indexing a first error that is not there; the dump shows what came
        // back instead.
        ASSERT_FALSE(page.body["errors"].empty()) << page.body.dump();
        EXPECT_EQ(page.body["errors"][0]["file"], item.file);
        EXPECT_EQ(page.body["errors"][0]["line"], item.line);
        EXPECT_EQ(page.body["errors"][0]["code"], item.code);
    }
    // Nothing stored, nothing left on the disk.
    EXPECT_EQ(desk.call("GET", "tests").body["tests"].size(), 1u);
    // Refused uploads leave nothing in the store either.
    EXPECT_TRUE(leftovers(centre).empty());

    // Rewrites the full source and repacks it, overwriting the last refused archive.
    write_source(source, "A call");
    ASSERT_TRUE(pack_source());
    Page imported = desk.upload(archive);
    ASSERT_EQ(imported.status, 201) << imported.body.dump();
    // The id, title and version 1 are checked whole; none of them is the archive's name.
    EXPECT_EQ(imported.body["test"], (Json{{"id", "mini-test"}, {"title", "Mini test"}, {"version", 1}}));
    // Uploading the same archive again adds version 2 beside version 1 instead of replacing it.
    EXPECT_EQ(desk.upload(archive).body["test"]["version"], 2);

    // The list: the data set's test, then the imported versions, newest first, with their sections.
    Json tests = desk.call("GET", "tests").body["tests"];
    // Three entries: academic-1 from the data set with a null version, then the two imported
    // versions.
    ASSERT_EQ(tests.size(), 3u) << tests.dump();
    EXPECT_EQ(tests[0]["id"], "academic-1");
    EXPECT_TRUE(tests[0]["version"].is_null());
    EXPECT_EQ(tests[1]["version"], 2);
    EXPECT_EQ(tests[2]["version"], 1);
    EXPECT_EQ(tests[2]["variant"], "general");
    // Each version lists its sections with their minutes; this one has only listening, at 10.
    EXPECT_EQ(tests[2]["sections"], (Json::array({{{"section", "listening"}, {"minutes", 10}}})));
    EXPECT_TRUE(leftovers(centre).empty());
    // The command line lists the same versions.
    EXPECT_NE(admin(centre, desk.data(), {"list-tests"}).output.find("mini-test\t2\tgeneral\tMini test"),
              std::string::npos);
}

// The page and the create-room command must store the same record, compared whole once the codes
// are removed.
TEST(TeacherDesk, ARoomMadeOnThePageIsTheRecordTheAdminCommandMakes) {
    CentreProcess centre(test_data_set());
    Desk desk(centre);
    Page made = desk.call("POST", "rooms", room_request("Group 4").dump());
    ASSERT_EQ(made.status, 201) << made.body.dump();
    const std::string code = made.body["room"]["code"];
    // A made code is seven characters starting with CV-, such as CV-9400: three for the prefix and
    // four after it.
    EXPECT_EQ(code.size(), 7u);
    EXPECT_EQ(code.rfind("CV-", 0), 0u);

    // Passes the same fields as room_request("Group 4") but names its own code, so the two records
    // can differ only in code.
    AdminOutcome typed =
        admin(centre, desk.data(),
              {"create-room", "--code", "CV-9400", "--title", "Group 4", "--test", "academic-1", "--opens",
               iso(t0 - 30 * minute), "--closes", iso(t0 + 300 * minute), "--release", "manual", "--sections",
               "reading,writing", "--join", "invited"});
    ASSERT_EQ(typed.status, 0) << typed.output;
    Json from_page = desk.call("GET", "rooms/" + code).body["room"];
    Json from_admin = desk.call("GET", "rooms/CV-9400").body["room"];
    // One code is chosen by the centre and the other given on the command line, so both are
    // dropped before comparing.
    from_page.erase("code");
    from_admin.erase("code");
    EXPECT_EQ(from_page, from_admin);
    EXPECT_EQ(from_page["sections"], (Json::array({"reading", "writing"})));

    // Everyone may join a room made so; the student's code opens it without an invitation.
    Json open = room_request("Open to all");
    // With join set to everyone, a student who was never added as a candidate joins with the
    // student token and a name.
    open["join"] = "everyone";
    Page everyone = desk.call("POST", "rooms", open.dump());
    ASSERT_EQ(everyone.status, 201);
    EXPECT_EQ(centre
                  .post("diraz/rooms/" + everyone.body["room"]["code"].get<std::string>() + "/join/",
                        student_token, {{"feedback_language", "en"}, {"name", "Aziz"}})
                  .status,
              201);

    struct Case {
        const char* what;
        std::function<void(Json&)> change;
        int status;
        const char* code;
    };
    // Each case breaks one field of a fresh request. A wrong value of the right JSON type is 422
    // with a code naming the field, and a blank title counts as missing. A title of the wrong type
    // is a 400 validation_error.
    const Case refused[] = {
        {"no title", [](Json& r) { r["title"] = " "; }, 422, "missing"},
        {"a title on two lines", [](Json& r) { r["title"] = "Group\n4"; }, 422, "bad_title"},
        {"closing before opening", [](Json& r) { r["closes"] = iso(t0 - 60 * minute); }, 422, "bad_times"},
        {"a time that is not one", [](Json& r) { r["opens"] = "tomorrow"; }, 422, "bad_times"},
        {"an unknown test", [](Json& r) { r["test"] = "academic-9"; }, 422, "no_test"},
        {"an unknown version", [](Json& r) { r["version"] = 3; }, 422, "no_version"},
        {"a section the test lacks", [](Json& r) { r["sections"] = {"speaking"}; }, 422, "bad_section"},
        {"no section", [](Json& r) { r["sections"] = Json::array(); }, 422, "bad_section"},
        {"an unknown release", [](Json& r) { r["release"] = "never"; }, 422, "bad_release"},
        {"an unknown join", [](Json& r) { r["join"] = "friends"; }, 422, "bad_join"},
        {"a title that is not text", [](Json& r) { r["title"] = 4; }, 400, "validation_error"},
    };
    for (const Case& item : refused) {
        SCOPED_TRACE(item.what);
        // The title Group 5 lets the listing below prove that no refused request made a room.
        Json request = room_request("Group 5");
        item.change(request);
        Page page = desk.call("POST", "rooms", request.dump());
        EXPECT_EQ(page.status, item.status) << page.body.dump();
        EXPECT_EQ(page.body["code"], item.code);
    }
    for (const Json& listed : desk.call("GET", "rooms").body["rooms"])
        EXPECT_NE(listed["title"], "Group 5");
}

TEST(TeacherDesk, PastedNamesAreCheckedLineByLineAndTheCodesAreShownOnce) {
    CentreProcess centre(test_data_set());
    Desk desk(centre);
    // A fresh room made on the page; rooms of the data set refuse names, as a case below shows.
    const std::string code = desk.call("POST", "rooms", room_request("Group 6").dump()).body["room"]["code"];
    const std::string path = "rooms/" + code + "/candidates";

    // Long enough to be refused as too_long.
    const std::string long_name(151, 'a');
    Page refused =
        desk.call("POST", path,
                  Json{{"names", "Aziz Karimov\r\n\nBad \x1b[31mname\n" + long_name + "\nDilnoza\n"}}.dump());
    EXPECT_EQ(refused.status, 422);
    EXPECT_EQ(refused.body["code"], "bad_names");
    EXPECT_EQ(refused.body["errors"],
              (Json::array({{{"line", 3}, {"problem", "control"}}, {{"line", 4}, {"problem", "too_long"}}})));
    // One bad line refuses the whole paste, so neither good name was added.
    EXPECT_TRUE(desk.call("GET", "rooms/" + code).body["candidates"].empty());

    struct Case {
        const char* what;
        std::string path;
        Json body;
        int status;
        const char* code;
    };
    // A paste of only blank or space lines has no names. A data set room is a 409, an unknown room
    // a 404, and a list instead of a string a 400.
    const Case other[] = {
        {"only blank lines", path, {{"names", "\n  \n"}}, 422, "no_names"},
        {"a room of the data set", "rooms/CV-4827/candidates", {{"names", "Aziz"}}, 409, "data_set_room"},
        {"no such room", "rooms/CV-0001/candidates", {{"names", "Aziz"}}, 404, "room_not_found"},
        {"names that are not text", path, {{"names", {"Aziz"}}}, 400, "validation_error"},
    };
    for (const Case& item : other) {
        SCOPED_TRACE(item.what);
        Page page = desk.call("POST", item.path, item.body.dump());
        EXPECT_EQ(page.status, item.status) << page.body.dump();
        EXPECT_EQ(page.body["code"], item.code);
    }

    // The \r before a break and the spaces around the second name are trimmed, and the blank line
    // is skipped, leaving exactly two candidates.
    Page added = desk.call("POST", path, Json{{"names", "Aziz Karimov\r\n\n  Dilnoza Karimova  \n"}}.dump());
    ASSERT_EQ(added.status, 201) << added.body.dump();
    EXPECT_EQ(added.body["centre"], "Test Centre");
    EXPECT_EQ(added.body["room"]["code"], code);
    const Json& candidates = added.body["candidates"];
    ASSERT_EQ(candidates.size(), 2u);
    EXPECT_EQ(candidates[1]["name"], "Dilnoza Karimova");
    // The access code is read from this reply, the only view shown to return it.
    const std::string access = candidates[0]["access_code"];
    // 23 characters; it serves as the candidate's bearer token on the student API.
    EXPECT_EQ(access.size(), 23u);

    // The code works once printed, and no view of the room shows it again.
    EXPECT_EQ(centre.get("diraz/me/", access).body["data"]["candidate_name"], "Aziz Karimov");
    EXPECT_EQ(centre.post("diraz/rooms/" + code + "/join/", access, {{"feedback_language", "uz"}}).status,
              201);
    Json view = desk.call("GET", "rooms/" + code).body;
    EXPECT_EQ(view["candidates"].size(), 2u);
    // The room's view still counts both candidates, but no part of its serialized text holds the
    // code.
    EXPECT_EQ(view.dump().find(access), std::string::npos);
    // After a restart, none of the database, its write-ahead log or the state file may contain the
    // code as plain text.
    centre.restart();
    for (const char* name : {"centre.db", "centre.db-wal", "centre-state.json"})
        EXPECT_EQ(file_bytes(centre.state_dir() / name).find(access), std::string::npos) << name;
}

// Closing a room early moves its closing time to the current clock and ends open sittings as that
// time would, with the same grace. The grace is set to 30 seconds so that its end can be crossed
// within the test.
TEST(TeacherDesk, ClosingEarlyEndsSittingsAsTheClosingTimeWould) {
    CentreProcess centre(test_data_set(), {"--grace-seconds", "30"});
    Desk desk(centre);
    const std::string code = desk.call("POST", "rooms", room_request("Group 7").dump()).body["room"]["code"];
    // Adds one candidate and joins with its access code, giving an attempt whose reading section
    // is started with one saved answer.
    Page added = desk.call("POST", "rooms/" + code + "/candidates", Json{{"names", "Aziz"}}.dump());
    const std::string access = added.body["candidates"][0]["access_code"];
    Reply joined = centre.post("diraz/rooms/" + code + "/join/", access, {{"feedback_language", "en"}});
    const std::string id = joined.body["data"]["attempt"]["id"];
    ASSERT_EQ(centre.post("diraz/attempts/" + id + "/sections/reading/start/", access).status, 200);
    // Each save sends a higher seq: 1 before the close, 2 within the grace, 3 past it.
    auto save = [&](int seq) {
        return centre.put("diraz/attempts/" + id + "/answers/", access,
                          {{"section", "reading"}, {"answers", {{"1", "TRUE"}}}, {"seq", seq}});
    };
    ASSERT_EQ(save(1).status, 200);

    // Five minutes on, so the room's new closing time is five minutes after t0 instead of the 300
    // of room_request.
    centre.advance(5 * minute);
    Page closed = desk.call("POST", "rooms/" + code + "/close");
    ASSERT_EQ(closed.status, 200) << closed.body.dump();
    EXPECT_EQ(closed.body["room"]["state"], "closed");
    EXPECT_EQ(closed.body["room"]["closed_early"], true);
    // The closing time is now the clock's time at the close, not the one given when the room was
    // made.
    EXPECT_EQ(closed.body["room"]["closes_at"], "2030-03-01T09:05:00.000Z");

    // The student's next request finds the sitting handed in at that moment, by the clock:
    // answers that were on their way are still taken for the grace time, as at a room's
    // closing time, and nothing after it.
    centre.advance(10'000);
    // 10'000 after the close, still within the grace, the save is accepted.
    EXPECT_EQ(save(2).body["data"]["accepted"], true);
    Json attempt = centre.get("diraz/attempts/" + id + "/", access).body["data"];
    EXPECT_EQ(attempt["status"], "submitted");
    EXPECT_EQ(attempt["sections"][0]["state"], "submitted");
    // Reading is stamped as handed in at the closing moment, not at the later request that found
    // it closed.
    EXPECT_EQ(attempt["sections"][0]["submitted_at"], "2030-03-01T09:05:00.000Z");
    // The second section is submitted too, though it was never started.
    EXPECT_EQ(attempt["sections"][1]["state"], "submitted");
    // Another 30'000 puts the clock 40'000 past the close, beyond the 30-second grace, so the next
    // save is refused.
    centre.advance(30'000);
    EXPECT_EQ(save(3).body["code"], "section_closed");

    // A closed room cannot be closed again: 409, with room_not_open as CV-5150 shows. An unknown
    // room is 404.
    EXPECT_EQ(desk.call("POST", "rooms/" + code + "/close").status, 409);
    EXPECT_EQ(desk.call("POST", "rooms/CV-5150/close").body["code"], "room_not_open");
    EXPECT_EQ(desk.call("POST", "rooms/CV-0001/close").status, 404);

    // A room of the data set closed early stays closed when the centre reads its data set again.
    EXPECT_EQ(desk.call("POST", "rooms/CV-4827/close").status, 200);
    centre.restart();
    Reply lookup = centre.get("diraz/rooms/CV-4827/", student_token);
    EXPECT_EQ(lookup.body["data"]["room"]["state"], "closed");
    EXPECT_EQ(lookup.body["data"]["reason"], "room_not_open");
    // The command line closes a room the same way.
    AdminOutcome typed =
        admin(centre, desk.data(),
              {"--clock-file", centre.clock_file().string(), "close-room", "--room", "CV-7340"});
    EXPECT_EQ(typed.status, 0) << typed.output;
    // The admin command was given the centre's clock file, so it closes by the same advanced
    // clock; the student API then reports CV-7340 as closed.
    EXPECT_EQ(centre.get("diraz/rooms/CV-7340/", named_token).body["data"]["room"]["state"], "closed");
}

} // namespace
} // namespace diraz::centre::testing
