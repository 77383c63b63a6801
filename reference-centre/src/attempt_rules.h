#pragma once

#include "data_set.h"
#include "state.h"

#include <string_view>

// The rules of a room attempt, apart from HTTP and storage: the room's state at a
// moment, what time does to an attempt (a section past its deadline closes, a closed
// room closes the rest), and whether a start, an answers upload or a section's
// hand-in is taken. Each is a function of the attempt, the room and the time alone;
// the centre's handlers load the records, ask these, and store and answer what they say.
namespace diraz::centre {

enum class RoomState { Upcoming, Open, Closed, Cancelled };

RoomState room_state(const Room& room, Millis now);
// "upcoming", "open", "closed" or "cancelled", as the contract spells them.
const char* room_state_name(RoomState state);
// A closed or cancelled room: none of its attempts takes anything more.
bool room_over(RoomState state);

// Applies what time has done to an attempt: sections past their deadline close, a
// room that is over (or gone: `room` is null) closes the rest, and an attempt whose
// sections are all closed is handed in. Returns whether anything changed.
bool settle(Attempt& attempt, const Room* room, Millis now);

// A request the rules turn down: the HTTP status, the error code and its message.
struct Refusal {
    int status = 0;
    const char* code = "";
    const char* message = "";
};

// A start (or a repeated start) of a section, on a settled attempt.
struct StartDecision {
    enum class Outcome { Resume, Start, Refused } outcome = Outcome::Refused;
    // For Start: when the section closes (its minutes and review minutes, at most the room's closing).
    Millis deadline = 0;
    Refusal refusal;
};
StartDecision decide_start(const Attempt& attempt, std::string_view section, const Room* room, Millis now);

// An answers upload with change number `seq`, on a settled attempt. A section closed by
// its clock still takes the answers that were on their way for `grace_seconds`.
struct UploadDecision {
    // Stale: the centre holds a newer change number, and keeps its answers.
    enum class Outcome { Accept, Stale, Refused } outcome = Outcome::Refused;
    Refusal refusal;
};
UploadDecision decide_upload(const AttemptSection* section, long long seq, Millis now, int grace_seconds);

// A section's hand-in by the student, on a settled attempt.
struct HandInDecision {
    // AlreadyClosed is answered like the first hand-in, with nothing changed.
    enum class Outcome { Close, AlreadyClosed, Refused } outcome = Outcome::Refused;
    Refusal refusal;
};
HandInDecision decide_hand_in(const Attempt& attempt, const AttemptSection* section);

} // namespace diraz::centre
