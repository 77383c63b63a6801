// The attempt rules on their own, without a server or a store: a table of cases for
// each rule, built from one room of three 30-minute sections and one attempt in it.

#include "attempt_rules.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace diraz::centre {
namespace {

// Millis counts milliseconds, so a minute is 60,000.
constexpr Millis minute = 60'000;
// The room opens at 0 and closes after four hours.
constexpr Millis opens = 0;
// 240 minutes is 14,400,000 ms.
constexpr Millis closes = 240 * minute;

// Thirty minutes per section. The third value, 10, on reading lengthens its start deadline by ten
// minutes, as the review case in StartOfASection traces.
Room room() {
    Room room;
    room.code = "CV-1000";
    room.opens_at = opens;
    room.closes_at = closes;
    room.sections = {{"listening", 30, 0}, {"reading", 30, 10}, {"writing", 30, 0}};
    return room;
}

// Starts at minute 10 with every section in its default state, which the settle cases show as
// NotStarted with no close time.
Attempt attempt() {
    Attempt attempt;
    attempt.started_at = 10 * minute;
    for (const char* name : {"listening", "reading", "writing"})
        attempt.sections.push_back(AttemptSection{name});
    return attempt;
}

// Sets state directly, bypassing decide_start, so a case can place a section anywhere, even
// against the rules.
void run(AttemptSection& section, Millis started, Millis deadline) {
    section.state = SectionState::InProgress;
    section.started_at = started;
    section.deadline = deadline;
}

// Marks a section handed in at a given time and records which cause closed it; the upload and
// hand-in rules read that cause.
void close(AttemptSection& section, Millis at, ClosedBy by) {
    section.state = SectionState::Submitted;
    section.submitted_at = at;
    section.closed_by = by;
}

// The room is open on the half-open interval [opens, closes), and cancellation overrides every
// moment, even before opening.
TEST(AttemptRules, RoomStateAtEachMoment) {
    struct Case {
        const char* name;
        Millis now;
        bool cancelled;
        RoomState expected;
    };
    const Case cases[] = {
        {"before it opens", opens - 1, false, RoomState::Upcoming},
        {"as it opens", opens, false, RoomState::Open},
        {"just before it closes", closes - 1, false, RoomState::Open},
        {"as it closes", closes, false, RoomState::Closed},
        {"cancelled while open", opens + minute, true, RoomState::Cancelled},
        {"cancelled before it opens", opens - 1, true, RoomState::Cancelled},
    };
    for (const Case& c : cases) {
        Room held = room();
        held.cancelled = c.cancelled;
        EXPECT_EQ(room_state(held, c.now), c.expected) << c.name;
    }
    EXPECT_STREQ(room_state_name(RoomState::Upcoming), "upcoming");
    EXPECT_STREQ(room_state_name(RoomState::Cancelled), "cancelled");
    // Closed and cancelled both count as over; open does not.
    EXPECT_TRUE(room_over(RoomState::Closed));
    EXPECT_TRUE(room_over(RoomState::Cancelled));
    EXPECT_FALSE(room_over(RoomState::Open));
}

// Each case prepares the attempt or room, settles at now, and checks the change flag, every
// section's state, close time and cause, and the attempt's hand-in time.
TEST(AttemptRules, SettleAppliesWhatTimeHasDone) {
    struct Case {
        const char* name;
        std::function<void(Attempt&, Room&)> given;
        Millis now;
        bool changed;
        // Each section's state and hand-in time afterwards, and the attempt's.
        std::vector<SectionState> states;
        std::vector<std::optional<Millis>> closed_at;
        std::vector<ClosedBy> closed_by;
        std::optional<Millis> submitted_at;
    };
    using S = SectionState;
    using B = ClosedBy;
    // Traces: a deadline of 40 passed at 45 closes at 40, not 45. A room closing at 25, before the
    // deadline of 40, closes the running section at 25 by Time and the rest by Room. With every
    // section in, the attempt takes the latest time, 70, not the last section's 60.
    const Case cases[] = {
        {"a running section before its deadline stays open",
         [](Attempt& a, Room&) { run(a.sections[0], 10 * minute, 40 * minute); },
         39 * minute,
         false,
         {S::InProgress, S::NotStarted, S::NotStarted},
         {std::nullopt, std::nullopt, std::nullopt},
         {B::None, B::None, B::None},
         std::nullopt},
        {"a section past its deadline closes at the deadline, by time",
         [](Attempt& a, Room&) { run(a.sections[0], 10 * minute, 40 * minute); },
         45 * minute,
         true,
         {S::Submitted, S::NotStarted, S::NotStarted},
         {40 * minute, std::nullopt, std::nullopt},
         {B::Time, B::None, B::None},
         std::nullopt},
        {"a closed room closes the rest at its closing time and hands the attempt in",
         [](Attempt& a, Room&) { close(a.sections[0], 30 * minute, B::Student); },
         closes + 5 * minute,
         true,
         {S::Submitted, S::Submitted, S::Submitted},
         {30 * minute, closes, closes},
         {B::Student, B::Room, B::Room},
         closes},
        {"a room closed early ends the running section then, by time, and the rest by the room",
         [](Attempt& a, Room& r) {
             run(a.sections[0], 10 * minute, 40 * minute);
             r.closes_at = 25 * minute;
         },
         26 * minute,
         true,
         {S::Submitted, S::Submitted, S::Submitted},
         {25 * minute, 25 * minute, 25 * minute},
         {B::Time, B::Room, B::Room},
         25 * minute},
        {"a cancelled room closes the rest now",
         [](Attempt&, Room& r) { r.cancelled = true; },
         50 * minute,
         true,
         {S::Submitted, S::Submitted, S::Submitted},
         {50 * minute, 50 * minute, 50 * minute},
         {B::Room, B::Room, B::Room},
         50 * minute},
        {"every section handed in hands the attempt in at the last of them",
         [](Attempt& a, Room&) {
             close(a.sections[0], 30 * minute, B::Student);
             close(a.sections[1], 70 * minute, B::Time);
             close(a.sections[2], 60 * minute, B::Student);
         },
         80 * minute,
         true,
         {S::Submitted, S::Submitted, S::Submitted},
         {30 * minute, 70 * minute, 60 * minute},
         {B::Student, B::Time, B::Student},
         70 * minute},
    };
    for (const Case& c : cases) {
        Attempt held = attempt();
        Room place = room();
        c.given(held, place);
        // settle returns whether it changed anything; it mutates held in place.
        EXPECT_EQ(settle(held, &place, c.now), c.changed) << c.name;
        for (size_t i = 0; i < held.sections.size(); ++i) {
            EXPECT_EQ(held.sections[i].state, c.states[i]) << c.name << ", section " << i;
            EXPECT_EQ(held.sections[i].submitted_at, c.closed_at[i]) << c.name << ", section " << i;
            EXPECT_EQ(held.sections[i].closed_by, c.closed_by[i]) << c.name << ", section " << i;
        }
        // The submitted flag must agree with whether a hand-in time is set.
        EXPECT_EQ(held.submitted, c.submitted_at.has_value()) << c.name;
        EXPECT_EQ(held.submitted_at, c.submitted_at) << c.name;
        // Settling again at the same moment changes nothing more.
        EXPECT_FALSE(settle(held, &place, c.now)) << c.name;
    }
}

// Without a room, every section closes at now by Room, even the running one whose deadline of 40
// still lies ahead.
TEST(AttemptRules, SettleWithoutARoomClosesEverythingNow) {
    Attempt held = attempt();
    run(held.sections[0], 10 * minute, 40 * minute);
    EXPECT_TRUE(settle(held, nullptr, 20 * minute));
    for (const AttemptSection& section : held.sections) {
        EXPECT_EQ(section.submitted_at, 20 * minute);
        EXPECT_EQ(section.closed_by, ClosedBy::Room);
    }
    EXPECT_TRUE(held.submitted);
}

// A started section's deadline is now plus its minutes plus any extra, capped at closing.
// Listening at 10 gives 40, reading at 30 gives 30+30+10=70, and listening at 235 would reach 265,
// so it is cut to 240.
TEST(AttemptRules, StartOfASection) {
    using O = StartDecision::Outcome;
    struct Case {
        const char* name;
        std::function<void(Attempt&, Room&)> given;
        std::string section;
        Millis now;
        O outcome;
        const char* code;
        Millis deadline;
    };
    // An empty code means no refusal. The deadline column is read only for Start outcomes, so its
    // zeros elsewhere are unused.
    const Case cases[] = {
        {"the first section starts with its minutes", [](Attempt&, Room&) {}, "listening", 10 * minute,
         O::Start, "", 40 * minute},
        {"review minutes are added",
         [](Attempt& a, Room&) { close(a.sections[0], 30 * minute, ClosedBy::Student); }, "reading",
         30 * minute, O::Start, "", 70 * minute},
        {"the room's closing cuts the deadline", [](Attempt&, Room&) {}, "listening", closes - 5 * minute,
         O::Start, "", closes},
        {"a running section resumes", [](Attempt& a, Room&) { run(a.sections[0], 10 * minute, 40 * minute); },
         "listening", 20 * minute, O::Resume, "", 0},
        {"a later section waits for the earlier ones", [](Attempt&, Room&) {}, "reading", 10 * minute,
         O::Refused, "section_order", 0},
        {"a closed section does not start again",
         [](Attempt& a, Room&) { close(a.sections[0], 30 * minute, ClosedBy::Student); }, "listening",
         31 * minute, O::Refused, "section_closed", 0},
        {"a handed-in attempt starts nothing",
         [](Attempt& a, Room&) {
             a.submitted = true;
             for (AttemptSection& s : a.sections)
                 close(s, 30 * minute, ClosedBy::Attempt);
         },
         "reading", 31 * minute, O::Refused, "attempt_submitted", 0},
        {"a section the attempt lacks", [](Attempt&, Room&) {}, "speaking", 10 * minute, O::Refused,
         "section_not_in_room", 0},
        {"a section the room no longer plans",
         [](Attempt&, Room& r) { r.sections.erase(r.sections.begin()); }, "listening", 10 * minute,
         O::Refused, "section_not_in_room", 0},
    };
    for (const Case& c : cases) {
        Attempt held = attempt();
        Room place = room();
        c.given(held, place);
        StartDecision decision = decide_start(held, c.section, &place, c.now);
        EXPECT_EQ(decision.outcome, c.outcome) << c.name;
        EXPECT_STREQ(decision.refusal.code, c.code) << c.name;
        // Resumed and refused decisions carry no deadline worth checking.
        if (c.outcome == O::Start) {
            EXPECT_EQ(decision.deadline, c.deadline) << c.name;
        }
    }
    // A missing room refuses with the same code as an unknown section.
    EXPECT_EQ(decide_start(attempt(), "listening", nullptr, 0).refusal.code,
              std::string("section_not_in_room"));
}

// A change number must exceed the one held, so equal or older uploads are Stale, not errors. The
// grace period, in seconds, applies only to clock closures: closed at 30 minutes, 29,999 ms later
// is accepted and 30,000 ms later is refused.
TEST(AttemptRules, AnswersUpload) {
    using O = UploadDecision::Outcome;
    constexpr int grace = 30;
    struct Case {
        const char* name;
        std::function<void(AttemptSection&)> given;
        long long seq;
        Millis now;
        O outcome;
        const char* code;
    };
    const Case cases[] = {
        {"a running section takes a first upload", [](AttemptSection& s) { run(s, 0, 30 * minute); }, 0,
         minute, O::Accept, ""},
        {"a newer change number is taken",
         [](AttemptSection& s) {
             run(s, 0, 30 * minute);
             s.seq = 4;
         },
         5, minute, O::Accept, ""},
        {"the same change number again keeps what is held",
         [](AttemptSection& s) {
             run(s, 0, 30 * minute);
             s.seq = 4;
         },
         4, minute, O::Stale, ""},
        {"an older change number keeps what is held",
         [](AttemptSection& s) {
             run(s, 0, 30 * minute);
             s.seq = 4;
         },
         3, minute, O::Stale, ""},
        {"a section not started takes nothing", [](AttemptSection&) {}, 0, minute, O::Refused,
         "section_not_started"},
        {"a section closed by its clock takes answers within the grace period",
         [](AttemptSection& s) {
             run(s, 0, 30 * minute);
             close(s, 30 * minute, ClosedBy::Time);
         },
         1, 30 * minute + grace * 1000 - 1, O::Accept, ""},
        {"and nothing after it",
         [](AttemptSection& s) {
             run(s, 0, 30 * minute);
             close(s, 30 * minute, ClosedBy::Time);
         },
         1, 30 * minute + grace * 1000, O::Refused, "section_closed"},
        {"a section the student handed in takes nothing, even at once",
         [](AttemptSection& s) {
             run(s, 0, 30 * minute);
             close(s, 10 * minute, ClosedBy::Student);
         },
         1, 10 * minute, O::Refused, "section_closed"},
        {"a section closed with its room takes nothing",
         [](AttemptSection& s) {
             run(s, 0, 30 * minute);
             close(s, 10 * minute, ClosedBy::Room);
         },
         1, 10 * minute, O::Refused, "section_closed"},
    };
    for (const Case& c : cases) {
        // A fresh section that has never started; each case's setup decides the rest.
        AttemptSection section{"reading"};
        c.given(section);
        UploadDecision decision = decide_upload(&section, c.seq, c.now, grace);
        EXPECT_EQ(decision.outcome, c.outcome) << c.name;
        EXPECT_STREQ(decision.refusal.code, c.code) << c.name;
    }
    // A missing section refuses as not in the room.
    EXPECT_STREQ(decide_upload(nullptr, 0, 0, grace).refusal.code, "section_not_in_room");
}

// Handing in is answered, not refused, when already closed. A whole attempt already handed in
// makes even an unstarted section AlreadyClosed rather than Refused.
TEST(AttemptRules, HandInOfASection) {
    using O = HandInDecision::Outcome;
    struct Case {
        const char* name;
        std::function<void(Attempt&)> given;
        O outcome;
        const char* code;
    };
    const Case cases[] = {
        {"a running section closes", [](Attempt& a) { run(a.sections[0], 0, 30 * minute); }, O::Close, ""},
        {"a closed section is answered as before",
         [](Attempt& a) { close(a.sections[0], 10 * minute, ClosedBy::Time); }, O::AlreadyClosed, ""},
        {"a section not started cannot be handed in", [](Attempt&) {}, O::Refused, "section_not_started"},
        {"unless the whole attempt was handed in", [](Attempt& a) { a.submitted = true; }, O::AlreadyClosed,
         ""},
    };
    for (const Case& c : cases) {
        Attempt held = attempt();
        c.given(held);
        // section() is looked up by name and yields a pointer; a null pointer is refused as below.
        HandInDecision decision = decide_hand_in(held, held.section("listening"));
        EXPECT_EQ(decision.outcome, c.outcome) << c.name;
        EXPECT_STREQ(decision.refusal.code, c.code) << c.name;
    }
    EXPECT_STREQ(decide_hand_in(attempt(), nullptr).refusal.code, "section_not_in_room");
}

} // namespace
} // namespace diraz::centre
