#pragma once

#include "clock.h"
#include "util/result.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// What the centre has recorded since it first started: the candidates'
// attempts with their sections and answers, and the writing assessments.
namespace diraz::centre {

using Json = nlohmann::json;

enum class SectionState { NotStarted, InProgress, Submitted };

// Why a section stopped taking answers.
enum class ClosedBy { None, Student, Time, Attempt, Room };

struct AttemptSection {
    std::string section;
    SectionState state = SectionState::NotStarted;
    std::optional<Millis> started_at;
    std::optional<Millis> deadline;
    std::optional<Millis> submitted_at;
    ClosedBy closed_by = ClosedBy::None;
    std::optional<long long> seq;
    Json answers = Json::object();
    std::optional<Millis> saved_at;
};

struct Attempt {
    std::string id;
    std::string candidate_id;
    std::string room_code;
    std::string candidate_name;
    std::string feedback_language;
    Millis started_at = 0;
    bool submitted = false;
    std::optional<Millis> submitted_at;
    std::vector<AttemptSection> sections;

    AttemptSection* section(std::string_view name);
    const AttemptSection* section(std::string_view name) const;
};

struct Assessment {
    std::string id;
    std::string candidate_id;
    std::string client_ref;
    Millis created_at = 0;
    // The request as it was accepted: task, exam, mode, prompt, text, and so on.
    Json request = Json::object();
};

// Everything the centre recorded, as one value: what an older centre kept in
// its state file, and what the JSON view beside the database shows.
class State {
  public:
    // Reads a state file; none when there is no file.
    static Result<std::optional<State>> read(const std::filesystem::path& file);

    // Replaces the file atomically (without syncing it).
    Result<void> write(const std::filesystem::path& file) const;

    std::vector<Attempt> attempts;
    std::vector<Assessment> assessments;
};

inline constexpr const char* state_file_name = "centre-state.json";

// The names under which a section's state and the reason it closed are kept,
// both in the state file and in the database. An unknown name reads as the
// starting value (not started; not closed), so an older record still loads.
std::string section_state_name(SectionState state);
SectionState parse_section_state(const std::string& name);
std::string closed_by_name(ClosedBy closed_by);
ClosedBy parse_closed_by(const std::string& name);

} // namespace diraz::centre
