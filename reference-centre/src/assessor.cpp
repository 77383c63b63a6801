#include "assessor.h"

#include "feedback_text.h"
#include "marking.h"
#include "spelling.h"
#include "text.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>

namespace diraz::centre {

namespace {

// What a finding is; it decides the issue's type and the wording of its
// explanation.
enum class Finding {
    Spelling,
    CapitalI,
    RepeatedWord,
    SpaceBefore,
    Informal,
    Contraction,
    SentenceCapital,
    LongSentence,
};

struct Issue {
    // The words the finding is about, as byte offsets into the text.
    size_t begin = 0;
    size_t end = 0;
    Finding finding = Finding::Spelling;
    bool major = false;
    // The English text that replaces [begin, end) in a rewrite; empty when the
    // suggestion is advice rather than a replacement.
    std::string replacement;
    // Further corrections the spell checker offers, after the replacement.
    std::vector<std::string> alternatives;
    // The sentence length of a long-sentence finding.
    int count = 0;
    // The passage quoted in the record: [begin, end), widened where needed so
    // that the application, which marks each quote at its first occurrence not
    // already claimed by an earlier issue, marks this place and no other.
    size_t quote_begin = 0;
    size_t quote_end = 0;
};

struct Sentence {
    size_t begin = 0;
    size_t end = 0;
    std::vector<size_t> words; // indices into the text's word spans
};

// Everything the scores and the feedback are built from.
struct TextMeasures {
    std::vector<WordSpan> words;
    std::vector<Sentence> sentences;
    std::vector<Issue> issues; // in the order of the text
    int paragraphs = 0;
    int linkers = 0;
    double variety = 0;       // distinct words per word
    double long_share = 0;    // share of words of eight letters or more
    double mean_sentence = 0; // words per sentence
    int spelling = 0;         // spelling findings
    int grammar = 0;          // grammar and punctuation findings
};

struct CriterionScore {
    const char* key;
    Phrase name;
    double score = 0;
    std::vector<Phrase> strengths;
    std::vector<Phrase> improvements;
};

struct Scores {
    bool task1 = false;
    int minimum = 0;
    std::vector<CriterionScore> criteria;
    double band = 0;
    size_t strongest = 0;
    size_t weakest = 0;
};

constexpr const char* linkers[] = {
    "however",     "therefore",    "moreover",     "furthermore",   "in addition",
    "firstly",     "secondly",     "finally",      "in conclusion", "on the other hand",
    "for example", "for instance", "although",     "whereas",       "consequently",
    "as a result", "overall",      "nevertheless", "in contrast",   "while",
};

// Words the dictionary accepts but an academic text should not use.
struct InformalWord {
    const char* word;
    const char* instead;
};
constexpr InformalWord informal_words[] = {
    {"gonna", "going to"},
    {"wanna", "want to"},
    {"kids", "children"},
    {"stuff", "things"},
};

// Contractions that have one full form; "'s" and "'d" are left alone because
// they can stand for several words ("is" or "has", "had" or "would").
struct Contraction {
    const char* ending;
    const char* full;
};
constexpr Contraction contraction_endings[] = {
    {"n't", " not"}, {"'re", " are"}, {"'ve", " have"}, {"'ll", " will"}, {"'m", " am"},
};

// Every spelling finding is marked; the checker is asked for corrections of the
// first distinct misspelt words only, so that a text of nonsense cannot hold the
// centre for seconds. Later ones are marked with advice to check the spelling.
constexpr size_t max_suggested_words = 40;
// Findings other than spelling beyond this many would bury the report.
constexpr size_t max_other_findings = 20;
// Sentences longer than this many words are hard to follow.
constexpr size_t long_sentence_words = 40;

std::string span_text(const std::string& text, size_t begin, size_t end) {
    return text.substr(begin, end - begin);
}

std::string first_letter(const std::string& word) {
    std::u32string chars = decode_utf8(word);
    return chars.empty() ? std::string() : encode_utf8(chars.substr(0, 1));
}

std::string capitalised(const std::string& word) {
    std::u32string chars = decode_utf8(word);
    if (chars.empty())
        return word;
    return to_upper(encode_utf8(chars.substr(0, 1))) + encode_utf8(chars.substr(1));
}

std::string lower_first(const std::string& text) {
    std::u32string chars = decode_utf8(text);
    if (chars.empty())
        return text;
    return to_lower(encode_utf8(chars.substr(0, 1))) + encode_utf8(chars.substr(1));
}

bool starts_lower_case(const std::string& word) {
    std::string first = first_letter(word);
    return !first.empty() && to_lower(first) == first && to_upper(first) != first;
}

bool starts_upper_case(const std::string& word) {
    std::string first = first_letter(word);
    return !first.empty() && to_upper(first) == first && to_lower(first) != first;
}

bool all_upper_case(const std::string& word) {
    return to_upper(word) == word && to_lower(word) != word;
}

bool has_digit(std::string_view word) {
    return std::any_of(word.begin(), word.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Words in scripts other than the Latin one get no corrections: the English
// dictionaries have nothing near them.
bool latin_only(const std::string& word) {
    for (char32_t c : decode_utf8(word))
        if (c > 0x024F)
            return false;
    return true;
}

// The end of a word without the full stops, apostrophes and hyphens that trail
// it ("end." "students'" "well-").
size_t core_end(const std::string& text, const WordSpan& span) {
    size_t end = span.end;
    while (end > span.begin) {
        if (text[end - 1] == '.' || text[end - 1] == '-' || text[end - 1] == '\'') {
            --end;
        } else if (end - span.begin >= 3 &&
                   (text.compare(end - 3, 3, "\u2019") == 0 || text.compare(end - 3, 3, "\u2018") == 0)) {
            end -= 3;
        } else {
            break;
        }
    }
    return end;
}

std::string lower_word(const std::string& text, const WordSpan& span) {
    return to_lower(span_text(text, span.begin, core_end(text, span)));
}

// Sentences end at ".", "!" or "?" followed by whitespace or the end, and at
// blank lines; full stops inside words ("3.5", "e.g.") are part of the word.
std::vector<Sentence> sentences_of(const std::string& text, const std::vector<WordSpan>& words) {
    std::vector<Sentence> sentences;
    Sentence current;
    bool open = false;
    for (size_t index = 0; index < words.size(); ++index) {
        const WordSpan& word = words[index];
        if (!open) {
            current = Sentence{word.begin, word.end, {}};
            open = true;
        }
        current.words.push_back(index);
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

// The full form of a contraction the dictionary knows ("don't" gives "do not",
// "Can't" gives "Cannot"), or nothing.
std::optional<std::string> expanded_contraction(const std::string& word) {
    std::string plain = replace_all(replace_all(word, "\u2019", "'"), "\u2018", "'");
    std::string lowered = to_lower(plain);
    if (lowered == "can't" || lowered == "won't" || lowered == "shan't") {
        std::string full = lowered == "can't" ? "cannot" : lowered == "won't" ? "will not" : "shall not";
        return starts_upper_case(word) ? capitalised(full) : full;
    }
    for (const Contraction& contraction : contraction_endings) {
        std::string_view ending = contraction.ending;
        if (lowered.size() > ending.size() && lowered.ends_with(ending))
            return plain.substr(0, plain.size() - ending.size()) + contraction.full;
    }
    return std::nullopt;
}

// A word or a piece of a word (between full stops or hyphens) to be spelt.
struct Piece {
    size_t begin = 0;
    size_t end = 0;
};

// The pieces of a token the dictionaries reject as a whole: the parts between
// its inner full stops and hyphens ("well-knwon" gives "well" and "knwon",
// "end.Next" gives "end" and "Next").
std::vector<Piece> pieces_of(const std::string& text, size_t begin, size_t end) {
    std::vector<Piece> pieces;
    size_t start = begin;
    for (size_t at = begin; at <= end; ++at) {
        if (at == end || text[at] == '.' || text[at] == '-') {
            if (at > start)
                pieces.push_back({start, at});
            start = at + 1;
        }
    }
    return pieces;
}

// The spelling findings of the text. A capitalised word inside a sentence is
// taken for a name the dictionaries do not know; at the start of a sentence it
// is a name only when the text also capitalises it elsewhere. Words in capitals
// are abbreviations, and words with digits are numbers.
std::vector<Issue> find_spelling(const std::string& text, const std::vector<WordSpan>& words,
                                 const std::vector<bool>& starts_sentence) {
    const SpellChecker& checker = SpellChecker::shared();
    std::set<std::string> names;
    for (size_t i = 0; i < words.size(); ++i) {
        std::string word = span_text(text, words[i].begin, core_end(text, words[i]));
        if (!starts_sentence[i] && starts_upper_case(word))
            for (const Piece& piece : pieces_of(text, words[i].begin, core_end(text, words[i])))
                names.insert(span_text(text, piece.begin, piece.end));
    }
    auto is_correct = [&](const std::string& word, bool sentence_start) {
        if (has_digit(word) || (word.size() > 1 && all_upper_case(word)))
            return true;
        if (checker.accepts(word))
            return true;
        if (starts_upper_case(word))
            return !sentence_start || names.contains(word);
        return false;
    };

    std::vector<Issue> found;
    std::unordered_map<std::string, std::vector<std::string>> corrections;
    for (size_t i = 0; i < words.size(); ++i) {
        const size_t begin = words[i].begin;
        const size_t end = core_end(text, words[i]);
        const std::string word = span_text(text, begin, end);
        if (word == "i")
            continue; // the capital-I rule explains this one better
        if (has_digit(word) || checker.accepts(word))
            continue;
        // "e.g." and "a.m." are in the dictionaries with their last full stop.
        if (word.find('.') != std::string::npos && end < words[i].end && checker.accepts(word + "."))
            continue;
        std::vector<Piece> pieces = {{begin, end}};
        if (word.find_first_of(".-") != std::string::npos)
            pieces = pieces_of(text, begin, end);
        for (const Piece& piece : pieces) {
            std::string part = span_text(text, piece.begin, piece.end);
            if (is_correct(part, starts_sentence[i] && piece.begin == begin))
                continue;
            Issue issue{piece.begin, piece.end, Finding::Spelling};
            auto known = corrections.find(part);
            if (known == corrections.end()) {
                std::vector<std::string> offered;
                if (latin_only(part) && corrections.size() < max_suggested_words)
                    offered = checker.suggestions(part);
                known = corrections.emplace(part, std::move(offered)).first;
            }
            if (!known->second.empty()) {
                issue.replacement = known->second.front();
                issue.alternatives.assign(known->second.begin() + 1, known->second.end());
            }
            found.push_back(std::move(issue));
        }
    }
    // A misspelling made more than once is a habit to unlearn, not a slip.
    std::map<std::string, int> times;
    for (const Issue& issue : found)
        ++times[to_lower(span_text(text, issue.begin, issue.end))];
    for (Issue& issue : found)
        issue.major = times[to_lower(span_text(text, issue.begin, issue.end))] > 1;
    return found;
}

// Findings about single words and pairs of words, other than spelling.
std::vector<Issue> find_word_slips(const std::string& text, const std::vector<WordSpan>& words) {
    const SpellChecker& checker = SpellChecker::shared();
    std::vector<Issue> found;
    for (size_t i = 0; i < words.size(); ++i) {
        const WordSpan& span = words[i];
        const size_t end = core_end(text, span);
        const std::string original = span_text(text, span.begin, end);
        const std::string lowered = to_lower(original);
        if (original == "i")
            found.push_back({span.begin, span.begin + 1, Finding::CapitalI, false, "I"});
        for (const InformalWord& informal : informal_words) {
            if (lowered != informal.word)
                continue;
            std::string instead =
                starts_lower_case(original) ? informal.instead : capitalised(informal.instead);
            found.push_back({span.begin, end, Finding::Informal, false, instead});
        }
        if (std::optional<std::string> full = expanded_contraction(original);
            full && checker.accepts(original))
            found.push_back({span.begin, end, Finding::Contraction, false, *full});
        if (i > 0) {
            const WordSpan& before = words[i - 1];
            std::string between = span_text(text, before.end, span.begin);
            bool only_spaces = !between.empty() && between.find_first_not_of(' ') == std::string::npos;
            if (only_spaces && lower_word(text, before) == lowered && text[before.end - 1] != '.')
                found.push_back({before.begin, end, Finding::RepeatedWord, true,
                                 span_text(text, before.begin, core_end(text, before))});
        }
        // A space before a comma or semicolon.
        size_t after = span.end;
        if (after + 1 < text.size() && text[after] == ' ' &&
            (text[after + 1] == ',' || text[after + 1] == ';')) {
            std::string word = span_text(text, span.begin, span.end);
            found.push_back({span.begin, after + 2, Finding::SpaceBefore, false, word + text[after + 1]});
        }
    }
    return found;
}

bool overlaps(const std::vector<Issue>& kept, size_t begin, size_t end) {
    return std::any_of(kept.begin(), kept.end(),
                       [&](const Issue& issue) { return begin < issue.end && issue.begin < end; });
}

// Where the application would mark a quote: its first occurrence that overlaps
// no passage already claimed by an earlier issue.
size_t locate(const std::string& text, std::string_view quote,
              const std::vector<std::pair<size_t, size_t>>& claimed) {
    for (size_t at = text.find(quote); at != std::string::npos; at = text.find(quote, at + 1)) {
        bool free = std::none_of(claimed.begin(), claimed.end(), [&](const auto& passage) {
            return at < passage.second && passage.first < at + quote.size();
        });
        if (free)
            return at;
    }
    return std::string::npos;
}

// Widens each quote by whole words, never into a neighbouring issue, until the
// application's rule marks it at its own place ("i" alone would be marked in
// the first "this" of the text; "i think" is not).
void place_quotes(const std::string& text, const std::vector<WordSpan>& words, std::vector<Issue>& issues) {
    std::vector<std::pair<size_t, size_t>> claimed;
    for (size_t k = 0; k < issues.size(); ++k) {
        Issue& issue = issues[k];
        const size_t lower_bound = k > 0 ? issues[k - 1].quote_end : 0;
        const size_t upper_bound = k + 1 < issues.size() ? issues[k + 1].begin : text.size();
        size_t begin = issue.begin;
        size_t end = issue.end;
        for (int step = 0; step < 8; ++step) {
            if (locate(text, span_text(text, begin, end), claimed) == begin)
                break;
            auto next =
                std::find_if(words.begin(), words.end(), [&](const WordSpan& w) { return w.begin >= end; });
            auto previous =
                std::find_if(words.rbegin(), words.rend(), [&](const WordSpan& w) { return w.end <= begin; });
            bool right = next != words.end() && next->end <= upper_bound;
            bool left = previous != words.rend() && previous->begin >= lower_bound;
            if (right && (step % 2 == 0 || !left))
                end = next->end;
            else if (left)
                begin = previous->begin;
            else
                break;
        }
        if (locate(text, span_text(text, begin, end), claimed) != begin) {
            begin = issue.begin;
            end = issue.end;
        }
        issue.quote_begin = begin;
        issue.quote_end = end;
        claimed.emplace_back(begin, end);
    }
}

// Measures the text: its words, sentences and paragraphs, its vocabulary and
// linking, and every finding, placed so that each quote marks its own words.
TextMeasures measure_text(const std::string& text) {
    TextMeasures measures;
    measures.words = word_spans(text);
    const std::vector<WordSpan>& words = measures.words;
    measures.sentences = sentences_of(text, words);
    measures.paragraphs = paragraph_count(text);
    measures.linkers = count_linkers(to_lower(text));

    const size_t count = words.size();
    std::set<std::string> distinct;
    int long_words = 0;
    for (const WordSpan& span : words) {
        std::string word = lower_word(text, span);
        if (decode_utf8(word).size() >= 8)
            ++long_words;
        distinct.insert(std::move(word));
    }
    measures.variety = count > 0 ? static_cast<double>(distinct.size()) / count : 0;
    measures.long_share = count > 0 ? static_cast<double>(long_words) / count : 0;
    measures.mean_sentence =
        measures.sentences.empty() ? 0 : static_cast<double>(count) / measures.sentences.size();

    std::vector<bool> starts_sentence(count, false);
    for (const Sentence& sentence : measures.sentences)
        starts_sentence[sentence.words.front()] = true;

    // Findings are kept in order of importance: a later one that overlaps a kept
    // one would quote the same words twice and is dropped.
    std::vector<Issue> kept = find_spelling(text, words, starts_sentence);
    std::vector<Issue> others = find_word_slips(text, words);
    for (const Sentence& sentence : measures.sentences) {
        const WordSpan& first = words[sentence.words.front()];
        std::string word = span_text(text, first.begin, core_end(text, first));
        if (&sentence != &measures.sentences.front() && starts_lower_case(word) && word != "i")
            others.push_back(
                {first.begin, core_end(text, first), Finding::SentenceCapital, false, capitalised(word)});
    }
    std::stable_sort(others.begin(), others.end(),
                     [](const Issue& a, const Issue& b) { return a.finding < b.finding; });
    size_t taken = 0;
    for (Issue& issue : others) {
        if (taken >= max_other_findings || overlaps(kept, issue.begin, issue.end))
            continue;
        kept.push_back(std::move(issue));
        ++taken;
    }
    // A long sentence is quoted by its first words that carry no other finding.
    for (const Sentence& sentence : measures.sentences) {
        if (sentence.words.size() <= long_sentence_words || taken >= max_other_findings)
            continue;
        size_t first = 0;
        while (first < sentence.words.size() &&
               overlaps(kept, words[sentence.words[first]].begin, words[sentence.words[first]].end))
            ++first;
        size_t last = first;
        while (last + 1 < sentence.words.size() && last - first < 7 &&
               !overlaps(kept, words[sentence.words[first]].begin, words[sentence.words[last + 1]].end))
            ++last;
        if (first == sentence.words.size())
            continue;
        Issue issue{words[sentence.words[first]].begin, core_end(text, words[sentence.words[last]]),
                    Finding::LongSentence, true};
        issue.count = static_cast<int>(sentence.words.size());
        kept.push_back(std::move(issue));
        ++taken;
    }
    std::stable_sort(kept.begin(), kept.end(),
                     [](const Issue& a, const Issue& b) { return a.begin < b.begin; });
    place_quotes(text, words, kept);
    for (const Issue& issue : kept) {
        if (issue.finding == Finding::Spelling)
            ++measures.spelling;
        else if (issue.finding == Finding::CapitalI || issue.finding == Finding::RepeatedWord ||
                 issue.finding == Finding::SpaceBefore || issue.finding == Finding::SentenceCapital)
            ++measures.grammar;
    }
    measures.issues = std::move(kept);
    return measures;
}

double clamp_band(double score) {
    return nearest_half(std::clamp(score, 1.0, 9.0));
}

// Scores the four criteria from the measures and picks, for each, the strengths
// and improvements the feedback will name.
Scores score_text(const TextMeasures& m, bool task1) {
    Scores scores;
    scores.task1 = task1;
    scores.minimum = task1 ? 150 : 250;
    const int count = static_cast<int>(m.words.size());
    const int minimum = scores.minimum;

    CriterionScore task{task1 ? "task_achievement" : "task_response",
                        task1 ? Phrase::CriterionTaskAchievement : Phrase::CriterionTaskResponse};
    double task_score = 7;
    if (count < minimum)
        task_score -= 1;
    if (count < minimum * 2 / 3)
        task_score -= 1.5;
    if (!task1 && m.paragraphs < 3)
        task_score -= 0.5;
    task.score = clamp_band(task_score);
    if (count >= minimum)
        task.strengths.push_back(Phrase::TaskLongEnough);
    else
        task.improvements.push_back(Phrase::TaskWriteMore);
    if (!task1 && m.paragraphs >= 4)
        task.strengths.push_back(Phrase::TaskParagraphsApart);
    if (!task1 && m.paragraphs < 3)
        task.improvements.push_back(Phrase::TaskEssayShape);
    if (task1)
        task.improvements.push_back(Phrase::TaskOverview);

    CriterionScore cohesion{"coherence_cohesion", Phrase::CriterionCoherence};
    double coherence = 6.5;
    if (m.linkers >= 4)
        coherence += 0.5;
    if (m.linkers >= 8)
        coherence += 0.5;
    if (m.mean_sentence > 35)
        coherence -= 1;
    if (m.paragraphs < 2)
        coherence -= 1;
    cohesion.score = clamp_band(coherence);
    if (m.linkers >= 4)
        cohesion.strengths.push_back(Phrase::CohesionLinked);
    else
        cohesion.improvements.push_back(Phrase::CohesionLinkMore);
    if (m.mean_sentence > 35)
        cohesion.improvements.push_back(Phrase::CohesionBreakLong);
    if (m.paragraphs >= 2)
        cohesion.strengths.push_back(Phrase::CohesionParagraphs);

    CriterionScore lexis{"lexical_resource", Phrase::CriterionLexis};
    double lexical = m.variety > 0.6   ? 7.5
                     : m.variety > 0.5 ? 7
                     : m.variety > 0.4 ? 6.5
                     : m.variety > 0.3 ? 6
                                       : 5;
    if (m.long_share > 0.15)
        lexical += 0.5;
    lexical -= std::min(2.0, 0.5 * (m.spelling / 2));
    lexis.score = clamp_band(lexical);
    if (m.variety > 0.5)
        lexis.strengths.push_back(Phrase::LexisVaried);
    else
        lexis.improvements.push_back(Phrase::LexisVary);
    if (m.long_share > 0.15)
        lexis.strengths.push_back(Phrase::LexisPrecise);
    if (m.spelling > 0)
        lexis.improvements.push_back(Phrase::LexisCheckSpelling);

    CriterionScore grammar{"grammatical_range_accuracy", Phrase::CriterionGrammar};
    double accuracy = 7 - std::min(3.0, 0.5 * m.grammar);
    if (m.mean_sentence >= 14 && m.mean_sentence <= 30)
        accuracy += 0.5;
    grammar.score = clamp_band(accuracy);
    if (m.grammar == 0)
        grammar.strengths.push_back(Phrase::GrammarClean);
    else
        grammar.improvements.push_back(Phrase::GrammarReread);
    if (m.mean_sentence >= 14 && m.mean_sentence <= 30)
        grammar.strengths.push_back(Phrase::GrammarControlled);
    else if (m.mean_sentence < 14)
        grammar.improvements.push_back(Phrase::GrammarCombine);

    scores.criteria = {task, cohesion, lexis, grammar};
    double sum = 0;
    for (size_t i = 0; i < scores.criteria.size(); ++i) {
        sum += scores.criteria[i].score;
        if (scores.criteria[i].score < scores.criteria[scores.weakest].score)
            scores.weakest = i;
        if (scores.criteria[i].score > scores.criteria[scores.strongest].score)
            scores.strongest = i;
    }
    scores.band = nearest_half(sum / scores.criteria.size());
    return scores;
}

const char* issue_type(Finding finding) {
    switch (finding) {
    case Finding::Spelling:
    case Finding::CapitalI:
        return "spelling";
    case Finding::RepeatedWord:
        return "grammar";
    case Finding::SpaceBefore:
    case Finding::SentenceCapital:
        return "punctuation";
    case Finding::Informal:
        return "vocabulary";
    case Finding::Contraction:
        return "style";
    case Finding::LongSentence:
        break;
    }
    return "coherence";
}

std::string explanation_of(const std::string& text, const Issue& issue, FeedbackLanguage language) {
    const std::string word = span_text(text, issue.begin, issue.end);
    switch (issue.finding) {
    case Finding::Spelling: {
        if (issue.replacement.empty())
            return phrase(language, Phrase::IssueSpellingUnknown, {{"word", word}});
        std::string explanation =
            phrase(language, Phrase::IssueSpelling, {{"word", word}, {"suggestion", issue.replacement}});
        if (!issue.alternatives.empty()) {
            std::string others;
            for (const std::string& alternative : issue.alternatives)
                others += (others.empty() ? "" : ", ") + alternative;
            explanation += " " + phrase(language, Phrase::IssueSpellingOthers, {{"others", others}});
        }
        return explanation;
    }
    case Finding::CapitalI:
        return phrase(language, Phrase::IssueCapitalI);
    case Finding::RepeatedWord:
        return phrase(language, Phrase::IssueRepeatedWord);
    case Finding::SpaceBefore:
        return phrase(language, Phrase::IssueSpaceBefore);
    case Finding::Informal:
        return phrase(language, Phrase::IssueInformal, {{"word", word}, {"suggestion", issue.replacement}});
    case Finding::Contraction:
        return phrase(language, Phrase::IssueContraction);
    case Finding::SentenceCapital:
        return phrase(language, Phrase::IssueSentenceCapital);
    case Finding::LongSentence:
        break;
    }
    return phrase(language, Phrase::IssueLongSentence, {{"count", static_cast<long long>(issue.count)}});
}

// The suggestion for the quoted passage: the replacement with the words the
// quote was widened by around it, or advice where nothing replaces the words.
std::string suggestion_of(const std::string& text, const Issue& issue, FeedbackLanguage language) {
    if (issue.finding == Finding::LongSentence)
        return phrase(language, Phrase::IssueLongSentenceAdvice);
    if (issue.replacement.empty())
        return "";
    return span_text(text, issue.quote_begin, issue.begin) + issue.replacement +
           span_text(text, issue.end, issue.quote_end);
}

Json rewrites_of(const std::string& text, const TextMeasures& m, FeedbackLanguage language) {
    // The first sentences that hold fixable findings, corrected.
    Json rewrites = Json::array();
    for (const Sentence& sentence : m.sentences) {
        if (rewrites.size() >= 2)
            break;
        std::string improved;
        size_t cursor = sentence.begin;
        bool changed = false;
        for (const Issue& issue : m.issues) {
            if (issue.begin < sentence.begin || issue.end > sentence.end || issue.replacement.empty())
                continue;
            improved += span_text(text, cursor, issue.begin) + issue.replacement;
            cursor = issue.end;
            changed = true;
        }
        if (!changed)
            continue;
        improved += span_text(text, cursor, sentence.end);
        rewrites.push_back({
            {"original", span_text(text, sentence.begin, sentence.end)},
            {"improved", improved},
            {"why", phrase(language, Phrase::RewriteFixed)},
        });
    }
    if (rewrites.empty() && !m.sentences.empty()) {
        // Nothing to correct: the longest sentence gains a linking phrase.
        const Sentence* longest = &m.sentences[0];
        for (const Sentence& sentence : m.sentences)
            if (sentence.words.size() > longest->words.size())
                longest = &sentence;
        const WordSpan& first = m.words[longest->words.front()];
        std::string opening = span_text(text, first.begin, first.end);
        if (opening != "I")
            opening = to_lower(opening);
        rewrites.push_back({
            {"original", span_text(text, longest->begin, longest->end)},
            {"improved", "In particular, " + opening + span_text(text, first.end, longest->end)},
            {"why", phrase(language, Phrase::RewriteLinker)},
        });
    }
    return rewrites;
}

// Writes the assessment record: the scores with their feedback in the
// requested language, and the findings quoted from the text.
Json write_record(const AssessmentInput& input, const TextMeasures& m, const Scores& scores) {
    const std::string& text = input.text;
    const FeedbackLanguage language = feedback_language_of(input.feedback_language);
    const long long count = static_cast<long long>(m.words.size());
    const long long minimum = scores.minimum;
    auto say = [&](Phrase id) { return phrase(language, id, {{"minimum", minimum}}); };

    std::vector<std::string> summaries = {
        phrase(language, count >= minimum ? Phrase::TaskSummaryLong : Phrase::TaskSummaryShort,
               {{"count", count}, {"minimum", minimum}}),
        phrase(language, Phrase::CohesionSummary,
               {{"linkers", static_cast<long long>(m.linkers)},
                {"paragraphs", static_cast<long long>(m.paragraphs)}}),
        m.spelling > 0 ? phrase(language, Phrase::LexisSummarySpelling,
                                {{"percent", std::llround(m.variety * 100)},
                                 {"spelling", static_cast<long long>(m.spelling)}})
                       : phrase(language, Phrase::LexisSummary, {{"percent", std::llround(m.variety * 100)}}),
        phrase(
            language, Phrase::GrammarSummary,
            {{"mean", std::round(m.mean_sentence * 10) / 10}, {"slips", static_cast<long long>(m.grammar)}}),
    };
    Json criteria = Json::array();
    for (size_t i = 0; i < scores.criteria.size(); ++i) {
        const CriterionScore& criterion = scores.criteria[i];
        Json strengths = Json::array();
        for (Phrase id : criterion.strengths)
            strengths.push_back(say(id));
        Json improvements = Json::array();
        for (Phrase id : criterion.improvements)
            improvements.push_back(say(id));
        criteria.push_back({
            {"key", criterion.key},
            {"name", say(criterion.name)},
            {"score", criterion.score},
            {"max", 9},
            {"summary", summaries[i]},
            {"strengths", std::move(strengths)},
            {"improvements", std::move(improvements)},
        });
    }

    Json issues = Json::array();
    for (const Issue& issue : m.issues) {
        issues.push_back({
            {"quote", span_text(text, issue.quote_begin, issue.quote_end)},
            {"type", issue_type(issue.finding)},
            {"severity", issue.major ? "major" : "minor"},
            {"suggestion", suggestion_of(text, issue, language)},
            {"explanation", explanation_of(text, issue, language)},
        });
    }

    const CriterionScore& weakest = scores.criteria[scores.weakest];
    const std::string weakest_name = say(weakest.name);
    Json next_steps = Json::array();
    next_steps.push_back(
        phrase(language, Phrase::NextWorkOn,
               {{"criterion", weakest_name},
                {"advice", lower_first(say(weakest.improvements.empty() ? Phrase::NextModelAnswers
                                                                        : weakest.improvements.front()))}}));
    if (count < minimum)
        next_steps.push_back(say(Phrase::NextPlan));
    if (m.spelling > 0)
        next_steps.push_back(say(Phrase::NextSpellingList));
    next_steps.push_back(say(Phrase::NextReread));

    std::string summary = phrase(language, Phrase::OverallSummary,
                                 {{"count", count},
                                  {"task", static_cast<long long>(scores.task1 ? 1 : 2)},
                                  {"band", scores.band},
                                  {"strongest", say(scores.criteria[scores.strongest].name)},
                                  {"weakest", weakest_name}});

    return {
        {"exam", input.exam.empty() ? "diraz_academic" : input.exam},
        {"task", scores.task1 ? "task1" : "task2"},
        {"mode", input.mode == "quick" ? "quick" : "full"},
        {"model", "examiner-ref-2"},
        {"overall",
         {{"score", scores.band},
          {"scale", "diraz_band"},
          {"band", scores.band},
          {"label", band_descriptor(language, static_cast<int>(std::floor(scores.band)))},
          {"summary", summary}}},
        {"criteria", std::move(criteria)},
        {"word_count", {{"count", count}, {"minimum", minimum}, {"ok", count >= minimum}}},
        {"issues", std::move(issues)},
        {"rewrites", rewrites_of(text, m, language)},
        {"next_steps", std::move(next_steps)},
        {"band_up", {{"target", std::min(9.0, scores.band + 0.5)}, {"focus", weakest_name}}},
        {"created_at", format_time(input.created_at)},
    };
}

} // namespace

Json assess_writing(const AssessmentInput& input) {
    TextMeasures measures = measure_text(input.text);
    Scores scores = score_text(measures, input.task == "task1");
    return write_record(input, measures, scores);
}

} // namespace diraz::centre
