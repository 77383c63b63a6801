// The writing assessor: every record it builds must pass the application's
// normaliser unchanged (quotes found in the text, known issue types, half bands)
// and the same text must always get the same record.

#include "assessor.h"
#include "marking.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

namespace diraz::centre {
namespace {

const std::string careless_essay =
    "Nowadays alot of people think that working from home is better. i beleive that this is true for for "
    "many "
    "workers , but not for everyone.\n\n"
    "Firstly, people who work at home dont spend hours on the road, and they can recieve more time with "
    "their "
    "kids. However, some workers feel lonely.\n\n"
    "In conclusion, working from home has advantages and disadvantages and the goverment and companies and "
    "workers themselves should all think carefully about which arrangement suits which job and which person "
    "because there is no answer that is right for everyone in every situation and every country.";

const std::string careful_essay =
    "Working from home has become common in many countries, and its effects deserve careful examination. "
    "Supporters argue that it saves commuting time, while critics worry about isolation and weaker "
    "teamwork.\n\n"
    "On the one hand, employees who avoid a daily journey gain several hours each week. As a result, they "
    "often report lower stress and better concentration. For example, a designer can work in quiet "
    "surroundings without the interruptions of an open office.\n\n"
    "On the other hand, collaboration suffers when colleagues rarely meet. Moreover, younger staff may miss "
    "the informal guidance that experienced workers provide. Consequently, some firms now require two office "
    "days each week.\n\n"
    "In conclusion, remote work offers clear benefits, although organisations must protect team spirit.";

AssessmentInput input_for(const std::string& text, const std::string& task = "task2") {
    AssessmentInput input;
    input.task = task;
    input.text = text;
    input.prompt = "Some people think working from home is better. Discuss.";
    input.created_at = 1'900'000'000'000;
    return input;
}

bool is_half_band(double band) {
    return band >= 0 && band <= 9 && std::fmod(band * 2, 1.0) == 0;
}

TEST(WritingAssessor, RecordsAreWellFormedForEveryKindOfText) {
    const std::set<std::string> types = {"grammar", "vocabulary", "spelling", "punctuation",
                                         "style",   "coherence",  "task"};
    for (const std::string& text :
         {careless_essay, careful_essay, std::string("Too short but some words here."),
          std::string("слово за словом, без точки")}) {
        for (const char* task : {"task1", "task2"}) {
            Json record = assess_writing(input_for(text, task));
            SCOPED_TRACE(text.substr(0, 30) + " " + task);
            EXPECT_EQ(record["task"], task);
            EXPECT_EQ(record["overall"]["scale"], "diraz_band");
            EXPECT_TRUE(is_half_band(record["overall"]["band"].get<double>()));
            EXPECT_EQ(record["overall"]["band"], record["overall"]["score"]);
            ASSERT_EQ(record["criteria"].size(), 4u);
            for (const Json& criterion : record["criteria"]) {
                EXPECT_TRUE(is_half_band(criterion["score"].get<double>()));
                EXPECT_FALSE(criterion["name"].get<std::string>().empty());
                for (const Json& line : criterion["improvements"])
                    EXPECT_FALSE(line.get<std::string>().empty());
            }
            EXPECT_EQ(record["word_count"]["count"], word_count(text));
            EXPECT_EQ(record["word_count"]["minimum"], std::string(task) == "task1" ? 150 : 250);
            for (const Json& issue : record["issues"]) {
                std::string quote = issue["quote"].get<std::string>();
                EXPECT_FALSE(quote.empty());
                EXPECT_NE(text.find(quote), std::string::npos) << quote;
                EXPECT_TRUE(types.count(issue["type"].get<std::string>())) << issue.dump();
                EXPECT_TRUE(issue["severity"] == "major" || issue["severity"] == "minor");
            }
            ASSERT_FALSE(record["rewrites"].empty());
            for (const Json& rewrite : record["rewrites"]) {
                EXPECT_NE(text.find(rewrite["original"].get<std::string>()), std::string::npos)
                    << rewrite.dump();
                EXPECT_NE(rewrite["original"], rewrite["improved"]);
            }
            EXPECT_GE(record["next_steps"].size(), 2u);
            EXPECT_EQ(record["created_at"], "2030-03-17T17:46:40.000Z");
        }
    }
}

TEST(WritingAssessor, TheSameTextAlwaysGetsTheSameRecord) {
    EXPECT_EQ(assess_writing(input_for(careless_essay)), assess_writing(input_for(careless_essay)));
}

TEST(WritingAssessor, FindsTheSlipsAndCorrectsThemInTheRewrites) {
    Json record = assess_writing(input_for(careless_essay));
    std::map<std::string, std::string> suggestions;
    for (const Json& issue : record["issues"])
        suggestions[issue["quote"].get<std::string>()] = issue["suggestion"].get<std::string>();
    EXPECT_EQ(suggestions["alot"], "a lot");
    EXPECT_EQ(suggestions["i"], "I");
    EXPECT_EQ(suggestions["beleive"], "believe");
    EXPECT_EQ(suggestions["for for"], "for");
    EXPECT_EQ(suggestions["workers ,"], "workers,");
    EXPECT_EQ(suggestions["dont"], "do not");
    EXPECT_EQ(suggestions["kids"], "children");
    EXPECT_EQ(record["rewrites"][0]["improved"],
              "Nowadays a lot of people think that working from home is better.");
    // The last sentence runs past forty words.
    bool long_sentence = false;
    for (const Json& issue : record["issues"])
        long_sentence = long_sentence || (issue["type"] == "coherence" && issue["severity"] == "major");
    EXPECT_TRUE(long_sentence);
}

TEST(WritingAssessor, CarefulWritingOutscoresCarelessWriting) {
    double careless = assess_writing(input_for(careless_essay))["overall"]["band"].get<double>();
    double careful = assess_writing(input_for(careful_essay))["overall"]["band"].get<double>();
    EXPECT_GT(careful, careless);
    EXPECT_TRUE(assess_writing(input_for(careful_essay))["issues"].empty());
}

} // namespace
} // namespace diraz::centre
