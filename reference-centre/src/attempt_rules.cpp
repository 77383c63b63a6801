/*
 * Decides the course of a timed attempt against its room, using each room's cancelled flag and its
 * opening and closing times. settle changes the attempt: it closes sections whose own deadline or
 * whose room has ended, marks the attempt handed in, and returns whether anything changed. The
 * decide functions only read the attempt and room and return an outcome with a refusal.
 * decide_upload's grace window applies only to a section that settle closed with ClosedBy::Time.
 */
#include "attempt_rules.h"

#include <algorithm>
#include <cmath>

namespace diraz::centre {

namespace {

// Refusals shared by several decisions, each an HTTP status, a machine code and a message.
constexpr Refusal not_in_room{404, "section_not_in_room", "This room does not include that section."};
constexpr Refusal section_closed{409, "section_closed", "This section is closed."};
constexpr Refusal not_started{409, "section_not_started", "This section has not been started."};

} // namespace

// Cancellation outranks the clock. opens_at is inclusive and closes_at exclusive, so at exactly
// closes_at the room is Closed.
RoomState room_state(const Room& room, Millis now) {
    if (room.cancelled)
        return RoomState::Cancelled;
    if (now < room.opens_at)
        return RoomState::Upcoming;
    if (now >= room.closes_at)
        return RoomState::Closed;
    return RoomState::Open;
}

const char* room_state_name(RoomState state) {
    switch (state) {
    case RoomState::Upcoming:
        return "upcoming";
    case RoomState::Open:
        return "open";
    case RoomState::Closed:
        return "closed";
    case RoomState::Cancelled:
        return "cancelled";
    }
    // Reached only for a value outside the enum, which is then reported as closed.
    return "closed";
}

bool room_over(RoomState state) {
    return state == RoomState::Closed || state == RoomState::Cancelled;
}

// Two passes. The first closes each running section with a deadline at the earlier of that
// deadline and the room's closing time; with no room or a cancelled room it uses the section's own
// deadline. For example, with a deadline at 10:30, the room closing at 10:20 and now 10:25, the
// section is submitted at 10:20 by Time.
bool settle(Attempt& attempt, const Room* room, Millis now) {
    bool changed = false;
    for (AttemptSection& section : attempt.sections) {
        if (section.state != SectionState::InProgress || !section.deadline)
            continue;
        // A room closed early ends its running sections at that moment, as its closing
        // time would have: by the clock, with the answers on their way still taken.
        const Millis due =
            room && !room->cancelled ? std::min(*section.deadline, room->closes_at) : *section.deadline;
        if (now >= due) {
            section.deadline = due;
            section.state = SectionState::Submitted;
            section.submitted_at = due;
            section.closed_by = ClosedBy::Time;
            changed = true;
        }
    }
    // With no room, or a room that is over, every section not yet submitted is closed by the room,
    // including sections never started.
    if (!room || room_over(room_state(*room, now))) {
        // A cancelled room never reached its closing time, so its sections end at now.
        Millis closed_at = room && !room->cancelled ? std::min(now, room->closes_at) : now;
        for (AttemptSection& section : attempt.sections) {
            if (section.state != SectionState::Submitted) {
                section.state = SectionState::Submitted;
                section.submitted_at = closed_at;
                section.closed_by = ClosedBy::Room;
                changed = true;
            }
        }
    }
    bool all_submitted =
        std::all_of(attempt.sections.begin(), attempt.sections.end(),
                    [](const AttemptSection& s) { return s.state == SectionState::Submitted; });
    // The attempt's time is the latest section submission, starting from started_at. The submitted
    // flag keeps this from running twice.
    if (all_submitted && !attempt.submitted) {
        attempt.submitted = true;
        Millis last = attempt.started_at;
        for (const AttemptSection& section : attempt.sections)
            last = std::max(last, section.submitted_at.value_or(last));
        attempt.submitted_at = last;
        changed = true;
    }
    return changed;
}

StartDecision decide_start(const Attempt& attempt, std::string_view name, const Room* room, Millis now) {
    using Outcome = StartDecision::Outcome;
    const AttemptSection* section = attempt.section(name);
    if (!section || !room)
        return {Outcome::Refused, 0, not_in_room};
    // A repeated start, for instance after a lost reply, resumes the section.
    if (section->state == SectionState::InProgress)
        return {Outcome::Resume, 0, {}};
    if (attempt.submitted)
        return {Outcome::Refused, 0, {409, "attempt_submitted", "This attempt is already handed in."}};
    if (section->state == SectionState::Submitted)
        return {Outcome::Refused, 0, section_closed};
    // Sections must be finished in the attempt's own order; every section before this one has to
    // be submitted.
    for (const AttemptSection& earlier : attempt.sections) {
        if (&earlier == section)
            break;
        if (earlier.state != SectionState::Submitted)
            return {Outcome::Refused, 0, {409, "section_order", "The sections are taken in order."}};
    }
    const RoomSection* plan = nullptr;
    // If the name appears twice in the room, the last match wins.
    for (const RoomSection& candidate : room->sections)
        if (candidate.section == name)
            plan = &candidate;
    if (!plan)
        return {Outcome::Refused, 0, not_in_room};
    // Main and review time together, for example 40 plus 2.5 minutes gives 42.5 × 60000 =
    // 2,550,000 ms.
    Millis length = static_cast<Millis>(std::llround((plan->minutes + plan->review_minutes) * 60'000.0));
    // The room's closing time ends every section that is still running.
    return {Outcome::Start, std::min(now + length, room->closes_at), {}};
}

UploadDecision decide_upload(const AttemptSection* section, long long seq, Millis now, int grace_seconds) {
    using Outcome = UploadDecision::Outcome;
    if (!section)
        return {Outcome::Refused, not_in_room};
    if (section->state == SectionState::NotStarted)
        return {Outcome::Refused, not_started};
    // A section closed by its clock still takes the answers that were on their way when
    // time ran out; one handed in takes nothing more.
    const bool in_grace = section->closed_by == ClosedBy::Time && section->deadline &&
                          now < *section->deadline + static_cast<Millis>(grace_seconds) * 1000;
    if (section->state == SectionState::Submitted && !in_grace)
        return {Outcome::Refused, section_closed};
    // An upload older than what the centre holds never overwrites newer answers.
    if (section->seq && seq <= *section->seq)
        return {Outcome::Stale, {}};
    return {Outcome::Accept, {}};
}

HandInDecision decide_hand_in(const Attempt& attempt, const AttemptSection* section) {
    using Outcome = HandInDecision::Outcome;
    if (!section)
        return {Outcome::Refused, not_in_room};
    // A section never started on a handed-in attempt falls through to AlreadyClosed instead of
    // being refused.
    if (section->state == SectionState::NotStarted && !attempt.submitted)
        return {Outcome::Refused, not_started};
    if (section->state == SectionState::InProgress)
        return {Outcome::Close, {}};
    return {Outcome::AlreadyClosed, {}};
}

} // namespace diraz::centre
