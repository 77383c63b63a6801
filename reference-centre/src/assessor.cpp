#include "assessor.h"

#include "marking.h"
#include "text.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

namespace diraz::centre {

namespace {

struct Slip {
    const char* word;
    const char* correction;
    const char* type;
    const char* explanation;
};

// Words that are misspelt, informal or contracted, with what to write instead.
constexpr Slip slips[] = {
    {"alot", "a lot", "spelling", "\"A lot\" is always written as two words."},
    {"recieve", "receive", "spelling", "Remember the rule: i before e, except after c."},
    {"beleive", "believe", "spelling", "The vowels in \"believe\" are i then e."},
    {"definately", "definitely", "spelling", "\"Definitely\" comes from \"finite\"."},
    {"becuase", "because", "spelling", "Check the order of the letters in \"because\"."},
    {"wich", "which", "spelling", "\"Which\" has an h after the w."},
    {"untill", "until", "spelling", "\"Until\" ends with a single l."},
    {"goverment", "government", "spelling", "\"Government\" keeps the n of \"govern\"."},
    {"enviroment", "environment", "spelling", "\"Environment\" keeps the n of \"environ\"."},
    {"occured", "occurred", "spelling", "Double the r before adding -ed."},
    {"seperate", "separate", "spelling", "There is \"a rat\" in \"separate\"."},
    {"tommorow", "tomorrow", "spelling", "\"Tomorrow\" has one m and two r's."},
    {"thier", "their", "spelling", "The possessive is spelt \"their\"."},
    {"teh", "the", "spelling", "A typing slip: the letters are swapped."},
    {"dont", "do not", "punctuation", "A contraction needs its apostrophe, and formal writing avoids it."},
    {"doesnt", "does not", "punctuation",
     "A contraction needs its apostrophe, and formal writing avoids it."},
    {"cant", "cannot", "punctuation", "A contraction needs its apostrophe, and formal writing avoids it."},
    {"gonna", "going to", "vocabulary", "\"Gonna\" belongs to speech, not to an academic text."},
    {"wanna", "want to", "vocabulary", "\"Wanna\" belongs to speech, not to an academic text."},
    {"kids", "children", "vocabulary", "\"Kids\" is informal; \"children\" suits the register."},
    {"stuff", "things", "vocabulary", "\"Stuff\" is vague and informal; name the things you mean."},
    {"don't", "do not", "style", "Formal writing spells contractions out."},
    {"don\u2019t", "do not", "style", "Formal writing spells contractions out."},
    {"can't", "cannot", "style", "Formal writing spells contractions out."},
    {"can\u2019t", "cannot", "style", "Formal writing spells contractions out."},
    {"won't", "will not", "style", "Formal writing spells contractions out."},
    {"won\u2019t", "will not", "style", "Formal writing spells contractions out."},
    {"isn't", "is not", "style", "Formal writing spells contractions out."},
    {"isn\u2019t", "is not", "style", "Formal writing spells contractions out."},
    {"doesn't", "does not", "style", "Formal writing spells contractions out."},
    {"doesn\u2019t", "does not", "style", "Formal writing spells contractions out."},
};

constexpr const char* linkers[] = {
    "however",     "therefore",    "moreover",     "furthermore",   "in addition",
    "firstly",     "secondly",     "finally",      "in conclusion", "on the other hand",
    "for example", "for instance", "although",     "whereas",       "consequently",
    "as a result", "overall",      "nevertheless", "in contrast",   "while",
};

struct Issue {
    size_t begin = 0;
    size_t end = 0;
    std::string type;
    bool major = false;
    std::string suggestion;
    std::string explanation;
    // The text that replaces the quote in a rewrite; empty when there is none.
    std::string replacement;
};

struct Sentence {
    size_t begin = 0;
    size_t end = 0;
    std::vector<WordSpan> words;
};

std::string capitalised(const std::string& word) {
    std::u32string chars = decode_utf8(word);
    if (chars.empty())
        return word;
    std::string first = to_upper(encode_utf8(chars.substr(0, 1)));
    return first + encode_utf8(chars.substr(1));
}

bool starts_lower_case(const std::string& word) {
    std::u32string chars = decode_utf8(word);
    return !chars.empty() && to_lower(encode_utf8(chars.substr(0, 1))) == encode_utf8(chars.substr(0, 1)) &&
           to_upper(encode_utf8(chars.substr(0, 1))) != encode_utf8(chars.substr(0, 1));
}

// Sentences end at ".", "!" or "?" followed by whitespace or the end, and at
// blank lines; full stops inside words ("3.5", "e.g.") are part of the word.
std::vector<Sentence> sentences_of(const std::string& text, const std::vector<WordSpan>& words) {
    std::vector<Sentence> sentences;
    Sentence current;
    bool open = false;
    for (const WordSpan& word : words) {
        if (!open) {
            current = Sentence{word.begin, word.end, {}};
            open = true;
        }
        current.words.push_back(word);
        current.end = word.end;
        size_t after = word.end;
        while (after < text.size() && (text[after] == '"' || text[after] == ')' || text[after] == '\''))
            ++after;
        bool ends = false;
        if (after < text.size() && (text[after] == '!' || text[after] == '?')) {
            ends = true;
            current.end = after + 1;
        } else if (text[word.end - 1] == '.' && word.end - word.begin > 1) {
            // A word that swallowed its full stop ("end.") ends the sentence unless
            // it is an abbreviation with inner stops ("e.g.").
            std::string_view token(text.data() + word.begin, word.end - word.begin - 1);
            ends = token.find('.') == std::string_view::npos;
        }
        size_t gap = after;
        int line_feeds = 0;
        while (gap < text.size() &&
               (text[gap] == ' ' || text[gap] == '\n' || text[gap] == '\r' || text[gap] == '\t')) {
            if (text[gap] == '\n')
                ++line_feeds;
            ++gap;
        }
        if (line_feeds >= 2 && !ends && after == word.end && after < text.size())
            ends = true;
        if (ends) {
            sentences.push_back(current);
            open = false;
        }
    }
    if (open)
        sentences.push_back(current);
    return sentences;
}

int paragraph_count(const std::string& text) {
    int count = 0;
    bool in_paragraph = false;
    int line_feeds = 0;
    for (char c : text) {
        if (c == '\n') {
            ++line_feeds;
            if (line_feeds >= 2)
                in_paragraph = false;
        } else if (c != ' ' && c != '\t' && c != '\r') {
            line_feeds = 0;
            if (!in_paragraph) {
                ++count;
                in_paragraph = true;
            }
        }
    }
    return count;
}

std::string lower_word(const std::string& text, const WordSpan& span) {
    std::string word = to_lower(text.substr(span.begin, span.end - span.begin));
    while (!word.empty() && word.back() == '.')
        word.pop_back();
    return word;
}

std::vector<Issue> find_issues(const std::string& text, const std::vector<WordSpan>& words,
                               const std::vector<Sentence>& sentences) {
    std::vector<Issue> issues;
    for (size_t i = 0; i < words.size(); ++i) {
        const WordSpan& span = words[i];
        std::string original = text.substr(span.begin, span.end - span.begin);
        std::string trailing;
        while (!original.empty() && original.back() == '.') {
            original.pop_back();
            trailing.push_back('.');
        }
        std::string lowered = to_lower(original);
        if (original == "i") {
            issues.push_back({span.begin, span.begin + 1, "spelling", false, "I",
                              "The pronoun \"I\" is always a capital letter.", "I"});
            continue;
        }
        for (const Slip& slip : slips) {
            if (lowered != slip.word)
                continue;
            std::string correction = slip.correction;
            if (!starts_lower_case(original))
                correction = capitalised(correction);
            bool major = std::string_view(slip.type) == "spelling" && original.size() > 6;
            issues.push_back({span.begin, span.begin + original.size(), slip.type, major, correction,
                              slip.explanation, correction});
            break;
        }
        if (i > 0) {
            const WordSpan& before = words[i - 1];
            std::string between = text.substr(before.end, span.begin - before.end);
            bool only_spaces = !between.empty() && between.find_first_not_of(' ') == std::string::npos;
            if (only_spaces && lower_word(text, before) == lowered && text[before.end - 1] != '.') {
                issues.push_back({before.begin, span.end, "grammar", true, original,
                                  "The word is written twice in a row.",
                                  text.substr(before.begin, before.end - before.begin)});
            }
        }
        // A space before a comma or full stop.
        size_t after = span.end;
        if (after + 1 < text.size() && text[after] == ' ' &&
            (text[after + 1] == ',' || text[after + 1] == ';')) {
            issues.push_back({span.begin, after + 2, "punctuation", false, original + text[after + 1],
                              "Punctuation follows the word without a space.", original + text[after + 1]});
        }
    }
    for (size_t s = 0; s < sentences.size(); ++s) {
        const Sentence& sentence = sentences[s];
        const WordSpan& first = sentence.words.front();
        std::string word = text.substr(first.begin, first.end - first.begin);
        if (s > 0 && starts_lower_case(word) && word != "i") {
            issues.push_back({first.begin, first.end, "punctuation", false, capitalised(word),
                              "A sentence begins with a capital letter.", capitalised(word)});
        }
        if (sentence.words.size() > 40) {
            const WordSpan& eighth = sentence.words[7];
            issues.push_back({first.begin, eighth.end, "coherence", true,
                              "Split this sentence into two or three shorter ones.",
                              "The sentence runs to " + std::to_string(sentence.words.size()) +
                                  " words, which makes the argument hard to follow.",
                              ""});
        }
    }
    std::stable_sort(issues.begin(), issues.end(),
                     [](const Issue& a, const Issue& b) { return a.begin < b.begin; });
    // Overlapping findings would quote the same words twice; the first one stays.
    std::vector<Issue> kept;
    for (Issue& issue : issues) {
        if (!kept.empty() && issue.begin < kept.back().end)
            continue;
        kept.push_back(std::move(issue));
    }
    if (kept.size() > 12)
        kept.resize(12);
    return kept;
}

double clamp_band(double score) {
    return nearest_half(std::clamp(score, 1.0, 9.0));
}

std::string band_label(double band) {
    static const char* labels[] = {"No assessable answer",
                                   "Minimal",
                                   "Fragmentary",
                                   "Very limited",
                                   "Limited",
                                   "Modest",
                                   "Competent",
                                   "Strong",
                                   "Very strong",
                                   "Fluent and precise"};
    int whole = std::clamp(static_cast<int>(std::floor(band)), 0, 9);
    return labels[whole];
}

std::string number_text(double value) {
    if (std::floor(value) == value)
        return std::to_string(static_cast<long long>(value));
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.1f", value);
    return buffer;
}

int count_linkers(const std::string& lowered_text) {
    int count = 0;
    for (const char* linker : linkers) {
        std::string needle = linker;
        size_t position = 0;
        while ((position = lowered_text.find(needle, position)) != std::string::npos) {
            bool starts =
                position == 0 || !std::isalpha(static_cast<unsigned char>(lowered_text[position - 1]));
            size_t end = position + needle.size();
            bool ends =
                end >= lowered_text.size() || !std::isalpha(static_cast<unsigned char>(lowered_text[end]));
            if (starts && ends)
                ++count;
            position = end;
        }
    }
    return count;
}

} // namespace

Json assess_writing(const AssessmentInput& input) {
    const std::string& text = input.text;
    const bool task1 = input.task == "task1";
    const int minimum = task1 ? 150 : 250;
    std::vector<WordSpan> words = word_spans(text);
    const int count = static_cast<int>(words.size());
    std::vector<Sentence> sentences = sentences_of(text, words);
    std::vector<Issue> issues = find_issues(text, words, sentences);
    const int paragraphs = paragraph_count(text);
    const std::string lowered = to_lower(text);
    const int linker_count = count_linkers(lowered);

    std::set<std::string> distinct;
    int long_words = 0;
    for (const WordSpan& span : words) {
        std::string word = lower_word(text, span);
        distinct.insert(word);
        if (decode_utf8(word).size() >= 8)
            ++long_words;
    }
    const double variety = count > 0 ? static_cast<double>(distinct.size()) / count : 0;
    const double long_share = count > 0 ? static_cast<double>(long_words) / count : 0;
    const double mean_sentence = sentences.empty() ? 0 : static_cast<double>(count) / sentences.size();
    int spelling = 0;
    int grammar = 0;
    for (const Issue& issue : issues) {
        if (issue.type == "spelling")
            ++spelling;
        else if (issue.type == "grammar" || issue.type == "punctuation")
            ++grammar;
    }

    double task_score = 7;
    if (count < minimum)
        task_score -= 1;
    if (count < minimum * 2 / 3)
        task_score -= 1.5;
    if (!task1 && paragraphs < 3)
        task_score -= 0.5;
    double coherence = 6.5;
    if (linker_count >= 4)
        coherence += 0.5;
    if (linker_count >= 8)
        coherence += 0.5;
    if (mean_sentence > 35)
        coherence -= 1;
    if (paragraphs < 2)
        coherence -= 1;
    double lexical = variety > 0.6 ? 7.5 : variety > 0.5 ? 7 : variety > 0.4 ? 6.5 : variety > 0.3 ? 6 : 5;
    if (long_share > 0.15)
        lexical += 0.5;
    lexical -= std::min(2.0, 0.5 * (spelling / 2));
    double accuracy = 7 - std::min(3.0, 0.5 * grammar);
    if (mean_sentence >= 14 && mean_sentence <= 30)
        accuracy += 0.5;

    struct Criterion {
        const char* key;
        const char* name;
        double score;
        std::string summary;
        std::vector<std::string> strengths;
        std::vector<std::string> improvements;
    };
    std::vector<Criterion> criteria = {
        {task1 ? "task_achievement" : "task_response",
         task1 ? "Task Achievement" : "Task Response",
         clamp_band(task_score),
         "",
         {},
         {}},
        {"coherence_cohesion", "Coherence and Cohesion", clamp_band(coherence), "", {}, {}},
        {"lexical_resource", "Lexical Resource", clamp_band(lexical), "", {}, {}},
        {"grammatical_range_accuracy", "Grammatical Range and Accuracy", clamp_band(accuracy), "", {}, {}},
    };

    Criterion& task = criteria[0];
    task.summary = "The response has " + std::to_string(count) + " words against a minimum of " +
                   std::to_string(minimum) +
                   (count >= minimum ? ", so the task is covered at length."
                                     : ", so parts of the task are underdeveloped.");
    if (count >= minimum)
        task.strengths.push_back("The response reaches the required length.");
    else
        task.improvements.push_back("Write at least " + std::to_string(minimum) + " words.");
    if (!task1 && paragraphs >= 4)
        task.strengths.push_back("Introduction, body and conclusion are kept apart.");
    if (!task1 && paragraphs < 3)
        task.improvements.push_back("Give the essay an introduction, two body paragraphs and a conclusion.");
    if (task1)
        task.improvements.push_back("Open with an overview of the main trends before the details.");

    Criterion& cohesion = criteria[1];
    cohesion.summary = "The text uses " + std::to_string(linker_count) + " linking expression" +
                       (linker_count == 1 ? "" : "s") + " across " + std::to_string(paragraphs) +
                       " paragraph" + (paragraphs == 1 ? "" : "s") + ".";
    if (linker_count >= 4)
        cohesion.strengths.push_back("Ideas are connected with a range of linking words.");
    else
        cohesion.improvements.push_back(
            "Link ideas with words such as \"however\", \"as a result\" and \"for example\".");
    if (mean_sentence > 35)
        cohesion.improvements.push_back("Break very long sentences so that each carries one idea.");
    if (paragraphs >= 2)
        cohesion.strengths.push_back("The text is divided into paragraphs.");

    Criterion& lexis = criteria[2];
    lexis.summary = "About " + std::to_string(static_cast<int>(std::lround(variety * 100))) +
                    " in every hundred words are different words" +
                    (spelling > 0 ? ", with " + std::to_string(spelling) + " spelling slip" +
                                        (spelling == 1 ? "" : "s") + "."
                                  : ".");
    if (variety > 0.5)
        lexis.strengths.push_back("Vocabulary is varied, with little repetition.");
    else
        lexis.improvements.push_back(
            "Vary the vocabulary: use synonyms instead of repeating the same words.");
    if (long_share > 0.15)
        lexis.strengths.push_back("Precise, less common words are used.");
    if (spelling > 0)
        lexis.improvements.push_back("Check the spelling of common words before handing in.");

    Criterion& grammar_criterion = criteria[3];
    grammar_criterion.summary = "Sentences average " + number_text(std::round(mean_sentence * 10) / 10) +
                                " words; " + std::to_string(grammar) + " grammar or punctuation slip" +
                                (grammar == 1 ? " was" : "s were") + " found.";
    if (grammar == 0)
        grammar_criterion.strengths.push_back("Sentences are largely free of errors.");
    else
        grammar_criterion.improvements.push_back(
            "Reread each sentence for capitals, repeated words and punctuation.");
    if (mean_sentence >= 14 && mean_sentence <= 30)
        grammar_criterion.strengths.push_back("Sentence length is controlled and varied.");
    else if (mean_sentence < 14)
        grammar_criterion.improvements.push_back(
            "Combine short sentences with relative clauses and conjunctions.");

    double sum = 0;
    for (const Criterion& criterion : criteria)
        sum += criterion.score;
    const double band = nearest_half(sum / criteria.size());
    const Criterion* weakest = &criteria[0];
    for (const Criterion& criterion : criteria)
        if (criterion.score < weakest->score)
            weakest = &criterion;

    Json criteria_json = Json::array();
    for (const Criterion& criterion : criteria) {
        criteria_json.push_back({
            {"key", criterion.key},
            {"name", criterion.name},
            {"score", criterion.score},
            {"max", 9},
            {"summary", criterion.summary},
            {"strengths", criterion.strengths},
            {"improvements", criterion.improvements},
        });
    }

    Json issues_json = Json::array();
    for (const Issue& issue : issues) {
        issues_json.push_back({
            {"quote", text.substr(issue.begin, issue.end - issue.begin)},
            {"type", issue.type},
            {"severity", issue.major ? "major" : "minor"},
            {"suggestion", issue.suggestion},
            {"explanation", issue.explanation},
        });
    }

    // Rewrites: the first sentences that hold fixable slips, corrected.
    Json rewrites = Json::array();
    for (const Sentence& sentence : sentences) {
        if (rewrites.size() >= 2)
            break;
        std::string improved;
        size_t cursor = sentence.begin;
        bool changed = false;
        for (const Issue& issue : issues) {
            if (issue.begin < sentence.begin || issue.end > sentence.end || issue.replacement.empty())
                continue;
            improved += text.substr(cursor, issue.begin - cursor) + issue.replacement;
            cursor = issue.end;
            changed = true;
        }
        if (!changed)
            continue;
        improved += text.substr(cursor, sentence.end - cursor);
        rewrites.push_back({
            {"original", text.substr(sentence.begin, sentence.end - sentence.begin)},
            {"improved", improved},
            {"why", "The corrected sentence fixes the slips marked in it and keeps your meaning."},
        });
    }
    if (rewrites.empty() && !sentences.empty()) {
        const Sentence* longest = &sentences[0];
        for (const Sentence& sentence : sentences)
            if (sentence.words.size() > longest->words.size())
                longest = &sentence;
        std::string original = text.substr(longest->begin, longest->end - longest->begin);
        std::string first =
            text.substr(longest->words[0].begin, longest->words[0].end - longest->words[0].begin);
        std::string rest = text.substr(longest->words[0].end, longest->end - longest->words[0].end);
        std::string opening = first == "I" ? first : to_lower(first);
        rewrites.push_back({
            {"original", original},
            {"improved", "In particular, " + opening + rest},
            {"why", "A linking phrase at the start ties this point to the one before it."},
        });
    }

    Json next_steps = Json::array();
    next_steps.push_back("Work on " + std::string(weakest->name) + ": " +
                         (weakest->improvements.empty()
                              ? std::string("study high-band model answers for this criterion.")
                              : to_lower(weakest->improvements.front().substr(0, 1)) +
                                    weakest->improvements.front().substr(1)));
    if (count < minimum)
        next_steps.push_back("Plan for five minutes so that you can reach " + std::to_string(minimum) +
                             " words in the time.");
    if (spelling > 0)
        next_steps.push_back("Keep a list of the words you misspell and test yourself on it.");
    next_steps.push_back("Leave three minutes at the end to reread your text for slips.");

    std::string summary =
        "A " + std::to_string(count) + "-word response to " + (task1 ? "Task 1" : "Task 2") + " at band " +
        number_text(band) + ". The strongest area is " +
        std::max_element(criteria.begin(), criteria.end(),
                         [](const Criterion& a, const Criterion& b) { return a.score < b.score; })
            ->name +
        "; the one to work on first is " + weakest->name + ".";

    return {
        {"exam", input.exam.empty() ? "diraz_academic" : input.exam},
        {"task", task1 ? "task1" : "task2"},
        {"mode", input.mode == "quick" ? "quick" : "full"},
        {"model", "examiner-ref-1"},
        {"overall",
         {{"score", band},
          {"scale", "diraz_band"},
          {"band", band},
          {"label", band_label(band)},
          {"summary", summary}}},
        {"criteria", std::move(criteria_json)},
        {"word_count", {{"count", count}, {"minimum", minimum}, {"ok", count >= minimum}}},
        {"issues", std::move(issues_json)},
        {"rewrites", std::move(rewrites)},
        {"next_steps", std::move(next_steps)},
        {"band_up", {{"target", std::min(9.0, band + 0.5)}, {"focus", weakest->name}}},
        {"created_at", format_time(input.created_at)},
    };
}

} // namespace diraz::centre
