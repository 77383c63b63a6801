/*
 * Turns a State, made of attempts with their sections and writing assessments, into a JSON
 * document with a format tag and a version, and back. Reading refuses only a document that cannot
 * be parsed, is not an object, or carries the wrong tag or version. Fields that are missing or of
 * the wrong type fall back to defaults, and an absent file means no state. Writing builds the
 * whole document in memory, writes it beside the target and renames it over the target. Section
 * states and closing reasons use the same name functions in both directions, so a written file
 * reads back to the same values.
 */
#include "state.h"

#include <fstream>
#include <sstream>
#include <system_error>

namespace diraz::centre {

namespace {

// write stamps both of these, and read rejects any file whose tag or version differs, so a file
// this code wrote always passes read's check.
constexpr const char* state_format = "diraz.centre-state";
constexpr int state_version = 1;

// An absent time is written as null rather than left out, so every key is always present.
Json optional_json(const std::optional<Millis>& value) {
    return value ? Json(*value) : Json(nullptr);
}

// A key that is missing, null or not an integer, such as 1.5 or "12", reads as absent. That is how
// the nulls from optional_json come back.
std::optional<Millis> optional_millis(const Json& object, const char* name) {
    auto found = object.find(name);
    if (found == object.end() || !found->is_number_integer())
        return std::nullopt;
    return found->get<Millis>();
}

// ClosedBy::None is written as "", which parse_closed_by turns back into None.
Json section_to_json(const AttemptSection& section) {
    return {
        {"section", section.section},
        {"state", section_state_name(section.state)},
        {"started_at", optional_json(section.started_at)},
        {"deadline", optional_json(section.deadline)},
        {"submitted_at", optional_json(section.submitted_at)},
        {"closed_by", closed_by_name(section.closed_by)},
        {"seq", section.seq ? Json(*section.seq) : Json(nullptr)},
        {"answers", section.answers},
        {"saved_at", optional_json(section.saved_at)},
    };
}

// The defaults are an empty section name, not started and not closed. answers is taken only when
// it is a JSON object; otherwise it keeps its empty default.
AttemptSection section_from_json(const Json& json) {
    AttemptSection section;
    section.section = json.value("section", "");
    section.state = parse_section_state(json.value("state", "not_started"));
    section.started_at = optional_millis(json, "started_at");
    section.deadline = optional_millis(json, "deadline");
    section.submitted_at = optional_millis(json, "submitted_at");
    section.closed_by = parse_closed_by(json.value("closed_by", ""));
    if (json.contains("seq") && json["seq"].is_number_integer())
        section.seq = json["seq"].get<long long>();
    if (json.contains("answers") && json["answers"].is_object())
        section.answers = json["answers"];
    section.saved_at = optional_millis(json, "saved_at");
    return section;
}

} // namespace

// Linear search that returns the first section with that name, or null. The pointer points into
// sections and is no longer valid once the vector grows.
AttemptSection* Attempt::section(std::string_view name) {
    for (AttemptSection& section : sections)
        if (section.section == name)
            return &section;
    return nullptr;
}

const AttemptSection* Attempt::section(std::string_view name) const {
    for (const AttemptSection& section : sections)
        if (section.section == name)
            return &section;
    return nullptr;
}

// The return after the switch covers a value outside the enum, such as one cast from an integer.
std::string section_state_name(SectionState state) {
    switch (state) {
    case SectionState::NotStarted:
        return "not_started";
    case SectionState::InProgress:
        return "in_progress";
    case SectionState::Submitted:
        return "submitted";
    }
    return "not_started";
}

std::string closed_by_name(ClosedBy closed_by) {
    switch (closed_by) {
    case ClosedBy::None:
        return "";
    case ClosedBy::Student:
        return "student";
    case ClosedBy::Time:
        return "time";
    case ClosedBy::Attempt:
        return "attempt";
    case ClosedBy::Room:
        return "room";
    }
    return "";
}

// Names must match exactly, so "Room" or "" give ClosedBy::None.
ClosedBy parse_closed_by(const std::string& name) {
    if (name == "student")
        return ClosedBy::Student;
    if (name == "time")
        return ClosedBy::Time;
    if (name == "attempt")
        return ClosedBy::Attempt;
    if (name == "room")
        return ClosedBy::Room;
    return ClosedBy::None;
}

SectionState parse_section_state(const std::string& name) {
    if (name == "in_progress")
        return SectionState::InProgress;
    if (name == "submitted")
        return SectionState::Submitted;
    return SectionState::NotStarted;
}

// A file that cannot be opened, whether missing or not readable, gives an empty optional rather
// than an error.
Result<std::optional<State>> State::read(const std::filesystem::path& file) {
    State state;
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return std::optional<State>();
    std::stringstream buffer;
    buffer << in.rdbuf();
    // With exceptions turned off, text that cannot be parsed gives a discarded value instead of
    // throwing, and that is reported just below.
    Json root = Json::parse(buffer.str(), nullptr, false);
    if (root.is_discarded() || !root.is_object() || root.value("format", "") != state_format)
        return make_error(file.string() + " is not a state file of this centre");
    // A missing version reads as 0, which is never state_version, so it is refused.
    if (root.value("version", 0) != state_version)
        return make_error(file.string() + " has a version this centre cannot read");
    for (const Json& item : root.value("attempts", Json::array())) {
        Attempt attempt;
        attempt.id = item.value("id", "");
        attempt.candidate_id = item.value("candidate", "");
        attempt.room_code = item.value("room", "");
        attempt.candidate_name = item.value("candidate_name", "");
        // Missing fields take these defaults: "en" for the feedback language, 0 for started_at and
        // false for submitted.
        attempt.feedback_language = item.value("feedback_language", "en");
        attempt.started_at = item.value("started_at", Millis{0});
        attempt.submitted = item.value("submitted", false);
        attempt.submitted_at = optional_millis(item, "submitted_at");
        for (const Json& section : item.value("sections", Json::array()))
            attempt.sections.push_back(section_from_json(section));
        state.attempts.push_back(std::move(attempt));
    }
    for (const Json& item : root.value("assessments", Json::array())) {
        Assessment assessment;
        assessment.id = item.value("id", "");
        assessment.candidate_id = item.value("candidate", "");
        assessment.client_ref = item.value("client_ref", "");
        assessment.created_at = item.value("created_at", Millis{0});
        assessment.request = item.value("request", Json::object());
        state.assessments.push_back(std::move(assessment));
    }
    return std::optional<State>(std::move(state));
}

Result<void> State::write(const std::filesystem::path& file) const {
    Json attempts_json = Json::array();
    for (const Attempt& attempt : attempts) {
        Json sections = Json::array();
        for (const AttemptSection& section : attempt.sections)
            sections.push_back(section_to_json(section));
        attempts_json.push_back({
            {"id", attempt.id},
            {"candidate", attempt.candidate_id},
            {"room", attempt.room_code},
            {"candidate_name", attempt.candidate_name},
            {"feedback_language", attempt.feedback_language},
            {"started_at", attempt.started_at},
            {"submitted", attempt.submitted},
            {"submitted_at", optional_json(attempt.submitted_at)},
            {"sections", std::move(sections)},
        });
    }
    Json assessments_json = Json::array();
    for (const Assessment& assessment : assessments) {
        assessments_json.push_back({
            {"id", assessment.id},
            {"candidate", assessment.candidate_id},
            {"client_ref", assessment.client_ref},
            {"created_at", assessment.created_at},
            {"request", assessment.request},
        });
    }
    Json root = {
        {"format", state_format},
        {"version", state_version},
        {"attempts", std::move(attempts_json)},
        {"assessments", std::move(assessments_json)},
    };
    // The document is indented one space with non-ASCII characters kept as they are. Invalid UTF-8
    // in any string is replaced with U+FFFD instead of throwing.
    std::string text = root.dump(1, ' ', false, Json::error_handler_t::replace);
    text.push_back('\n');
    // Written beside the file and renamed over it, so that a reader never
    // sees half a file. Not synced: this is a view, the database is the record.
    std::filesystem::path temporary = file;
    // For example, centre-state.json is written as centre-state.json.tmp in the same folder, so
    // the rename stays within one file system.
    temporary += ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text;
        // A file that failed to open leaves the stream failed, so that is also caught by this
        // check. The block's end closes the file before the rename.
        if (!out.flush())
            return make_error("cannot write " + temporary.string());
    }
    std::error_code error;
    // The rename replaces an existing file. If it fails, the .tmp file is left behind.
    std::filesystem::rename(temporary, file, error);
    if (error)
        return make_error("cannot replace " + file.string() + ": " + error.message());
    return {};
}

} // namespace diraz::centre
