// The limits on what a client may send: the depth of a body, the length of an
// answer and what a name may hold. Each is a table of cases.

#include "guess_brake.h"
#include "input_rules.h"

#include <gtest/gtest.h>

namespace diraz::centre {
namespace {

// Wraps inner in depth matching brackets, so nested(2) gives "[[1]]": valid JSON whose depth is
// exactly depth arrays.
std::string nested(int depth, const std::string& inner = "1") {
    return std::string(static_cast<size_t>(depth), '[') + inner +
           std::string(static_cast<size_t>(depth), ']');
}

// Joins count copies of "word" with single spaces and no leading space, so words(3) is "word word
// word" and words(0) is empty.
std::string words(int count) {
    std::string text;
    for (int i = 0; i < count; ++i)
        text += i ? " word" : "word";
    return text;
}

TEST(InputRules, BodiesNestNoDeeperThanTheLimit) {
    struct Case {
        const char* name;
        std::string body;
        BodyProblem problem;
    };
    // The unfinished case expects TooDeep rather than NotJson, so the depth limit must be hit
    // while reading, before the missing closers are noticed; text after a whole value counts as
    // NotJson.
    const Case cases[] = {
        {"a record", R"({"section":"reading","answers":{"1":"A"},"seq":3})", BodyProblem::None},
        {"at the limit", nested(max_json_depth), BodyProblem::None},
        {"one past the limit", nested(max_json_depth + 1), BodyProblem::TooDeep},
        {"objects past the limit",
         [] {
             std::string text;
             // Opens max_json_depth + 1 objects and closes as many braces, so with a limit of 2
             // the text is {"a":{"a":{"a":1}}}, one level past the limit built from objects
             // instead of arrays.
             for (int i = 0; i <= max_json_depth; ++i)
                 text += "{\"a\":";
             return text + "1" + std::string(max_json_depth + 1, '}');
         }(),
         BodyProblem::TooDeep},
        // What once stopped the centre: 90,000 arrays deep inside an answers upload.
        {"ninety thousand deep", R"({"answers":)" + nested(90'000) + "}", BodyProblem::TooDeep},
        {"deep and unfinished", std::string(90'000, '['), BodyProblem::TooDeep},
        {"not JSON", "{not json", BodyProblem::NotJson},
        {"JSON then more", "{} {}", BodyProblem::NotJson},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        ParsedBody parsed = parse_body(item.body);
        EXPECT_EQ(parsed.problem, item.problem);
        // Only an accepted body must carry a parsed value; refused bodies are checked by their
        // problem alone.
        if (item.problem == BodyProblem::None) {
            EXPECT_FALSE(parsed.value.is_discarded());
        }
    }
}

TEST(InputRules, AnAnswerLongerThanAnyEssayIsRefused) {
    struct Case {
        const char* name;
        std::string text;
        bool too_long;
    };
    // Both limits apply: one word made of max_answer_bytes + 1 letters is refused, while
    // max_answer_bytes of spaces, which holds no words and is not over the byte limit, is
    // accepted.
    const Case cases[] = {
        {"an essay", words(400), false},
        {"the most words taken", words(max_answer_words), false},
        {"one word more", words(max_answer_words + 1), true},
        {"a few huge words", std::string(max_answer_bytes + 1, 'a'), true},
        {"spaces only", std::string(max_answer_bytes, ' '), false},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        EXPECT_EQ(answer_too_long(item.text), item.too_long);
    }
}

TEST(InputRules, NamesHoldNoControlOrDirectionCharacters) {
    struct Case {
        const char* name;
        std::string value;
        NameProblem problem;
    };
    // The 150 two-byte case takes 300 bytes yet passes where 151 ASCII characters fail, so length
    // is counted in characters, not bytes; a NUL is InvalidText, while tab, newline, delete, C1
    // and the direction marks are Control.
    const Case cases[] = {
        {"latin", "Aziza Karimova", NameProblem::None},
        {"uzbek apostrophe", "G\u2018ulnora O\u2018ktamova", NameProblem::None},
        {"cyrillic", "\u0410\u0437\u0438\u0437\u0430", NameProblem::None},
        {"arabic script", "\u0639\u0632\u064a\u0632", NameProblem::None},
        {"empty", "", NameProblem::Empty},
        {"150 characters", std::string(150, 'a'), NameProblem::None},
        {"151 characters", std::string(151, 'a'), NameProblem::TooLong},
        {"150 two-byte characters",
         [] {
             std::string text;
             for (int i = 0; i < 150; ++i)
                 text += "\u0436";
             return text;
         }(),
         NameProblem::None},
        {"terminal title sequence", "Ali\x1b]0;pwned\x07", NameProblem::Control},
        {"colour sequence", "\x1b[31mAli", NameProblem::Control},
        {"newline", "Ali\nVali", NameProblem::Control},
        {"tab", "Ali\tVali", NameProblem::Control},
        {"nul", std::string("Ali\0Vali", 8), NameProblem::InvalidText},
        {"delete", "Ali\x7f", NameProblem::Control},
        {"C1 control", "Ali\u0085", NameProblem::Control},
        {"right-to-left override", "\u202eavoniraK azizA", NameProblem::Control},
        {"left-to-right mark", "Ali\u200e", NameProblem::Control},
        {"right-to-left isolate", "Ali\u2067x\u2069", NameProblem::Control},
        {"arabic letter mark", "Ali\u061c", NameProblem::Control},
        {"line separator", "Ali\u2028Vali", NameProblem::Control},
        {"invalid UTF-8", "Ali\xff", NameProblem::InvalidText},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        EXPECT_EQ(check_name(item.value), item.problem);
    }
}

TEST(InputRules, CodesGivenByHandAreAsLongAsTheCentresOwn) {
    struct Case {
        const char* name;
        std::string code;
        bool long_enough;
    };
    // The cases show only letters and digits count: twenty letters pass with or without a teacher
    // prefix, nineteen fail though hyphens make the text 22 long, a run of hyphens adds nothing,
    // and twenty Cyrillic letters pass though they take forty bytes.
    const Case cases[] = {
        {"the centre's own form", "abcde-fghjk-mnpqr-stuvw", true},
        {"one letter short", "abcde-fghjk-mnpqr-stuv", false},
        {"twenty digits", "20261215202612152026", true},
        {"long only by separators", "abc-------------------------------------", false},
        {"a teacher code", "teacher-abcde-fghjk-mnpqr-stuvw", true},
        {"cyrillic letters count",
         "абвгдабвгд"
         "абвгдабвгд",
         true},
        {"a short test code", "token-student-3c1f", false},
        {"empty", "", false},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        EXPECT_EQ(code_long_enough(item.code), item.long_enough);
    }
}

TEST(InputRules, ControlCharactersPrintAsEscapes) {
    EXPECT_EQ(visible_text("Ali\x1b]0;x\x07"), "Ali\\u001b]0;x\\u0007");
    EXPECT_EQ(visible_text("\u202eAli"), "\\u202eAli");
    EXPECT_EQ(visible_text("Aziza O\u2018ktamova"), "Aziza O\u2018ktamova");
}

} // namespace
} // namespace diraz::centre

namespace diraz::centre {
namespace {

TEST(GuessBrake, WrongCodesPastTheFreeOnesAreHeldLongerUpToTheLimit) {
    using std::chrono::milliseconds;
    struct Case {
        int failures;
        milliseconds hold;
    };
    // The rows require 250 ms for each failure past the thirtieth: 31 gives 250, 60 gives 30 × 250
    // = 7,500, and from 70 on, where 40 × 250 reaches 10,000, the hold stops growing.
    const Case cases[] = {
        {1, milliseconds(0)},         {30, milliseconds(0)},    {31, milliseconds(250)},
        {32, milliseconds(500)},      {60, milliseconds(7500)}, {70, milliseconds(10'000)},
        {5000, milliseconds(10'000)},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.failures);
        EXPECT_EQ(GuessBrake::hold_for(item.failures), item.hold);
    }
}

TEST(GuessBrake, EachAddressIsCountedApartAndForgottenAfterAMinute) {
    GuessBrake brake;
    // A fixed time point lets the test move time by hand instead of waiting on a real clock.
    const auto t0 = GuessBrake::Clock::time_point() + std::chrono::hours(1);
    // Each free failure is held 0 ms; the next one from the same address gets the first step of
    // 250 ms.
    for (int i = 0; i < GuessBrake::free_failures; ++i)
        EXPECT_EQ(brake.failed("127.0.0.2", t0).count(), 0);
    EXPECT_EQ(brake.failed("127.0.0.2", t0).count(), 250);
    EXPECT_EQ(brake.failed("127.0.0.3", t0).count(), 0) << "another address has its own count";
    // At exactly t0 + window the earlier failures no longer count, so this one is treated as a
    // first failure and held 0 ms.
    EXPECT_EQ(brake.failed("127.0.0.2", t0 + GuessBrake::window).count(), 0)
        << "a minute later the earlier wrong codes are forgotten";
}

} // namespace
} // namespace diraz::centre
