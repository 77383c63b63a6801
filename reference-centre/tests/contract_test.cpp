// The centre contract, checked against the real server process over HTTP.

#include "centre_process.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <fstream>
#include <functional>
#include <set>
#include <sstream>

namespace diraz::centre::testing {
namespace {

// Loads the same package file the data set points the server at, so the keys used here match the
// ones the server marks with. Parsing throws when the file is missing or invalid.
Json practice_test() {
    std::ifstream in(DIRAZ_CENTRE_SOURCE_DIR "/data/academic-1.json");
    std::stringstream text;
    text << in.rdbuf();
    return Json::parse(text.str());
}

// The first accepted answer of every question: a full-marks answer sheet.
Json key_answers(const Json& content) {
    // Listening content lists "parts" and reading content lists "passages"; both hold groups of
    // questions.
    Json answers = Json::object();
    const char* list = content.contains("parts") ? "parts" : "passages";
    for (const Json& block : content[list]) {
        for (const Json& group : block["groups"]) {
            for (const Json& question : group["questions"]) {
                // A single accepted answer is wrapped into a one-element list so both forms can be
                // indexed.
                Json key =
                    question["answer"].is_array() ? question["answer"] : Json::array({question["answer"]});
                // A question covering several numbers takes the i-th answer for the i-th number.
                // For example, numbers [11, 12] with answers ["B", "D"] give "11": "B" and "12":
                // "D". Otherwise only the first accepted answer is used.
                if (question.contains("numbers")) {
                    for (size_t i = 0; i < question["numbers"].size(); ++i)
                        answers[std::to_string(question["numbers"][i].get<int>())] = key[i];
                } else {
                    answers[std::to_string(question["number"].get<int>())] = key[0];
                }
            }
        }
    }
    return answers;
}

// Produces exactly `words` words, with word i taken as pool[i % 17] and joined by single spaces.
// essay(3) is "Remote work saves" and essay(18) ends "costs. Remote". The tests use the count to
// sit on either side of word limits.
std::string essay(int words) {
    std::string text;
    const char* pool[] = {"Remote",    "work",  "saves",   "time",    "for",   "many",
                          "employees", "and",   "reduces", "traffic", "in",    "large",
                          "cities",    "while", "firms",   "cut",     "costs."};
    for (int i = 0; i < words; ++i)
        text += std::string(i > 0 ? " " : "") + pool[i % 17];
    return text;
}

// Walks a JSON tree and collects the names of all object members.
void collect_keys(const Json& value, std::set<std::string>& keys) {
    // Recurses through arrays as well as objects, so member names inside lists of parts and
    // questions are found too.
    if (value.is_object()) {
        for (auto it = value.begin(); it != value.end(); ++it) {
            keys.insert(it.key());
            collect_keys(it.value(), keys);
        }
    } else if (value.is_array()) {
        for (const Json& item : value)
            collect_keys(item, keys);
    }
}

// Returns a null value when no section has that name. Indexing that temporary then yields null
// members instead of throwing.
Json section_of(const Json& attempt, const std::string& name) {
    for (const Json& section : attempt["sections"])
        if (section["section"] == name)
            return section;
    return nullptr;
}

// Each test gets a fresh server with its own scratch state. Assessments finish 5 seconds of test
// clock after submission, answers are taken for 20 seconds after a deadline, and media addresses
// last 600 seconds. The tests below advance the clock by exactly these amounts.
class Contract : public ::testing::Test {
  protected:
    Contract()
        : centre(test_data_set(),
                 {"--assess-seconds", "5", "--grace-seconds", "20", "--media-expires-in", "600"}) {}

    // The join must be the first one (201). Joining a room again answers 200, which this helper
    // would report as a failure.
    std::string join(const std::string& code, const std::string& token = student_token,
                     const std::string& feedback_language = "en") {
        Reply reply = centre.post("diraz/rooms/" + code + "/join/", token,
                                  {{"feedback_language", feedback_language}, {"name", "Aziz Aliyev"}});
        EXPECT_EQ(reply.status, 201) << reply.body.dump();
        return reply.body["data"]["attempt"]["id"].get<std::string>();
    }

    // Starting also resumes a running section, so it can be called repeatedly.
    Reply start(const std::string& id, const std::string& section, const std::string& token = student_token) {
        return centre.post("diraz/attempts/" + id + "/sections/" + section + "/start/", token);
    }

    // Always uses the student token. seq is the change number the server compares against the
    // stored one.
    Reply save(const std::string& id, const std::string& section, const Json& answers, long long seq) {
        return centre.put("diraz/attempts/" + id + "/answers/", student_token,
                          {{"section", section}, {"answers", answers}, {"seq", seq}});
    }

    Reply submit(const std::string& id, const std::string& section) {
        return centre.post("diraz/attempts/" + id + "/sections/" + section + "/submit/", student_token);
    }

    // Returns the data member of the envelope, or null when the request failed.
    Json attempt(const std::string& id, const std::string& token = student_token) {
        Reply reply = centre.get("diraz/attempts/" + id + "/", token);
        EXPECT_EQ(reply.status, 200) << reply.body.dump();
        return reply.body["data"];
    }

    // Every refusal shares one envelope: the HTTP status, success false, and a machine-readable
    // code.
    static void expect_error(const Reply& reply, int status, const std::string& code) {
        EXPECT_EQ(reply.status, status) << reply.body.dump();
        EXPECT_EQ(reply.body["success"], false) << reply.body.dump();
        EXPECT_EQ(reply.body["code"], code) << reply.body.dump();
    }

    CentreProcess centre;
};

// Twelve endpoints times six headers gives 72 requests, and every one must answer 401. The attempt
// id "x" does not exist, so a 401 rather than 404 shows the token is checked before any lookup.
TEST_F(Contract, EveryEndpointRefusesAMissingOrWrongToken) {
    // Printing the server's output on failure shows why it did not start.
    ASSERT_GT(centre.port(), 0) << centre.output();
    const std::vector<std::pair<std::string, std::string>> endpoints = {
        {"GET", "diraz/me/"},
        {"GET", "diraz/rooms/CV-4827/"},
        {"POST", "diraz/rooms/CV-4827/join/"},
        {"GET", "diraz/attempts/"},
        {"GET", "diraz/attempts/x/"},
        {"GET", "diraz/attempts/x/package/"},
        {"POST", "diraz/attempts/x/sections/listening/start/"},
        {"PUT", "diraz/attempts/x/answers/"},
        {"POST", "diraz/attempts/x/sections/listening/submit/"},
        {"POST", "diraz/attempts/x/submit/"},
        {"POST", "writer/assessments/"},
        {"GET", "writer/assessments/x/"},
    };
    // The cases are: no header, another scheme, an empty token, an unknown token, a lowercase
    // scheme, and a valid token with a character appended (so no prefix match).
    const std::vector<std::string> headers = {"",
                                              "Bearer " + student_token,
                                              "License ",
                                              "License wrong-token",
                                              "license " + student_token,
                                              "License " + student_token + "x"};
    for (const auto& [method, path] : endpoints) {
        for (const std::string& header : headers) {
            std::vector<std::pair<std::string, std::string>> list;
            if (!header.empty())
                list.emplace_back("Authorization", header);
            // The "{}" body is sent even with GET, so a body never changes the outcome.
            Reply reply = centre.raw(method, path, list, "{}");
            SCOPED_TRACE(method + " " + path + " with \"" + header + "\"");
            expect_error(reply, 401, "invalid_token");
        }
    }
}

// The centre's name, the candidate's stored name and the assessment switch come straight from the
// data set.
TEST_F(Contract, MeGivesTheCentreTheCandidateAndTheAssessmentFlag) {
    Reply student = centre.get("diraz/me/", student_token);
    ASSERT_EQ(student.status, 200);
    EXPECT_EQ(student.body["success"], true);
    Json data = student.body["data"];
    // The centre's time lets a computer compare its clock; it is the centre's own clock.
    ASSERT_TRUE(data["server_time"].is_string());
    // The server reports its test clock, t0, in its own format with milliseconds.
    EXPECT_EQ(data["server_time"], "2030-03-01T09:00:00.000Z") << "t0, the clock the test centre runs on";
    // With the clock removed, the rest is compared as a whole object, so any extra member fails
    // the test.
    data.erase("server_time");
    EXPECT_EQ(
        data,
        (Json{{"centre_name", "Test Centre"}, {"candidate_name", ""}, {"ai_writing_assessment", true}}));
    // The named candidate's stored name is given back unchanged.
    EXPECT_EQ(centre.get("diraz/me/", named_token).body["data"]["candidate_name"], "Dilnoza Karimova");
}

// Unknown paths answer 404. Known paths with the wrong method answer 405. A body that is not JSON
// answers 400.
TEST_F(Contract, UnknownEndpointsAndMethodsAreRefused) {
    expect_error(centre.get("diraz/nothing/", student_token), 404, "unknown_endpoint");
    expect_error(centre.post("diraz/me/", student_token), 405, "method_not_allowed");
    expect_error(centre.get("diraz/rooms/CV-4827/join/", student_token), 405, "method_not_allowed");
    expect_error(centre.raw("POST", "diraz/rooms/CV-4827/join/",
                            {{"Authorization", "License " + student_token}}, "{not json"),
                 400, "validation_error");
}

// What one careless or hostile student could send: each is refused with its own
// code, the centre keeps serving, and nothing stored changes.
TEST_F(Contract, BodiesTooDeepTextsTooLongAndUnsafeNamesAreRefused) {
    // The student types a name when joining: none that rewrites a terminal or reads as another's.
    for (const std::string& name :
         std::vector<std::string>{"Ali\x1b]0;owned\x07", "\u202eavoniraK azizA", "Ali\nVali", essay(40)}) {
        // The names are a terminal escape sequence, a right-to-left override, an embedded newline,
        // and a 40-word text. Each must be refused as a validation error.
        SCOPED_TRACE(name);
        expect_error(centre.post("diraz/rooms/CV-4827/join/", student_token,
                                 {{"feedback_language", "en"}, {"name", name}}),
                     400, "validation_error");
    }
    // A saved answer at seq 1 sets a baseline, so the later refusals can be shown to change
    // nothing.
    const std::string id = join("CV-4827");
    ASSERT_EQ(start(id, "listening").status, 200);
    ASSERT_EQ(save(id, "listening", {{"1", "kept"}}, 1).status, 200);
    const std::vector<std::pair<std::string, std::string>> auth = {
        {"Authorization", "License " + student_token}};

    // Once enough to overflow the server's stack while the value was copied.
    const std::string deep = R"({"section":"listening","seq":2,"answers":)" + std::string(90'000, '[') +
                             std::string(90'000, ']') + "}";
    expect_error(centre.raw("PUT", "diraz/attempts/" + id + "/answers/", auth, deep), 400,
                 "nesting_too_deep");
    expect_error(centre.raw("POST", "writer/assessments/", auth, deep), 400, "nesting_too_deep");

    // 10,001 words is one past the limit on both endpoints. The saves at seq 2 and 3 are refused,
    // so seq can only reach 4 if the 10,000-word save lands.
    std::string too_long = essay(10'001);
    expect_error(save(id, "listening", {{"1", too_long}}, 3), 422, "text_too_long");
    expect_error(centre.post("writer/assessments/", student_token,
                             {{"task", "task2"}, {"text", too_long}, {"client_ref", "long"}}),
                 422, "text_too_long");
    // The stored seq of 4 confirms this save was kept.
    EXPECT_EQ(save(id, "listening", {{"1", essay(10'000)}}, 4).status, 200) << "the longest text taken";
    EXPECT_EQ(section_of(attempt(id), "listening")["seq"], 4);

    EXPECT_EQ(centre.get("diraz/me/", student_token).status, 200) << "the centre is still serving";
}

// A lookup of an unknown code answers 404, while a room on another candidate's list answers 403.
TEST_F(Contract, RoomLookupGivesTheRoomItsStateAndWhetherOneMayJoin) {
    Reply unknown = centre.get("diraz/rooms/CV-0000/", student_token);
    expect_error(unknown, 404, "room_not_found");
    // A room on a list the candidate is not on: nothing of it but that it is not theirs.
    Reply other = centre.get("diraz/rooms/CV-7340/", student_token);
    // The refusal carries no data member, so nothing about the room leaks.
    expect_error(other, 403, "not_invited");
    EXPECT_FALSE(other.body.contains("data"));

    // reason is null exactly when can_join is true. The closed, upcoming and cancelled rooms all
    // share one reason code.
    struct Case {
        const char* code;
        const char* token;
        const char* state;
        bool can_join;
        Json reason;
    };
    const Case cases[] = {
        {"CV-4827", student_token.c_str(), "open", true, nullptr},
        {"CV-5150", student_token.c_str(), "upcoming", false, "room_not_open"},
        {"CV-3061", student_token.c_str(), "closed", false, "room_not_open"},
        {"CV-6000", student_token.c_str(), "cancelled", false, "room_not_open"},
        {"CV-7340", named_token.c_str(), "open", true, nullptr},
    };
    // attempt is null in every case because nobody has joined yet.
    for (const Case& item : cases) {
        Reply reply = centre.get(std::string("diraz/rooms/") + item.code + "/", item.token);
        SCOPED_TRACE(item.code);
        ASSERT_EQ(reply.status, 200);
        const Json& data = reply.body["data"];
        EXPECT_EQ(data["room"]["state"], item.state);
        EXPECT_EQ(data["can_join"], item.can_join);
        EXPECT_EQ(data["reason"], item.reason);
        EXPECT_TRUE(data["attempt"].is_null());
    }

    const Json room = centre.get("diraz/rooms/CV-4827/", student_token).body["data"]["room"];
    EXPECT_EQ(room["code"], "CV-4827");
    EXPECT_EQ(room["title"], "Room CV-4827");
    EXPECT_EQ(room["test"], (Json{{"title", "Academic Practice Test 1"}, {"variant", "academic"}}));
    // The data set times come back in the server's form: 30 minutes before t0 and 600 minutes
    // after it.
    EXPECT_EQ(room["opens_at"], "2030-03-01T08:30:00.000Z");
    EXPECT_EQ(room["closes_at"], "2030-03-01T19:00:00.000Z");
    EXPECT_EQ(room["listening_policy"], (Json{{"pause_allowed", false}, {"replay_allowed", true}}));
    // This room sets no release member, so on_submit is the server's default.
    EXPECT_EQ(room["release"], "on_submit");
    // The room sets no sections, so it has all three from the package. Listening runs 22 minutes
    // plus 2 for review and has 40 questions.
    ASSERT_EQ(room["sections"].size(), 3u);
    EXPECT_EQ(room["sections"][0],
              (Json{{"section", "listening"}, {"minutes", 22}, {"review_minutes", 2}, {"questions", 40}}));
    EXPECT_EQ(room["sections"][2]["section"], "writing");
    EXPECT_EQ(room["sections"][2]["questions"], 2);

    // The upcoming room opens when its time comes.
    centre.set_clock(t0 + 120 * minute);
    // The clock is set to exactly the room's opening time, so opening counts that instant as open.
    EXPECT_EQ(centre.get("diraz/rooms/CV-5150/", student_token).body["data"]["room"]["state"], "open");
}

// Each refusal below is checked separately: unknown room, the three rooms not open, not on the
// list, a missing or blank name, and an unsupported feedback language.
TEST_F(Contract, JoiningChecksTheRoomTheListAndTheName) {
    // Posts the given body as is, so bodies without a name can be tried.
    auto join_with = [&](const std::string& code, const std::string& token, const Json& body) {
        return centre.post("diraz/rooms/" + code + "/join/", token, body);
    };
    const Json named = {{"feedback_language", "ru"}, {"name", "Aziz Aliyev"}};
    expect_error(join_with("CV-0000", student_token, named), 404, "room_not_found");
    expect_error(join_with("CV-5150", student_token, named), 409, "room_not_open");
    expect_error(join_with("CV-3061", student_token, named), 409, "room_not_open");
    expect_error(join_with("CV-6000", student_token, named), 409, "room_not_open");
    expect_error(join_with("CV-7340", student_token, named), 403, "not_invited");
    // The student has no stored name, so a name must come in the body.
    expect_error(join_with("CV-4827", student_token, {{"feedback_language", "en"}}), 400, "name_required");
    expect_error(join_with("CV-4827", student_token, {{"feedback_language", "en"}, {"name", "  \n "}}), 400,
                 "name_required");
    // The validation error lists the offending field by name under errors.
    Reply bad_language = join_with("CV-4827", student_token, {{"feedback_language", "de"}, {"name", "Aziz"}});
    expect_error(bad_language, 400, "validation_error");
    EXPECT_TRUE(bad_language.body["errors"].contains("feedback_language"));
    // Nothing was recorded by the refused joins.
    EXPECT_TRUE(centre.get("diraz/attempts/", student_token).body["data"].empty());

    // The name is stored without its leading and trailing spaces.
    Reply joined =
        join_with("CV-4827", student_token, {{"feedback_language", "ru"}, {"name", "  Aziz Aliyev "}});
    ASSERT_EQ(joined.status, 201);
    const Json attempt = joined.body["data"]["attempt"];
    // The stored name is the trimmed form of the one sent.
    EXPECT_EQ(attempt["candidate_name"], "Aziz Aliyev");
    EXPECT_EQ(attempt["status"], "in_progress");
    EXPECT_EQ(attempt["started_at"], "2030-03-01T09:00:00.000Z");
    EXPECT_EQ(attempt["room"]["code"], "CV-4827");
    EXPECT_TRUE(attempt["results"].is_null());
    ASSERT_EQ(attempt["sections"].size(), 3u);
    // Sections not yet started carry null timing and seq, not zeros.
    for (const Json& section : attempt["sections"]) {
        EXPECT_EQ(section["state"], "not_started");
        EXPECT_TRUE(section["deadline"].is_null());
        EXPECT_TRUE(section["seconds_left"].is_null());
        EXPECT_TRUE(section["seq"].is_null());
    }

    // Joining again gives the same attempt; the lookup now carries it.
    Reply again = join_with("CV-4827", student_token, named);
    // A second join answers 200 with the same attempt, even though the name and language in the
    // body differ.
    EXPECT_EQ(again.status, 200);
    EXPECT_EQ(again.body["data"]["attempt"]["id"], attempt["id"]);
    EXPECT_EQ(centre.get("diraz/rooms/CV-4827/", student_token).body["data"]["attempt"]["id"], attempt["id"]);
    EXPECT_EQ(centre.get("diraz/attempts/", student_token).body["data"].size(), 1u);
    // Another candidate sees neither the attempt nor it in a lookup.
    EXPECT_TRUE(centre.get("diraz/rooms/CV-4827/", named_token).body["data"]["attempt"].is_null());
    // Another candidate gets 404 rather than 403, so the attempt's existence is not revealed.
    expect_error(centre.get("diraz/attempts/" + attempt["id"].get<std::string>() + "/", named_token), 404,
                 "not_found");

    // A candidate the centre knows by name joins without sending one.
    Reply by_name = join_with("CV-7340", named_token, {{"feedback_language", "uz"}});
    // The named candidate joins without a name and gets the stored one. This room has only reading
    // and writing.
    ASSERT_EQ(by_name.status, 201);
    EXPECT_EQ(by_name.body["data"]["attempt"]["candidate_name"], "Dilnoza Karimova");
    EXPECT_EQ(by_name.body["data"]["attempt"]["sections"].size(), 2u);
}

// Sections must start in room order; a section not in the room, or an unknown attempt, answers
// 404.
TEST_F(Contract, SectionsStartInOrderWithADeadlineAndAPackageWithoutKeys) {
    const std::string id = join("CV-4827");
    expect_error(start(id, "reading"), 409, "section_order");
    expect_error(start(id, "writing"), 409, "section_order");
    expect_error(start(id, "speaking"), 404, "section_not_in_room");
    expect_error(start("no-such-attempt", "listening"), 404, "not_found");

    // Advancing 1.5 seconds makes the milliseconds visible in started_at.
    centre.advance(1500);
    Reply started = start(id, "listening");
    ASSERT_EQ(started.status, 200) << started.body.dump();
    const Json listening = section_of(started.body["data"]["attempt"], "listening");
    EXPECT_EQ(listening["state"], "in_progress");
    EXPECT_EQ(listening["started_at"], "2030-03-01T09:00:01.500Z");
    // The deadline is the start plus 22 minutes of listening plus 2 of review, which is 24 minutes
    // and 1.5 seconds after t0.
    EXPECT_EQ(listening["deadline"], "2030-03-01T09:24:01.500Z");
    // 24 × 60 = 1440 seconds at the moment of starting.
    EXPECT_EQ(listening["seconds_left"], 24 * 60);

    const Json& package = started.body["data"]["package"];
    EXPECT_EQ(package["section"], "listening");
    EXPECT_EQ(package["media_expires_in"], 600);
    EXPECT_EQ(package["listening_policy"], (Json{{"pause_allowed", false}, {"replay_allowed", true}}));
    EXPECT_EQ(package["content"]["parts"].size(), 4u);
    // Member names are collected from the whole content tree. A set can only hold 0 or 1 of a
    // name, so these checks are about presence.
    std::set<std::string> keys;
    collect_keys(package["content"], keys);
    EXPECT_EQ(keys.count("answer"), 0u);
    EXPECT_EQ(keys.count("explanation"), 0u);
    EXPECT_EQ(keys.count("questions"), 1u);
    // Each of the four audio files has an address on this centre's own port under /media/.
    ASSERT_EQ(package["media"].size(), 4u);
    for (const char* name : {"part1.ogg", "part2.ogg", "part3.ogg", "part4.ogg"}) {
        EXPECT_EQ(package["media"][name]["content_type"], "audio/ogg");
        EXPECT_EQ(package["media"][name]["url"].get<std::string>().rfind(
                      "http://127.0.0.1:" + std::to_string(centre.port()) + "/media/", 0),
                  0u);
    }

    // The clock runs on: seconds_left counts down, a second start resumes.
    centre.advance(61 * 1000);
    // After 61 seconds, 1440 − 61 = 1379 seconds remain.
    EXPECT_EQ(section_of(attempt(id), "listening")["seconds_left"], 24 * 60 - 61);
    // A second start resumes the section and keeps the original deadline.
    Reply resumed = start(id, "listening");
    ASSERT_EQ(resumed.status, 200);
    EXPECT_EQ(section_of(resumed.body["data"]["attempt"], "listening")["deadline"],
              "2030-03-01T09:24:01.500Z");
    // Reading stays refused while listening is still running.
    expect_error(start(id, "reading"), 409, "section_order");

    // The package endpoint lists running sections only.
    Reply current = centre.get("diraz/attempts/" + id + "/package/", student_token);
    // The package endpoint holds only the running section. Nothing was saved, so its answers are
    // an empty object.
    ASSERT_EQ(current.status, 200);
    ASSERT_EQ(current.body["data"]["sections"].size(), 1u);
    EXPECT_EQ(current.body["data"]["sections"][0]["section"], "listening");
    EXPECT_EQ(current.body["data"]["answers"], (Json{{"listening", Json::object()}}));

    // Handing in listening lets reading start, and reading lets writing start.
    ASSERT_EQ(submit(id, "listening").status, 200);
    Reply reading = start(id, "reading");
    ASSERT_EQ(reading.status, 200);
    // Only listening packages carry the listening policy.
    EXPECT_FALSE(reading.body["data"]["package"].contains("listening_policy"));
    Json writing_sheet;
    ASSERT_EQ(submit(id, "reading").status, 200);
    Reply writing = start(id, "writing");
    ASSERT_EQ(writing.status, 200);
    // The writing package carries the chart but not the description meant for the assessor.
    keys.clear();
    collect_keys(writing.body["data"]["package"]["content"], keys);
    EXPECT_EQ(keys.count("chart_data"), 0u);
    EXPECT_EQ(writing.body["data"]["package"]["media"]["task1-chart.svg"]["content_type"], "image/svg+xml");
}

// A signed address serves the file's exact bytes until it expires. Any change to it is refused.
TEST_F(Contract, MediaAddressesAreSignedAndExpire) {
    const std::string id = join("CV-4827");
    Reply started = start(id, "listening");
    ASSERT_EQ(started.status, 200);
    const std::string url = started.body["data"]["package"]["media"]["part2.ogg"]["url"];

    std::string bytes;
    // The bytes must equal the file in the media folder.
    Reply fetched = centre.download(url, &bytes);
    ASSERT_EQ(fetched.status, 200);
    std::ifstream file(DIRAZ_CENTRE_MEDIA_DIR "/part2.ogg", std::ios::binary);
    std::stringstream expected;
    expected << file.rdbuf();
    EXPECT_EQ(bytes, expected.str());

    // Replaces the first occurrence of `from` in the signed address.
    auto replaced = [&](const std::string& from, const std::string& to) {
        std::string copy = url;
        copy.replace(copy.find(from), from.size(), to);
        return copy;
    };
    // Takes the 10 characters after "expires=". This holds here because t0 in seconds has ten
    // digits.
    const std::string expires = url.substr(url.find("expires=") + 8, 10);
    const std::string later = std::to_string(std::stoll(expires) + 100);
    // Each variant keeps the rest of the address intact, so a refusal can only come from the
    // signature check.
    const std::vector<std::string> forged = {
        replaced("part2.ogg", "part3.ogg"),                 // another file under this signature
        replaced("expires=" + expires, "expires=" + later), // a longer life
        replaced("sig=", "sig=0"),                          // a damaged signature
        url.substr(0, url.find("&sig=")),                   // no signature
    };
    for (const std::string& address : forged) {
        Reply reply = centre.download(address);
        EXPECT_EQ(reply.status, 403) << address;
        EXPECT_EQ(reply.body["code"], "media_forbidden") << address;
    }
    // An address with encoded parent-folder steps must not be served, whatever the exact refusal.
    Reply outside =
        centre.download("http://127.0.0.1:" + std::to_string(centre.port()) +
                        "/media/academic-1/..%2F..%2Fdata%2Fdemo.json?expires=" + expires + "&sig=00");
    EXPECT_NE(outside.status, 200);

    // The clock has not moved since the start, so the address was issued at t0 and still works 599
    // seconds later.
    centre.advance(599 * 1000);
    EXPECT_EQ(centre.download(url).status, 200);
    // At exactly 600 seconds it has expired, with its own code apart from forgery.
    centre.advance(1000);
    Reply expired = centre.download(url);
    EXPECT_EQ(expired.status, 403);
    EXPECT_EQ(expired.body["code"], "media_expired");
    // A fresh package hands out fresh addresses that work again.
    Reply fresh = centre.get("diraz/attempts/" + id + "/package/", student_token);
    // The package endpoint signs new addresses against the current clock.
    EXPECT_EQ(centre.download(fresh.body["data"]["sections"][0]["media"]["part2.ogg"]["url"]).status, 200);
}

// Saving before the section starts is refused. After that, only a seq above the stored one
// replaces the answers.
TEST_F(Contract, StaleChangeNumbersNeverOverwriteNewerAnswers) {
    const std::string id = join("CV-4827");
    expect_error(save(id, "listening", {{"1", "Farrant"}}, 1), 409, "section_not_started");
    ASSERT_EQ(start(id, "listening").status, 200);

    // The first accepted save stores seq 5, even though the numbering did not start at 1.
    Reply first = save(id, "listening", {{"1", "Farrant"}, {"2", "folding"}}, 5);
    ASSERT_EQ(first.status, 200);
    EXPECT_EQ(first.body["data"]["accepted"], true);
    // An equal or lower seq still answers 200, with accepted false and the stored seq, so a client
    // can tell its change was stale.
    for (long long stale : {5, 4, 0}) {
        Reply reply = save(id, "listening", {{"1", "stale"}}, stale);
        EXPECT_EQ(reply.status, 200);
        EXPECT_EQ(reply.body["data"]["accepted"], false);
        EXPECT_EQ(reply.body["data"]["seq"], 5);
    }
    // Answer "4" is only spaces: it is stored as sent but does not count as answered.
    const Json answers = {{"1", "Farrant"}, {"2", "folding"}, {"3", "dark green"}, {"4", "  "}};
    ASSERT_EQ(save(id, "listening", answers, 9).body["data"]["accepted"], true);
    // 7 is below the stored 9, so this save is refused even though it comes later.
    EXPECT_EQ(save(id, "listening", {{"1", "late"}}, 7).body["data"]["accepted"], false);

    const Json section = section_of(attempt(id), "listening");
    EXPECT_EQ(section["seq"], 9);
    // Three of the four answers are non-blank.
    EXPECT_EQ(section["answered"], 3);
    Reply package = centre.get("diraz/attempts/" + id + "/package/", student_token);
    // The stored answers come back byte for byte, spaces included.
    EXPECT_EQ(package.body["data"]["answers"]["listening"], answers);

    // The bodies are: a missing seq, a negative one, a fractional one, one given as text, an
    // answer that is not text, answers that are not an object, and a section not in the room.
    const std::vector<Json> invalid = {
        {{"section", "listening"}, {"answers", answers}},
        {{"section", "listening"}, {"answers", answers}, {"seq", -1}},
        {{"section", "listening"}, {"answers", answers}, {"seq", 2.5}},
        {{"section", "listening"}, {"answers", answers}, {"seq", "10"}},
        {{"section", "listening"}, {"answers", {{"1", 3}}}, {"seq", 10}},
        {{"section", "listening"}, {"answers", "Farrant"}, {"seq", 10}},
        {{"section", "speaking"}, {"answers", answers}, {"seq", 10}},
    };
    for (const Json& body : invalid)
        expect_error(centre.put("diraz/attempts/" + id + "/answers/", student_token, body), 400,
                     "validation_error");
    // An unknown attempt answers 404 before its body is checked.
    expect_error(save("no-such-attempt", "listening", answers, 10), 404, "not_found");
    // None of the refused bodies moved the stored seq.
    EXPECT_EQ(section_of(attempt(id), "listening")["seq"], 9);
}

// The receipt is a short code computed from the stored answers; it is null until something is
// saved.
TEST_F(Contract, EachSectionShowsTheReceiptOfTheAnswersItHolds) {
    const std::string id = join("CV-4827");
    ASSERT_EQ(start(id, "listening").status, 200);
    EXPECT_EQ(section_of(attempt(id), "listening")["receipt"], nullptr);
    // The same cases as the application's receipt test: members in code-unit order, text as UTF-8.
    const struct {
        // The first case lists members out of order and includes an empty answer. The second holds
        // non-ASCII text.
        Json answers;
        long long seq;
        const char* code;
    } cases[] = {
        {{{"2", ""}, {"10", "B"}, {"1", "A"}}, 3, "586ce707"},
        {{{"1", "Ўзбек «тест»"}}, 12, "f717b554"},
    };
    // Each receipt must match the fixed code after its save is accepted.
    for (const auto& item : cases) {
        ASSERT_EQ(save(id, "listening", item.answers, item.seq).body["data"]["accepted"], true);
        EXPECT_EQ(section_of(attempt(id), "listening")["receipt"], item.code) << item.answers.dump();
    }
    // Handing in keeps the receipt of the last accepted save.
    const Json submitted = submit(id, "listening").body["data"]["attempt"];
    EXPECT_EQ(section_of(submitted, "listening")["receipt"], "f717b554");
}

// Handing in a section that never started is refused. After hand-in, both answers and a restart
// are refused.
TEST_F(Contract, AnswersStopAfterHandInAndAfterTheDeadline) {
    const std::string id = join("CV-4827");
    // Refused because listening has not been started yet.
    expect_error(submit(id, "listening"), 409, "section_not_started");
    ASSERT_EQ(start(id, "listening").status, 200);
    ASSERT_EQ(save(id, "listening", {{"1", "Farrant"}}, 1).status, 200);
    Reply handed_in = submit(id, "listening");
    ASSERT_EQ(handed_in.status, 200);
    EXPECT_EQ(section_of(handed_in.body["data"]["attempt"], "listening")["state"], "submitted");
    // The section is closed, so answers are refused whatever their seq.
    expect_error(save(id, "listening", {{"1", "changed"}}, 2), 409, "section_closed");
    expect_error(start(id, "listening"), 409, "section_closed");
    // Handing in again is answered like the first time.
    EXPECT_EQ(submit(id, "listening").status, 200);

    // Reading runs 60 minutes; the centre closes it at the deadline by itself.
    ASSERT_EQ(start(id, "reading").status, 200);
    // Reading's 60 minutes start at this moment.
    ASSERT_EQ(save(id, "reading", {{"1", "TRUE"}}, 1).status, 200);
    // One second before the 60 minutes end, exactly 1 second remains.
    centre.advance(60 * minute - 1000);
    EXPECT_EQ(section_of(attempt(id), "reading")["seconds_left"], 1);
    // At the deadline the server hands the section in by itself, without any request from the
    // candidate.
    centre.advance(1000);
    // The closed section reports no time left as null.
    const Json closed = section_of(attempt(id), "reading");
    EXPECT_EQ(closed["state"], "submitted");
    EXPECT_TRUE(closed["seconds_left"].is_null());
    // The answers that were on their way when time ran out still land...
    centre.advance(19 * 1000);
    // 19 seconds after the deadline is inside the 20-second grace, so a higher seq is still
    // accepted.
    Reply late = save(id, "reading", {{"1", "TRUE"}, {"2", "FALSE"}}, 2);
    EXPECT_EQ(late.status, 200);
    EXPECT_EQ(late.body["data"]["accepted"], true);
    // ...but not once the grace period has passed.
    centre.advance(1000);
    // At 20 seconds past the deadline the grace has ended, so the stored seq stays at 2.
    expect_error(save(id, "reading", {{"1", "TRUE"}}, 3), 409, "section_closed");
    EXPECT_EQ(section_of(attempt(id), "reading")["seq"], 2);

    // Writing is started before the whole attempt is handed in.
    ASSERT_EQ(start(id, "writing").status, 200);
    // Handing in the whole attempt closes its running writing section too.
    Reply whole = centre.post("diraz/attempts/" + id + "/submit/", student_token);
    ASSERT_EQ(whole.status, 200);
    EXPECT_NE(whole.body["data"]["attempt"]["status"], "in_progress");
    expect_error(save(id, "writing", {{"1", "text"}}, 1), 409, "section_closed");
    // A second hand-in of the whole attempt answers 200 again.
    EXPECT_EQ(centre.post("diraz/attempts/" + id + "/submit/", student_token).status, 200);
}

// The members the application reads from an attempt object, with their types.
void expect_attempt_shape(const Json& attempt) {
    // Members that may be null must be present and be null or of their type. The others must
    // simply have their type.
    ASSERT_TRUE(attempt.is_object()) << attempt.dump();
    for (const char* text : {"id", "status", "started_at", "candidate_name"})
        EXPECT_TRUE(attempt[text].is_string()) << text << " in " << attempt.dump();
    EXPECT_TRUE(attempt["room"].is_object() && attempt["room"]["code"].is_string()) << attempt.dump();
    // results is null until released and an object after that.
    EXPECT_TRUE(attempt["results"].is_null() || attempt["results"].is_object()) << attempt.dump();
    ASSERT_TRUE(attempt["sections"].is_array() && !attempt["sections"].empty()) << attempt.dump();
    for (const Json& section : attempt["sections"]) {
        EXPECT_TRUE(section["section"].is_string() && section["state"].is_string()) << section.dump();
        for (const char* number : {"minutes", "review_minutes", "answered"})
            EXPECT_TRUE(section[number].is_number()) << number << " in " << section.dump();
        // Timing members are present as null before the section starts.
        for (const char* time : {"started_at", "deadline"})
            EXPECT_TRUE(section.contains(time) && (section[time].is_null() || section[time].is_string()))
                << time << " in " << section.dump();
        // seconds_left and seq must be present even while they are null.
        for (const char* number : {"seconds_left", "seq"})
            EXPECT_TRUE(section.contains(number) &&
                        (section[number].is_null() || section[number].is_number()))
                << number << " in " << section.dump();
    }
}

// The least a section package must carry for the application to show it.
void expect_section_package_shape(const Json& package) {
    ASSERT_TRUE(package.is_object()) << package.dump();
    EXPECT_TRUE(package["section"].is_string());
    EXPECT_TRUE(package["content"].is_object());
    EXPECT_TRUE(package["media"].is_object());
    EXPECT_TRUE(package["media_expires_in"].is_number());
}

// Every endpoint, called as the application calls it, answers in the envelope with the data the
// application reads: a reply in another shape is read as a failure although the centre acted on it.
TEST_F(Contract, EveryReplyHasTheContractsShape) {
    // The steps run in order and share id and assessment by reference. Paths are lambdas so that
    // later steps read the id the join step has captured.
    const std::string code = "CV-4827";
    std::string id;
    std::string assessment;
    using Check = std::function<void(const Json& data)>;
    // The lookup always carries attempt and reason, which may be null before joining.
    const Check room_lookup = [](const Json& data) {
        EXPECT_TRUE(data["room"].is_object());
        EXPECT_TRUE(data.contains("attempt"));
        EXPECT_TRUE(data["can_join"].is_boolean());
        EXPECT_TRUE(data.contains("reason"));
    };
    const Check wrapped_attempt = [](const Json& data) { expect_attempt_shape(data["attempt"]); };
    // A null body sends an empty request body. The status is the one the contract requires for
    // that call.
    struct Step {
        std::string method;
        std::function<std::string()> path;
        Json body;
        int status;
        Check check;
    };
    const std::vector<Step> steps = {
        {"GET", [] { return std::string("diraz/me/"); }, nullptr, 200,
         [](const Json& data) {
             EXPECT_TRUE(data["centre_name"].is_string());
             EXPECT_TRUE(data["ai_writing_assessment"].is_boolean());
         }},
        {"GET", [&] { return "diraz/rooms/" + code + "/"; }, nullptr, 200, room_lookup},
        {"POST",
         [&] { return "diraz/rooms/" + code + "/join/"; },
         {{"feedback_language", "en"}, {"name", "A"}},
         201,
         [&](const Json& data) {
             expect_attempt_shape(data["attempt"]);
             id = data["attempt"]["id"];
         }},
        {"GET", [&] { return "diraz/rooms/" + code + "/"; }, nullptr, 200,
         [&](const Json& data) {
             room_lookup(data);
             expect_attempt_shape(data["attempt"]);
         }},
        {"GET", [] { return std::string("diraz/attempts/"); }, nullptr, 200,
         [](const Json& data) {
             // Accepts the list either bare or under an "attempts" member.
             const Json& list = data.is_array() ? data : data["attempts"];
             ASSERT_TRUE(list.is_array()) << data.dump();
             ASSERT_FALSE(list.empty());
             expect_attempt_shape(list[0]);
         }},
        {"GET", [&] { return "diraz/attempts/" + id + "/"; }, nullptr, 200, expect_attempt_shape},
        {"POST", [&] { return "diraz/attempts/" + id + "/sections/listening/start/"; }, Json::object(), 200,
         [](const Json& data) {
             expect_attempt_shape(data["attempt"]);
             expect_section_package_shape(data["package"]);
         }},
        {"GET", [&] { return "diraz/attempts/" + id + "/package/"; }, nullptr, 200,
         [](const Json& data) {
             expect_attempt_shape(data["attempt"]);
             ASSERT_TRUE(data["sections"].is_array() && !data["sections"].empty()) << data.dump();
             for (const Json& package : data["sections"])
                 expect_section_package_shape(package);
             EXPECT_TRUE(data["answers"].is_object());
         }},
        {"PUT",
         [&] { return "diraz/attempts/" + id + "/answers/"; },
         {{"section", "listening"}, {"answers", {{"1", "x"}}}, {"seq", 1}},
         200,
         [](const Json&) {}},
        {"POST", [&] { return "diraz/attempts/" + id + "/sections/listening/submit/"; }, Json::object(), 200,
         wrapped_attempt},
        {"POST", [&] { return "diraz/attempts/" + id + "/submit/"; }, Json::object(), 200, wrapped_attempt},
        // Handing in again is answered like the first time.
        {"POST", [&] { return "diraz/attempts/" + id + "/submit/"; }, Json::object(), 200, wrapped_attempt},
        {"POST",
         [] { return std::string("writer/assessments/"); },
         {{"client_ref", "shape-1"}, {"task", "task2"}, {"text", essay(120)}, {"feedback_language", "en"}},
         202,
         [&](const Json& data) {
             ASSERT_TRUE(data["id"].is_string()) << data.dump();
             assessment = data["id"];
         }},
        {"GET", [&] { return "writer/assessments/" + assessment + "/"; }, nullptr, 200,
         [](const Json& data) {
             EXPECT_TRUE(data["status"].is_string());
             EXPECT_TRUE(data.contains("result"));
             EXPECT_TRUE(data.contains("error_code"));
         }},
    };
    // Every step answers in the envelope: success true and a data member, checked before the
    // step's own checks.
    for (const Step& step : steps) {
        // The path is built now, after the earlier steps have filled id and assessment.
        const std::string path = step.path();
        SCOPED_TRACE(step.method + " " + path);
        std::vector<std::pair<std::string, std::string>> headers = {
            {"Authorization", "License " + student_token}};
        // The assessment request carries a client_ref, which is also sent as the Idempotency-Key
        // so the two agree.
        if (step.body.is_object() && step.body.contains("client_ref"))
            headers.emplace_back("Idempotency-Key", step.body["client_ref"].get<std::string>());
        // The body is dumped only when one is given.
        Reply reply = centre.raw(step.method, path, headers, step.body.is_null() ? "" : step.body.dump());
        ASSERT_EQ(reply.status, step.status) << reply.body.dump();
        ASSERT_TRUE(reply.body.is_object()) << reply.body.dump();
        EXPECT_EQ(reply.body["success"], true);
        ASSERT_TRUE(reply.body.contains("data")) << reply.body.dump();
        // The step's check sees only the data member.
        step.check(reply.body["data"]);
    }
}

// A section's deadline is cut to the room's closing time. When the room closes, every section is
// handed in, started or not.
TEST_F(Contract, ARoomThatClosesEndsItsRunningSections) {
    const std::string id = join("CV-2400");
    Reply started = start(id, "listening");
    ASSERT_EQ(started.status, 200);
    // The room closes ten minutes after t0, before the 24 listening minutes are up.
    EXPECT_EQ(section_of(started.body["data"]["attempt"], "listening")["deadline"],
              "2030-03-01T09:10:00.000Z");
    // The room closes 10 minutes after t0, while listening would otherwise run until 24 minutes.
    centre.set_clock(t0 + 10 * minute);
    const Json closed = attempt(id);
    // Listening was running and reading never started, yet both end as submitted.
    EXPECT_EQ(section_of(closed, "listening")["state"], "submitted");
    EXPECT_EQ(section_of(closed, "reading")["state"], "submitted");
    EXPECT_NE(closed["status"], "in_progress");
    // Once the attempt is closed, starting any section gives the attempt-level code.
    expect_error(start(id, "reading"), 409, "attempt_submitted");
}

// The results are marked against the package keys and are released only when the last section is
// handed in.
TEST_F(Contract, ResultsAreMarkedWithTheKeysAndReleasedOnSubmit) {
    const Json test = practice_test();
    // Feedback is requested in Russian at joining time.
    const std::string id = join("CV-4827", student_token, "ru");
    ASSERT_EQ(start(id, "listening").status, 200);
    Json listening = key_answers(test["listening"]);
    // One wrong answer gives 39 of 40.
    listening["1"] = "wrong";
    // Answer 2 is padded with spaces and a trailing ". ", yet it is marked correct.
    listening["2"] = "  " + listening["2"].get<std::string>() + ". ";
    ASSERT_EQ(save(id, "listening", listening, 1).status, 200);
    ASSERT_EQ(submit(id, "listening").status, 200);
    // After listening alone, the attempt is still open, so nothing is released.
    EXPECT_TRUE(attempt(id)["results"].is_null());

    ASSERT_EQ(start(id, "reading").status, 200);
    ASSERT_EQ(save(id, "reading", key_answers(test["reading"]), 1).status, 200);
    ASSERT_EQ(submit(id, "reading").status, 200);
    ASSERT_EQ(start(id, "writing").status, 200);
    // The text is 260 words plus a sentence with misspellings, so the assessor has issues to
    // quote.
    const std::string task2 = essay(260) + " i beleive this is true.";
    ASSERT_EQ(save(id, "writing", {{"1", "Too short to assess."}, {"2", task2}}, 1).status, 200);
    Reply handed_in = submit(id, "writing");
    ASSERT_EQ(handed_in.status, 200);

    // Writing is still being assessed: the results are out but not final.
    Json running = handed_in.body["data"]["attempt"];
    // The attempt is submitted but not yet marked while task 2 is being assessed.
    EXPECT_EQ(running["status"], "submitted");
    ASSERT_TRUE(running["results"].is_object());
    // 39 correct answers out of 40 still give band 9.
    EXPECT_EQ(running["results"]["listening"]["raw"], 39);
    EXPECT_EQ(running["results"]["listening"]["total"], 40);
    EXPECT_EQ(running["results"]["listening"]["band"], 9);
    EXPECT_EQ(running["results"]["listening"]["questions"][0],
              (Json{{"number", 1}, {"answer", "wrong"}, {"correct", false}, {"accepted", {"Farrant"}}}));
    EXPECT_EQ(running["results"]["listening"]["questions"][1]["correct"], true);
    EXPECT_EQ(running["results"]["reading"]["raw"], 40);
    EXPECT_EQ(running["results"]["writing"]["pending"], true);
    EXPECT_TRUE(running["results"]["writing"]["band"].is_null());
    // Task 1 is too short to assess and gets band 1 at once. Task 2 is still assessing, so the
    // writing band and the overall band stay null.
    EXPECT_EQ(running["results"]["writing"]["task1"]["status"], "too_short");
    EXPECT_EQ(running["results"]["writing"]["task1"]["band"], 1);
    EXPECT_EQ(running["results"]["writing"]["task2"]["status"], "assessing");
    EXPECT_TRUE(running["results"]["overall"]["band"].is_null());

    // 5 seconds matches the fixture's assessment time, so task 2 finishes and the attempt becomes
    // marked.
    centre.advance(5000);
    Json done = attempt(id);
    EXPECT_EQ(done["status"], "marked");
    const Json& writing = done["results"]["writing"];
    EXPECT_EQ(writing["pending"], false);
    EXPECT_EQ(writing["task2"]["status"], "done");
    const Json& record = writing["task2"]["result"];
    double task2_band = writing["task2"]["band"].get<double>();
    EXPECT_EQ(record["overall"]["band"], task2_band);
    EXPECT_EQ(record["task"], "task2");
    EXPECT_EQ(record["exam"], "diraz_academic");
    ASSERT_FALSE(record["issues"].empty());
    // Every quoted issue must be an exact substring of the text submitted.
    for (const Json& issue : record["issues"])
        EXPECT_NE(task2.find(issue["quote"].get<std::string>()), std::string::npos);
    // The feedback is in the language the student joined with.
    EXPECT_EQ(record["criteria"][0]["name"], "Раскрытие задания");
    // Task 1 counts once and Task 2 twice, to the nearest half band.
    double expected_writing = std::floor(((1 + 2 * task2_band) / 3) * 2 + 0.5) / 2;
    // For example, task 2 at 6 gives (1 + 12) / 3 = 4.33, which rounds to 4.5. The tolerance
    // allows the server's rounding to differ by half a band.
    EXPECT_NEAR(writing["band"].get<double>(), expected_writing, 0.5);
    EXPECT_TRUE(done["results"]["overall"]["band"].is_number());
}

// Both rooms hold only reading and keep their results back after hand-in.
TEST_F(Contract, AfterCloseAndManualRoomsHoldTheirResultsBack) {
    const Json test = practice_test();
    // The student joins both rooms and hands in a perfect reading sheet in each.
    for (const char* code : {"CV-2200", "CV-2300"}) {
        const std::string id = join(code);
        ASSERT_EQ(start(id, "reading").status, 200);
        ASSERT_EQ(save(id, "reading", key_answers(test["reading"]), 1).status, 200);
        Reply handed_in = submit(id, "reading");
        ASSERT_EQ(handed_in.status, 200);
        EXPECT_EQ(handed_in.body["data"]["attempt"]["status"], "submitted");
        EXPECT_TRUE(handed_in.body["data"]["attempt"]["results"].is_null());
    }
    // The room lookup gives the candidate's attempt id in that room.
    const std::string after_close =
        centre.get("diraz/rooms/CV-2200/", student_token).body["data"]["attempt"]["id"];
    const std::string manual =
        centre.get("diraz/rooms/CV-2300/", student_token).body["data"]["attempt"]["id"];

    // One millisecond before the after-close room closes, at 300 minutes after t0, the results are
    // still held.
    centre.set_clock(t0 + 300 * minute - 1);
    EXPECT_TRUE(attempt(after_close)["results"].is_null());
    // At the closing instant the results are released and the attempt is marked.
    centre.set_clock(t0 + 300 * minute);
    Json released = attempt(after_close);
    EXPECT_EQ(released["status"], "marked");
    EXPECT_EQ(released["results"]["reading"]["raw"], 40);
    EXPECT_EQ(released["results"]["overall"]["band"], 9);
    // Sections not in the room are left out of the results, and the overall band comes from
    // reading alone.
    EXPECT_FALSE(released["results"].contains("listening"));

    // The manual room waits for the teacher, who releases the results in the data set.
    EXPECT_TRUE(attempt(manual)["results"].is_null());
    // Marking the room released in a fresh copy of the data set and restarting releases its
    // results. The attempts survive the restart.
    Json data = test_data_set();
    for (Json& room : data["rooms"])
        if (room["code"] == "CV-2300")
            room["released"] = true;
    // The server restarts on the same state with the new data set.
    centre.restart(data);
    // Only the data set changed, yet the manual room's held results now show.
    EXPECT_EQ(attempt(manual)["results"]["reading"]["band"], 9);
}

// One client_ref is one submission: a repeat gives the same id with 200, while a new reference
// gives a new id with 202.
TEST_F(Contract, AssessmentsRunThenFinishAndRepeatedReferencesAreOneSubmission) {
    const std::string text = essay(120) + " i beleive alot of people agree.";
    const Json request = {{"client_ref", "ref-1"}, {"mode", "full"},           {"exam", "diraz_academic"},
                          {"task", "task2"},       {"prompt", "Discuss."},     {"text", text},
                          {"word_count", 126},     {"time_limit_minutes", 60}, {"feedback_language", "uz"}};
    // The body's client_ref and the Idempotency-Key agree.
    Reply accepted = centre.post("writer/assessments/", student_token, request, "ref-1");
    ASSERT_EQ(accepted.status, 202) << accepted.body.dump();
    const std::string id = accepted.body["data"]["id"];
    EXPECT_EQ(accepted.body["data"]["status"], "running");

    // The repeated request must not create a second assessment.
    Reply repeated = centre.post("writer/assessments/", student_token, request, "ref-1");
    EXPECT_EQ(repeated.status, 200);
    EXPECT_EQ(repeated.body["data"]["id"], id);
    Json other = request;
    other["client_ref"] = "ref-2";
    // A new reference starts a second assessment with its own id.
    Reply second = centre.post("writer/assessments/", student_token, other, "ref-2");
    ASSERT_EQ(second.status, 202);
    EXPECT_NE(second.body["data"]["id"], id);

    Reply running = centre.get("writer/assessments/" + id + "/", student_token);
    ASSERT_EQ(running.status, 200);
    EXPECT_EQ(running.body["data"]["status"], "running");
    // While the assessment is running, result is null.
    EXPECT_TRUE(running.body["data"]["result"].is_null());

    // After the fixture's 5 seconds the assessment is done.
    centre.advance(5000);
    Reply done = centre.get("writer/assessments/" + id + "/", student_token);
    ASSERT_EQ(done.body["data"]["status"], "done");
    const Json& record = done.body["data"]["result"];
    // 126 words is under task 2's minimum of 250. The text is still assessed, with ok false.
    EXPECT_EQ(record["word_count"], (Json{{"count", 126}, {"minimum", 250}, {"ok", false}}));
    ASSERT_EQ(record["criteria"].size(), 4u);
    // The feedback is in the requested language.
    EXPECT_EQ(record["criteria"][0]["name"], "Topshiriqqa javob");
    // Criterion names follow the requested feedback language, Uzbek here.
    EXPECT_FALSE(record["rewrites"].empty());
    EXPECT_FALSE(record["next_steps"].empty());
    // Quotes must come from the submitted text itself.
    for (const Json& issue : record["issues"])
        EXPECT_NE(text.find(issue["quote"].get<std::string>()), std::string::npos);
    // The same text read again is the same record.
    EXPECT_EQ(centre.get("writer/assessments/" + id + "/", student_token).body["data"]["result"], record);

    // Another candidate, or an unknown id, gets 404.
    expect_error(centre.get("writer/assessments/" + id + "/", named_token), 404, "not_found");
    expect_error(centre.get("writer/assessments/nothing/", student_token), 404, "not_found");
}

// Checks each submission rule, then the daily limit per candidate.
TEST_F(Contract, AssessmentSubmissionsAreChecked) {
    auto request = [](const std::string& ref, const std::string& text) {
        return Json{{"client_ref", ref}, {"task", "task1"}, {"prompt", "Describe."}, {"text", text}};
    };
    // 29 words is refused as too short for task 1, while 40 words is accepted below.
    expect_error(centre.post("writer/assessments/", student_token, request("a", essay(29)), "a"), 422,
                 "text_too_short");
    // Without a task the request is a validation error.
    Json no_task = request("b", essay(40));
    no_task.erase("task");
    expect_error(centre.post("writer/assessments/", student_token, no_task, "b"), 400, "validation_error");
    // A client_ref that differs from the Idempotency-Key is refused.
    expect_error(centre.post("writer/assessments/", student_token, request("c", essay(40)), "other-key"), 400,
                 "validation_error");
    // With neither a reference nor a key the request is refused.
    Json no_ref = request("", essay(40));
    no_ref.erase("client_ref");
    expect_error(centre.post("writer/assessments/", student_token, no_ref), 400, "validation_error");
    // Without a client_ref in the body the Idempotency-Key is the reference.
    EXPECT_EQ(centre.post("writer/assessments/", student_token, no_ref, "from-header").status, 202);

    // Three assessments a day in this data set; a repeat does not count.
    EXPECT_EQ(centre.post("writer/assessments/", student_token, request("d", essay(40)), "d").status, 202);
    // The counting goes: "from-header" is the first, "d" is the second, its repeat is answered 200
    // and not counted, and "e" is the third.
    EXPECT_EQ(centre.post("writer/assessments/", student_token, request("d", essay(40)), "d").status, 200);
    EXPECT_EQ(centre.post("writer/assessments/", student_token, request("e", essay(40)), "e").status, 202);
    // A fourth new reference on the same day hits the limit of 3.
    expect_error(centre.post("writer/assessments/", student_token, request("f", essay(40)), "f"), 429,
                 "assessment_limit_reached");
    // The limit is per candidate, so the named candidate is unaffected.
    EXPECT_EQ(centre.post("writer/assessments/", named_token, request("f", essay(40)), "f").status, 202);
    // A day later the student may submit again.
    centre.advance(24 * 60 * minute);
    EXPECT_EQ(centre.post("writer/assessments/", student_token, request("f", essay(40)), "f").status, 202);
}

// With assessment switched off in the data set, writing is no longer sent for marking.
TEST(ContractSwitches, AssessmentSwitchedOffAtTheCentre) {
    Json data = test_data_set();
    // Only the switch differs from the standard data set.
    data["centre"]["ai_writing_assessment"] = false;
    CentreProcess centre(data);
    EXPECT_EQ(centre.get("diraz/me/", student_token).body["data"]["ai_writing_assessment"], false);
    // A direct assessment request is refused as a disabled feature.
    Reply refused = centre.post("writer/assessments/", student_token,
                                {{"client_ref", "x"}, {"task", "task2"}, {"text", essay(300)}}, "x");
    EXPECT_EQ(refused.status, 403);
    EXPECT_EQ(refused.body["code"], "feature_disabled");

    // Room writing is then not sent, and the writing band stays open.
    Reply joined = centre.post("diraz/rooms/CV-7340/join/", named_token, {{"feedback_language", "en"}});
    // The named candidate joins the invited room, which holds reading and writing only.
    const std::string id = joined.body["data"]["attempt"]["id"];
    ASSERT_EQ(centre.post("diraz/attempts/" + id + "/sections/reading/start/", named_token).status, 200);
    ASSERT_EQ(centre.post("diraz/attempts/" + id + "/sections/reading/submit/", named_token).status, 200);
    ASSERT_EQ(centre.post("diraz/attempts/" + id + "/sections/writing/start/", named_token).status, 200);
    ASSERT_EQ(centre
                  .put("diraz/attempts/" + id + "/answers/", named_token,
                       {{"section", "writing"}, {"answers", {{"2", essay(260)}}}, {"seq", 1}})
                  .status,
              200);
    Json attempt = centre.post("diraz/attempts/" + id + "/sections/writing/submit/", named_token)
                       .body["data"]["attempt"];
    // Task 1 was left blank, so it is empty with band 0. Task 2 has text but is not sent, so the
    // writing band stays null.
    EXPECT_EQ(attempt["results"]["writing"]["task1"]["status"], "empty");
    EXPECT_EQ(attempt["results"]["writing"]["task1"]["band"], 0);
    EXPECT_EQ(attempt["results"]["writing"]["task2"]["status"], "not_sent");
    EXPECT_TRUE(attempt["results"]["writing"]["band"].is_null());
    // Reading was handed in with no answers and scores 0.
    EXPECT_EQ(attempt["results"]["reading"]["raw"], 0);
}

// Each block starts its own server. The token given replaces the first candidate's token and
// leaves the others as they are.
TEST(ContractSwitches, TheTokenComesFromTheCommandLineOrTheEnvironment) {
    {
        // The student's data set token stops working, while the named candidate's still works.
        CentreProcess centre(test_data_set(), {"--token", "from-the-command-line"});
        EXPECT_EQ(centre.get("diraz/me/", "from-the-command-line").status, 200);
        EXPECT_EQ(centre.get("diraz/me/", student_token).status, 401);
        EXPECT_EQ(centre.get("diraz/me/", named_token).status, 200);
    }
    {
        // start() strips any inherited DIRAZ_CENTRE_TOKEN, so only this entry reaches the server.
        CentreProcess centre(test_data_set(), {}, {"DIRAZ_CENTRE_TOKEN=from-the-environment"});
        EXPECT_EQ(centre.get("diraz/me/", "from-the-environment").status, 200);
        EXPECT_EQ(centre.get("diraz/me/", student_token).status, 401);
    }
    {
        // A token given as its SHA-256 digest in the data set.
        Json data = test_data_set();
        // The first candidate is stored by digest only, with no plain token in the data set.
        data["candidates"][0].erase("token");
        data["candidates"][0]["token_sha256"] =
            "2bb80d537b1da3e38bd30361aa855686bde0eacd7162fef6a25fe97bf527a25b";
        // The request's token is checked against the stored digest.
        CentreProcess centre(data);
        EXPECT_EQ(centre.get("diraz/me/", "secret").status, 200);
    }
}

// Without test mode, every token in effect must be long, wherever it comes from.
TEST(ContractSwitches, ShortAccessCodesStopTheStartUnlessTheServerRunsForTests) {
    // 20 letters in four groups of five meets the length rule.
    const std::string long_code = "abcde-fghjk-mnpqr-stuvw";
    Json long_codes = test_data_set();
    long_codes["candidates"][0]["token"] = long_code;
    long_codes["candidates"][1]["token"] = "vwxyz-23456-789ab-cdefg";
    // Only the second token is short here.
    Json short_second = long_codes;
    short_second["candidates"][1]["token"] = "token-named-9d27";
    struct Case {
        const char* name;
        Json data;
        std::vector<std::string> arguments;
        std::vector<std::string> environment;
        bool test_mode;
        bool starts;
    };
    // Each case starts a server; starts says whether it must come up.
    const std::vector<Case> cases = {
        {"codes as long as the centre's", long_codes, {}, {}, false, true},
        {"a short code in the data set", short_second, {}, {}, false, false},
        {"a short code from the command line", long_codes, {"--token", "short-token-1"}, {}, false, false},
        {"a short code from the environment",
         long_codes,
         {},
         {"DIRAZ_CENTRE_TOKEN=short-token-1"},
         false,
         false},
        // The first candidate's code is replaced, so its shortness does not matter.
        {"a long code beside a short second one", test_data_set(), {"--token", long_code}, {}, false, false},
        {"a long code replacing the short first one",
         [&] {
             // The first candidate's short token is replaced by the long command-line one, so the
             // start succeeds.
             Json data = long_codes;
             data["candidates"][0]["token"] = "short";
             return data;
         }(),
         {"--token", long_code},
         {},
         false,
         true},
        {"short codes for tests", test_data_set(), {"--token", "short-token-1"}, {}, true, true},
    };
    // A server that refuses to start must exit with status 1 and print both the rule and the
    // --test-mode way around it.
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        CentreProcess centre(item.data, item.arguments, item.environment, item.test_mode);
        if (item.starts) {
            EXPECT_GT(centre.port(), 0) << centre.output();
            continue;
        }
        // The port stays 0 because the server exits before announcing one.
        EXPECT_EQ(centre.port(), 0);
        EXPECT_EQ(centre.exit_status(), 1);
        EXPECT_NE(centre.output().find("needs at least 20 letters and digits"), std::string::npos)
            << centre.output();
        EXPECT_NE(centre.output().find("--test-mode"), std::string::npos) << centre.output();
    }
}

// A restart keeps the attempt, its answers, its stored seq and the assessment references.
TEST(ContractSwitches, StateSurvivesARestart) {
    CentreProcess centre(test_data_set());
    Reply joined = centre.post("diraz/rooms/CV-4827/join/", student_token,
                               {{"feedback_language", "uz"}, {"name", "Aziz"}});
    const std::string id = joined.body["data"]["attempt"]["id"];
    ASSERT_EQ(centre.post("diraz/attempts/" + id + "/sections/listening/start/", student_token).status, 200);
    ASSERT_EQ(centre
                  .put("diraz/attempts/" + id + "/answers/", student_token,
                       {{"section", "listening"}, {"answers", {{"1", "Farrant"}}}, {"seq", 4}})
                  .status,
              200);
    Reply assessment = centre.post("writer/assessments/", student_token,
                                   {{"client_ref", "kept"}, {"task", "task2"}, {"text", essay(40)}}, "kept");
    ASSERT_EQ(assessment.status, 202);
    const Json before = centre.get("diraz/attempts/" + id + "/", student_token).body["data"];
    // The state lives in this file inside the state folder.
    EXPECT_TRUE(std::filesystem::exists(centre.state_dir() / "centre-state.json"));

    // A restart without data keeps the same data set file.
    centre.restart();
    ASSERT_GT(centre.port(), 0) << centre.output();
    const Json after = centre.get("diraz/attempts/" + id + "/", student_token).body["data"];
    EXPECT_EQ(after, before);
    EXPECT_EQ(
        centre.get("diraz/attempts/" + id + "/package/", student_token).body["data"]["answers"]["listening"],
        (Json{{"1", "Farrant"}}));
    // seq 3 is below the stored 4, so the restarted server still refuses it.
    EXPECT_EQ(centre
                  .put("diraz/attempts/" + id + "/answers/", student_token,
                       {{"section", "listening"}, {"answers", {{"1", "old"}}}, {"seq", 3}})
                  .body["data"]["accepted"],
              false);
    // The repeated reference maps to the same assessment after the restart.
    Reply repeated = centre.post("writer/assessments/", student_token,
                                 {{"client_ref", "kept"}, {"task", "task2"}, {"text", essay(40)}}, "kept");
    EXPECT_EQ(repeated.body["data"]["id"], assessment.body["data"]["id"]);
}

// A state file that cannot be read stops the start rather than being replaced.
TEST(ContractSwitches, ABrokenStateFileStopsTheStart) {
    CentreProcess centre(test_data_set());
    // The server is stopped first so that it cannot write the file again.
    centre.stop();
    // The file is overwritten with text that is not JSON.
    std::ofstream(centre.state_dir() / "centre-state.json") << "{ not json";
    // restart() calls stop() again, which does nothing now, and then start().
    centre.restart();
    EXPECT_EQ(centre.port(), 0);
    EXPECT_NE(centre.output().find("not a state file"), std::string::npos) << centre.output();
    EXPECT_EQ(centre.exit_status(), 1);
}

TEST(ContractSwitches, MissingSpellingDictionariesStopTheStart) {
    // Every folder the spell checker searches points at an empty one.
    ScratchDir empty;
    // Each variable points at the empty scratch folder. start() drops any inherited values under
    // these names.
    const std::string dir = empty.path().string();
    // With no dictionaries found, the server exits and names the package to install.
    CentreProcess centre(test_data_set(), {},
                         {"DICPATH=" + dir, "HOME=" + dir, "XDG_DATA_HOME=" + dir, "XDG_DATA_DIRS=" + dir});
    EXPECT_EQ(centre.port(), 0);
    EXPECT_NE(centre.output().find("install hunspell-en-us"), std::string::npos) << centre.output();
    EXPECT_EQ(centre.exit_status(), 1);
}

// A second server is told to use the first server's port, which is busy.
TEST(ContractSwitches, ASecondCentreOnABusyPortFailsToStart) {
    CentreProcess first(test_data_set());
    ASSERT_GT(first.port(), 0);
    // The --port given here comes after the fixed "--port 0" in the argument list.
    CentreProcess second(test_data_set(), {"--port", std::to_string(first.port())});
    EXPECT_EQ(second.port(), 0);
    EXPECT_NE(second.output().find("cannot listen"), std::string::npos) << second.output();
    EXPECT_EQ(second.exit_status(), 1);
    // The failed second start leaves the first server serving.
    EXPECT_EQ(first.get("diraz/me/", student_token).status, 200);
}

// status 0 stands for a dropped connection, which has no HTTP reply to compare.
struct FaultCase {
    const char* kinds;
    int status;
    const char* code;
};

// Gives the parameter a readable name in test output.
void PrintTo(const FaultCase& item, std::ostream* out) {
    *out << item.kinds;
}

// Parameterized over the fault kinds listed below.
class FaultMode : public ::testing::TestWithParam<FaultCase> {};

// With a fault rate of 1, every one of the three requests meets the chosen fault.
TEST_P(FaultMode, EveryRequestMeetsTheChosenFault) {
    const FaultCase& item = GetParam();
    // Only the fault options are added to the standard server.
    CentreProcess centre(test_data_set(), {"--fault-rate", "1", "--fault-kinds", item.kinds});
    for (int i = 0; i < 3; ++i) {
        Reply reply = centre.get("diraz/me/", student_token);
        // For a drop, either no reply came or the body is not a JSON object.
        if (item.status == 0) {
            EXPECT_FALSE(reply.answered && reply.body.is_object()) << reply.body.dump();
        } else {
            EXPECT_EQ(reply.status, item.status);
            EXPECT_EQ(reply.body["code"], item.code);
        }
    }
}

// The case name is the error code, or "drop" for the case with status 0.
INSTANTIATE_TEST_SUITE_P(Kinds, FaultMode,
                         ::testing::Values(FaultCase{"500", 500, "server_error"},
                                           FaultCase{"429", 429, "rate_limited"}, FaultCase{"drop", 0, ""}),
                         [](const auto& info) {
                             return std::string(info.param.status ? info.param.code : "drop");
                         });

// At rate 0.5 the same seed gives the same 24 statuses, and another seed gives a different
// sequence.
TEST(FaultModeShare, TheSeedFixesWhichRequestsFail) {
    // Each call starts a separate server, so the only thing shared between runs is the seed.
    auto pattern = [](const std::string& seed) {
        CentreProcess centre(test_data_set(),
                             {"--fault-rate", "0.5", "--fault-kinds", "500,429", "--fault-seed", seed});
        std::string outcome;
        for (int i = 0; i < 24; ++i)
            outcome += std::to_string(centre.get("diraz/me/", student_token).status) + " ";
        return outcome;
    };
    // The outcome is recorded as space-separated statuses in request order.
    const std::string first = pattern("7");
    EXPECT_EQ(pattern("7"), first);
    EXPECT_NE(pattern("8"), first);
    // The mix must include successes and both fault kinds.
    EXPECT_NE(first.find("200"), std::string::npos);
    EXPECT_NE(first.find("500"), std::string::npos);
    EXPECT_NE(first.find("429"), std::string::npos);
}

// The server holds every reply for 30 seconds, longer than a client willing to wait only 1 second.
TEST(FaultModeShare, AHangHoldsTheReplyPastTheClientsPatience) {
    CentreProcess hanging(test_data_set(),
                          {"--fault-rate", "1", "--fault-kinds", "hang", "--fault-hang-seconds", "30"});
    // A raw client is used here so its read timeout can be set.
    httplib::Client client("127.0.0.1", hanging.port());
    // One second, against the 30-second hang.
    client.set_read_timeout(1, 0);
    auto result =
        client.Get("/api/v1/public/apps/diraz/me/", {{"Authorization", "License " + student_token}});
    // The request fails with a read timeout. The destructor then ends the hanging server with
    // SIGTERM.
    EXPECT_FALSE(result);
    EXPECT_EQ(result.error(), httplib::Error::Read);
}

} // namespace
} // namespace diraz::centre::testing
