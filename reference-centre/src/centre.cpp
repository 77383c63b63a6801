/*
 * Serves the centre's candidate API: handle accepts only a "License" token, finds its candidate by
 * the token's SHA-256 digest and parses the body, and dispatch sends each path and method to one
 * handler. Attempt handlers go through update_settled, which lets settle apply what time has done
 * before the handler asks the attempt rules and marks what it changed in an AttemptChange. Replies
 * are built by attempt_json, room_json and results_json. Tests come from the DataSet, or for names
 * like "id.vN" from the store, parsed once and kept under a mutex. Media addresses carry an HMAC
 * over path and expiry, which media checks before serving a listed file.
 */
#include "centre.h"

#include "assessor.h"
#include "input_rules.h"
#include "marking.h"
#include "security.h"
#include "text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <regex>
#include <sstream>

namespace diraz::centre {

namespace {

// Longest client reference submit_assessment takes; a longer one, from the body or the
// Idempotency-Key, is a validation error.
constexpr size_t max_client_ref_length = 200;
// Below this many words a writing text is not assessed: writing_results gives a non-empty short
// task band 1, and submit_assessment refuses it as text_too_short.
constexpr int min_assessed_words = 30;
// Only membership matters where media searches these; the order just decides which section is
// looked at first.
constexpr const char* sections_in_order[] = {"listening", "reading", "writing"};

// Wraps data in the success envelope; status is 200 unless a handler asks otherwise, as join does
// with 201 and submit_assessment with 202.
ApiReply ok(Json data, int status = 200) {
    return {status, {{"success", true}, {"data", std::move(data)}}};
}

// The error envelope; an "errors" member is added only for a non-null value, so most refusals
// carry just code and message.
ApiReply fail(int status, const std::string& code, const std::string& message, Json errors = nullptr) {
    Json body = {{"success", false}, {"code", code}, {"message", message}};
    if (!errors.is_null())
        body["errors"] = std::move(errors);
    return {status, std::move(body)};
}

// Passes a refusal from the attempt rules through unchanged, so its status, code and message are
// decided there.
ApiReply fail(const Refusal& refusal) {
    return fail(refusal.status, refusal.code, refusal.message);
}

// Example: ("seq", "must be a whole number of at least 0") gives status 400, the message "The
// request was not accepted: seq must be a whole number of at least 0." and errors {"seq": "must be
// a whole number of at least 0"}.
ApiReply validation_error(const std::string& field, const std::string& problem) {
    return fail(400, "validation_error", "The request was not accepted: " + field + " " + problem + ".",
                Json{{field, problem}});
}

// A text longer than any exam essay: refused before it is stored or assessed, so
// that one student's text cannot take the centre's processors.
ApiReply text_too_long() {
    return fail(422, "text_too_long",
                "The text is longer than " + std::to_string(max_answer_words) + " words and was not taken.");
}

// An absent time becomes JSON null, so the member is always present in the reply with either a
// formatted time or null.
Json time_or_null(const std::optional<Millis>& at) {
    return at ? Json(format_time(*at)) : Json(nullptr);
}

// A member of a request body, or null when it has none; a reference, never a copy,
// since a copy of a client's value costs what the client chose to send.
const Json& member(const Json& body, const char* name) {
    // A static null gives callers a reference that stays valid after the call, whatever body they
    // passed.
    static const Json none;
    auto found = body.find(name);
    // A missing member and an explicit null look the same to callers, which test the type of what
    // they get.
    return found == body.end() ? none : *found;
}

// Empty segments are dropped, so "/diraz//me/" splits into "diraz" and "me", exactly like
// "/diraz/me"; dispatch then counts only real segments.
std::vector<std::string> split_path(const std::string& path) {
    std::vector<std::string> parts;
    std::stringstream stream(path);
    std::string part;
    while (std::getline(stream, part, '/'))
        if (!part.empty())
            parts.push_back(part);
    return parts;
}

// The three section names an answers upload may name; anything else is a validation error in
// save_answers.
bool is_section_name(const std::string& name) {
    return name == "listening" || name == "reading" || name == "writing";
}

// A name that passes has no path separator and cannot start with a dot, so it cannot be "." or
// ".." or climb out of the media directory when joined to it.
bool is_safe_name(const std::string& name) {
    if (name.empty() || name.front() == '.' || name.size() > 200)
        return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
               c == '_' || c == '-';
    });
}

// Chosen by the text after the last dot, lower-cased: "Intro.MP3" gives audio/mpeg; a name with no
// dot or an unknown extension gives application/octet-stream.
std::string content_type_of(const std::string& name) {
    auto dot = name.rfind('.');
    std::string extension = dot == std::string::npos ? "" : to_lower(name.substr(dot + 1));
    if (extension == "ogg" || extension == "opus" || extension == "oga")
        return "audio/ogg";
    if (extension == "mp3")
        return "audio/mpeg";
    if (extension == "m4a")
        return "audio/mp4";
    if (extension == "wav")
        return "audio/wav";
    if (extension == "svg")
        return "image/svg+xml";
    if (extension == "png")
        return "image/png";
    if (extension == "jpg" || extension == "jpeg")
        return "image/jpeg";
    if (extension == "webp")
        return "image/webp";
    return "application/octet-stream";
}

// The media names a section's content refers to: recordings of parts, images of
// passages and writing tasks.
std::vector<std::string> media_names(const Json& content) {
    // Names keep the order first seen and appear once; a name failing is_safe_name is left out, so
    // media refuses it as unlisted.
    std::vector<std::string> names;
    auto add = [&](const Json& holder, const char* field) {
        if (holder.is_object() && holder.contains(field) && holder[field].is_string()) {
            std::string name = holder[field].get<std::string>();
            if (is_safe_name(name) && std::find(names.begin(), names.end(), name) == names.end())
                names.push_back(name);
        }
    };
    // Content that is not an object, or lacks one of these lists, adds nothing rather than
    // failing.
    for (const char* list : {"parts", "passages", "tasks"}) {
        if (!content.is_object() || !content.contains(list) || !content[list].is_array())
            continue;
        for (const Json& item : content[list]) {
            add(item, "audio");
            add(item, "image");
        }
    }
    return names;
}

// The candidate's copy of section content: no answer keys, no explanations and
// no chart description meant for the assessor.
Json candidate_content(Json content) {
    // Content arrives by value, so only this copy is stripped and the test document itself keeps
    // its keys. Only questions reached through parts or passages, then groups, then questions lose
    // these members.
    for (const char* list : {"parts", "passages"}) {
        if (!content.is_object() || !content.contains(list) || !content[list].is_array())
            continue;
        for (Json& block : content[list]) {
            if (!block.is_object() || !block.contains("groups") || !block["groups"].is_array())
                continue;
            for (Json& group : block["groups"]) {
                if (!group.is_object() || !group.contains("questions") || !group["questions"].is_array())
                    continue;
                for (Json& question : group["questions"]) {
                    if (question.is_object()) {
                        question.erase("answer");
                        question.erase("explanation");
                    }
                }
            }
        }
    }
    // Writing tasks keep their prompt; chart_data still reaches the assessor through
    // prompt_with_chart in writing_results.
    if (content.is_object() && content.contains("tasks") && content["tasks"].is_array())
        for (Json& task : content["tasks"])
            if (task.is_object())
                task.erase("chart_data");
    return content;
}

// The hand-in receipt of a section: the first eight hexadecimal digits of the SHA-256
// of the canonical JSON (members sorted, no spaces) of the answers held and their
// change number. The application computes the same code from what the centre
// acknowledged, so a student can read it out and the teacher can compare.
std::string receipt_code(const Json& answers, long long seq) {
    // The library's objects keep their members sorted, which is the canonical order.
    const Json acknowledged = {{"answers", answers}, {"seq", seq}};
    return sha256_hex(acknowledged.dump(-1, ' ', false, Json::error_handler_t::replace)).substr(0, 8);
}

// Counts only text answers with something other than whitespace: {"1": "A", "2": "  ", "3": ""}
// counts 1.
int answered_count(const Json& answers) {
    int count = 0;
    for (const Json& answer : answers)
        if (answer.is_string() && !trim(answer.get<std::string>()).empty())
            ++count;
    return count;
}

// The test document's member for this section, or null when it has none; a static null keeps the
// returned reference valid.
const Json& test_section(const TestPackage& test, const std::string& section) {
    static const Json none;
    auto found = test.document.find(section);
    return found == test.document.end() ? none : *found;
}

// "academic" when the member is absent or not text; writing_results turns "general" into
// diraz_general and any other variant into diraz_academic.
std::string variant_of(const TestPackage& test) {
    auto found = test.document.find("variant");
    return found != test.document.end() && found->is_string() ? found->get<std::string>() : "academic";
}

// Whole numbers are sent without a fraction ("22", not "22.0").
Json number_json(double value) {
    // 22.0 is sent as 22 and 6.5 as 6.5; the 1e15 bound keeps the cast to long long in range.
    if (std::floor(value) == value && std::fabs(value) < 1e15)
        return static_cast<long long>(value);
    return value;
}

Millis day_of(Millis at) {
    // Division that rounds down for negative times as well: -1 gives (-1 - 86399999) / 86400000 =
    // -1, the day before zero, where plain -1 / 86400000 would give 0.
    return at >= 0 ? at / 86'400'000 : (at - 86'399'999) / 86'400'000;
}

// The reply whenever a store call returns no result at all, as opposed to finding nothing.
ApiReply store_failure() {
    return fail(500, "server_error", "The centre could not reach its records.");
}

// What a change to one of the candidate's attempts answers when it could not be made:
// the records out of reach, or no such attempt. Nothing when the attempt was found.
template <typename Found> std::optional<ApiReply> attempt_failure(const Result<Found>& found) {
    // Checked in this order, so a store failure outranks a missing attempt, and either replaces
    // whatever reply a handler prepared.
    if (!found)
        return store_failure();
    if (!*found)
        return fail(404, "not_found", "There is no such attempt.");
    return std::nullopt;
}

} // namespace

// Everything a handler needs for one request; now is read once in handle, so every rule applied
// during one request sees the same moment.
struct Centre::Call {
    const ApiRequest& request;
    Candidate candidate;
    Millis now;
    Json body;
};

Centre::Centre(DataSet data, Store& store, Clock clock, CentreSettings settings)
    : m_data(std::move(data)), m_store(store), m_clock(std::move(clock)), m_settings(settings),
      // A new secret each run: media addresses handed out before a restart stop
      // working, and the application fetches fresh ones when a download fails.
      m_media_secret(random_bytes(32)), m_book(store, assess_writing) {}

// Example: ("/srv/tests", "mock-1", 3) gives "/srv/tests/mock-1/3", the directory media reads the
// files of that imported version from.
std::filesystem::path test_media_dir(const std::filesystem::path& store, const std::string& id,
                                     long long version) {
    return store / id / std::to_string(version);
}

// A room without a version uses the DataSet test of that id; with version 4 and test "mock-1" it
// asks test_named for "mock-1.v4".
const TestPackage* Centre::room_test(const Room& room) const {
    if (!room.test_version)
        return m_data.test(room.test_id);
    return test_named(room.test_id + ".v" + std::to_string(*room.test_version));
}

const TestPackage* Centre::test_named(const std::string& name) const {
    // An imported name is a lower-case id starting with a letter or digit, ".v" and one to nine
    // digits: "mock-1.v12" matches with "mock-1" and "12", while "Mock.v1" goes to the DataSet.
    // Nine digits keep stoll in range.
    static const std::regex imported(R"(^([a-z0-9][a-z0-9-]*)\.v([0-9]{1,9})$)");
    std::smatch match;
    if (!std::regex_match(name, match, imported))
        return m_data.test(name);
    // Held across lookup, load and insert, so concurrent requests neither load one package twice
    // nor change the map under each other. The map owns each package through unique_ptr and
    // nothing here removes entries, so returned pointers stay valid.
    std::lock_guard lock(m_imported_mutex);
    auto found = m_imported.find(name);
    if (found != m_imported.end())
        return found->second.get();
    const long long version = std::stoll(match[2]);
    auto package = m_store.test_package(match[1], version);
    // A store failure and a missing package both give null and nothing is cached, so a later call
    // tries the store again.
    if (!package || !*package)
        return nullptr;
    // Parsed without exceptions: malformed text yields a discarded value, which fails the object
    // test just below.
    Json document = Json::parse(**package, nullptr, false);
    if (!document.is_object())
        return nullptr;
    auto test = std::make_unique<TestPackage>(
        TestPackage{name, std::move(document), test_media_dir(m_settings.test_store, match[1], version)});
    return m_imported.emplace(name, std::move(test)).first->second.get();
}

// A room counts only while its test resolves; otherwise it is treated as gone, which settle
// handles like a room that no longer exists.
const Room* Centre::usable(const std::optional<Room>& room) const {
    return room && room_test(*room) ? &*room : nullptr;
}

Result<std::optional<Attempt>> Centre::update_settled(const std::string& id, const Call& call,
                                                      const SettledEdit& apply) {
    // The store hands the attempt and its room's current record to this lambda; settle runs first
    // so every handler sees sections closed by time. The change begins with settle's result, the
    // handler may add to or reset it, and it goes back to update_attempt.
    return m_store.update_attempt(id, call.candidate.id,
                                  [&](Attempt& attempt, const std::optional<Room>& current) {
                                      const Room* room = usable(current);
                                      AttemptChange change{settle(attempt, room, call.now)};
                                      apply(attempt, room, change);
                                      return change;
                                  });
}

std::optional<Room> Centre::find_room(const std::string& code, bool& failed) {
    // The code is upper-cased, so "ab12" finds room "AB12". failed is set only when the store
    // gives no result; a room whose test does not resolve is reported as not found.
    auto room = m_store.room(to_upper(code));
    failed = !room;
    if (!room || !usable(*room))
        return std::nullopt;
    return std::move(*room);
}

ApiReply Centre::handle(const ApiRequest& request) {
    const std::string prefix = "License ";
    // The header must be "License " followed by at least one character: "License " alone or
    // "Bearer x" gets 401 before any store call.
    if (request.authorization.rfind(prefix, 0) != 0 || request.authorization.size() == prefix.size())
        return fail(401, "invalid_token", "The access token is missing.");
    // Looked up by the token's digest: the database holds no usable token, and
    // the time a lookup takes tells nothing about how close a guess came.
    auto candidate = m_store.candidate_by_digest(sha256_hex(request.authorization.substr(prefix.size())));
    if (!candidate)
        return store_failure();
    if (!*candidate)
        return fail(401, "invalid_token", "The access token is not valid for this centre.");

    Call call{request, std::move(**candidate), m_clock.now(), Json::object()};
    // Only POST and PUT bodies are read; otherwise body stays an empty object, so member finds
    // nothing and validation names the missing field.
    if ((request.method == "POST" || request.method == "PUT") && !trim(request.body).empty()) {
        ParsedBody parsed = parse_body(request.body);
        if (parsed.problem == BodyProblem::TooDeep)
            return fail(400, "nesting_too_deep",
                        "The request body nests deeper than " + std::to_string(max_json_depth) + " levels.");
        if (parsed.problem != BodyProblem::None || !parsed.value.is_object())
            return fail(400, "validation_error", "The request body must be a JSON object.");
        call.body = std::move(parsed.value);
    }
    return with_records([&] { return dispatch(call); });
}

ApiReply Centre::dispatch(Call& call) {
    const ApiRequest& request = call.request;

    const std::vector<std::string> parts = split_path(request.path);
    const std::string& method = request.method;
    // The path is matched first and the method checked after, so a known address with the wrong
    // method gets 405 and an unknown one 404.
    auto route = [&](const char* wanted, auto&& handler) -> ApiReply {
        if (method != wanted)
            return fail(405, "method_not_allowed", "This address does not take " + method + ".");
        return handler();
    };
    // Routes differ by segment count and fixed segments:
    // "/diraz/attempts/abc/sections/reading/start" has six parts and reaches start_section with
    // "abc" and "reading". Ids and section names are not checked here.
    const size_t n = parts.size();
    if (n >= 1 && parts[0] == "diraz") {
        if (n == 2 && parts[1] == "me")
            return route("GET", [&] { return me(call); });
        if (n == 3 && parts[1] == "rooms")
            return route("GET", [&] { return lookup(call, parts[2]); });
        if (n == 4 && parts[1] == "rooms" && parts[3] == "join")
            return route("POST", [&] { return join(call, parts[2]); });
        if (n == 2 && parts[1] == "attempts")
            return route("GET", [&] { return list_attempts(call); });
        if (n == 3 && parts[1] == "attempts")
            return route("GET", [&] { return get_attempt(call, parts[2]); });
        if (n == 4 && parts[1] == "attempts" && parts[3] == "package")
            return route("GET", [&] { return get_package(call, parts[2]); });
        if (n == 4 && parts[1] == "attempts" && parts[3] == "answers")
            return route("PUT", [&] { return save_answers(call, parts[2]); });
        if (n == 4 && parts[1] == "attempts" && parts[3] == "submit")
            return route("POST", [&] { return submit_attempt(call, parts[2]); });
        if (n == 6 && parts[1] == "attempts" && parts[3] == "sections" && parts[5] == "start")
            return route("POST", [&] { return start_section(call, parts[2], parts[4]); });
        if (n == 6 && parts[1] == "attempts" && parts[3] == "sections" && parts[5] == "submit")
            return route("POST", [&] { return submit_section(call, parts[2], parts[4]); });
    }
    // POST to the collection records a new assessment; GET with one more segment reads it back.
    if (n >= 2 && parts[0] == "writer" && parts[1] == "assessments") {
        if (n == 2)
            return route("POST", [&] { return submit_assessment(call); });
        if (n == 3)
            return route("GET", [&] { return get_assessment(call, parts[2]); });
    }
    return fail(404, "unknown_endpoint", "This centre has no such endpoint.");
}

ApiReply Centre::me(Call& call) {
    return ok({
        {"centre_name", m_data.centre.name},
        {"candidate_name", call.candidate.name},
        {"ai_writing_assessment", m_data.centre.ai_writing_assessment},
        // The centre's own time, so that a computer can compare its clock before an exam.
        {"server_time", format_time(call.now)},
    });
}

// Callers pass only rooms that passed usable, so room_test is not null here. Each section's
// question count comes from question_numbers over the test's content for it.
Json Centre::room_json(const Room& room, Millis now) const {
    const TestPackage* test = room_test(room);
    Json sections = Json::array();
    for (const RoomSection& section : room.sections) {
        sections.push_back({
            {"section", section.section},
            {"minutes", number_json(section.minutes)},
            {"review_minutes", number_json(section.review_minutes)},
            {"questions", question_numbers(test_section(*test, section.section)).size()},
        });
    }
    return {
        {"code", room.code},
        {"title", room.title},
        {"test", {{"title", test->document.value("title", "")}, {"variant", variant_of(*test)}}},
        {"state", room_state_name(room_state(room, now))},
        {"opens_at", format_time(room.opens_at)},
        {"closes_at", format_time(room.closes_at)},
        {"sections", std::move(sections)},
        {"listening_policy",
         {{"pause_allowed", room.pause_allowed}, {"replay_allowed", room.replay_allowed}}},
        {"release", release_name(room.release)},
    };
}

// Gives each writing task a status: empty, too_short, not_sent, assessing or done, or absent when
// the test has no task of that kind. The last task of a kind in the content is the one used.
Json Centre::writing_results(const Attempt& attempt, const Room& room, Millis now) const {
    const TestPackage* test = room_test(room);
    const Json& content = test_section(*test, "writing");
    const AttemptSection* section = attempt.section("writing");
    const Json answers = section ? section->answers : Json::object();
    // Results count as ready assess_seconds after hand-in; before hand-in "now" is used, so
    // ready_at lies ahead and a long enough text shows as assessing. With 60 seconds and a hand-in
    // at T, lookups start at T + 60 s.
    const Millis handed_in = section && section->submitted_at ? *section->submitted_at : now;
    const Millis ready_at = handed_in + static_cast<Millis>(m_settings.assess_seconds) * 1000;
    bool pending = false;
    bool undetermined = false;
    // A task's band is set only when decided: 0 for empty, 1 for too short, or the assessor's
    // band; not_sent and assessing leave it unset.
    std::optional<double> bands[2];
    Json tasks = Json::object();
    for (int index = 0; index < 2; ++index) {
        const std::string kind = index == 0 ? "task1" : "task2";
        const Json* task = nullptr;
        if (content.contains("tasks") && content["tasks"].is_array())
            for (const Json& candidate : content["tasks"])
                if (candidate.value("kind", "") == kind)
                    task = &candidate;
        Json view = {{"status", "absent"}, {"band", nullptr}, {"result", nullptr}, {"error_code", nullptr}};
        if (task) {
            // The answer is keyed by the task's "number" member as text, falling back to 1 for
            // task1 and 2 for task2.
            std::string number = std::to_string(task->value("number", index + 1));
            std::string text = answers.contains(number) && answers[number].is_string()
                                   ? trim(answers[number].get<std::string>())
                                   : std::string();
            int words = word_count(text);
            // Both cases are decided here without the assessor: 0 words gives band 0, 12 words
            // gives band 1.
            if (words == 0) {
                view["status"] = "empty";
                view["band"] = 0;
                bands[index] = 0;
            } else if (words < min_assessed_words) {
                view["status"] = "too_short";
                view["band"] = 1;
                bands[index] = 1;
            } else if (!m_data.centre.ai_writing_assessment) {
                view["status"] = "not_sent";
                undetermined = true;
            } else if (now < ready_at) {
                view["status"] = "assessing";
                pending = true;
            } else {
                AssessmentInput input;
                // The input is built only from the test, the answer, the feedback language and
                // ready_at, so repeated requests present the same input to m_book.find.
                input.exam = variant_of(*test) == "general" ? "diraz_general" : "diraz_academic";
                input.task = kind;
                const Json chart = task->value("chart_data", Json());
                input.prompt = prompt_with_chart(task->value("prompt", ""),
                                                 chart.is_string() ? chart.get<std::string>() : "");
                input.text = text;
                input.feedback_language = attempt.feedback_language;
                input.created_at = ready_at;
                // No record yet means the task is still pending; the existing comment says when it
                // is made.
                if (std::shared_ptr<const Json> record = m_book.find(input)) {
                    double band = (*record)["overall"]["band"].get<double>();
                    view["status"] = "done";
                    view["band"] = band;
                    view["result"] = *record;
                    bands[index] = band;
                } else {
                    // Made once this request's transaction is over; the reply is then built again.
                    view["status"] = "assessing";
                    pending = true;
                }
            }
        }
        tasks[kind] = std::move(view);
    }
    std::optional<double> band;
    // The writing band is combined only when neither task is pending or undetermined; otherwise it
    // stays null, and writing_band itself may also give no band.
    if (!pending && !undetermined)
        band = writing_band(bands[0], bands[1]);
    return {
        {"band", band ? Json(*band) : Json(nullptr)},
        {"pending", pending},
        {"task1", tasks["task1"]},
        {"task2", tasks["task2"]},
    };
}

// Scores each room section in the room's order: writing through writing_results, the others
// through section_score_json on the held answers. A writing section without a band adds an empty
// slot, and overall_band combines the collected bands.
Json Centre::results_json(const Attempt& attempt, const Room& room, Millis now) const {
    const TestPackage* test = room_test(room);
    Json results = Json::object();
    std::vector<std::optional<double>> bands;
    for (const RoomSection& room_section : room.sections) {
        const std::string& name = room_section.section;
        if (name == "writing") {
            Json writing = writing_results(attempt, room, now);
            bands.push_back(writing["band"].is_number() ? std::optional<double>(writing["band"].get<double>())
                                                        : std::nullopt);
            results["writing"] = std::move(writing);
            continue;
        }
        const AttemptSection* section = attempt.section(name);
        Json score = section_score_json(name, variant_of(*test), test_section(*test, name),
                                        section ? section->answers : Json::object());
        bands.push_back(score["band"].get<double>());
        results[name] = std::move(score);
    }
    std::optional<double> overall = overall_band(bands);
    results["overall"] = {{"band", overall ? Json(*overall) : Json(nullptr)}};
    return results;
}

// Without a room, minutes, review minutes and questions are 0 and the "room" member is null; the
// sections listed are the attempt's own.
Json Centre::attempt_json(const Attempt& attempt, const Room* room, Millis now) const {
    Json sections = Json::array();
    for (const AttemptSection& section : attempt.sections) {
        const RoomSection* plan = nullptr;
        if (room)
            for (const RoomSection& candidate : room->sections)
                if (candidate.section == section.section)
                    plan = &candidate;
        Json seconds_left = nullptr;
        if (section.state == SectionState::InProgress && section.deadline)
            seconds_left = std::max<Millis>(0, (*section.deadline - now) / 1000);
        const TestPackage* test = room ? room_test(*room) : nullptr;
        sections.push_back({
            {"section", section.section},
            {"state", section_state_name(section.state)},
            {"minutes", number_json(plan ? plan->minutes : 0)},
            {"review_minutes", number_json(plan ? plan->review_minutes : 0)},
            {"questions", test ? question_numbers(test_section(*test, section.section)).size() : 0},
            {"answered", answered_count(section.answers)},
            {"started_at", time_or_null(section.started_at)},
            {"deadline", time_or_null(section.deadline)},
            {"seconds_left", seconds_left},
            {"seq", section.seq ? Json(*section.seq) : Json(nullptr)},
            {"submitted_at", time_or_null(section.submitted_at)},
            {"receipt", section.seq ? Json(receipt_code(section.answers, *section.seq)) : Json(nullptr)},
        });
    }
    Json results = nullptr;
    // Status moves from in_progress to submitted, and to marked once released results have no
    // writing still pending.
    std::string status = attempt.submitted ? "submitted" : "in_progress";
    if (room && attempt.submitted) {
        bool released = false;
        // OnSubmit releases at once, AfterClose once the room is closed or cancelled, and Manual
        // only when the room's released flag is set.
        switch (room->release) {
        case Release::OnSubmit:
            released = true;
            break;
        case Release::AfterClose:
            released = room_over(room_state(*room, now));
            break;
        case Release::Manual:
            released = room->released;
            break;
        }
        if (released) {
            results = results_json(attempt, *room, now);
            // A room without a writing section has no "writing" result, and then nothing can be
            // pending.
            bool writing_pending = results.contains("writing") && results["writing"]["pending"].get<bool>();
            // Final results get their own status so that the application stops
            // asking for them.
            if (!writing_pending)
                status = "marked";
        }
    }
    return {
        {"id", attempt.id},
        {"status", status},
        {"started_at", format_time(attempt.started_at)},
        {"submitted_at", time_or_null(attempt.submitted_at)},
        {"candidate_name", attempt.candidate_name},
        {"feedback_language", attempt.feedback_language},
        {"room", room ? room_json(*room, now) : Json(nullptr)},
        {"sections", std::move(sections)},
        {"results", std::move(results)},
    };
}

ApiReply Centre::lookup(Call& call, const std::string& code) {
    bool failed = false;
    std::optional<Room> room = find_room(code, failed);
    if (failed)
        return store_failure();
    if (!room)
        return fail(404, "room_not_found", "No room has this code.");
    auto existing = m_store.attempt_in_room(room->code, call.candidate.id);
    if (!existing)
        return store_failure();
    // A room without a list takes everyone; with one, the candidate's id must be on it.
    const bool invited = !room->invited || std::find(room->invited->begin(), room->invited->end(),
                                                     call.candidate.id) != room->invited->end();
    // A room on another list is not this candidate's business: not its title, not its times.
    if (!invited && !*existing)
        return fail(403, "not_invited", "This room is only for the candidates on its list.");
    Json attempt = nullptr;
    if (*existing) {
        // Looking at a room also settles and shows the candidate's attempt in it; only a store
        // failure ends the lookup here.
        auto found =
            update_settled(**existing, call, [&](Attempt& held, const Room* now_room, AttemptChange&) {
                attempt = attempt_json(held, now_room, call.now);
            });
        if (!found)
            return store_failure();
    }
    Json reason = nullptr;
    // not_invited is reported before room_not_open, so an uninvited candidate never learns from
    // the reason whether the room is open.
    if (!invited)
        reason = "not_invited";
    else if (room_state(*room, call.now) != RoomState::Open)
        reason = "room_not_open";
    return ok({
        {"room", room_json(*room, call.now)},
        {"attempt", std::move(attempt)},
        {"can_join", reason.is_null()},
        {"reason", reason},
    });
}

ApiReply Centre::join(Call& call, const std::string& code) {
    bool failed = false;
    std::optional<Room> room = find_room(code, failed);
    if (failed)
        return store_failure();
    if (!room)
        return fail(404, "room_not_found", "No room has this code.");
    // Joining again hands back the attempt already made.
    auto rejoin = [&](const std::string& id) -> ApiReply {
        Json attempt;
        auto found = update_settled(id, call, [&](Attempt& held, const Room* now_room, AttemptChange&) {
            attempt = attempt_json(held, now_room, call.now);
        });
        if (!found || !*found)
            return store_failure();
        return ok({{"attempt", std::move(attempt)}});
    };
    auto existing = m_store.attempt_in_room(room->code, call.candidate.id);
    if (!existing)
        return store_failure();
    // An existing attempt is returned before the list, the room's state and the body are checked,
    // so rejoining a closed room still returns it.
    if (*existing)
        return rejoin(**existing);
    if (room->invited &&
        std::find(room->invited->begin(), room->invited->end(), call.candidate.id) == room->invited->end())
        return fail(403, "not_invited", "This room is only for the candidates on its list.");
    if (room_state(*room, call.now) != RoomState::Open)
        return fail(409, "room_not_open", "This room is not open now.");

    // Needed only when a new attempt is made: one of uz, ru or en as text.
    const Json& language = member(call.body, "feedback_language");
    if (!language.is_string() || (language != "uz" && language != "ru" && language != "en"))
        return validation_error("feedback_language", "must be uz, ru or en");
    // The candidate record's name wins; a name from the body is used only when the record has
    // none, and is trimmed and checked first.
    std::string name = call.candidate.name;
    if (name.empty()) {
        const Json& given = member(call.body, "name");
        if (!given.is_null() && !given.is_string())
            return validation_error("name", "must be text");
        if (given.is_string())
            name = trim(given.get<std::string>());
        switch (check_name(name)) {
        case NameProblem::None:
            break;
        case NameProblem::Empty:
            return fail(400, "name_required", "A full name is needed to join this room.");
        case NameProblem::TooLong:
            return validation_error("name", "must be at most 150 characters");
        case NameProblem::InvalidText:
        case NameProblem::Control:
            return validation_error("name", "must hold no control, line-break or text-direction characters");
        }
    }

    // The new attempt gets one section for each room section, in the room's order, with only its
    // name set.
    Attempt attempt;
    attempt.id = uuid_v4();
    attempt.candidate_id = call.candidate.id;
    attempt.room_code = room->code;
    attempt.candidate_name = name;
    attempt.feedback_language = language.get<std::string>();
    attempt.started_at = call.now;
    for (const RoomSection& section : room->sections)
        attempt.sections.push_back(AttemptSection{section.section});
    // A false result means the insert did not happen because another request made an attempt
    // first, as the comment below says.
    auto inserted = m_store.insert_attempt(attempt);
    if (!inserted)
        return store_failure();
    if (!*inserted) {
        // Another request of the same candidate joined in the meantime.
        auto again = m_store.attempt_in_room(room->code, call.candidate.id);
        if (!again || !*again)
            return store_failure();
        return rejoin(**again);
    }
    // 201 marks a newly made attempt; a rejoin answers 200 with the same shape.
    return ok({{"attempt", attempt_json(attempt, &*room, call.now)}}, 201);
}

ApiReply Centre::list_attempts(Call& call) {
    // Each attempt is settled through its own update, and a store failure on any of them ends the
    // whole list with a 500.
    auto ids = m_store.attempt_ids(call.candidate.id);
    if (!ids)
        return store_failure();
    Json attempts = Json::array();
    // Newest first.
    for (auto it = ids->rbegin(); it != ids->rend(); ++it) {
        auto found = update_settled(*it, call, [&](Attempt& held, const Room* room, AttemptChange&) {
            attempts.push_back(attempt_json(held, room, call.now));
        });
        if (!found)
            return store_failure();
    }
    return ok(std::move(attempts));
}

ApiReply Centre::get_attempt(Call& call, const std::string& id) {
    Json attempt;
    auto found = update_settled(id, call, [&](Attempt& held, const Room* room, AttemptChange&) {
        attempt = attempt_json(held, room, call.now);
    });
    if (auto failure = attempt_failure(found))
        return *failure;
    return ok(std::move(attempt));
}

// The signature covers path and expiry joined by a newline, so changing either breaks it:
// "/media/mock-1/p1.mp3" with 5000 signs "/media/mock-1/p1.mp3\n5000".
std::string Centre::sign(const std::string& path, long long expires) const {
    return hmac_sha256_hex(m_media_secret, path + "\n" + std::to_string(expires));
}

Json Centre::section_package(const Room& room, const std::string& section, const std::string& origin,
                             Millis now) const {
    const TestPackage* test = room_test(room);
    const Json& content = test_section(*test, section);
    // Expiry is in seconds: now 4,000,000 ms with media_expires_in 600 gives 4600, which media
    // compares with its own clock in seconds.
    const long long expires = now / 1000 + m_settings.media_expires_in;
    Json media = Json::object();
    for (const std::string& name : media_names(content)) {
        // The test id becomes part of every path, so a test whose id fails is_safe_name offers no
        // media at all.
        if (!is_safe_name(test->id))
            break;
        // The same path media rebuilds from test id and name to check the signature.
        std::string path = "/media/" + test->id + "/" + name;
        media[name] = {
            {"url", origin + path + "?expires=" + std::to_string(expires) + "&sig=" + sign(path, expires)},
            {"content_type", content_type_of(name)},
        };
    }
    Json package = {
        {"section", section},
        {"content", candidate_content(content)},
        {"media", std::move(media)},
        {"media_expires_in", m_settings.media_expires_in},
    };
    if (section == "listening")
        package["listening_policy"] = {{"pause_allowed", room.pause_allowed},
                                       {"replay_allowed", room.replay_allowed}};
    return package;
}

ApiReply Centre::get_package(Call& call, const std::string& id) {
    ApiReply reply;
    // Packages are built only for sections in progress, while answers are returned for every
    // started section, including handed-in ones.
    auto found = update_settled(id, call, [&](Attempt& attempt, const Room* room, AttemptChange&) {
        Json sections = Json::array();
        Json answers = Json::object();
        for (const AttemptSection& section : attempt.sections) {
            if (section.state == SectionState::InProgress && room)
                sections.push_back(section_package(*room, section.section, call.request.origin, call.now));
            if (section.state != SectionState::NotStarted)
                answers[section.section] = section.answers;
        }
        reply = ok({
            {"attempt", attempt_json(attempt, room, call.now)},
            {"sections", std::move(sections)},
            {"answers", std::move(answers)},
        });
    });
    if (auto failure = attempt_failure(found))
        return *failure;
    return reply;
}

ApiReply Centre::start_section(Call& call, const std::string& id, const std::string& name) {
    ApiReply reply;
    // Resume changes nothing but still returns the package, so a repeated start after a reload
    // gets the content again.
    auto found = update_settled(id, call, [&](Attempt& attempt, const Room* room, AttemptChange& change) {
        StartDecision decision = decide_start(attempt, name, room, call.now);
        if (decision.outcome == StartDecision::Outcome::Refused) {
            reply = fail(decision.refusal);
            return;
        }
        // Only a fresh start sets state, start time and the rules' deadline, and marks the attempt
        // as changed.
        if (decision.outcome == StartDecision::Outcome::Start) {
            AttemptSection* section = attempt.section(name);
            section->state = SectionState::InProgress;
            section->started_at = call.now;
            section->deadline = decision.deadline;
            change.attempt = true;
        }
        reply = ok({{"attempt", attempt_json(attempt, room, call.now)},
                    {"package", section_package(*room, name, call.request.origin, call.now)}});
    });
    if (auto failure = attempt_failure(found))
        return *failure;
    return reply;
}

ApiReply Centre::save_answers(Call& call, const std::string& id) {
    const Json& name = member(call.body, "section");
    const Json& answers = member(call.body, "answers");
    const Json& seq = member(call.body, "seq");
    // Checked in order: section name, answers an object, every answer text and not too long, then
    // seq a whole number from 0; the first problem found is the one reported.
    auto invalid = [&]() -> std::optional<ApiReply> {
        if (!name.is_string() || !is_section_name(name.get<std::string>()))
            return validation_error("section", "must be listening, reading or writing");
        if (!answers.is_object())
            return validation_error("answers", "must be an object of question numbers to answers");
        for (const Json& answer : answers) {
            if (!answer.is_string())
                return validation_error("answers", "must hold text answers only");
            if (answer_too_long(answer.get_ref<const std::string&>()))
                return text_too_long();
        }
        if (!seq.is_number_integer() || seq.get<long long>() < 0)
            return validation_error("seq", "must be a whole number of at least 0");
        return std::nullopt;
    };
    // A missing attempt is reported before a malformed body, as it always was.
    std::optional<ApiReply> problem = invalid();
    ApiReply reply;
    auto found = update_settled(id, call, [&](Attempt& attempt, const Room*, AttemptChange& change) {
        // A malformed upload changes nothing, not even what time has done.
        if (problem) {
            change = AttemptChange{};
            return;
        }
        // Read only once invalid found nothing, so seq is known to be a non-negative integer here.
        const long long change_number = seq.get<long long>();
        AttemptSection* section = attempt.section(name.get<std::string>());
        // The section may be null when the attempt has no section of that name; decide_upload
        // receives the pointer as it is and decides.
        UploadDecision decision = decide_upload(section, change_number, call.now, m_settings.grace_seconds);
        switch (decision.outcome) {
        case UploadDecision::Outcome::Refused:
            reply = fail(decision.refusal);
            break;
        case UploadDecision::Outcome::Stale:
            // A stale upload is answered with the centre's held change number and save time, so
            // the application can see which version it keeps.
            reply = ok({{"section", section->section},
                        {"seq", *section->seq},
                        {"accepted", false},
                        {"saved_at", time_or_null(section->saved_at)}});
            break;
        case UploadDecision::Outcome::Accept:
            // The upload replaces the section's answers whole: held {"1": "A", "2": "B"} and an
            // upload of {"2": "C"} leave {"2": "C"}.
            section->answers = answers;
            section->seq = change_number;
            section->saved_at = call.now;
            // Records which section's answers changed, apart from changes to the attempt itself.
            change.answers_of = section->section;
            reply = ok({{"section", section->section},
                        {"seq", change_number},
                        {"accepted", true},
                        {"saved_at", format_time(call.now)}});
            break;
        }
    });
    if (auto failure = attempt_failure(found))
        return *failure;
    if (problem)
        return *problem;
    return reply;
}

ApiReply Centre::submit_section(Call& call, const std::string& id, const std::string& name) {
    ApiReply reply;
    auto found = update_settled(id, call, [&](Attempt& attempt, const Room* room, AttemptChange& change) {
        // May be null for a name the attempt lacks; decide_hand_in receives the pointer as it is.
        AttemptSection* section = attempt.section(name);
        HandInDecision decision = decide_hand_in(attempt, section);
        if (decision.outcome == HandInDecision::Outcome::Refused) {
            reply = fail(decision.refusal);
            return;
        }
        if (decision.outcome == HandInDecision::Outcome::Close) {
            section->state = SectionState::Submitted;
            section->submitted_at = call.now;
            section->closed_by = ClosedBy::Student;
            // Settled again at once: if this was the last open section, settle hands in the whole
            // attempt, so the reply already shows it submitted.
            settle(attempt, room, call.now);
            change.attempt = true;
        }
        // Handing in a section that is already closed is answered like the first time.
        reply = ok({{"attempt", attempt_json(attempt, room, call.now)}});
    });
    if (auto failure = attempt_failure(found))
        return *failure;
    return reply;
}

// Closes every section not yet submitted as closed by the attempt, then marks the attempt
// submitted; a repeated submit finds it submitted and only returns it.
ApiReply Centre::submit_attempt(Call& call, const std::string& id) {
    Json attempt_data;
    auto found = update_settled(id, call, [&](Attempt& attempt, const Room* room, AttemptChange& change) {
        if (!attempt.submitted) {
            for (AttemptSection& section : attempt.sections) {
                if (section.state != SectionState::Submitted) {
                    section.state = SectionState::Submitted;
                    section.submitted_at = call.now;
                    section.closed_by = ClosedBy::Attempt;
                }
            }
            attempt.submitted = true;
            attempt.submitted_at = call.now;
            change.attempt = true;
        }
        attempt_data = attempt_json(attempt, room, call.now);
    });
    if (auto failure = attempt_failure(found))
        return *failure;
    return ok({{"attempt", std::move(attempt_data)}});
}

// Steps in order: feature switch, client reference, an earlier assessment with that reference,
// body checks, the daily limit, then the insert. An earlier reference is answered before the body
// is checked.
ApiReply Centre::submit_assessment(Call& call) {
    if (!m_data.centre.ai_writing_assessment)
        return fail(403, "feature_disabled", "AI writing assessment is switched off at this centre.");
    const Json& body = call.body;
    std::string client_ref;
    // Body text wins; an absent or null client_ref falls back to the Idempotency-Key, and any
    // other type is refused. Body "k1" with key "k2" is refused below.
    if (body.contains("client_ref") && body["client_ref"].is_string())
        client_ref = body["client_ref"].get<std::string>();
    else if (!body.contains("client_ref") || body["client_ref"].is_null())
        client_ref = call.request.idempotency_key;
    else
        return validation_error("client_ref", "must be text");
    if (client_ref.empty() || client_ref.size() > max_client_ref_length)
        return validation_error("client_ref", "must be given, in the body or as the Idempotency-Key");
    if (!call.request.idempotency_key.empty() && call.request.idempotency_key != client_ref)
        return validation_error("client_ref", "must equal the Idempotency-Key");

    auto earlier = m_store.assessment_by_ref(call.candidate.id, client_ref);
    if (!earlier)
        return store_failure();
    if (*earlier) {
        // The same reference is the same submission: its assessment is handed back.
        const Assessment& assessment = **earlier;
        // Status follows from time alone: done once assess_seconds have passed since creation,
        // running before.
        bool done = call.now >= assessment.created_at + static_cast<Millis>(m_settings.assess_seconds) * 1000;
        return ok({{"id", assessment.id},
                   {"status", done ? "done" : "running"},
                   {"client_ref", client_ref},
                   {"created_at", format_time(assessment.created_at)}});
    }

    if (!body.contains("text") || !body["text"].is_string())
        return validation_error("text", "must be text");
    const Json& task = member(body, "task");
    if (!task.is_string() || (task != "task1" && task != "task2"))
        return validation_error("task", "must be task1 or task2");
    for (const char* field : {"prompt", "exam", "mode", "feedback_language"})
        if (body.contains(field) && !body[field].is_null() && !body[field].is_string())
            return validation_error(field, "must be text");
    const std::string& text = body["text"].get_ref<const std::string&>();
    if (answer_too_long(text))
        return text_too_long();
    if (word_count(text) < min_assessed_words)
        return fail(422, "text_too_short", "The text is too short to assess.");

    // Counts the candidate's assessments from the start of this day to the next; with 5 a day and
    // 5 already made, the sixth gets 429.
    const Millis day_start = day_of(call.now) * 86'400'000;
    auto today = m_store.assessments_between(call.candidate.id, day_start, day_start + 86'400'000);
    if (!today)
        return store_failure();
    if (*today >= m_data.centre.assessments_per_day)
        return fail(429, "assessment_limit_reached", "Today's writing assessments are used up.");

    Assessment assessment;
    assessment.id = uuid_v4();
    assessment.candidate_id = call.candidate.id;
    assessment.client_ref = client_ref;
    assessment.created_at = call.now;
    // Optional fields are stored with their defaults filled in (empty prompt, diraz_academic,
    // full, en), and get_assessment rebuilds the assessor's input from this request.
    assessment.request = {
        {"task", task},
        {"text", text},
        {"prompt", member(body, "prompt").is_string() ? member(body, "prompt") : Json("")},
        {"exam", member(body, "exam").is_string() ? member(body, "exam") : Json("diraz_academic")},
        {"mode", member(body, "mode").is_string() ? member(body, "mode") : Json("full")},
        {"feedback_language",
         member(body, "feedback_language").is_string() ? member(body, "feedback_language") : Json("en")},
    };
    auto inserted = m_store.insert_assessment(assessment);
    if (!inserted)
        return store_failure();
    if (!*inserted) {
        // The same reference arrived twice at once: the one recorded first answers both.
        auto recorded = m_store.assessment_by_ref(call.candidate.id, client_ref);
        if (!recorded || !*recorded)
            return store_failure();
        assessment = **recorded;
        return ok({{"id", assessment.id},
                   {"status", "running"},
                   {"client_ref", client_ref},
                   {"created_at", format_time(assessment.created_at)}});
    }
    // 202 for a newly recorded assessment; a repeated reference is answered 200.
    return ok({{"id", assessment.id},
               {"status", "running"},
               {"client_ref", client_ref},
               {"created_at", format_time(assessment.created_at)}},
              202);
}

ApiReply Centre::get_assessment(Call& call, const std::string& id) {
    // Found by id together with the candidate's id, so another candidate's assessment is answered
    // as not found.
    auto found = m_store.assessment(id, call.candidate.id);
    if (!found)
        return store_failure();
    if (*found) {
        const Assessment& assessment = **found;
        Millis ready_at = assessment.created_at + static_cast<Millis>(m_settings.assess_seconds) * 1000;
        if (call.now < ready_at)
            return ok(
                {{"id", assessment.id}, {"status", "running"}, {"result", nullptr}, {"error_code", nullptr}});
        // The input is rebuilt from the stored request with created_at set to ready_at, so each
        // read presents the same input to m_book.record.
        AssessmentInput input;
        input.exam = assessment.request.value("exam", "diraz_academic");
        input.task = assessment.request.value("task", "task2");
        input.mode = assessment.request.value("mode", "full");
        input.prompt = assessment.request.value("prompt", "");
        input.text = assessment.request.value("text", "");
        input.feedback_language = assessment.request.value("feedback_language", "en");
        input.created_at = ready_at;
        return ok({{"id", assessment.id},
                   {"status", "done"},
                   {"result", *m_book.record(input)},
                   {"error_code", nullptr}});
    }
    return fail(404, "not_found", "There is no such assessment.");
}

MediaReply Centre::media(const std::string& test_id, const std::string& name, const std::string& expires,
                         const std::string& signature) {
    // Refusals carry a JSON body with no content type and no file.
    auto refuse = [](int status, const std::string& code, const std::string& message) {
        return MediaReply{status, "", {}, {{"success", false}, {"code", code}, {"message", message}}};
    };
    // test_id may be a DataSet id or an imported "id.vN" name; an unknown test and an unsafe file
    // name both get 404.
    const TestPackage* test = test_named(test_id);
    if (!test || !is_safe_name(name))
        return refuse(404, "not_found", "There is no such medium.");
    long long expiry = 0;
    // The whole expires text must be one decimal integer: "" and "12x" are refused before any
    // signature check.
    auto [end, error] = std::from_chars(expires.data(), expires.data() + expires.size(), expiry);
    if (expires.empty() || error != std::errc() || end != expires.data() + expires.size())
        return refuse(403, "media_forbidden", "This media address is not valid.");
    // The signature is checked before expiry, so a tampered address gets media_forbidden and a
    // genuine but old one media_expired.
    if (!constant_time_equal(signature, sign("/media/" + test_id + "/" + name, expiry)))
        return refuse(403, "media_forbidden", "This media address is not valid.");
    // Compared in whole seconds: with expiry 4600 the address stops working at 4,600,000 ms.
    if (m_clock.now() / 1000 >= expiry)
        return refuse(403, "media_expired", "This media address has expired.");
    // The name must also be referred to by one of the test's sections, so a file in the media
    // directory that no content names is not served.
    bool listed = false;
    for (const char* section : sections_in_order)
        for (const std::string& known : media_names(test_section(*test, section)))
            listed = listed || known == name;
    std::filesystem::path file = test->media_dir / name;
    std::error_code status;
    // The error_code overload keeps a filesystem error from throwing; any such error counts as no
    // file and gives 404.
    if (!listed || !std::filesystem::is_regular_file(file, status))
        return refuse(404, "not_found", "There is no such medium.");
    return MediaReply{200, content_type_of(name), file, nullptr};
}

} // namespace diraz::centre
