// The writing assessor: every record it builds must pass the application's
// normaliser unchanged (quotes found in the text, known issue types, half bands),
// every misspelt word must be marked where it stands, the feedback must be in the
// requested language, and the same text must always get the same record.

#include "assessor.h"
#include "feedback_text.h"
#include "marking.h"
#include "spelling.h"
#include "text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>

namespace diraz::centre {
namespace {

// Seeded with the slips the tests below expect: "alot", "beleive", "for for", "workers ,", "dont",
// "recieve", "kids", "goverment", a lower-case "i", and a closing sentence that runs past forty
// words.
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

// Expected to draw no issues at all and a higher band than the careless essay; any new rule that
// flags a word here breaks CarefulWritingOutscoresCarelessWriting.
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

// The prompt and creation time are fixed, so a record depends only on text, task and language, and
// whole records can be compared for equality.
AssessmentInput input_for(const std::string& text, const std::string& task = "task2",
                          const std::string& language = "en") {
    AssessmentInput input;
    input.task = task;
    input.text = text;
    input.feedback_language = language;
    input.prompt = "Some people think working from home is better. Discuss.";
    // Milliseconds since the epoch; the record must render this exact value as the UTC string
    // checked at the end of the first test.
    input.created_at = 1'900'000'000'000;
    return input;
}

// True only for multiples of one half from 0 to 9. For example, 6.5 doubles to 13 with remainder 0
// and passes, while 6.25 doubles to 12.5 with remainder 0.5 and fails. The exact comparison works
// because halves are exact in binary.
bool is_half_band(double band) {
    return band >= 0 && band <= 9 && std::fmod(band * 2, 1.0) == 0;
}

// An empty string counts as missing text, so a field must carry at least one character.
bool is_text(const Json& value) {
    return value.is_string() && !value.get<std::string>().empty();
}

// Covers 4 texts by 2 tasks by 3 languages, 24 records in all. The short text and the unpunctuated
// Cyrillic one check that the full shape survives poor or non-English input.
TEST(WritingAssessor, RecordsCarryEveryFieldTheApplicationReads) {
    // The only issue types the normaliser keeps; any other type fails the check below.
    const std::set<std::string> types = {"grammar", "vocabulary", "spelling", "punctuation",
                                         "style",   "coherence",  "task"};
    for (const std::string& text :
         {careless_essay, careful_essay, std::string("Too short but some words here."),
          std::string("слово за словом, без точки")}) {
        for (const char* task : {"task1", "task2"}) {
            for (const char* language : {"uz", "ru", "en"}) {
                Json record = assess_writing(input_for(text, task, language));
                SCOPED_TRACE(text.substr(0, 30) + " " + task + " " + language);
                EXPECT_EQ(record["task"], task);
                EXPECT_TRUE(is_text(record["model"]));
                EXPECT_EQ(record["overall"]["scale"], "diraz_band");
                EXPECT_TRUE(is_half_band(record["overall"]["band"].get<double>()));
                EXPECT_EQ(record["overall"]["band"], record["overall"]["score"]);
                EXPECT_TRUE(is_text(record["overall"]["label"]));
                EXPECT_TRUE(is_text(record["overall"]["summary"]));
                // ASSERT rather than EXPECT, since the checks below read the four criteria and
                // would only repeat failures.
                ASSERT_EQ(record["criteria"].size(), 4u);
                for (const Json& criterion : record["criteria"]) {
                    EXPECT_TRUE(is_text(criterion["key"]));
                    EXPECT_TRUE(is_text(criterion["name"]));
                    EXPECT_TRUE(is_half_band(criterion["score"].get<double>()));
                    EXPECT_EQ(criterion["max"], 9);
                    EXPECT_TRUE(is_text(criterion["summary"]));
                    // A criterion with neither strengths nor improvements would show the reader
                    // nothing.
                    EXPECT_FALSE(criterion["strengths"].empty() && criterion["improvements"].empty());
                    for (const char* list : {"strengths", "improvements"})
                        for (const Json& line : criterion[list])
                            EXPECT_TRUE(is_text(line)) << list;
                }
                // The assessor must count words exactly as text.h does. The minimum is 150 for
                // task1 and 250 otherwise, so the six-word short text is never ok.
                EXPECT_EQ(record["word_count"]["count"], word_count(text));
                EXPECT_EQ(record["word_count"]["minimum"], std::string(task) == "task1" ? 150 : 250);
                EXPECT_EQ(record["word_count"]["ok"], word_count(text) >= record["word_count"]["minimum"]);
                for (const Json& issue : record["issues"]) {
                    ASSERT_TRUE(is_text(issue["quote"])) << issue.dump();
                    // Each quote must be a verbatim substring of the submitted text, or the
                    // application cannot mark it.
                    EXPECT_NE(text.find(issue["quote"].get<std::string>()), std::string::npos)
                        << issue.dump();
                    EXPECT_TRUE(types.count(issue["type"].get<std::string>())) << issue.dump();
                    EXPECT_TRUE(issue["severity"] == "major" || issue["severity"] == "minor");
                    // The suggestion may be an empty string, but it must still be a string.
                    EXPECT_TRUE(issue["suggestion"].is_string()) << issue.dump();
                    EXPECT_TRUE(is_text(issue["explanation"])) << issue.dump();
                }
                // A sentence is rewritten only with corrections the assessor knows.
                bool corrected = false;
                // Coherence suggestions are advice rather than replacement text, so they do not
                // count as corrections. Rewrites must exist exactly when some other issue carries
                // a non-empty suggestion.
                for (const Json& issue : record["issues"])
                    corrected = corrected || (issue["type"] != "coherence" && is_text(issue["suggestion"]));
                EXPECT_EQ(record["rewrites"].empty(), !corrected) << record["rewrites"].dump();
                for (const Json& rewrite : record["rewrites"]) {
                    // The original must be found in the text and must actually change; an
                    // unchanged rewrite would fail.
                    EXPECT_NE(text.find(rewrite["original"].get<std::string>()), std::string::npos)
                        << rewrite.dump();
                    EXPECT_NE(rewrite["original"], rewrite["improved"]);
                    EXPECT_TRUE(is_text(rewrite["why"]));
                }
                // At least two next steps, each non-empty.
                EXPECT_GE(record["next_steps"].size(), 2u);
                for (const Json& step : record["next_steps"])
                    EXPECT_TRUE(is_text(step));
                EXPECT_TRUE(record["band_up"]["target"].is_number());
                EXPECT_TRUE(is_text(record["band_up"]["focus"]));
                // The millisecond timestamp given at input must come back as an ISO-style UTC
                // string with milliseconds.
                EXPECT_EQ(record["created_at"], "2030-03-17T17:46:40.000Z");
            }
        }
    }
}

// Determinism is checked in every feedback language, since each language builds its own texts.
TEST(WritingAssessor, TheSameTextAlwaysGetsTheSameRecord) {
    for (const char* language : {"uz", "ru", "en"}) {
        Json first = assess_writing(input_for(careless_essay, "task2", language));
        // Remembered corrections must not change the record either.
        SpellChecker::shared().forget_suggestions();
        // Whole-record equality, so any field that varies between runs, including order within
        // lists, fails here.
        EXPECT_EQ(first, assess_writing(input_for(careless_essay, "task2", language))) << language;
    }
}

// Quote-to-suggestion map. A later issue with the same quote overwrites an earlier one, and a
// missing quote reads as an empty string through the map's operator[], so an absent finding fails
// its comparison instead of throwing.
TEST(WritingAssessor, FindsTheSlipsAndCorrectsThemInTheRewrites) {
    Json record = assess_writing(input_for(careless_essay));
    std::map<std::string, std::string> suggestions;
    for (const Json& issue : record["issues"])
        suggestions[issue["quote"].get<std::string>()] = issue["suggestion"].get<std::string>();
    EXPECT_EQ(suggestions["alot"], "a lot");
    EXPECT_EQ(suggestions["beleive"], "believe");
    EXPECT_EQ(suggestions["for for"], "for");
    EXPECT_EQ(suggestions["workers ,"], "workers,");
    // Spelt out, since the contraction would only be marked next as too informal.
    EXPECT_EQ(suggestions["dont"], "do not");
    EXPECT_EQ(suggestions["recieve"], "receive");
    EXPECT_EQ(suggestions["goverment"], "government");
    EXPECT_EQ(suggestions["kids"], "children");
    // Only the first sentence's slip, "alot", falls inside it; the lower-case "i" belongs to the
    // next sentence.
    EXPECT_EQ(record["rewrites"][0]["improved"],
              "Nowadays a lot of people think that working from home is better.");
    // The last sentence runs past forty words.
    bool long_sentence = false;
    for (const Json& issue : record["issues"])
        long_sentence = long_sentence || (issue["type"] == "coherence" && issue["severity"] == "major");
    EXPECT_TRUE(long_sentence);
}

// The band must be strictly higher. The second check requires the careful essay to draw no issues
// at all; dump(1) indents the list for reading on failure.
TEST(WritingAssessor, CarefulWritingOutscoresCarelessWriting) {
    double careless = assess_writing(input_for(careless_essay))["overall"]["band"].get<double>();
    double careful = assess_writing(input_for(careful_essay))["overall"]["band"].get<double>();
    EXPECT_GT(careful, careless);
    Json issues = assess_writing(input_for(careful_essay))["issues"];
    EXPECT_TRUE(issues.empty()) << issues.dump(1);
}

// The spelling findings of a text: quote to suggestion.
std::map<std::string, std::string> spelling_of(const std::string& text) {
    // Only spelling issues are kept, so style or punctuation findings on the same words do not
    // disturb the exact map comparison.
    std::map<std::string, std::string> found;
    const Json record = assess_writing(input_for(text));
    for (const Json& issue : record["issues"])
        if (issue["type"] == "spelling")
            found[issue["quote"].get<std::string>()] = issue["suggestion"].get<std::string>();
    return found;
}

// Each case lists every spelling finding expected, as quote to correction. An empty map means the
// text must draw none.
TEST(WritingAssessor, MarksEveryMisspeltWordAndNothingElse) {
    struct Case {
        const char* text;
        std::map<std::string, std::string> expected;
    };
    const Case cases[] = {
        // Any word the dictionaries do not know, with the checker's correction.
        {"The goverment must act on tecnology and the enviroment.",
         {{"goverment", "government"}, {"tecnology", "technology"}, {"enviroment", "environment"}}},
        // A misspelt first word of a sentence is not taken for a name.
        {"Tecnology changes lives. Definately.", {{"Tecnology", "Technology"}, {"Definately", "Definitely"}}},
        // Only the misspelt part of a hyphenated word is quoted.
        {"It is a well-knwon fact.", {{"knwon", "known"}}},
        // Corrections that only add a space, an apostrophe or a capital come first.
        {"People dont agree alot on monday.", {{"dont", "do not"}, {"alot", "a lot"}, {"monday", "Monday"}}},
        // Names inside a sentence, and at its start when the text capitalises them
        // elsewhere, are not slips; nor are abbreviations in capitals.
        {"Zarafshon is wide. We crossed the Zarafshon near Mirzacho'l with the OECD and UNICEF.", {}},
        // Numbers, abbreviations with full stops, and both spellings of English.
        {"In the 1990s, e.g. in 1995, 3.5 million people in the 21st century saw the colour, the color, "
         "organisation and organization.",
         {}},
        // Hyphenated words, possessives and contractions, with straight or curly apostrophes.
        {"It is a well-known, twenty-first-century idea: the students' notes and the student’s book show "
         "it’s true that they're right.",
         {}},
    };
    // The maps must match exactly: an extra mark fails as surely as a missing one or a different
    // correction.
    for (const Case& c : cases)
        EXPECT_EQ(spelling_of(c.text), c.expected) << c.text;
}

// The set's size drives both loops. Each first letter takes seconds a, f, k, p, u and z (steps of
// 5 up to 'z'), which is six words, so ten first letters, a to j, give sixty words from "zqxaa" to
// "zqxjz".
TEST(WritingAssessor, MarksMisspeltWordsPastTheOnesItSuggestsCorrectionsFor) {
    // Sixty distinct words no dictionary knows: corrections are looked for only
    // for the first forty, but every one is marked.
    std::string text;
    std::set<std::string> nonsense;
    for (char first = 'a'; nonsense.size() < 60; ++first)
        for (char second = 'a'; second <= 'z' && nonsense.size() < 60; second += 5)
            nonsense.insert(std::string("zqx") + first + second);
    // Words are joined by spaces; the trailing space leaves an empty final token.
    for (const std::string& word : nonsense)
        text += word + " ";
    const Json record = assess_writing(input_for(text));
    std::set<std::string> marked;
    for (const Json& issue : record["issues"])
        if (issue["type"] == "spelling")
            marked.insert(issue["quote"].get<std::string>());
    // Set comparison ignores order and duplicates, but any nonsense word left unmarked, or any
    // other word marked, fails.
    EXPECT_EQ(marked, nonsense);
}

// Each case names the issue that must be found for the quote: its type and its exact suggestion.
TEST(WritingAssessor, FindsContractionsInformalWordsAndPunctuationSlips) {
    struct Case {
        const char* text;
        const char* quote;
        const char* type;
        const char* suggestion;
    };
    const Case cases[] = {
        {"We can't stop it.", "can't", "style", "cannot"},
        {"They don’t agree.", "don’t", "style", "do not"},
        {"We're sure.", "We're", "style", "We are"},
        {"The kids play outside.", "kids", "vocabulary", "children"},
        {"Stuff happens.", "Stuff", "vocabulary", "Things"},
        {"It was good. then it rained.", "then", "punctuation", "Then"},
        {"Prices rose , then fell.", "rose ,", "punctuation", "rose,"},
        {"It is is true.", "is is", "grammar", "is"},
        // A capital letter, not a spelling slip.
        {"Then i left.", "i", "punctuation", "I"},
        {"He go to school every day.", "go", "grammar", "goes"},
        {"Technology is very useful, it helps us.", "useful, it", "punctuation", "useful; it"},
    };
    for (const Case& c : cases) {
        const Json record = assess_writing(input_for(c.text));
        bool found = false;
        // Reassigned for every issue with the quote, so the last such issue decides the result.
        for (const Json& issue : record["issues"])
            if (issue["quote"] == c.quote)
                found = issue["type"] == c.type && issue["suggestion"] == c.suggestion;
        EXPECT_TRUE(found) << c.text << " " << record["issues"].dump();
    }
}

// The application marks each issue at the first occurrence of its quote that
// overlaps no passage claimed by an earlier issue.
std::vector<std::pair<size_t, size_t>> locate_like_the_application(const std::string& text,
                                                                   const Json& issues) {
    // Half-open spans [first, second) in issue order; a quote not found anywhere is recorded as a
    // pair of npos.
    std::vector<std::pair<size_t, size_t>> claimed;
    for (const Json& issue : issues) {
        std::string quote = issue["quote"].get<std::string>();
        // Searching resumes one byte later each time a hit overlaps a claimed span. For example,
        // once "for for" claims [0,7) in "for for everyone", a later quote "for" skips the hits at
        // 0 and 4 and ends at npos.
        size_t at = text.find(quote);
        while (at != std::string::npos &&
               std::any_of(claimed.begin(), claimed.end(), [&](const auto& passage) {
                   return at < passage.second && passage.first < at + quote.size();
               }))
            at = text.find(quote, at + 1);
        claimed.emplace_back(at, at == std::string::npos ? at : at + quote.size());
    }
    return claimed;
}

// Besides the stated traps, "their" and "thier" sit side by side, and "for for" overlaps its own
// single words.
TEST(WritingAssessor, EveryQuoteIsMarkedOnTheWordsItIsAbout) {
    // "i" also occurs inside earlier words ("This", "is"), and "teh" twice, so
    // quoting the slips alone would mark the wrong letters.
    const std::string text =
        "This is it, i think. Their idea is fine, but thier view is wider and i agree with it. In "
        "this city it is normal, and teh view of teh sea is good for for everyone.";
    Json record = assess_writing(input_for(text));
    // Positions past the end count as non-letters. The cast to unsigned char is needed because
    // std::isalpha on a negative char, such as a UTF-8 byte, is undefined.
    auto is_letter = [&](size_t at) {
        return at < text.size() && std::isalpha(static_cast<unsigned char>(text[at]));
    };
    std::vector<std::pair<size_t, size_t>> marked = locate_like_the_application(text, record["issues"]);
    // At least six issues are expected; fewer would leave the traps untested.
    ASSERT_GE(marked.size(), 6u) << record["issues"].dump();
    for (size_t k = 0; k < marked.size(); ++k) {
        SCOPED_TRACE(record["issues"][k].dump());
        // npos means the quote had no unclaimed occurrence, so it could not be marked at all.
        ASSERT_NE(marked[k].first, std::string::npos);
        // Word boundaries on both sides. Quoting "i" alone would land at byte 2 inside "This",
        // after the letter 'h', and fail here.
        EXPECT_FALSE(marked[k].first > 0 && is_letter(marked[k].first - 1));
        EXPECT_FALSE(is_letter(marked[k].second));
    }
}

TEST(WritingAssessor, FeedbackIsInTheRequestedLanguageAndQuotesStayEnglish) {
    // Decodes to code points and looks for the Cyrillic block U+0400 to U+04FF.
    auto has_cyrillic = [](const std::string& text) {
        for (char32_t c : decode_utf8(text))
            if (c >= 0x0400 && c <= 0x04FF)
                return true;
        return false;
    };
    // Every text of the record written for the reader, in record order.
    auto feedback_of = [](const Json& record) {
        std::vector<std::string> texts = {record["overall"]["label"], record["overall"]["summary"],
                                          record["band_up"]["focus"]};
        for (const Json& criterion : record["criteria"]) {
            texts.push_back(criterion["name"]);
            texts.push_back(criterion["summary"]);
            for (const char* list : {"strengths", "improvements"})
                for (const Json& line : criterion[list])
                    texts.push_back(line);
        }
        for (const Json& issue : record["issues"])
            texts.push_back(issue["explanation"]);
        for (const Json& rewrite : record["rewrites"])
            texts.push_back(rewrite["why"]);
        for (const Json& step : record["next_steps"])
            texts.push_back(step);
        return texts;
    };
    Json english = assess_writing(input_for(careless_essay, "task2", "en"));
    Json russian = assess_writing(input_for(careless_essay, "task2", "ru"));
    Json uzbek = assess_writing(input_for(careless_essay, "task2", "uz"));
    std::vector<std::string> en = feedback_of(english);
    std::vector<std::string> ru = feedback_of(russian);
    std::vector<std::string> uz = feedback_of(uzbek);
    // Equal lengths mean each language produced the same number of criteria lines, issues,
    // rewrites and steps, so comparing by index is meaningful.
    ASSERT_EQ(ru.size(), en.size());
    ASSERT_EQ(uz.size(), en.size());
    for (size_t i = 0; i < en.size(); ++i) {
        // Russian must use Cyrillic. Uzbek must not, and must differ from English, which catches
        // an English fallback. English must carry no Cyrillic.
        EXPECT_TRUE(has_cyrillic(ru[i])) << ru[i];
        EXPECT_FALSE(has_cyrillic(uz[i])) << uz[i];
        EXPECT_NE(uz[i], en[i]);
        EXPECT_FALSE(has_cyrillic(en[i])) << en[i];
    }
    for (const Json* record : {&russian, &uzbek}) {
        // Language changes only the feedback: band, quotes and correcting suggestions must be
        // identical.
        EXPECT_EQ((*record)["overall"]["band"], english["overall"]["band"]);
        ASSERT_EQ((*record)["issues"].size(), english["issues"].size());
        for (size_t i = 0; i < english["issues"].size(); ++i) {
            EXPECT_EQ((*record)["issues"][i]["quote"], english["issues"][i]["quote"]);
            if (english["issues"][i]["type"] != "coherence") { // whose suggestion is advice
                EXPECT_EQ((*record)["issues"][i]["suggestion"], english["issues"][i]["suggestion"]);
            }
        }
        // Rewrites are compared by English index only; their sentences must not be translated.
        for (size_t i = 0; i < english["rewrites"].size(); ++i) {
            EXPECT_EQ((*record)["rewrites"][i]["original"], english["rewrites"][i]["original"]);
            EXPECT_EQ((*record)["rewrites"][i]["improved"], english["rewrites"][i]["improved"]);
        }
    }
}

// Russian picks its form from the last digits: 41 takes the singular form, 43 the form for 2 to 4,
// and 45 the many form. English separates 1 from 120, and the Uzbek phrase carries the count with
// "ta".
TEST(FeedbackText, NumbersTakeEachLanguagesPluralFormsAndDecimalSign) {
    struct Case {
        FeedbackLanguage language;
        Phrase phrase;
        PhraseArgument value;
        const char* contains;
    };
    const Case cases[] = {
        {FeedbackLanguage::Russian, Phrase::IssueLongSentence, 41LL, "41 слово"},
        {FeedbackLanguage::Russian, Phrase::IssueLongSentence, 43LL, "43 слова"},
        {FeedbackLanguage::Russian, Phrase::IssueLongSentence, 45LL, "45 слов"},
        {FeedbackLanguage::English, Phrase::TaskSummaryShort, 1LL, "has 1 word against"},
        {FeedbackLanguage::English, Phrase::TaskSummaryShort, 120LL, "has 120 words against"},
        {FeedbackLanguage::Uzbek, Phrase::IssueLongSentence, 45LL, "Gapda 45 ta so‘z bor"},
    };
    for (const Case& c : cases) {
        // One argument map serves every phrase: the case value fills both count and band, and the
        // other placeholders are filled so any phrase can render.
        std::string text = phrase(c.language, c.phrase,
                                  {{"count", c.value},
                                   {"band", c.value},
                                   {"minimum", 250LL},
                                   {"task", 2LL},
                                   {"strongest", std::string("A")},
                                   {"weakest", std::string("B")}});
        EXPECT_NE(text.find(c.contains), std::string::npos) << text;
    }
}

} // namespace
} // namespace diraz::centre
