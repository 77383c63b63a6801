/*
 * Serves the teacher's page under /teacher: its static files, the HTML page itself, and a JSON API
 * for signing in with the teacher code, listing tests and rooms, importing a test zip, making
 * rooms, adding candidates, and releasing or closing rooms. TeacherDesk::handle routes each
 * request by path and method, and every API address except the session one first passes admit,
 * which checks the Origin header, the session cookie and, for changes, the CSRF token. Sessions
 * live only in m_sessions, keyed by the SHA-256 of the cookie token and guarded by m_mutex, and
 * each lookup also checks that the session's code digest still matches the teacher code setting in
 * the store. Room, candidate and test changes go through the Store and through create_room,
 * add_candidates and import_test_zip, which the admin commands share. Refusals all take one JSON
 * shape: success false, a machine code for the page, and a message.
 */
#include "teacher.h"

#include "input_rules.h"
#include "room_setup.h"
#include "security.h"
#include "teacher_files.h"
#include "test_import.h"
#include "text.h"

#include <libsoup/soup.h>

#include <algorithm>
#include <set>
#include <sstream>

namespace diraz::centre {

namespace {

// A teacher stays signed in for a working day; then the code is asked again.
constexpr std::chrono::hours session_length{12};
// Sessions live in memory; a bounded number keeps a flood of sign-ins from growing it.
constexpr size_t max_sessions = 64;
// A submitted code longer than this is refused before it is trimmed or hashed.
constexpr size_t max_code_length = 200;
// The store setting holding the SHA-256 hex digest of the teacher code; sign_in compares against
// it, and session_of compares each session's digest with it, so a new code ends every session.
constexpr const char* teacher_code_setting = "teacher_code_sha256";

// Dumps compactly (indent -1), and the replace handler swaps invalid UTF-8 for a replacement
// character instead of throwing while the reply is built.
TeacherReply json_reply(int status, const Json& body) {
    return {status, "application/json; charset=utf-8",
            body.dump(-1, ' ', false, Json::error_handler_t::replace), ""};
}

// The single shape of every refusal, so the page can switch on code and show message.
TeacherReply fail(int status, const std::string& code, const std::string& message) {
    return json_reply(status, {{"success", false}, {"code", code}, {"message", message}});
}

TeacherReply store_failure() {
    return fail(500, "server_error", "The centre could not reach its records.");
}

// Picks the type by suffix; anything else, texts.json included, is sent as JSON.
std::string content_type_of(std::string_view name) {
    if (name.ends_with(".html"))
        return "text/html; charset=utf-8";
    if (name.ends_with(".js"))
        return "text/javascript; charset=utf-8";
    if (name.ends_with(".css"))
        return "text/css; charset=utf-8";
    return "application/json; charset=utf-8";
}

// The value of one cookie in a Cookie header, read by libsoup's parser of such lists.
std::string cookie_value(const std::string& header, const char* name) {
    // An absent Cookie header is answered without calling the parser.
    if (header.empty())
        return "";
    GHashTable* pairs = soup_header_parse_semi_param_list(header.c_str());
    const char* value = static_cast<const char*>(g_hash_table_lookup(pairs, name));
    std::string found = value ? value : "";
    // The value is copied into found before the table is freed, so the returned string holds its
    // own text.
    soup_header_free_param_list(pairs);
    return found;
}

Json time_or_null(const std::optional<Millis>& at) {
    return at ? Json(format_time(*at)) : Json(nullptr);
}

// The state is computed at now, so the same room reads differently over time; "released" is true
// only for a manual-release room the teacher released, and "join" is "invited" whenever the room
// keeps an invitation list, even an empty one.
Json room_summary(const Room& room, Millis now) {
    return {
        {"code", room.code},
        {"title", room.title},
        {"state", room_state_name(room_state(room, now))},
        {"release", release_name(room.release)},
        {"released", room.release == Release::Manual && room.released},
        {"opens_at", format_time(room.opens_at)},
        {"closes_at", format_time(room.closes_at)},
        {"closed_early", room.closed_early},
        {"test", room.test_id},
        {"test_version", room.test_version ? Json(*room.test_version) : Json(nullptr)},
        {"join", room.invited ? "invited" : "everyone"},
    };
}

// A test a room can be made with, for the list of tests and the "New room" form.
Json test_entry(const std::string& id, const std::optional<TestVersion>& version, const Json& document) {
    // Only the three known sections present in the document are listed, always in listening,
    // reading, writing order; a document that is not an object yields no sections, the id as title
    // and the academic variant.
    Json sections = Json::array();
    for (const char* name : {"listening", "reading", "writing"})
        if (document.is_object() && document.contains(name))
            sections.push_back({{"section", name}, {"minutes", content_minutes(name, document[name])}});
    return {
        {"id", id},
        {"title", document.is_object() ? document.value("title", id) : id},
        {"variant", document.is_object() ? document.value("variant", "academic") : "academic"},
        {"version", version ? Json(version->version) : Json(nullptr)},
        {"imported_at", version ? Json(format_time(version->imported_at)) : Json(nullptr)},
        {"sections", std::move(sections)},
    };
}

// The name rules' refusals as the page receives them.
const char* name_problem_code(NameProblem problem) {
    switch (problem) {
    case NameProblem::None:
        return "";
    case NameProblem::Empty:
        return "empty";
    case NameProblem::TooLong:
        return "too_long";
    case NameProblem::InvalidText:
        return "invalid_text";
    case NameProblem::Control:
        return "control";
    }
    // Reached only by a value outside the enum's named cases, which then reads as invalid_text.
    return "invalid_text";
}

// A change must come from this page: a browser names the page's origin on every
// request that is not a plain read, and another site's page cannot name ours.
std::optional<TeacherReply> foreign_change(const TeacherRequest& request, bool reading) {
    // Reads always pass, and so does a change with no Origin header; a POST naming another origin
    // than the centre's own gets 403.
    if (!reading && !request.origin_header.empty() && request.origin_header != request.origin)
        return fail(403, "cross_origin", "Changes are taken from the teacher's page of this centre only.");
    return std::nullopt;
}

// The JSON object of a change's body, or none when it is not one.
std::optional<Json> object_body(const TeacherRequest& request) {
    // A body that does not parse, or parses to an array, string or number, gives none.
    ParsedBody parsed = parse_body(request.body);
    if (parsed.problem != BodyProblem::None || !parsed.value.is_object())
        return std::nullopt;
    return std::move(parsed.value);
}

// What a teacher reads of a room at a glance: the candidates who joined out of those
// invited (null when the room is open to every candidate), the attempts handed in, and
// the sections handed in out of all the sections the listed candidates are to sit.
Json room_figures(const Centre& centre, const Room& room, const std::vector<Attempt>& attempts, Millis now) {
    // A room open to every candidate gives an empty set here, and "invited" below is null for it.
    const std::vector<std::string> invited_list = room.invited.value_or(std::vector<std::string>());
    const std::set<std::string> invited(invited_list.begin(), invited_list.end());
    // Listed is the invited plus everyone who joined, so uninvited joiners count too: three
    // invited, one more joined, two sections gives a sections_total of 8.
    std::set<std::string> listed = invited;
    size_t handed_in = 0;
    size_t sections_handed_in = 0;
    for (const Attempt& attempt : attempts) {
        listed.insert(attempt.candidate_id);
        // Status is read from the attempt's current view at now; any status other than in_progress
        // counts as handed in.
        const Json view = centre.current_attempt_json(attempt, &room, now);
        if (view["status"] != "in_progress")
            ++handed_in;
        for (const Json& section : view["sections"])
            if (section["state"] == "submitted")
                ++sections_handed_in;
    }
    return {
        {"invited", room.invited ? Json(invited.size()) : Json(nullptr)},
        {"joined", attempts.size()},
        {"handed_in", handed_in},
        {"sections_handed_in", sections_handed_in},
        {"sections_total", listed.size() * room.sections.size()},
    };
}

// The bands of a handed-in attempt, whatever the release: each section's, with Writing
// null while it is still being assessed, and the overall band once every section has one.
Json candidate_bands(const Json& results) {
    // Every result entry becomes its band, or null when the entry is not an object with a band.
    Json bands = Json::object();
    for (const auto& [name, value] : results.items())
        bands[name] = value.is_object() && value.contains("band") ? value["band"] : Json(nullptr);
    // True only when there is a writing result whose pending field is true.
    bands["writing_pending"] = results.contains("writing") && results["writing"].value("pending", false);
    return bands;
}

} // namespace

TeacherDesk::TeacherDesk(const Centre& centre, Store& store) : m_centre(centre), m_store(store) {}

// Routing order matters: static files, then the page, then the origin check, then the session
// address, then admit before any record is read or changed.
TeacherReply TeacherDesk::handle(const TeacherRequest& request) {
    const std::string& path = request.path;
    // HEAD is treated as a read everywhere, so it is let through wherever GET is.
    const bool reading = request.method == "GET" || request.method == "HEAD";

    // The page's own files, which hold nothing of the centre's records.
    for (const char* name : {"teacher.js", "teacher.css", "texts.json"}) {
        if (path == std::string("/teacher/") + name) {
            if (!reading)
                return fail(405, "method_not_allowed", "This address does not take " + request.method + ".");
            // The static files are answered before any session check, since they carry no records.
            return {200, content_type_of(name), std::string(*teacher_file(name)), ""};
        }
    }

    const std::string api = "/teacher/api/";
    // rfind at position 0 is a prefix test.
    if (path.rfind(api, 0) != 0) {
        // The page itself, for the list of rooms and for each room: it asks for the
        // code until the browser holds a session, and says so in its status.
        bool page = path == "/teacher" || path == "/teacher/" || path.rfind("/teacher/rooms/", 0) == 0;
        if (!page)
            return fail(404, "not_found", "The teacher's page has no such address.");
        if (!reading)
            return fail(405, "method_not_allowed", "This address does not take " + request.method + ".");
        // The same HTML is sent either way; the 401 status is how the page learns it must ask for
        // the code.
        return {session_of(request) ? 200 : 401, content_type_of(".html"),
                std::string(*teacher_file("index.html")), ""};
    }

    // Checked before the session address, so signing in or out from another site's page is refused
    // too.
    if (auto refused = foreign_change(request, reading))
        return *refused;

    const std::string rest = path.substr(api.size());
    // The session address skips admit because signing in needs no session; a GET hands back the
    // current session's CSRF token, so a reloaded page can recover it.
    if (rest == "session") {
        if (request.method == "POST")
            return sign_in(request);
        if (request.method == "DELETE")
            return sign_out(request);
        if (!reading)
            return fail(405, "method_not_allowed", "This address does not take " + request.method + ".");
        auto session = session_of(request);
        if (!session)
            return fail(401, "not_signed_in", "Sign in with the teacher code.");
        return json_reply(200, {{"success", true}, {"csrf", session->csrf}});
    }

    if (auto refused = admit(request, reading))
        return *refused;

    // Empty parts are dropped, so "rooms/" routes as "rooms" and "rooms//AB12" as "rooms/AB12".
    std::vector<std::string> parts;
    std::stringstream stream(rest);
    for (std::string part; std::getline(stream, part, '/');)
        if (!part.empty())
            parts.push_back(part);
    const bool posting = request.method == "POST";
    if (parts.size() == 1 && parts[0] == "tests")
        return reading   ? tests()
               : posting ? import_upload(request)
                         : fail(405, "method_not_allowed", "Tests are read, or uploaded with POST.");
    if (parts.size() == 1 && parts[0] == "rooms")
        return reading   ? rooms()
               : posting ? create_room(request)
                         : fail(405, "method_not_allowed", "Rooms are read, or made with POST.");
    if (parts.size() == 2 && parts[0] == "rooms")
        return reading ? room(parts[1]) : fail(405, "method_not_allowed", "A room is only read here.");
    // Any three-part room address that is not a POST gets 405 here, before the action name is
    // looked at, so a GET of an unknown action is 405 rather than 404.
    if (parts.size() == 3 && parts[0] == "rooms" && !posting)
        return fail(405, "method_not_allowed", "Changes to a room are made with POST.");
    if (parts.size() == 3 && parts[0] == "rooms" && parts[2] == "release")
        return release(parts[1]);
    if (parts.size() == 3 && parts[0] == "rooms" && parts[2] == "candidates")
        return add_candidates(parts[1], request);
    if (parts.size() == 3 && parts[0] == "rooms" && parts[2] == "close")
        return close_room(parts[1]);
    return fail(404, "not_found", "The teacher's page has no such address.");
}

// The gate for every API address but session: origin, then a live session, then the CSRF token for
// anything that is not a read.
std::optional<TeacherReply> TeacherDesk::admit(const TeacherRequest& request, bool reading) {
    if (auto refused = foreign_change(request, reading))
        return refused;
    auto session = session_of(request);
    if (!session)
        return fail(401, "not_signed_in", "Sign in with the teacher code.");
    // Compared in constant time; reads carry no token and need none.
    if (!reading && !constant_time_equal(request.csrf, session->csrf))
        return fail(403, "csrf_token", "The request did not come from the teacher's page.");
    return std::nullopt;
}

// Matches the same address handle sends to import_upload, with or without the trailing slash.
bool TeacherDesk::is_upload(const std::string& method, const std::string& path) {
    return method == "POST" && (path == "/teacher/api/tests" || path == "/teacher/api/tests/");
}

// An upload always counts as a change, so origin, session and CSRF token are all required.
std::optional<TeacherReply> TeacherDesk::admit_upload(const TeacherRequest& request) {
    return admit(request, false);
}

// The folder is created if needed, with any error left in failed; the name is ".upload-" plus 16
// hex digits from 8 random bytes, inside the test store.
std::filesystem::path TeacherDesk::upload_file() const {
    std::error_code failed;
    std::filesystem::create_directories(m_centre.test_store(), failed);
    return m_centre.test_store() / (".upload-" + to_hex(random_bytes(8)) + ".zip");
}

std::optional<TeacherDesk::Session> TeacherDesk::session_of(const TeacherRequest& request) {
    std::string token = cookie_value(request.cookie, teacher_cookie_name);
    // Tokens made by sign_in are 64 hex characters; an empty one or one over 128 is refused before
    // hashing or locking.
    if (token.empty() || token.size() > 128)
        return std::nullopt;
    std::optional<Session> session;
    {
        std::lock_guard lock(m_mutex);
        // The map is keyed by the token's digest, so memory never holds the cookie value itself.
        auto found = m_sessions.find(sha256_hex(token));
        if (found == m_sessions.end())
            return std::nullopt;
        // An expired session is erased as soon as it is looked up.
        if (found->second.expires <= std::chrono::steady_clock::now()) {
            m_sessions.erase(found);
            return std::nullopt;
        }
        // The session is copied out and the lock released before the store is asked, so a slow
        // store does not hold the mutex.
        session = found->second;
    }
    // A teacher code made since the session began (or none at all) ends it.
    auto current = m_store.setting(teacher_code_setting);
    // A failed read of the setting, a missing code, or a different code all end the session.
    if (!current || !*current || !constant_time_equal(**current, session->code_digest))
        return std::nullopt;
    return session;
}

TeacherReply TeacherDesk::sign_in(const TeacherRequest& request) {
    // Only a script of a page may send JSON; a form of another site cannot.
    if (request.content_type.rfind("application/json", 0) != 0)
        return fail(415, "validation_error", "The code is sent as JSON.");
    // The body must be an object with a string code of at most max_code_length characters.
    ParsedBody parsed = parse_body(request.body);
    const Json& body = parsed.value;
    if (parsed.problem != BodyProblem::None || !body.is_object() || !body.contains("code") ||
        !body["code"].is_string() || body["code"].get<std::string>().size() > max_code_length)
        return fail(400, "validation_error", "The request was not accepted: code must be text.");
    auto stored = m_store.setting(teacher_code_setting);
    if (!stored)
        return store_failure();
    // A store without a teacher code refuses every sign-in with its own code, apart from a wrong
    // one.
    if (!*stored)
        return fail(401, "no_teacher_code",
                    "This centre has no teacher code yet; make one with the admin teacher-code command.");
    // Compared as digests, in time that does not depend on where they differ. The
    // students' access codes are a different table and never open this page.
    const std::string digest = sha256_hex(trim(body["code"].get<std::string>()));
    if (!constant_time_equal(digest, **stored))
        return fail(401, "wrong_code", "That is not the teacher code.");

    // The token and the CSRF token are separate 32-byte random values, 64 hex characters each;
    // only the token's digest is kept.
    const std::string token = to_hex(random_bytes(32));
    Session session{to_hex(random_bytes(32)), digest, std::chrono::steady_clock::now() + session_length};
    {
        std::lock_guard lock(m_mutex);
        auto now = std::chrono::steady_clock::now();
        // Expired sessions go first; if 64 remain, the one expiring soonest goes, which is the
        // earliest sign-in since every session lasts session_length.
        std::erase_if(m_sessions, [&](const auto& entry) { return entry.second.expires <= now; });
        if (m_sessions.size() >= max_sessions) {
            auto oldest =
                std::min_element(m_sessions.begin(), m_sessions.end(), [](const auto& a, const auto& b) {
                    return a.second.expires < b.second.expires;
                });
            m_sessions.erase(oldest);
        }
        m_sessions[sha256_hex(token)] = session;
    }
    TeacherReply reply = json_reply(200, {{"success", true}, {"csrf", session.csrf}});
    // Only this page's requests carry the cookie: never a script (HttpOnly), never a
    // request another site starts (SameSite=Strict), only over HTTPS behind the proxy.
    reply.set_cookie = std::string(teacher_cookie_name) + "=" + token + "; Path=/teacher/; Max-Age=" +
                       std::to_string(std::chrono::seconds(session_length).count()) +
                       "; HttpOnly; SameSite=Strict";
    // Secure is added only when the centre's origin is HTTPS.
    if (request.origin.rfind("https://", 0) == 0)
        reply.set_cookie += "; Secure";
    return reply;
}

TeacherReply TeacherDesk::sign_out(const TeacherRequest& request) {
    auto session = session_of(request);
    // A live session needs its CSRF token to sign out; without one, the reply just clears the
    // cookie.
    if (session && !constant_time_equal(request.csrf, session->csrf))
        return fail(403, "csrf_token", "The request did not come from the teacher's page.");
    std::string token = cookie_value(request.cookie, teacher_cookie_name);
    {
        std::lock_guard lock(m_mutex);
        if (session)
            m_sessions.erase(sha256_hex(token));
    }
    TeacherReply reply = json_reply(200, {{"success", true}});
    // Max-Age=0 makes the browser drop the cookie whatever state the server held.
    reply.set_cookie =
        std::string(teacher_cookie_name) + "=; Path=/teacher/; Max-Age=0; HttpOnly; SameSite=Strict";
    return reply;
}

// One room_attempts read per room; any failed read turns the whole list into a 500.
TeacherReply TeacherDesk::rooms() {
    auto rooms = m_store.rooms();
    if (!rooms)
        return store_failure();
    const Millis now = m_centre.now();
    Json list = Json::array();
    for (const Room& room : *rooms) {
        auto attempts = m_store.room_attempts(room.code);
        if (!attempts)
            return store_failure();
        Json summary = room_summary(room, now);
        summary["figures"] = room_figures(m_centre, room, *attempts, now);
        list.push_back(std::move(summary));
    }
    return json_reply(200, {{"success", true}, {"rooms", std::move(list)}});
}

TeacherReply TeacherDesk::room(const std::string& code) {
    // Codes are looked up upper-cased, so a lower-case code in the address finds the same room.
    auto found = m_store.room(to_upper(code));
    if (!found)
        return store_failure();
    // A room whose test the centre cannot find answers as if the room did not exist.
    if (!*found || !m_centre.room_test(**found))
        return fail(404, "room_not_found", "No room has this code.");
    const Room& room = **found;
    auto attempts = m_store.room_attempts(room.code);
    auto candidates = m_store.candidates();
    if (!attempts || !candidates)
        return store_failure();
    const Millis now = m_centre.now();

    std::map<std::string, const Attempt*> by_candidate;
    for (const Attempt& attempt : *attempts)
        by_candidate[attempt.candidate_id] = &attempt;
    std::map<std::string, std::string> names;
    for (const Candidate& candidate : *candidates)
        names[candidate.id] = candidate.name;

    // The invited candidates in the order they were added, then anyone else who
    // joined; a room open to every candidate lists those who joined.
    std::vector<std::string> order;
    std::set<std::string> listed;
    for (const std::string& id : room.invited.value_or(std::vector<std::string>()))
        if (listed.insert(id).second)
            order.push_back(id);
    for (const Attempt& attempt : *attempts)
        if (listed.insert(attempt.candidate_id).second)
            order.push_back(attempt.candidate_id);

    Json rows = Json::array();
    for (const std::string& id : order) {
        auto held = by_candidate.find(id);
        Attempt attempt;
        if (held != by_candidate.end()) {
            attempt = *held->second;
        } else {
            // Not joined yet: shown with the room's sections, none started.
            attempt.candidate_id = id;
            attempt.started_at = now;
            for (const RoomSection& section : room.sections)
                attempt.sections.push_back(AttemptSection{section.section});
        }
        const bool joined = held != by_candidate.end();
        Json view = m_centre.current_attempt_json(attempt, &room, now);
        Json sections = Json::array();
        std::optional<Millis> last_saved;
        // last_saved is the latest saved_at over the stored section records, not a field of the
        // view.
        for (const Json& section : view["sections"]) {
            const AttemptSection* record = attempt.section(section["section"].get<std::string>());
            std::optional<Millis> saved = record ? record->saved_at : std::nullopt;
            if (saved && (!last_saved || *saved > *last_saved))
                last_saved = saved;
            sections.push_back({
                {"section", section["section"]},
                {"state", section["state"]},
                {"answered", section["answered"]},
                {"questions", section["questions"]},
                {"saved_at", time_or_null(saved)},
                {"submitted_at", section["submitted_at"]},
                {"receipt", section["receipt"]},
            });
        }
        // A joined candidate's name comes from the attempt, others from the candidate list;
        // names[id] gives an empty name for an unknown id, and the row then shows the id.
        std::string name = joined ? attempt.candidate_name : names[id];
        // Bands are shown only after hand-in, and never for a candidate who has not joined.
        const bool handed_in = joined && view["status"] != "in_progress";
        rows.push_back({
            {"id", id},
            {"name", name.empty() ? id : name},
            {"status", joined ? view["status"].get<std::string>() : "not_joined"},
            {"last_saved_at", time_or_null(last_saved)},
            {"sections", std::move(sections)},
            {"bands",
             handed_in ? candidate_bands(m_centre.teacher_results(attempt, room, now)) : Json(nullptr)},
        });
    }

    Json summary = room_summary(room, now);
    summary["figures"] = room_figures(m_centre, room, *attempts, now);
    Json section_names = Json::array();
    for (const RoomSection& section : room.sections)
        section_names.push_back(section.section);
    summary["sections"] = std::move(section_names);
    return json_reply(200, {{"success", true},
                            {"now", format_time(now)},
                            {"room", std::move(summary)},
                            {"candidates", std::move(rows)}});
}

// The store reports whether the room exists and whether it is a manual-release room.
TeacherReply TeacherDesk::release(const std::string& code) {
    // The same release as the admin command's: the store keeps the teacher's word.
    auto released = m_store.release_room(to_upper(code));
    if (!released)
        return store_failure();
    if (!released->found)
        return fail(404, "room_not_found", "No room has this code.");
    // A room that releases results on its own cannot be released by hand: 409.
    if (!released->manual)
        return fail(409, "not_manual", "This room releases its results by itself.");
    return json_reply(200, {{"success", true}, {"released", true}});
}

// Lists the data set's tests, then the imported versions; no version number is given for a data
// set test.
TeacherReply TeacherDesk::tests() {
    auto versions = m_store.test_versions();
    if (!versions)
        return store_failure();
    Json list = Json::array();
    // The data set's tests, then every imported version, newest first within a test.
    for (const auto& [id, test] : m_centre.data().tests)
        list.push_back(test_entry(id, std::nullopt, test.document));
    // test_versions is ordered by id then version, so walking it backwards gives the newest
    // version first within each test.
    for (auto version = versions->rbegin(); version != versions->rend(); ++version) {
        // An imported version is named id plus ".v" plus the version, so version 3 of T1 is
        // "T1.v3"; an unknown name gives an empty document and an entry with no sections.
        const TestPackage* test = m_centre.test_named(version->id + ".v" + std::to_string(version->version));
        list.push_back(test_entry(version->id, *version, test ? test->document : Json::object()));
    }
    return json_reply(200, {{"success", true}, {"tests", std::move(list)}});
}

TeacherReply TeacherDesk::import_upload(const TeacherRequest& request) {
    if (request.upload.empty())
        return fail(400, "validation_error", "Send the test as a zip file.");
    // The same import as the admin command's: checked first, stored whole or not at all.
    ImportOutcome outcome = import_test_zip(m_store, m_centre.test_store(), request.upload, m_centre.now());
    // Faults in the test come first, as a 422 listing file, line, code and message; a storage
    // failure after a clean check is a 500.
    if (!outcome.errors.empty()) {
        Json errors = Json::array();
        for (const SourceError& error : outcome.errors)
            errors.push_back({{"file", error.file},
                              {"line", error.line},
                              {"code", error.code},
                              {"message", error.message}});
        return json_reply(422, {{"success", false},
                                {"code", "test_faults"},
                                {"message", "The test was not imported."},
                                {"errors", std::move(errors)}});
    }
    if (!outcome.failure.empty())
        return store_failure();
    return json_reply(
        201, {{"success", true},
              {"test", {{"id", outcome.id}, {"title", outcome.title}, {"version", outcome.version}}}});
}

TeacherReply TeacherDesk::create_room(const TeacherRequest& request) {
    auto body = object_body(request);
    // A missing or non-object body becomes null, so text() gives none for every field and the
    // request ends in the 400 below.
    if (!body)
        body = Json(nullptr);
    // A field that is absent or null takes its fallback; one that is present but not a string
    // makes the request unshaped.
    auto text = [&](const char* name, const char* fallback) -> std::optional<std::string> {
        if (!body->is_object())
            return std::nullopt;
        if (!body->contains(name) || (*body)[name].is_null())
            return std::string(fallback);
        if (!(*body)[name].is_string())
            return std::nullopt;
        return (*body)[name].get<std::string>();
    };
    RoomRequest room;
    std::optional<std::string> values[] = {text("title", ""),
                                           text("test", ""),
                                           text("opens", ""),
                                           text("closes", ""),
                                           text("release", "on_submit"),
                                           text("join", "invited")};
    bool shaped = body.has_value() && std::all_of(std::begin(values), std::end(values),
                                                  [](const auto& value) { return value.has_value(); });
    if (shaped) {
        room.title = *values[0];
        room.test_id = *values[1];
        room.opens = *values[2];
        room.closes = *values[3];
        room.release = *values[4];
        room.join = *values[5];
        // The version is optional, but when given it must be an integer.
        const Json version = body->value("version", Json(nullptr));
        if (version.is_number_integer())
            room.version = version.get<long long>();
        else if (!version.is_null())
            shaped = false;
        const Json sections = body->value("sections", Json::array());
        // Sections may be absent, but when given they must be an array of at most three strings.
        if (!sections.is_array() || sections.size() > 3)
            shaped = false;
        for (const Json& section : sections.is_array() ? sections : Json::array()) {
            if (!section.is_string())
                shaped = false;
            else
                room.sections.push_back(section.get<std::string>());
        }
        // An explicit empty sections array is answered with bad_section; an absent one is passed
        // on empty to create_room.
        if (shaped && room.sections.empty() && body->contains("sections"))
            return json_reply(
                422, {{"success", false}, {"code", "bad_section"}, {"message", "Choose a section."}});
    }
    if (!shaped)
        return fail(
            400, "validation_error",
            "The room is sent as JSON: title, test, version, opens, closes, release, sections, join.");
    // The same room as admin create-room makes: one code path, one record.
    RoomOutcome outcome = diraz::centre::create_room(m_store, m_centre.data(), room);
    if (outcome.problem == RoomProblem::StoreFailed)
        return store_failure();
    // A room code that exists already is 409; other problems are 422, naming the field in detail.
    if (!outcome.room)
        return json_reply(outcome.problem == RoomProblem::Exists ? 409 : 422,
                          {{"success", false},
                           {"code", room_problem_code(outcome.problem)},
                           {"field", outcome.detail},
                           {"message", room_problem_text(outcome)}});
    return json_reply(201, {{"success", true}, {"room", room_summary(*outcome.room, m_centre.now())}});
}

TeacherReply TeacherDesk::add_candidates(const std::string& code, const TeacherRequest& request) {
    auto body = object_body(request);
    if (!body || !body->contains("names") || !(*body)["names"].is_string())
        return fail(400, "validation_error", "The names are sent as JSON: names, one a line.");
    // One name per line; a trailing carriage return is stripped, and blank lines are kept and
    // passed on with the rest.
    std::vector<std::string> lines;
    std::stringstream pasted((*body)["names"].get<std::string>());
    for (std::string line; std::getline(pasted, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(std::move(line));
    }
    // The same as admin add-candidates: each code is made here and kept only as its digest.
    CandidatesOutcome outcome = diraz::centre::add_candidates(m_store, code, lines);
    // Checked in order: faulty names, no names, too many, store failure, no such room, a data set
    // room; only then were candidates added.
    if (!outcome.faults.empty()) {
        Json errors = Json::array();
        for (const NameFault& fault : outcome.faults)
            errors.push_back({{"line", fault.line}, {"problem", name_problem_code(fault.problem)}});
        return json_reply(422, {{"success", false},
                                {"code", "bad_names"},
                                {"message", "Some names were not accepted; no candidate was added."},
                                {"errors", std::move(errors)}});
    }
    if (outcome.no_names)
        return fail(422, "no_names", "Paste at least one name.");
    if (outcome.too_many)
        return fail(422, "too_many_names",
                    "At most " + std::to_string(max_names_at_once) + " names at once.");
    if (!outcome.failure.empty())
        return store_failure();
    if (outcome.result == CandidatesAdded::NoRoom)
        return fail(404, "room_not_found", "No room has this code.");
    if (outcome.result == CandidatesAdded::DataSetRoom)
        return fail(409, "data_set_room", "This room's candidates are listed in the data set.");
    // Read again so the summary reflects the room after the candidates were added.
    auto room = m_store.room(to_upper(code));
    if (!room || !*room)
        return store_failure();
    Json added = Json::array();
    for (const NewCandidate& candidate : outcome.added)
        added.push_back(
            {{"id", candidate.id}, {"name", candidate.name}, {"access_code", candidate.access_code}});
    // The only reply that ever holds these codes: the page prints them on the slips.
    return json_reply(201, {{"success", true},
                            {"centre", m_centre.data().centre.name},
                            {"room", room_summary(**room, m_centre.now())},
                            {"candidates", std::move(added)}});
}

TeacherReply TeacherDesk::close_room(const std::string& code) {
    // The same now is the closing time and the summary's clock, so the reply shows the room as
    // closed.
    const Millis now = m_centre.now();
    auto closed = m_store.close_room(to_upper(code), now);
    if (!closed)
        return store_failure();
    if (!closed->found)
        return fail(404, "room_not_found", "No room has this code.");
    // An upcoming or finished room is left as it is and refused with 409.
    if (!closed->was_open)
        return fail(409, "room_not_open", "Only an open room can be closed early.");
    auto room = m_store.room(to_upper(code));
    if (!room || !*room)
        return store_failure();
    return json_reply(200, {{"success", true}, {"room", room_summary(**room, now)}});
}

} // namespace diraz::centre
