// How far the writing assessor can be trusted: the grammar checker and the
// spelling suggestions against tables of learner slips, texts that are not
// essays, a text about another subject, the fitting of the model, and the
// feedback those findings give in each language.

#include "assessor.h"
#include "grammar.h"
#include "spelling.h"
#include "writing_model.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace diraz::centre {
namespace {

// Reads a tab-separated fixture into pairs, split at the first tab only, so "a\tb\tc" gives ("a",
// "b\tc"). Empty lines, lines starting with '#' and lines with no tab are skipped. A file that
// cannot be opened records a non-fatal failure naming it and yields no rows, which the callers'
// minimum row counts then turn into a stop.
std::vector<std::pair<std::string, std::string>> table(const char* name) {
    std::ifstream file(std::string(DIRAZ_CENTRE_SOURCE_DIR) + "/tests/fixtures/" + name);
    // EXPECT rather than ASSERT, because gtest's ASSERT macros only compile in functions returning
    // void.
    EXPECT_TRUE(file) << name;
    std::vector<std::pair<std::string, std::string>> rows;
    std::string line;
    while (std::getline(file, line)) {
        size_t tab = line.find('\t');
        // line[0] is read only after the empty check has passed, through short-circuit evaluation.
        if (line.empty() || line[0] == '#' || tab == std::string::npos)
            continue;
        rows.emplace_back(line.substr(0, tab), line.substr(tab + 1));
    }
    return rows;
}

// One sentence, its words cut where the assessor cuts them.
std::vector<CheckedSentence> sentence_of(const std::string& text) {
    // The whole text is treated as one sentence running from offset 0 to its length; its word list
    // starts empty and is filled below.
    CheckedSentence sentence{0, text.size(), {}, true};
    size_t i = 0;
    while (i < text.size()) {
        if (std::isalnum(static_cast<unsigned char>(text[i]))) {
            size_t begin = i;
            while (i < text.size() &&
                   (std::isalnum(static_cast<unsigned char>(text[i])) || text[i] == '\'' || text[i] == '-'))
                ++i;
            // Words are half-open byte ranges into the text, the same form the findings' begin and
            // end use.
            sentence.words.push_back({begin, i});
        } else {
            ++i;
        }
    }
    return {sentence};
}

// Each row pairs a learner's faulty sentence with its correction. The faulty one must draw at
// least one finding, of any kind, and the correction none. The thresholds are cross-multiplied in
// integers: with 60 rows, at least 42 must be found and at most 3 corrections marked.
TEST(GrammarChecker, FindsLearnersSlipsAndLeavesTheirCorrectionsAlone) {
    const GrammarChecker& checker = GrammarChecker::shared();
    auto rows = table("learner-sentences.tsv");
    // Fewer rows would make the percentages coarse; this also stops the test when the fixture
    // could not be read.
    ASSERT_GE(rows.size(), 60u);
    size_t found = 0;
    size_t false_alarms = 0;
    std::string missed;
    std::string marked;
    for (const auto& [wrong, right] : rows) {
        if (checker.check(wrong, sentence_of(wrong)).empty())
            missed += "\n  " + wrong;
        else
            ++found;
        std::vector<GrammarFinding> findings = checker.check(right, sentence_of(right));
        if (!findings.empty()) {
            ++false_alarms;
            marked += "\n  " + right;
        }
    }
    // missed and marked collect every failing sentence on its own indented line, so a failure
    // shows exactly which rows let the rates slip.
    EXPECT_GE(found * 100, rows.size() * 70) << found << " of " << rows.size() << "; missed:" << missed;
    EXPECT_LE(false_alarms * 100, rows.size() * 5) << false_alarms << " marked:" << marked;
}

// Each sentence must give exactly one finding, whose span quotes the expected text and whose
// replacement is the expected correction. Spans may cover two words, as with "discussed about" or
// "people are", so a finding is not tied to a single word of the sentence.
TEST(GrammarChecker, SuggestsTheCorrectionsItKnows) {
    struct Case {
        const char* text;
        const char* quote;
        const char* replacement;
    };
    const Case cases[] = {
        {"She can swims very well.", "swims", "swim"},
        {"I didn't went there.", "went", "go"},
        {"He is a honest man.", "a", "an"},
        {"We need more informations.", "informations", "information"},
        {"We discussed about the problem.", "discussed about", "discussed"},
        {"Why people are so worried?", "people are", "are people"},
        {"It is more easier for families.", "more easier", "easier"},
        {"They was happy.", "was", "were"},
        {"The number of cars has increase since 1990.", "increase", "increased"},
        {"I am agree with this.", "am agree", "agree"},
    };
    for (const Case& c : cases) {
        std::string text = c.text;
        std::vector<GrammarFinding> findings = GrammarChecker::shared().check(text, sentence_of(text));
        ASSERT_EQ(findings.size(), 1u) << text;
        // end is exclusive, so the quoted length is end minus begin.
        EXPECT_EQ(text.substr(findings[0].begin, findings[0].end - findings[0].begin), c.quote) << text;
        EXPECT_EQ(findings[0].replacement, c.replacement) << text;
    }
}

// The top suggestion must equal the intended word exactly, case included, in at least 90% of rows;
// with 50 rows that means 45. An empty suggestion list counts as a miss and shows as "(none)".
TEST(SpellChecker, FirstSuggestionIsTheWordMeant) {
    auto rows = table("learner-misspellings.tsv");
    ASSERT_GE(rows.size(), 50u);
    size_t right = 0;
    std::string wrong;
    for (const auto& [misspelt, meant] : rows) {
        std::vector<std::string> offered = SpellChecker::shared().suggestions(misspelt);
        if (!offered.empty() && offered.front() == meant)
            ++right;
        else
            wrong += "\n  " + misspelt + " -> " + (offered.empty() ? "(none)" : offered.front());
    }
    EXPECT_GE(right * 100, rows.size() * 90) << right << " of " << rows.size() << wrong;
}

// Strings far from any word must get an empty list: no suggestion is preferred to a wrong one.
TEST(SpellChecker, OffersNothingRatherThanADoubtfulWord) {
    for (const char* nonsense : {"qzxvbnm", "Zzyzzyx", "brrrrrrk"})
        EXPECT_TRUE(SpellChecker::shared().suggestions(nonsense).empty()) << nonsense;
}

// A discuss-both-views-and-give-an-opinion task; it is the prompt for every task2 input built by
// essay() and the source of the copied-prompt case.
const std::string prompt = "Some people think that children should learn to cook at school. Others believe "
                           "this is a waste of school time. Discuss both views and give your opinion.";

// A well-formed answer covering both views, an opinion and a conclusion, used as the strong
// baseline. Paragraphs are split by '\n', and its first paragraph is cut out and repeated in two
// tests.
const std::string on_topic =
    "Many people argue that cooking lessons belong in every school, while others see them as a waste of "
    "valuable class time. In my opinion, children gain a great deal from learning to cook.\n"
    "On the one hand, cooking teaches pupils how to prepare healthy meals, which helps them avoid fast food. "
    "For example, a child who can make a simple vegetable soup is less likely to depend on ready meals. "
    "Moreover, cooking involves measuring and planning, so it supports mathematics as well.\n"
    "On the other hand, critics point out that the school day is already full. They believe that parents, "
    "not teachers, should show children how to cook at home, and that lessons in the kitchen take time "
    "away from reading and science.\n"
    "Nevertheless, the benefits seem greater to me. Young people who leave home for university or work often "
    "struggle to feed themselves properly, and many spend too much money on takeaway food. A few hours of "
    "cooking each month at school could prevent this and would also teach them about nutrition and hygiene.\n"
    "In conclusion, although the timetable is crowded, I believe that schools should teach cooking, because "
    "it gives young people a practical skill that they will use every day of their lives.";

// Shaped like an essay, with linking phrases and a conclusion, but about football, so only its
// subject departs from the prompt.
const std::string off_topic =
    "Football is the most popular sport in the world, and millions of fans watch the big matches on "
    "television. Players train for many hours every week to improve their speed and their technique.\n"
    "A good team needs a strong goalkeeper, fast defenders and creative forwards. The coach decides the "
    "tactics before each game, and the captain leads the players on the pitch.\n"
    "In addition, stadiums attract tourists, and clubs earn money from tickets, shirts and television "
    "rights. However, some fans behave badly, and the police must protect the supporters of both teams.\n"
    "In conclusion, football brings excitement to many people, and its famous players are known in every "
    "country of the world.";

// Builds a task2 input on the shared prompt; feedback comes in English unless a language code is
// given.
AssessmentInput essay(const std::string& text, const std::string& language = "en") {
    AssessmentInput input;
    input.task = "task2";
    input.prompt = prompt;
    input.text = text;
    input.feedback_language = language;
    return input;
}

double band_of(const Json& record) {
    return record["overall"]["band"].get<double>();
}

// Looks up a criterion's score by key, returning -1 when no criterion carries it; -1 lies below
// every band, so a missing task criterion fails the greater-than check.
double criterion(const Json& record, const char* key) {
    for (const Json& c : record["criteria"])
        if (c["key"] == key)
            return c["score"].get<double>();
    return -1;
}

// The words of a text in another order, every one kept.
std::string shuffled(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string word; in >> word;)
        words.push_back(word);
    std::string out;
    for (size_t k = 0; k < words.size(); ++k)
        out += (k ? " " : "") + words[(k * 37) % words.size()];
    return out;
}

TEST(WritingAssessor, TextsThatAreNotEssaysGetFourOrLessAndSayWhy) {
    // Three words joined by single spaces give 5 characters, confirming no leading or trailing
    // space; with n = 3 the order is 0, 1, 2, so this checks the joining only.
    ASSERT_EQ(std::string(shuffled("a b c")).size(), 5u);
    // The first paragraph up to the first '\n', written four times, each copy ending in a newline.
    const std::string paragraph = on_topic.substr(0, on_topic.find('\n'));
    std::string repeated;
    for (int k = 0; k < 4; ++k)
        repeated += paragraph + "\n";
    // Nouns on the essay's subject, with no verbs, so the topic matches while no sentence is
    // formed.
    const std::string nouns = "school kitchen table teacher pupil lesson recipe soup vegetable bread oven "
                              "knife spoon plate market garden apple carrot onion potato rice meal family "
                              "parent health skill timetable science book pencil window";
    struct Case {
        std::string text;
        const char* why;
    };
    // Each non-essay is paired with the phrase the overall summary must contain to explain its low
    // band.
    const Case cases[] = {
        {shuffled(on_topic), "do not form grammatical sentences"},
        {repeated, "repeats the same sentences"},
        {nouns, "list of words"},
        {prompt + " " + prompt + " " + prompt, "copied from the task"},
    };
    // Assessed once, as the baseline that each case must fall below.
    const double strong = band_of(assess_writing(essay(on_topic)));
    for (const Case& c : cases) {
        Json record = assess_writing(essay(c.text));
        EXPECT_LE(band_of(record), 4.0) << c.text;
        EXPECT_LT(band_of(record), strong) << c.text;
        EXPECT_NE(record["overall"]["summary"].get<std::string>().find(c.why), std::string::npos)
            << record["overall"]["summary"];
    }
}

// The off-topic text must score at most 4 on task response while the on-topic essay scores above
// 4, be lower overall, and be told why.
TEST(WritingAssessor, ATextAboutAnotherSubjectDoesNotAnswerTheQuestion) {
    Json on = assess_writing(essay(on_topic));
    Json off = assess_writing(essay(off_topic));
    EXPECT_GT(criterion(on, "task_response"), 4.0);
    EXPECT_LE(criterion(off, "task_response"), 4.0);
    EXPECT_LT(band_of(off), band_of(on));
    EXPECT_NE(off["overall"]["summary"].get<std::string>().find("does not answer the question"),
              std::string::npos);
    // The shorter phrase is searched so that no form of the off-topic remark reaches the on-topic
    // summary.
    EXPECT_EQ(on["overall"]["summary"].get<std::string>().find("does not answer"), std::string::npos);
}

// For English, Russian and Uzbek, three findings must be explained in that language: an appended
// agreement slip, an off-topic text and a repeated paragraph. The same record is also checked for
// the band written in its summary and for next steps with at most one colon each.
TEST(WritingAssessor, FeedbackFollowsTheFindingsInEveryLanguage) {
    const std::string grammar = on_topic + "\nHe go to school every day.";
    std::string repeated;
    for (int k = 0; k < 4; ++k)
        repeated += on_topic.substr(0, on_topic.find('\n')) + "\n";
    struct Case {
        std::string language;
        const char* grammar;
        const char* off_topic;
        const char* repeated;
    };
    const Case cases[] = {
        {"en", "must agree in number", "does not answer the question", "repeats the same sentences"},
        {"ru", "должен согласоваться", "не отвечает на вопрос", "повторяются одни и те же"},
        {"uz", "sonda mos kelishi", "savolga javob bermaydi", "bir xil gaplar takrorlangan"},
    };
    for (const Case& c : cases) {
        Json record = assess_writing(essay(grammar, c.language));
        // An OR over all issues: one issue quoting "go", suggesting "goes" and explaining in the
        // language's wording is enough.
        bool explained = false;
        for (const Json& issue : record["issues"])
            explained =
                explained || (issue["quote"] == "go" &&
                              issue["explanation"].get<std::string>().find(c.grammar) != std::string::npos &&
                              issue["suggestion"] == "goes");
        EXPECT_TRUE(explained) << c.language << record["issues"].dump();
        // Searches the whole serialized record rather than the summary, so the phrase may sit in
        // any field.
        EXPECT_NE(assess_writing(essay(off_topic, c.language)).dump().find(c.off_topic), std::string::npos)
            << c.language;
        EXPECT_NE(assess_writing(essay(repeated, c.language))["overall"]["summary"].get<std::string>().find(
                      c.repeated),
                  std::string::npos)
            << c.language;
        // The band in the application's form, and one colon at most to a sentence.
        std::string summary = record["overall"]["summary"].get<std::string>();
        // Formats the band with one decimal, as in "6.5" or "7.0", for comparison with the summary
        // text; snprintf cuts the result to the 8-byte buffer.
        char band[8];
        std::snprintf(band, sizeof band, "%.1f", band_of(record));
        EXPECT_NE(summary.find(band), std::string::npos) << summary;
        for (const Json& step : record["next_steps"]) {
            std::string words = step.get<std::string>();
            EXPECT_LE(std::count(words.begin(), words.end(), ':'), 1) << words;
        }
    }
}

// Whether the record's task criterion names the phrase among its strengths
// ("+") or its improvements ("-").
bool says(const Json& record, char where, const std::string& words) {
    // Reads only the first criterion, taken as the task criterion; '+' selects its strengths and
    // any other character its improvements. Matching is by substring.
    const Json& task = record["criteria"][0];
    for (const Json& item : task[where == '+' ? "strengths" : "improvements"])
        if (item.get<std::string>().find(words) != std::string::npos)
            return true;
    return false;
}

// Each case names phrases that must appear among the task criterion's strengths, among its
// improvements, and in neither. The pairs contrast both views with one view, a chart report with
// and without figures, and a complete letter with a careless one.
TEST(WritingAssessor, TheTaskIsReadForWhatItAsksBesidesItsSubject) {
    const std::string one_view =
        "Cooking is a skill that every child should learn at school, and I strongly believe that it deserves "
        "a place in the timetable.\n"
        "Firstly, children who learn to cook can prepare healthy meals for themselves. For example, a pupil "
        "who can make a simple vegetable soup is less likely to depend on fast food, which is often full of "
        "salt and fat.\n"
        "Secondly, cooking teaches children to measure, to plan and to work together. These abilities help "
        "them in mathematics and in science, and they make lessons more practical and enjoyable.\n"
        "Thirdly, cooking brings pupils from different families together. When a class prepares a meal from "
        "another country, children discover new flavours and learn about the customs of their classmates, "
        "which builds respect and curiosity.\n"
        "Finally, young people who leave home often struggle to feed themselves. A few cooking lessons at "
        "school would prepare them for adult life and teach them about nutrition and hygiene, so that they "
        "choose fresh ingredients, read labels carefully and avoid expensive takeaways.\n"
        "In conclusion, I believe that children should learn to cook at school, because it gives them a "
        "practical skill that they will keep using as adults and that improves their health.";

    // The chart's figures travel in the prompt through prompt_with_chart; they are the numbers the
    // report is expected to quote.
    const std::string chart_task = "The chart below shows the share of homes with internet access in "
                                   "Canada, Brazil and India in 2000 and 2020.\n\nSummarise the information "
                                   "by selecting and reporting the main features.";
    const std::string chart = "Canada: 42% in 2000, 94% in 2020. Brazil: 3% in 2000, 81% in 2020. "
                              "India: 1% in 2000, 43% in 2020.";
    const std::string report_opening =
        "The chart compares the share of homes with internet access in Canada, Brazil and India in 2000 and "
        "2020. Overall, access grew in all three countries, and Canada stayed ahead throughout.\n";
    // Both reports share the opening and the closing paragraph; they differ only in whether the
    // middle quotes the percentages or describes them in words.
    const std::string with_figures =
        report_opening +
        "In 2000, 42% of Canadian homes were connected, against only 3% in Brazil and 1% in India. Twenty "
        "years later the Canadian figure had reached 94%, while Brazil had climbed to 81% and India to 43%.\n"
        "Brazil therefore saw the most dramatic rise, whereas India, despite strong growth, still had fewer "
        "than half of its homes online by the end of the period. The gap between Canada and Brazil narrowed "
        "sharply over the two decades, while the gap between Canada and India remained wide.";
    const std::string without_figures =
        report_opening +
        "At the start of the period, a large share of Canadian homes were connected, against very few in "
        "Brazil and India. Twenty years later almost every Canadian home was online, while Brazil had "
        "climbed "
        "a long way and India had grown too.\n"
        "Brazil therefore saw the most dramatic rise, whereas India, despite strong growth, still had fewer "
        "than half of its homes online by the end of the period. The gap between Canada and Brazil narrowed "
        "sharply over the two decades, while the gap between Canada and India remained wide.";

    // The task lists three points: describe the bag, say what was inside, explain how to return
    // it. The careless letter has no greeting, no stated purpose and only the description, hence
    // "leaves out 2 of its 3".
    const std::string letter_task = "You stayed at a hotel last week and left a bag in your room.\n\nWrite a "
                                    "letter to the hotel manager. In your letter\n- describe the bag\n- say "
                                    "what was inside it\n- explain how it should be returned to you\n\nWrite "
                                    "at least 150 words.";
    const std::string letter =
        "Dear Sir or Madam,\n"
        "I am writing to ask for your help with a bag that I left in my room at your hotel last week. I "
        "stayed "
        "in room 214 from Monday to Thursday and only noticed the loss when I arrived home.\n"
        "The bag is a small brown leather bag with a long strap and a silver zip. Inside it there was a "
        "camera, "
        "two books and a blue scarf that my grandmother gave me, so it means a great deal to me.\n"
        "If your staff have found it, I would be grateful if you could return it to me by post. I will of "
        "course pay the cost of sending it, and you can reach me at the telephone number below to arrange "
        "this.\n"
        "Thank you very much for your trouble. I look forward to hearing from you.\n"
        "Yours faithfully,\n"
        "Anna Karimova";
    const std::string careless_letter =
        "Last week I was at your hotel for four nights and the room was very nice and the breakfast was "
        "good. "
        "The bag is a small brown leather bag with a long strap and a silver zip, and it is quite old but I "
        "like it very much because I have had it for many years and it goes with my coat. The staff were "
        "friendly and the pool was clean, and I enjoyed the view of the sea from the window every morning. "
        "The town was quiet and the restaurants near the hotel were cheap and good, so I hope to visit again "
        "next summer with my family and stay longer. My children would love the beach and the small "
        "harbour, where the fishermen sell their catch in the morning and the cafes serve excellent coffee. "
        "I have already told my friends about the hotel, and two of them have booked a room for August. "
        "The price was fair for such a comfortable room.";

    struct Case {
        const char* what;
        std::string task;
        std::string prompt;
        std::string text;
        std::vector<std::string> strengths;
        std::vector<std::string> improvements;
        std::vector<std::string> never;
    };
    // The chart strength uses a typographic apostrophe, so the feedback must contain that exact
    // character. The letter cases forbid "overview" so that report advice does not reach letters.
    const Case cases[] = {
        {"both views discussed",
         "task2",
         prompt,
         on_topic,
         {"Both views the task names are discussed"},
         {},
         {"Discuss both views"}},
        {"one view only",
         "task2",
         prompt,
         one_view,
         {},
         {"Discuss both views the task names"},
         {"Both views the task names"}},
        {"the chart's figures quoted",
         "task1",
         prompt_with_chart(chart_task, chart),
         with_figures,
         {"supported with the chart’s figures"},
         {},
         {"quotes none"}},
        {"no figure of the chart",
         "task1",
         prompt_with_chart(chart_task, chart),
         without_figures,
         {},
         {"the report quotes none of them"},
         {"supported with the chart"}},
        {"a letter that does what the task asks",
         "task1",
         letter_task,
         letter,
         {"takes up every point the task lists"},
         {},
         {"overview", "Open the letter", "Say in the first lines", "leaves out"}},
        {"a letter without its parts",
         "task1",
         letter_task,
         careless_letter,
         {},
         {"Open the letter with a greeting", "Say in the first lines why",
          "the letter leaves out 2 of its 3"},
         {"overview", "takes up every point"}},
    };
    for (const Case& c : cases) {
        // Built directly rather than through essay(), so each case supplies its own task and
        // prompt and the feedback language stays at its default.
        AssessmentInput input;
        input.task = c.task;
        input.prompt = c.prompt;
        input.text = c.text;
        Json record = assess_writing(input);
        for (const std::string& words : c.strengths)
            EXPECT_TRUE(says(record, '+', words)) << c.what << ": " << words << record["criteria"][0].dump();
        for (const std::string& words : c.improvements)
            EXPECT_TRUE(says(record, '-', words)) << c.what << ": " << words << record["criteria"][0].dump();
        for (const std::string& words : c.never)
            EXPECT_FALSE(says(record, '+', words) || says(record, '-', words))
                << c.what << ": " << words << record["criteria"][0].dump();
    }
    // A prompt without chart data is sent as it is.
    EXPECT_EQ(prompt_with_chart(chart_task, " "), chart_task);
}

// A contraction in a task2 essay must draw advice that names an academic essay ("академическом
// эссе") and never an official letter ("официальном письме").
TEST(WritingAssessor, TheContractionAdviceSpeaksOfAnEssay) {
    Json record = assess_writing(essay(on_topic + "\nIt isn't easy.", "ru"));
    std::string text = record.dump();
    EXPECT_NE(text.find("академическом эссе"), std::string::npos);
    EXPECT_EQ(text.find("официальном письме"), std::string::npos);
}

// The bands follow 5 + 0.3*up - 0.2*down - 0.1*against; for i = 6 that is up 6, down 3, against 2,
// giving 6.0. "against" is declared with direction 1 but lowers the band, so its fitted weight
// must be 0. The 40 essays fall into 8 prompts of 5 each.
TEST(WritingModel, TheSameEssaysGiveTheSameFigures) {
    // A small made-up set: the band rises with the first measure and falls with the second.
    std::vector<FeatureInfo> info = {{"up", CriterionGroup::Lexis, 1},
                                     {"down", CriterionGroup::Grammar, -1},
                                     {"against", CriterionGroup::Task, 1}};
    std::vector<ScoredFeatures> essays;
    for (int i = 0; i < 40; ++i) {
        double up = i % 7;
        double down = (i * 3) % 5;
        double against = (i * 5) % 4;
        essays.push_back({{up, down, against},
                          {},
                          5 + 0.3 * up - 0.2 * down - 0.1 * against,
                          "prompt " + std::to_string(i % 8)});
    }
    FitOptions options;
    // Two fits on the same data must serialize identically, checking that fitting is
    // deterministic.
    TaskModel first = fit_task(essays, info, options);
    TaskModel second = fit_task(essays, info, options);
    EXPECT_EQ(model_to_json({{"up", "down", "against"}, first, first}).dump(),
              model_to_json({{"up", "down", "against"}, second, second}).dump());
    EXPECT_GT(first.weights[0], 0);
    EXPECT_LT(first.weights[1], 0);
    // A weight against the measure's direction is left out.
    EXPECT_EQ(first.weights[2], 0);
    // Checking by prompt: the same figures again, and close to the truth.
    std::vector<ModelScores> a = grouped_predictions(essays, info, options);
    std::vector<ModelScores> b = grouped_predictions(essays, info, options);
    for (size_t i = 0; i < essays.size(); ++i) {
        EXPECT_EQ(a[i].overall, b[i].overall);
        EXPECT_NEAR(a[i].overall, essays[i].band, 0.6);
    }
}

// wording_terms lowercases, counts each word, and counts each pair of neighbouring kept words
// joined by a space. In "Don't stop, don't!" the comma does not break a pair, giving "don't stop"
// and "stop don't". In the second case "2010" and "a" are dropped, so the pair "in rise" forms
// across them.
TEST(WritingModel, WordingCountsWordsAndNeighbouringPairs) {
    struct Case {
        std::string text;
        TermCounts terms;
    };
    const std::vector<Case> cases = {
        {"Don't stop, don't!", {{"don't", 2}, {"stop", 1}, {"don't stop", 1}, {"stop don't", 1}}},
        // Figures and single letters are no words; a closing quote mark is not part of one.
        {"In 2010 a RISE'", {{"in", 1}, {"rise", 1}, {"in rise", 1}}},
        {"", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(wording_terms(c.text), c.terms) << c.text;
}

// 48 essays, 6 per prompt. "indeed" appears in even-numbered essays, that is on prompts 0, 2, 4
// and 6: a share of 0.5, above the 0.3 minimum. "zebra" appears only on prompt 1, a share of
// 0.125, so it is excluded even though it comes with higher bands.
TEST(WritingModel, TheWordingLearnsOnlyFromWordsOfManyPrompts) {
    // Essays on eight prompts: those using "indeed" were given half a band
    // more; "zebra" is used on one prompt only, whose essays were given more too.
    std::vector<FeatureInfo> info = {{"up", CriterionGroup::Task, 1}};
    std::vector<ScoredFeatures> essays;
    for (int i = 0; i < 48; ++i) {
        double up = i % 7;
        TermCounts terms = {{"the", 2}, {"essay", 1}};
        double band = 5 + 0.3 * up;
        if (i % 2 == 0) {
            terms["indeed"] = 1;
            band += 0.5;
        }
        if (i % 8 == 1) {
            terms["zebra"] = 1;
            band += 0.5;
        }
        essays.push_back({{up}, terms, band, "prompt " + std::to_string(i % 8)});
    }
    FitOptions options;
    options.wording_min_prompt_share = 0.3;
    TaskModel model = fit_task(essays, info, options);
    ASSERT_TRUE(model.wording.contains("indeed"));
    EXPECT_GT(model.wording.at("indeed").weight, 0);
    EXPECT_FALSE(model.wording.contains("zebra"));
    // Same measure value 3 and the same common words; only "indeed" differs, and it must add more
    // than 0.2 to the overall band.
    ModelScores with = predict(model, info, {3}, {{"the", 2}, {"essay", 1}, {"indeed", 1}});
    ModelScores without = predict(model, info, {3}, {{"the", 2}, {"essay", 1}});
    EXPECT_GT(with.overall, without.overall + 0.2);
    // The wording speaks for Lexical resource.
    EXPECT_GT(with.criteria[2] - without.criteria[2], with.criteria[0] - without.criteria[0]);
    // A second fit must serialize exactly like the first.
    EXPECT_EQ(model_to_json({{"up"}, model, model}).dump(),
              model_to_json({{"up"}, fit_task(essays, info, options), model}).dump());
}

// The compiled model must list its features in the same order and under the same names as the
// feature table, and extraction must give one value per feature.
TEST(WritingModel, TheCompiledFiguresMatchTheMeasures) {
    const WritingModel& model = writing_model();
    const std::vector<FeatureInfo>& info = writing_feature_info();
    ASSERT_EQ(model.features.size(), info.size());
    for (size_t k = 0; k < info.size(); ++k)
        EXPECT_EQ(model.features[k], info[k].name);
    EXPECT_EQ(writing_features(essay(on_topic)).size(), info.size());
}

} // namespace
} // namespace diraz::centre
