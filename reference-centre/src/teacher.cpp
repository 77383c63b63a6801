#include "teacher.h"

#include "input_rules.h"
#include "security.h"
#include "teacher_files.h"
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
constexpr size_t max_code_length = 200;
constexpr const char* teacher_code_setting = "teacher_code_sha256";

TeacherReply json_reply(int status, const Json& body) {
    return {status, "application/json; charset=utf-8",
            body.dump(-1, ' ', false, Json::error_handler_t::replace), ""};
}

TeacherReply fail(int status, const std::string& code, const std::string& message) {
    return json_reply(status, {{"success", false}, {"code", code}, {"message", message}});
}

TeacherReply store_failure() {
    return fail(500, "server_error", "The centre could not reach its records.");
}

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
    if (header.empty())
        return "";
    GHashTable* pairs = soup_header_parse_semi_param_list(header.c_str());
    const char* value = static_cast<const char*>(g_hash_table_lookup(pairs, name));
    std::string found = value ? value : "";
    soup_header_free_param_list(pairs);
    return found;
}

Json time_or_null(const std::optional<Millis>& at) {
    return at ? Json(format_time(*at)) : Json(nullptr);
}

Json room_summary(const Room& room, Millis now) {
    return {
        {"code", room.code},
        {"title", room.title},
        {"state", room_state_name(room_state(room, now))},
        {"release", release_name(room.release)},
        {"released", room.release == Release::Manual && room.released},
        {"opens_at", format_time(room.opens_at)},
        {"closes_at", format_time(room.closes_at)},
    };
}

// What a teacher reads of a room at a glance: the candidates who joined out of those
// invited (null when the room is open to every candidate), the attempts handed in, and
// the sections handed in out of all the sections the listed candidates are to sit.
Json room_figures(const Centre& centre, const Room& room, const std::vector<Attempt>& attempts, Millis now) {
    const std::vector<std::string> invited_list = room.invited.value_or(std::vector<std::string>());
    const std::set<std::string> invited(invited_list.begin(), invited_list.end());
    std::set<std::string> listed = invited;
    size_t handed_in = 0;
    size_t sections_handed_in = 0;
    for (const Attempt& attempt : attempts) {
        listed.insert(attempt.candidate_id);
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
    Json bands = Json::object();
    for (const auto& [name, value] : results.items())
        bands[name] = value.is_object() && value.contains("band") ? value["band"] : Json(nullptr);
    bands["writing_pending"] = results.contains("writing") && results["writing"].value("pending", false);
    return bands;
}

} // namespace

TeacherDesk::TeacherDesk(const Centre& centre, Store& store) : m_centre(centre), m_store(store) {}

TeacherReply TeacherDesk::handle(const TeacherRequest& request) {
    const std::string& path = request.path;
    const bool reading = request.method == "GET" || request.method == "HEAD";

    // The page's own files, which hold nothing of the centre's records.
    for (const char* name : {"teacher.js", "teacher.css", "texts.json"}) {
        if (path == std::string("/teacher/") + name) {
            if (!reading)
                return fail(405, "method_not_allowed", "This address does not take " + request.method + ".");
            return {200, content_type_of(name), std::string(*teacher_file(name)), ""};
        }
    }

    const std::string api = "/teacher/api/";
    if (path.rfind(api, 0) != 0) {
        // The page itself, for the list of rooms and for each room: it asks for the
        // code until the browser holds a session, and says so in its status.
        bool page = path == "/teacher" || path == "/teacher/" || path.rfind("/teacher/rooms/", 0) == 0;
        if (!page)
            return fail(404, "not_found", "The teacher's page has no such address.");
        if (!reading)
            return fail(405, "method_not_allowed", "This address does not take " + request.method + ".");
        return {session_of(request) ? 200 : 401, content_type_of(".html"),
                std::string(*teacher_file("index.html")), ""};
    }

    // A change must come from this page: a browser names the page's origin on every
    // request that is not a plain read, and another site's page cannot name ours.
    if (!reading && !request.origin_header.empty() && request.origin_header != request.origin)
        return fail(403, "cross_origin", "Changes are taken from the teacher's page of this centre only.");

    const std::string rest = path.substr(api.size());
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

    auto session = session_of(request);
    if (!session)
        return fail(401, "not_signed_in", "Sign in with the teacher code.");
    if (!reading && !constant_time_equal(request.csrf, session->csrf))
        return fail(403, "csrf_token", "The request did not come from the teacher's page.");

    std::vector<std::string> parts;
    std::stringstream stream(rest);
    for (std::string part; std::getline(stream, part, '/');)
        if (!part.empty())
            parts.push_back(part);
    if (parts.size() == 1 && parts[0] == "rooms")
        return reading ? rooms() : fail(405, "method_not_allowed", "Rooms are only read here.");
    if (parts.size() == 2 && parts[0] == "rooms")
        return reading ? room(parts[1]) : fail(405, "method_not_allowed", "A room is only read here.");
    if (parts.size() == 3 && parts[0] == "rooms" && parts[2] == "release")
        return request.method == "POST" ? release(parts[1])
                                        : fail(405, "method_not_allowed", "Results are released with POST.");
    return fail(404, "not_found", "The teacher's page has no such address.");
}

std::optional<TeacherDesk::Session> TeacherDesk::session_of(const TeacherRequest& request) {
    std::string token = cookie_value(request.cookie, teacher_cookie_name);
    if (token.empty() || token.size() > 128)
        return std::nullopt;
    std::optional<Session> session;
    {
        std::lock_guard lock(m_mutex);
        auto found = m_sessions.find(sha256_hex(token));
        if (found == m_sessions.end())
            return std::nullopt;
        if (found->second.expires <= std::chrono::steady_clock::now()) {
            m_sessions.erase(found);
            return std::nullopt;
        }
        session = found->second;
    }
    // A teacher code made since the session began (or none at all) ends it.
    auto current = m_store.setting(teacher_code_setting);
    if (!current || !*current || !constant_time_equal(**current, session->code_digest))
        return std::nullopt;
    return session;
}

TeacherReply TeacherDesk::sign_in(const TeacherRequest& request) {
    // Only a script of a page may send JSON; a form of another site cannot.
    if (request.content_type.rfind("application/json", 0) != 0)
        return fail(415, "validation_error", "The code is sent as JSON.");
    ParsedBody parsed = parse_body(request.body);
    const Json& body = parsed.value;
    if (parsed.problem != BodyProblem::None || !body.is_object() || !body.contains("code") ||
        !body["code"].is_string() || body["code"].get<std::string>().size() > max_code_length)
        return fail(400, "validation_error", "The request was not accepted: code must be text.");
    auto stored = m_store.setting(teacher_code_setting);
    if (!stored)
        return store_failure();
    if (!*stored)
        return fail(401, "no_teacher_code",
                    "This centre has no teacher code yet; make one with the admin teacher-code command.");
    // Compared as digests, in time that does not depend on where they differ. The
    // students' access codes are a different table and never open this page.
    const std::string digest = sha256_hex(trim(body["code"].get<std::string>()));
    if (!constant_time_equal(digest, **stored))
        return fail(401, "wrong_code", "That is not the teacher code.");

    const std::string token = to_hex(random_bytes(32));
    Session session{to_hex(random_bytes(32)), digest, std::chrono::steady_clock::now() + session_length};
    {
        std::lock_guard lock(m_mutex);
        auto now = std::chrono::steady_clock::now();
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
    if (request.origin.rfind("https://", 0) == 0)
        reply.set_cookie += "; Secure";
    return reply;
}

TeacherReply TeacherDesk::sign_out(const TeacherRequest& request) {
    auto session = session_of(request);
    if (session && !constant_time_equal(request.csrf, session->csrf))
        return fail(403, "csrf_token", "The request did not come from the teacher's page.");
    std::string token = cookie_value(request.cookie, teacher_cookie_name);
    {
        std::lock_guard lock(m_mutex);
        if (session)
            m_sessions.erase(sha256_hex(token));
    }
    TeacherReply reply = json_reply(200, {{"success", true}});
    reply.set_cookie =
        std::string(teacher_cookie_name) + "=; Path=/teacher/; Max-Age=0; HttpOnly; SameSite=Strict";
    return reply;
}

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
    auto found = m_store.room(to_upper(code));
    if (!found)
        return store_failure();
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
        std::string name = joined ? attempt.candidate_name : names[id];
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

TeacherReply TeacherDesk::release(const std::string& code) {
    // The same release as the admin command's: the store keeps the teacher's word.
    auto released = m_store.release_room(to_upper(code));
    if (!released)
        return store_failure();
    if (!released->found)
        return fail(404, "room_not_found", "No room has this code.");
    if (!released->manual)
        return fail(409, "not_manual", "This room releases its results by itself.");
    return json_reply(200, {{"success", true}, {"released", true}});
}

} // namespace diraz::centre
