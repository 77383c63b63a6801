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
// Kept in one JSON file that is replaced atomically after every change.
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

class State {
  public:
    // Reads the state file in the folder, or starts empty when there is none.
    static Result<State> open(const std::filesystem::path& folder);

    Result<void> save() const;

    std::vector<Attempt> attempts;
    std::vector<Assessment> assessments;

  private:
    std::filesystem::path m_file;
};

std::string section_state_name(SectionState state);

} // namespace diraz::centre
