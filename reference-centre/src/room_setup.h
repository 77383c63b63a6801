#pragma once

#include "data_set.h"
#include "input_rules.h"
#include "store.h"

#include <optional>
#include <string>
#include <vector>

// Making a room and adding its candidates, as the teacher asks for them: the admin
// command and the teacher's page both call these, so a room or a candidate made in
// one place is the same record as one made in the other. Each refusal is a code the
// page turns into the teacher's language, with an English sentence for the terminal.
namespace diraz::centre {

struct RoomRequest {
    // Empty: a new code is drawn (CV- and four digits).
    std::string code;
    std::string title;
    std::string test_id;
    // An imported version of the test; none: its latest, else the data set's test.
    std::optional<long long> version;
    // Times as 2030-03-01T08:30:00Z.
    std::string opens;
    std::string closes;
    // "on_submit", "after_close" or "manual".
    std::string release = "on_submit";
    // Empty: every section the test has.
    std::vector<std::string> sections;
    // "invited": only the candidates added to the room; "everyone": any candidate of the centre.
    std::string join = "invited";
};

enum class RoomProblem {
    None,
    Missing,
    BadCode,
    BadTitle,
    NoTest,
    NoVersion,
    BadTimes,
    BadRelease,
    BadSection,
    BadJoin,
    Exists,
    StoreFailed,
};

struct RoomOutcome {
    std::optional<Room> room;
    RoomProblem problem = RoomProblem::None;
    // What the English sentence names: the missing field, the unknown section, the store's error.
    std::string detail;
};

RoomOutcome create_room(Store& store, const DataSet& data, const RoomRequest& request);

// "missing", "bad_times", … as the teacher's page receives them.
const char* room_problem_code(RoomProblem problem);
// The refusal in a sentence for the terminal.
std::string room_problem_text(const RoomOutcome& outcome);

// One new candidate with the access code that only this reply ever shows.
struct NewCandidate {
    std::string id;
    std::string name;
    std::string access_code;
};

// A name that was refused: its line (1 for the first name given) and why.
struct NameFault {
    size_t line = 0;
    NameProblem problem = NameProblem::None;
};

struct CandidatesOutcome {
    bool refused() const { return !faults.empty() || no_names || too_many; }
    std::vector<NewCandidate> added;
    // With any fault no candidate is added; nor when no line holds a name, or too many do.
    std::vector<NameFault> faults;
    bool no_names = false;
    bool too_many = false;
    CandidatesAdded result = CandidatesAdded::Added;
    // A failure of the store; nothing was added.
    std::string failure;
};

// The most names taken at once: several classes, and a bounded amount of work per request.
inline constexpr size_t max_names_at_once = 500;

// Adds one candidate per name (names trimmed; empty ones skipped, their lines still
// counted) to a room made by the teacher, all or none. The store keeps each access
// code's SHA-256 digest only.
CandidatesOutcome add_candidates(Store& store, const std::string& room_code,
                                 const std::vector<std::string>& names);

// A code a person can read out and type: `prefix` and generated_code_letters characters
// from an alphabet without look-alikes, in groups of five.
std::string new_access_code(const std::string& prefix);

} // namespace diraz::centre
