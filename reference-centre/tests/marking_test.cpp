// The C++ marking against the cases shared with the UI: the same answers must
// earn the same marks, bands and word counts on both sides.

#include "marking.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace diraz::centre {
namespace {

// Reads the whole file into one string before parsing; the path is built from
// DIRAZ_CENTRE_SOURCE_DIR, so the tests don't depend on the working directory.
Json read_json(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return Json::parse(text.str());
}

// The static local parses the shared cases file once, on first use, and every test below reads
// that same parsed value.
const Json& cases() {
    static const Json all = read_json(DIRAZ_CENTRE_SOURCE_DIR "/tests/fixtures/marking-cases.json");
    return all;
}

// A JSON null in the cases stands for no band and becomes nullopt; any other value is read as a
// double.
std::optional<double> optional_band(const Json& value) {
    return value.is_null() ? std::nullopt : std::optional<double>(value.get<double>());
}

TEST(SharedMarkingCases, EachQuestionIsMarkedAsTheUiMarksIt) {
    ASSERT_FALSE(cases()["questions"].empty());
    for (const Json& item : cases()["questions"]) {
        // Wraps one case in the smallest content build_key takes: one part holding one group of
        // the case's type, with question 1 keyed to the case's key; word_limit is copied only when
        // the case sets one.
        Json group = {{"type", item["type"]}, {"questions", {{{"number", 1}, {"answer", item["key"]}}}}};
        if (item.contains("word_limit"))
            group["word_limit"] = item["word_limit"];
        Json content = {{"parts", {{{"number", 1}, {"groups", {group}}}}}};
        // A null answer means the candidate sent nothing, so the answers object stays empty rather
        // than holding a null for question 1.
        Json answers = item["answer"].is_null() ? Json::object() : Json{{"1", item["answer"]}};
        SectionMark mark = mark_section(build_key("listening", content), answers);
        ASSERT_EQ(mark.questions.size(), 1u) << item["name"];
        EXPECT_EQ(mark.questions[0].correct, item["correct"].get<bool>()) << item["name"];
    }
}

TEST(SharedMarkingCases, MultiChoiceLettersScoreOncePerQuestion) {
    for (const Json& item : cases()["multi_choice"]) {
        // One question spans numbers 21 and 22, so the section totals two marks and raw counts how
        // many of the case's letters earn them.
        Json content = {{"parts",
                         {{{"groups",
                            {{{"type", "multi_choice"},
                              {"questions", {{{"numbers", {21, 22}}, {"answer", item["key"]}}}}}}}}}}};
        SectionMark mark = mark_section(build_key("listening", content), item["answers"]);
        EXPECT_EQ(mark.total, 2) << item["name"];
        EXPECT_EQ(mark.raw, item["raw"].get<int>()) << item["name"];
    }
}

TEST(SharedMarkingCases, RawScoresBecomeTheSameBands) {
    for (const Json& item : cases()["bands"]) {
        EXPECT_EQ(section_band(item["section"].get<std::string>(), item["variant"].get<std::string>(),
                               item["raw"].get<int>(), item["total"].get<int>()),
                  item["band"].get<double>())
            << item.dump();
    }
}

TEST(SharedMarkingCases, MeansRoundToTheSameHalfBands) {
    for (const Json& item : cases()["nearest_half"])
        EXPECT_EQ(nearest_half(item["x"].get<double>()), item["band"].get<double>()) << item.dump();
    for (const Json& item : cases()["writing_band"])
        EXPECT_EQ(writing_band(optional_band(item["task1"]), optional_band(item["task2"])),
                  optional_band(item["band"]))
            << item.dump();
    for (const Json& item : cases()["overall_band"]) {
        std::vector<std::optional<double>> bands;
        for (const Json& band : item["bands"])
            bands.push_back(optional_band(band));
        EXPECT_EQ(overall_band(bands), optional_band(item["band"])) << item.dump();
    }
}

TEST(SharedMarkingCases, WordsAreCountedTheSameWay) {
    for (const Json& item : cases()["word_count"])
        EXPECT_EQ(word_count(item["text"].get<std::string>()), item["words"].get<int>()) << item["text"];
}

// The practice test that the demo rooms use: answering every question with the
// first accepted answer of its key must earn full marks in both sections.
TEST(PracticeTestMarking, FirstAcceptedAnswersEarnFullMarks) {
    const Json test = read_json(DIRAZ_CENTRE_SOURCE_DIR "/data/academic-1.json");
    for (const char* section : {"listening", "reading"}) {
        std::vector<KeyEntry> key = build_key(section, test[section]);
        ASSERT_EQ(key.size(), 40u) << section;
        Json answers = Json::object();
        // Records, per question, the key letters already handed out, keyed by the first number of
        // its group.
        std::map<std::string, std::vector<std::string>> letters;
        for (const KeyEntry& entry : key) {
            if (entry.kind == KeyKind::Letters) {
                // Each number of a multi_choice question holds a different key letter.
                std::string question = std::to_string(entry.group_numbers.front());
                size_t used = letters[question].size();
                // Taking the used-th accepted letter gives the second number of a question a
                // different letter from the first; at throws if a question has more numbers than
                // accepted letters.
                answers[std::to_string(entry.number)] = entry.accepted.at(used);
                letters[question].push_back(entry.accepted.at(used));
            } else {
                answers[std::to_string(entry.number)] = entry.accepted.front();
            }
        }
        SectionMark mark = mark_section(key, answers);
        EXPECT_EQ(mark.raw, 40) << section;
        // Full raw marks out of the total must map to band 9 on the academic scale.
        EXPECT_EQ(section_band(section, "academic", mark.raw, mark.total), 9) << section;
    }
}

} // namespace
} // namespace diraz::centre
