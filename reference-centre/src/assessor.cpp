#include "assessor.h"

#include "feedback_text.h"
#include "grammar.h"
#include "lexicon.h"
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
    Grammar,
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
    // What a grammar finding is about.
    GrammarSlip slip = GrammarSlip::Agreement;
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
    int linkers = 0;          // uses of linking expressions
    int distinct_linkers = 0; // of them, different expressions
    double variety = 0;       // distinct words per word
    double long_share = 0;    // share of words of eight letters or more
    double mean_sentence = 0; // words per sentence
    int spelling = 0;         // spelling findings
    int grammar = 0;          // grammar and punctuation findings
    int slips = 0;            // of them, the grammar checker's
    int capitals = 0;         // lower-case "i" and sentences without a capital
    GrammarChecker::ParseCounts parses;
};

struct CriterionScore {
    const char* key;
    Phrase name;
    double score = 0;
    std::vector<Phrase> strengths;
    std::vector<Phrase> improvements;
};

// A text that is not an essay, and why.
enum class NotEssayKind { None, Repeated, List, Salad, Copied };

struct Scores {
    bool task1 = false;
    int minimum = 0;
    std::vector<CriterionScore> criteria;
    double band = 0;
    size_t strongest = 0;
    size_t weakest = 0;
    NotEssayKind not_essay = NotEssayKind::None;
    bool off_topic = false;
    double relevance = 0;
    int points = 0;         // a letter task's bullet points
    int points_missing = 0; // of them, those the letter leaves out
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
// The parser reads at most this many short sentences of a text (a few
// milliseconds each), so that a long text cannot hold the centre.
constexpr size_t max_parsed_sentences = 6;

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
            // A line break ends a paragraph: students typing an essay start each
            // paragraph on a new line, with or without a blank line between.
            ++line_feeds;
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

// Every use of a linking expression in the lower-case text, as the index of
// the expression in `linkers`, in the order of the list; a match must stand as
// whole words ("while" is not found in "worthwhile").
std::vector<size_t> linker_uses(const std::string& lowered_text) {
    std::vector<size_t> uses;
    for (size_t index = 0; index < std::size(linkers); ++index) {
        std::string_view needle = linkers[index];
        size_t position = 0;
        while ((position = lowered_text.find(needle, position)) != std::string::npos) {
            bool starts =
                position == 0 || !std::isalpha(static_cast<unsigned char>(lowered_text[position - 1]));
            size_t end = position + needle.size();
            bool ends =
                end >= lowered_text.size() || !std::isalpha(static_cast<unsigned char>(lowered_text[end]));
            if (starts && ends)
                uses.push_back(index);
            position = end;
        }
    }
    return uses;
}

// The full form of a contraction the dictionary knows ("don't" gives "do not",
// "Can't" gives "Cannot"), or nothing.
std::optional<std::string> expanded_contraction(const std::string& word) {
    std::string plain = plain_apostrophes(word);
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
                // "dont" is corrected to "do not": the contraction would only be
                // marked next as too informal for an essay.
                if (std::optional<std::string> full = expanded_contraction(issue.replacement))
                    issue.replacement = *full;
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
    const std::vector<size_t> uses = linker_uses(to_lower(text));
    measures.linkers = static_cast<int>(uses.size());
    measures.distinct_linkers = static_cast<int>(std::set<size_t>(uses.begin(), uses.end()).size());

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
    {
        std::vector<CheckedSentence> checked;
        for (const Sentence& sentence : measures.sentences) {
            CheckedSentence c{sentence.begin, sentence.end, {}, true};
            char last = sentence.end > 0 ? text[sentence.end - 1] : ' ';
            c.parse = last == '.' || last == '!' || last == '?';
            for (size_t index : sentence.words) {
                c.words.push_back({words[index].begin, core_end(text, words[index])});
                if (overlaps(kept, words[index].begin, words[index].end))
                    c.parse = false;
            }
            checked.push_back(std::move(c));
        }
        for (const GrammarFinding& finding :
             GrammarChecker::shared().check(text, checked, max_parsed_sentences, &measures.parses)) {
            Issue issue{finding.begin, finding.end, Finding::Grammar, true, finding.replacement};
            issue.slip = finding.slip;
            others.push_back(std::move(issue));
        }
    }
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
                 issue.finding == Finding::SpaceBefore || issue.finding == Finding::SentenceCapital ||
                 issue.finding == Finding::Grammar)
            ++measures.grammar;
        if (issue.finding == Finding::Grammar)
            ++measures.slips;
        if (issue.finding == Finding::CapitalI || issue.finding == Finding::SentenceCapital)
            ++measures.capitals;
    }
    measures.issues = std::move(kept);
    return measures;
}

double clamp_band(double score) {
    return half_band(score);
}

// Words that carry grammar rather than content; a text without them is a list.
const std::set<std::string, std::less<>>& function_words() {
    static const std::set<std::string, std::less<>> words = {
        "a",     "an",       "the",     "this",    "that",  "these", "those", "my",      "your",  "his",
        "her",   "its",      "our",     "their",   "i",     "you",   "he",    "she",     "it",    "we",
        "they",  "me",       "him",     "us",      "them",  "who",   "which", "what",    "whose", "of",
        "in",    "on",       "at",      "to",      "for",   "with",  "by",    "from",    "about", "as",
        "into",  "than",     "between", "and",     "but",   "or",    "so",    "because", "if",    "when",
        "while", "although", "though",  "whereas", "since", "is",    "are",   "was",     "were",  "be",
        "been",  "being",    "am",      "has",     "have",  "had",   "do",    "does",    "did",   "can",
        "could", "will",     "would",   "should",  "must",  "may",   "might", "not",     "no",    "there",
        "also",  "more",     "most",    "many",    "much",  "some",  "any",   "all",     "each",  "every",
        "other", "such",     "very",    "how",     "why",   "where", "then",  "too",     "only",  "both",
        "over",  "during",   "after",   "before",  "up",    "down",  "out",   "like",    "own",   "same",
        "well",  "just",     "one",     "two"};
    return words;
}

// Words of a prompt's instructions, which say what to do rather than what about.
bool instruction_word(std::string_view word) {
    static const std::set<std::string_view> words = {
        "summarise",   "summarize", "information", "selecting", "reporting",  "main",    "features",
        "comparisons", "relevant",  "write",       "least",     "words",      "give",    "reasons",
        "answer",      "include",   "examples",    "knowledge", "experience", "discuss", "views",
        "view",        "opinion",   "extent",      "agree",     "disagree",   "below",   "shows",
        "illustrates", "describe",  "describes",   "make",      "comparison", "own",     "your",
        "some",        "people",    "think",       "others",    "believe",    "both",    "what",
        "do",          "you",       "whether",     "why",       "this",       "these",   "the"};
    return words.contains(word);
}

// The lower-case words of a text, with their lemmas.
struct LemmaWord {
    std::string word;
    std::string lemma;
};

std::vector<LemmaWord> lemma_words(const std::string& text, const std::vector<WordSpan>& spans) {
    const Lexicon& lexicon = Lexicon::shared();
    std::vector<LemmaWord> out;
    out.reserve(spans.size());
    for (const WordSpan& span : spans) {
        std::string word = plain_apostrophes(lower_word(text, span));
        std::string lemma = has_digit(word) ? word : lexicon.lemma(word);
        out.push_back({std::move(word), std::move(lemma)});
    }
    return out;
}

bool content_word(const std::string& word) {
    return word.size() >= 3 && !has_digit(word) && !function_words().contains(word);
}

// Pairs of words that no English sentence puts side by side ("the of", "is
// the the"): their rate tells shuffled words from sentences.
bool implausible_pair(const std::string& first, const std::string& second) {
    static const std::set<std::string_view> determiners = {"a",  "an",   "the",   "this", "these", "those",
                                                           "my", "your", "their", "our",  "its",   "every"};
    static const std::set<std::string_view> after_determiner_never = {
        "of",       "in",    "on",     "at",   "to",  "for",  "with", "by", "from", "and",
        "but",      "or",    "is",     "are",  "was", "were", "the",  "a",  "an",   "can",
        "will",     "would", "should", "must", "he",  "she",  "they", "we", "i",    "because",
        "although", "that",  "which",  "not",  "has", "have", "been"};
    static const std::set<std::string_view> prepositions = {"of",  "in",   "on", "at",
                                                            "for", "with", "by", "from"};
    static const std::set<std::string_view> after_preposition_never = {
        "of",  "in",   "on",   "at",   "for",    "with", "by",  "is",   "are",
        "was", "were", "can",  "will", "should", "must", "and", "but",  "or",
        "he",  "she",  "they", "we",   "i",      "not",  "has", "have", "been"};
    if (determiners.contains(first) && after_determiner_never.contains(second))
        return !(first == "that" || first == "this");
    if (prepositions.contains(first) && after_preposition_never.contains(second))
        return true;
    return false;
}

// The kinds of task a prompt sets.
enum class TaskKind { Essay, Report, Letter };

// The prompt as the application sends it: the task itself, and for a chart
// the description it appends for the assessor (see prompt_with_chart).
struct PromptParts {
    std::string task;
    std::string chart;
};

constexpr std::string_view chart_opening = "[The chart, described for the examiner: ";

// A view of a discussion, or a letter's bullet point, is taken up when the
// text uses this share of its words (or words derived from them).
constexpr double view_taken_up = 0.34;
constexpr double point_taken_up = 0.34;

PromptParts prompt_parts(const std::string& prompt) {
    size_t at = prompt.find(chart_opening);
    if (at == std::string::npos)
        return {prompt, ""};
    size_t from = at + chart_opening.size();
    size_t end = prompt.rfind(']');
    if (end == std::string::npos || end < from)
        end = prompt.size();
    return {trim(prompt.substr(0, at)) + prompt.substr(end == prompt.size() ? end : end + 1),
            prompt.substr(from, end - from)};
}

// The figures of a text ("45%", "3.5", "12,000" gives "12000"), without
// years, which place the data rather than give it.
std::vector<std::string> figures_in(std::string_view text) {
    std::vector<std::string> figures;
    for (size_t i = 0; i < text.size();) {
        if (!std::isdigit(static_cast<unsigned char>(text[i]))) {
            ++i;
            continue;
        }
        std::string figure;
        while (i < text.size() && (std::isdigit(static_cast<unsigned char>(text[i])) ||
                                   ((text[i] == '.' || text[i] == ',') && i + 1 < text.size() &&
                                    std::isdigit(static_cast<unsigned char>(text[i + 1]))))) {
            if (text[i] != ',')
                figure.push_back(text[i]);
            ++i;
        }
        bool year = figure.size() == 4 && figure.find('.') == std::string::npos && figure >= "1800" &&
                    figure <= "2100";
        if (!year)
            figures.push_back(std::move(figure));
    }
    return figures;
}

// The bullet points of a task ("- explain the problem"), one a line.
std::vector<std::string> bullet_points(const std::string& task) {
    std::vector<std::string> points;
    for (size_t start = 0; start < task.size();) {
        size_t end = std::min(task.find('\n', start), task.size());
        std::string item = trim(std::string_view(task).substr(start, end - start));
        start = end + 1;
        for (std::string_view mark : {"-", "*", "\u2022", "\u2013", "\u2014", "\u00b7"})
            if (item.starts_with(mark) && item.size() > mark.size()) {
                points.push_back(trim(item.substr(mark.size())));
                break;
            }
    }
    return points;
}

// The measures of one text against its prompt.
struct Profile {
    std::vector<double> features;
    TermCounts terms;      // the wording, for the fitted model
    double relevance = -1; // share of content words about the prompt's subject; -1 without a prompt
    double coverage = 0;
    double repeated = 0; // share of word triples that repeat an earlier triple
    double function_share = 0;
    double salad = 0;    // implausible pairs per word pair
    double copied = 0;   // share of the text's word triples found in the prompt
    double unlinked = 0; // share of the parsed sentences the parser could not link
    int distinct_linkers = 0;
    bool position = false; // a stated opinion (an essay) or an overview (a report)
    // What the task asks beyond its subject, and how the text answers it.
    TaskKind kind = TaskKind::Essay;
    bool both_views_asked = false;
    bool both_views = false; // each of the two views the prompt names is taken up
    int chart_figures = 0;   // figures in the chart's description, years left out
    int quoted_figures = 0;  // of the text's figures, those the description holds
    bool greeting = false;   // a letter's "Dear …"
    bool closing = false;    // a letter's "Yours sincerely" or "Best wishes"
    bool purpose = false;    // a letter says early why it is written
    int points = 0;          // the task's bullet points
    int points_covered = 0;  // of them, those the letter takes up
};

std::set<std::string> triples_of(const std::vector<LemmaWord>& words) {
    std::set<std::string> triples;
    for (size_t i = 0; i + 2 < words.size(); ++i)
        triples.insert(words[i].word + " " + words[i + 1].word + " " + words[i + 2].word);
    return triples;
}

// The content lemmas of a piece of the prompt, without its instructions.
std::set<std::string> subject_of(const std::string& piece) {
    static const std::set<std::string_view> asking = {"explain", "say",     "tell", "suggest", "ask",
                                                      "mention", "letter",  "how",  "would",   "like",
                                                      "want",    "whether", "when", "where",   "which"};
    std::set<std::string> subject;
    for (const LemmaWord& w : lemma_words(piece, word_spans(piece)))
        if (content_word(w.word) && !instruction_word(w.word) && !asking.contains(w.word))
            subject.insert(w.lemma);
    return subject;
}

// The share of the lemmas that the text uses, itself or as a word derived
// from it ("waste", "wasteful"); 1 for none. Synonyms and broader terms are
// too loose here: WordNet relates "time" to "example" and "return" to "go".
double taken_up(const std::set<std::string>& lemmas, const std::set<std::string>& text_lemmas) {
    if (lemmas.empty())
        return 1;
    const Lexicon& lexicon = Lexicon::shared();
    int found = 0;
    for (const std::string& lemma : lemmas) {
        bool hit = text_lemmas.contains(lemma);
        for (const std::string& relative : hit ? std::vector<std::string>() : lexicon.relatives(lemma))
            hit = hit || (relative.size() >= 4 && relative.compare(0, 4, lemma, 0, 4) == 0 &&
                          text_lemmas.contains(relative));
        found += hit ? 1 : 0;
    }
    return static_cast<double>(found) / static_cast<double>(lemmas.size());
}

// The two views a prompt asks to discuss ("Some people think … . Others
// believe … . Discuss both these views …"): its first two sentences that are
// not instructions, or one sentence cut at "while others" and the like. Empty
// when the prompt does not name two.
std::vector<std::string> views_of(const std::string& task) {
    std::vector<std::string> sentences;
    std::string current;
    for (size_t i = 0; i <= task.size(); ++i) {
        const bool end = i == task.size() || task[i] == '\n' ||
                         ((task[i] == '.' || task[i] == '?') && (i + 1 == task.size() || task[i + 1] == ' '));
        if (!end) {
            current.push_back(task[i]);
            continue;
        }
        std::string sentence = trim(current);
        current.clear();
        const std::string lowered = to_lower(sentence);
        bool instruction = sentence.empty();
        for (std::string_view asks :
             {"discuss", "give your", "your own", "write at least", "you should spend",
              "reasons for your answer", "write about", "examples from"})
            instruction = instruction || lowered.find(asks) != std::string::npos;
        if (!instruction)
            sentences.push_back(sentence);
    }
    if (sentences.size() == 1) {
        const std::string lowered = to_lower(sentences[0]);
        for (std::string_view cut :
             {" while others", " whereas others", " but others", ", others", " whereas "}) {
            size_t at = lowered.find(cut);
            if (at != std::string::npos) {
                std::string whole = sentences[0];
                return {whole.substr(0, at), whole.substr(at)};
            }
        }
    }
    if (sentences.size() < 2)
        return {};
    return {sentences[0], sentences[1]};
}

// Reads what the task asks besides its subject (two views to discuss, a
// chart's figures, a letter's parts) and how the text answers it.
void read_task_parts(const AssessmentInput& input, const PromptParts& parts,
                     const std::vector<LemmaWord>& words, const std::string& lowered, Profile& p) {
    const std::string task = to_lower(parts.task);
    const bool task1 = input.task == "task1";
    if (task1)
        p.kind = task.find("write a letter") != std::string::npos || input.exam == "diraz_general"
                     ? TaskKind::Letter
                     : TaskKind::Report;
    std::set<std::string> text_lemmas;
    for (const LemmaWord& w : words)
        if (content_word(w.word))
            text_lemmas.insert(w.lemma);

    if (!task1) {
        p.both_views_asked = task.find("discuss both") != std::string::npos ||
                             task.find("both these views") != std::string::npos ||
                             task.find("both views") != std::string::npos ||
                             task.find("both sides") != std::string::npos;
        std::vector<std::string> views =
            p.both_views_asked ? views_of(parts.task) : std::vector<std::string>();
        p.both_views = true;
        if (views.size() == 2) {
            // Each view by the words that tell it from the other.
            std::set<std::string> first = subject_of(views[0]);
            std::set<std::string> second = subject_of(views[1]);
            std::set<std::string> own_first, own_second;
            std::set_difference(first.begin(), first.end(), second.begin(), second.end(),
                                std::inserter(own_first, own_first.end()));
            std::set_difference(second.begin(), second.end(), first.begin(), first.end(),
                                std::inserter(own_second, own_second.end()));
            p.both_views = taken_up(own_first, text_lemmas) >= view_taken_up &&
                           taken_up(own_second, text_lemmas) >= view_taken_up;
        }
    }

    if (p.kind == TaskKind::Report && !parts.chart.empty()) {
        std::vector<std::string> chart = figures_in(parts.chart);
        std::set<std::string> in_chart(chart.begin(), chart.end());
        p.chart_figures = static_cast<int>(in_chart.size());
        std::set<std::string> quoted;
        for (const std::string& figure : figures_in(input.text))
            if (in_chart.contains(figure))
                quoted.insert(figure);
        p.quoted_figures = static_cast<int>(quoted.size());
    }

    if (p.kind == TaskKind::Letter) {
        const std::string opening = trim(lowered.substr(0, lowered.find('\n')));
        for (std::string_view greeting : {"dear ", "hello", "hi ", "to whom it may concern"})
            p.greeting = p.greeting || opening.starts_with(greeting);
        const std::string ending = lowered.substr(lowered.size() > 240 ? lowered.size() - 240 : 0);
        for (std::string_view closing :
             {"yours sincerely", "yours faithfully", "sincerely", "best wishes", "regards", "warm wishes",
              "yours truly", "all the best", "love,", "many thanks", "take care", "see you soon", "yours,"})
            p.closing = p.closing || ending.find(closing) != std::string::npos;
        // The purpose within the first sixty words or so.
        const std::string start = lowered.substr(0, std::min<size_t>(lowered.size(), 400));
        for (std::string_view purpose :
             {"i am writing", "i'm writing", "i\u2019m writing", "i write to", "this letter",
              "i would like to", "i'd like to", "i\u2019d like to", "i want to", "i wanted to"})
            p.purpose = p.purpose || start.find(purpose) != std::string::npos;
        std::vector<std::string> points = bullet_points(parts.task);
        p.points = static_cast<int>(points.size());
        for (const std::string& point : points)
            p.points_covered += taken_up(subject_of(point), text_lemmas) >= point_taken_up ? 1 : 0;
    }
}

Profile profile_of(const AssessmentInput& input, const TextMeasures& m) {
    const Lexicon& lexicon = Lexicon::shared();
    const std::string& text = input.text;
    const bool task1 = input.task == "task1";
    const double minimum = task1 ? 150 : 250;
    Profile p;
    const std::vector<LemmaWord> words = lemma_words(text, m.words);
    const double count = static_cast<double>(words.size());
    const double per100 = count > 0 ? 100.0 / count : 0;

    // Vocabulary: distinct lemmas, their commonness, length.
    std::set<std::string> lemmas;
    int content = 0;
    int rare = 0;
    int common = 0;
    int advanced = 0;
    int long_words = 0;
    int personal = 0;
    int contractions = 0;
    double level_sum = 0;
    int functions = 0;
    double letters = 0;
    for (const LemmaWord& w : words) {
        letters += static_cast<double>(decode_utf8(w.word).size());
        if (function_words().contains(w.word))
            ++functions;
        if (w.word == "you" || w.word == "your" || w.word == "i" || w.word == "me" || w.word == "my")
            ++personal;
        if (w.word.find('\'') != std::string::npos && !w.word.ends_with("'s"))
            ++contractions;
        if (!content_word(w.word))
            continue;
        ++content;
        lemmas.insert(w.lemma);
        if (w.word.size() >= 8)
            ++long_words;
        int level = lexicon.level(w.word);
        level_sum += std::log(static_cast<double>(level));
        if (level <= 20)
            ++common;
        else if (level >= 50 && level < 95)
            ++rare;
        if (level >= 35 && level < 95)
            ++advanced;
    }
    p.function_share = count > 0 ? functions / count : 0;

    // Repetition: triples of words seen before in the text.
    std::set<std::string> seen;
    int repeats = 0;
    for (size_t i = 0; i + 2 < words.size(); ++i) {
        std::string triple = words[i].word + " " + words[i + 1].word + " " + words[i + 2].word;
        if (!seen.insert(triple).second)
            ++repeats;
    }
    p.repeated = words.size() > 2 ? repeats / static_cast<double>(words.size() - 2) : 0;
    int implausible = 0;
    for (size_t i = 0; i + 1 < words.size(); ++i)
        if (implausible_pair(words[i].word, words[i + 1].word))
            ++implausible;
    p.salad = words.size() > 1 ? implausible / static_cast<double>(words.size() - 1) : 0;
    p.unlinked = m.parses.parsed > 0 ? static_cast<double>(m.parses.unlinked) / m.parses.parsed : 0;

    // The prompt: how much of the text is about its subject, and how much is its words.
    const std::string prompt = input.prompt;
    const PromptParts parts = prompt_parts(prompt);
    std::vector<WordSpan> prompt_spans = word_spans(prompt);
    std::vector<LemmaWord> prompt_words = lemma_words(prompt, prompt_spans);
    std::set<std::string> subject;
    for (const LemmaWord& w : prompt_words)
        if (content_word(w.word) && !instruction_word(w.word))
            subject.insert(w.lemma);
    if (!subject.empty() && content > 0) {
        std::set<std::string> related = subject;
        for (const std::string& lemma : subject)
            for (std::string& relative : lexicon.relatives(lemma))
                related.insert(std::move(relative));
        int about = 0;
        std::set<std::string> used;
        for (const LemmaWord& w : words) {
            if (!content_word(w.word))
                continue;
            if (related.contains(w.lemma) || related.contains(w.word))
                ++about;
            if (subject.contains(w.lemma))
                used.insert(w.lemma);
        }
        p.relevance = static_cast<double>(about) / content;
        p.coverage = static_cast<double>(used.size()) / subject.size();
        // Copying is measured against the task alone: a report may well name
        // what the chart's description names.
        std::set<std::string> prompt_triples = triples_of(lemma_words(parts.task, word_spans(parts.task)));
        int copied = 0;
        for (size_t i = 0; i + 2 < words.size(); ++i)
            if (prompt_triples.contains(words[i].word + " " + words[i + 1].word + " " + words[i + 2].word))
                ++copied;
        p.copied = words.size() > 2 ? copied / static_cast<double>(words.size() - 2) : 0;
    }

    const std::string lowered = to_lower(text);
    read_task_parts(input, parts, words, lowered, p);
    p.distinct_linkers = m.distinct_linkers;
    if (p.kind == TaskKind::Letter) {
        p.position = p.greeting && p.closing && p.purpose;
    } else if (task1) {
        for (const char* overview :
             {"overall", "in general", "it is clear", "it can be seen", "to sum up", "in summary"})
            p.position = p.position || lowered.find(overview) != std::string::npos;
    } else {
        for (const char* stance :
             {"i believe", "in my opinion", "i think", "i agree", "i disagree", "in my view", "i would argue",
              "i feel", "my view", "i am convinced", "i strongly"})
            p.position = p.position || lowered.find(stance) != std::string::npos;
    }

    // Sentences: mean, spread and the share of long ones.
    double mean = m.mean_sentence;
    double spread = 0;
    int long_ones = 0;
    for (const Sentence& sentence : m.sentences) {
        spread += std::pow(static_cast<double>(sentence.words.size()) - mean, 2);
        if (sentence.words.size() > long_sentence_words)
            ++long_ones;
    }
    const double sentences = static_cast<double>(std::max<size_t>(1, m.sentences.size()));
    spread = std::sqrt(spread / sentences);
    int numbers = 0;
    int commas = 0;
    int crowded = 0; // punctuation with no space after it ("end.Next", "cars,buses")
    for (size_t i = 1; i + 1 < text.size(); ++i)
        if ((text[i] == ',' || text[i] == '.') && std::isalpha(static_cast<unsigned char>(text[i - 1])) &&
            std::isalpha(static_cast<unsigned char>(text[i + 1])))
            ++crowded;
    for (const LemmaWord& w : words)
        numbers += has_digit(w.word) ? 1 : 0;
    for (char c : text)
        commas += c == ',' ? 1 : 0;

    p.terms = wording_terms(input.text);
    p.features = {
        std::log(count + 1),
        std::min(1.0, count / minimum),
        static_cast<double>(std::min(m.paragraphs, 6)),
        m.paragraphs <= 1 ? 1.0 : 0.0,
        std::min(mean, 45.0),
        std::min(spread, 25.0),
        std::min(m.spelling * per100, 15.0),
        std::min(m.slips * per100, 10.0),
        std::min(m.capitals * per100, 10.0),
        count > 0 ? lemmas.size() / std::sqrt(count) : 0,
        count > 0 ? letters / count : 0,
        content > 0 ? static_cast<double>(rare) / content : 0,
        content > 0 ? static_cast<double>(common) / content : 0,
        p.relevance < 0 ? 0.5 : p.relevance,
        p.relevance < 0 ? 0.5 : p.coverage,
        static_cast<double>(std::min(p.distinct_linkers, 10)),
        std::min(m.linkers / sentences, 2.0),
        p.repeated,
        p.salad,
        p.unlinked,
        long_ones / sentences,
        p.copied,
        std::min(commas / sentences, 4.0),
        p.position ? 1.0 : 0.0,
        std::min(numbers * per100, 15.0),
        p.function_share,
        std::log1p(m.spelling * per100),
        std::log1p(m.slips * per100),
        content > 0 ? static_cast<double>(advanced) / content : 0,
        content > 0 ? level_sum / content : 0,
        content > 0 ? static_cast<double>(long_words) / content : 0,
        std::min(personal * per100, 15.0),
        std::min(contractions * per100, 10.0),
        std::min(crowded * per100, 10.0),
        count / std::max(1, m.paragraphs) / 100.0,
    };
    return p;
}

// A text that is not an essay, and why.

// Thresholds measured on scored essays (tools/bench/writing-agreement.sh prints
// their spread among real essays).
constexpr double repeated_limit = 0.3;
constexpr double list_limit = 0.15;
// Shuffled words: pairs no sentence has (real essays reach 0.032), or fewer
// such pairs and not one short sentence the parser can link.
constexpr double salad_limit = 0.04;
constexpr double salad_with_parser = 0.02;
constexpr double copied_limit = 0.5;
// Fewer than this share of content words about the prompt's subject (9 of
// 1,231 scored essays are below it, an essay on another subject far below).
constexpr double off_topic_limit = 0.045;

// Scores the four criteria with the fitted model and picks, for each, the
// strengths and improvements the feedback will name.
Scores score_text(const TextMeasures& m, const Profile& p, bool task1) {
    Scores scores;
    scores.task1 = task1;
    scores.minimum = task1 ? 150 : 250;
    const int count = static_cast<int>(m.words.size());
    const int minimum = scores.minimum;
    const WritingModel& model = writing_model();
    const TaskModel& task_model = task1 ? model.task1 : model.task2;
    std::vector<double> features = p.features;
    if (p.kind == TaskKind::Letter) {
        // The model learnt the figures a report quotes; a letter quotes none and
        // is neither helped nor held back by them.
        const std::vector<FeatureInfo>& info = writing_feature_info();
        for (size_t k = 0; k < info.size() && k < task_model.mean.size(); ++k)
            if (std::string_view(info[k].name) == "figures")
                features[k] = task_model.mean[k];
    }
    ModelScores fitted = predict(task_model, writing_feature_info(), features, p.terms);

    if (count >= 8 && p.copied >= copied_limit)
        scores.not_essay = NotEssayKind::Copied;
    else if (count >= 8 && p.repeated >= repeated_limit)
        scores.not_essay = NotEssayKind::Repeated;
    else if (count >= 8 && p.function_share < list_limit)
        scores.not_essay = NotEssayKind::List;
    else if (count >= 20 &&
             (p.salad >= salad_limit ||
              (p.salad >= salad_with_parser && m.parses.parsed >= 2 && m.parses.unlinked == m.parses.parsed)))
        scores.not_essay = NotEssayKind::Salad;
    scores.off_topic = p.relevance >= 0 && count >= 20 && p.relevance < off_topic_limit;
    scores.relevance = std::max(0.0, p.relevance);

    CriterionScore task{task1 ? "task_achievement" : "task_response",
                        task1 ? Phrase::CriterionTaskAchievement : Phrase::CriterionTaskResponse};
    if (scores.off_topic)
        task.improvements.push_back(Phrase::TaskOffTopic);
    if (count >= minimum)
        task.strengths.push_back(Phrase::TaskLongEnough);
    else
        task.improvements.push_back(Phrase::TaskWriteMore);
    if (!task1 && m.paragraphs >= 4)
        task.strengths.push_back(Phrase::TaskParagraphsApart);
    if (!task1 && m.paragraphs < 3)
        task.improvements.push_back(Phrase::TaskEssayShape);
    // What the task asks besides its subject. The feedback names a part left
    // out; the band leaves it to the fitted model: on the scored essays, the
    // few that the reading takes to miss one of two views were not given
    // lower bands than the rest, so a cap would only add disagreement.
    if (p.kind == TaskKind::Letter) {
        if (!p.greeting || !p.closing)
            task.improvements.push_back(Phrase::TaskLetterFrame);
        if (!p.purpose)
            task.improvements.push_back(Phrase::TaskLetterPurpose);
        if (p.points > 0 && p.points_covered < p.points)
            task.improvements.push_back(Phrase::TaskLetterPoints);
        else if (p.points > 0)
            task.strengths.push_back(Phrase::TaskLetterCovered);
    } else if (!p.position) {
        task.improvements.push_back(task1 ? Phrase::TaskOverview : Phrase::TaskPosition);
    }
    if (p.chart_figures >= 2 && p.quoted_figures == 0)
        task.improvements.push_back(Phrase::TaskFigures);
    else if (p.chart_figures >= 2 && p.quoted_figures >= 2)
        task.strengths.push_back(Phrase::TaskFiguresQuoted);
    if (p.both_views_asked && !p.both_views)
        task.improvements.push_back(Phrase::TaskBothViews);
    else if (p.both_views_asked)
        task.strengths.push_back(Phrase::TaskBothViewsCovered);
    scores.points = p.points;
    scores.points_missing = p.points - p.points_covered;

    CriterionScore cohesion{"coherence_cohesion", Phrase::CriterionCoherence};
    if (p.distinct_linkers >= 4)
        cohesion.strengths.push_back(Phrase::CohesionLinked);
    else
        cohesion.improvements.push_back(Phrase::CohesionLinkMore);
    if (m.mean_sentence > 35)
        cohesion.improvements.push_back(Phrase::CohesionBreakLong);
    if (m.paragraphs >= 2)
        cohesion.strengths.push_back(Phrase::CohesionParagraphs);
    if (p.repeated >= 0.1)
        cohesion.improvements.push_back(Phrase::CohesionRepeats);

    CriterionScore lexis{"lexical_resource", Phrase::CriterionLexis};
    if (m.variety > 0.5)
        lexis.strengths.push_back(Phrase::LexisVaried);
    else
        lexis.improvements.push_back(Phrase::LexisVary);
    if (p.features[11] > 0.12)
        lexis.strengths.push_back(Phrase::LexisPrecise);
    if (m.spelling > 0)
        lexis.improvements.push_back(Phrase::LexisCheckSpelling);

    CriterionScore grammar{"grammatical_range_accuracy", Phrase::CriterionGrammar};
    if (m.grammar == 0)
        grammar.strengths.push_back(Phrase::GrammarClean);
    else if (m.slips > 0)
        grammar.improvements.push_back(Phrase::GrammarFix);
    else
        grammar.improvements.push_back(Phrase::GrammarReread);
    if (m.mean_sentence >= 14 && m.mean_sentence <= 30)
        grammar.strengths.push_back(Phrase::GrammarControlled);
    else if (m.mean_sentence < 14)
        grammar.improvements.push_back(Phrase::GrammarCombine);

    scores.criteria = {task, cohesion, lexis, grammar};
    for (size_t i = 0; i < scores.criteria.size(); ++i) {
        double score = fitted.criteria[i];
        if (scores.not_essay != NotEssayKind::None)
            score = std::min(score, 4.0);
        if (scores.off_topic)
            score = std::min(score, i == 0 ? 4.0 : 6.0);
        scores.criteria[i].score = clamp_band(score);
    }
    double sum = 0;
    for (size_t i = 0; i < scores.criteria.size(); ++i) {
        sum += scores.criteria[i].score;
        if (scores.criteria[i].score < scores.criteria[scores.weakest].score)
            scores.weakest = i;
        if (scores.criteria[i].score > scores.criteria[scores.strongest].score)
            scores.strongest = i;
    }
    scores.band = nearest_half(sum / scores.criteria.size());
    if (scores.not_essay != NotEssayKind::None)
        scores.band = std::min(scores.band, 4.0);
    return scores;
}

const char* issue_type(const Issue& issue) {
    if (issue.finding == Finding::Grammar && is_punctuation(issue.slip))
        return "punctuation";
    switch (issue.finding) {
    case Finding::Spelling:
        return "spelling";
    case Finding::RepeatedWord:
    case Finding::Grammar:
        return "grammar";
    case Finding::CapitalI:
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

Phrase grammar_phrase(GrammarSlip slip) {
    switch (slip) {
    case GrammarSlip::Agreement:
        return Phrase::IssueAgreement;
    case GrammarSlip::Article:
        return Phrase::IssueArticle;
    case GrammarSlip::VerbForm:
        return Phrase::IssueVerbForm;
    case GrammarSlip::Uncountable:
        return Phrase::IssueUncountable;
    case GrammarSlip::Preposition:
        return Phrase::IssuePreposition;
    case GrammarSlip::QuestionOrder:
        return Phrase::IssueQuestionOrder;
    case GrammarSlip::Comparative:
        return Phrase::IssueComparative;
    case GrammarSlip::WordChoice:
        return Phrase::IssueWordChoice;
    case GrammarSlip::CommaSplice:
        break;
    }
    return Phrase::IssueCommaSplice;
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
    case Finding::Grammar:
        return phrase(language, grammar_phrase(issue.slip));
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
    // The first sentences that hold findings with known corrections, corrected
    // with those and nothing else; none when no finding has a correction.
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
    return rewrites;
}

// Writes the assessment record: the scores with their feedback in the
// requested language, and the findings quoted from the text.
Json write_record(const AssessmentInput& input, const TextMeasures& m, const Scores& scores) {
    const std::string& text = input.text;
    const FeedbackLanguage language = feedback_language_of(input.feedback_language);
    const long long count = static_cast<long long>(m.words.size());
    const long long minimum = scores.minimum;
    auto say = [&](Phrase id) {
        return phrase(language, id,
                      {{"minimum", minimum},
                       {"points", static_cast<long long>(scores.points)},
                       {"missing", static_cast<long long>(scores.points_missing)}});
    };

    std::vector<std::string> summaries = {
        scores.off_topic
            ? phrase(language, Phrase::TaskOffTopicSummary,
                     {{"percent", std::llround(scores.relevance * 100)}})
            : phrase(language, count >= minimum ? Phrase::TaskSummaryLong : Phrase::TaskSummaryShort,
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
            {"type", issue_type(issue)},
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

    char band_text[8];
    std::snprintf(band_text, sizeof band_text, "%.1f", scores.band);
    std::string summary = phrase(language, Phrase::OverallSummary,
                                 {{"count", count},
                                  {"task", static_cast<long long>(scores.task1 ? 1 : 2)},
                                  {"band", std::string(band_text)},
                                  {"strongest", say(scores.criteria[scores.strongest].name)},
                                  {"weakest", weakest_name}});
    if (scores.not_essay != NotEssayKind::None) {
        Phrase why = scores.not_essay == NotEssayKind::Repeated ? Phrase::NotEssayRepeated
                     : scores.not_essay == NotEssayKind::List   ? Phrase::NotEssayList
                     : scores.not_essay == NotEssayKind::Copied ? Phrase::NotEssayCopied
                                                                : Phrase::NotEssaySalad;
        summary = say(why) + " " + summary;
        next_steps.insert(next_steps.begin(), say(why));
    } else if (scores.off_topic) {
        summary = say(Phrase::TaskOffTopic) + " " + summary;
    }
    const std::string focus =
        say(weakest.improvements.empty() ? Phrase::NextModelAnswers : weakest.improvements.front());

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
        {"band_up", {{"target", std::min(9.0, scores.band + 0.5)}, {"focus", focus}}},
        {"created_at", format_time(input.created_at)},
    };
}

} // namespace

Json assess_writing(const AssessmentInput& input) {
    TextMeasures measures = measure_text(input.text);
    Profile profile = profile_of(input, measures);
    Scores scores = score_text(measures, profile, input.task == "task1");
    return write_record(input, measures, scores);
}

std::string prompt_with_chart(const std::string& prompt, const std::string& chart_data) {
    if (trim(chart_data).empty())
        return prompt;
    return prompt + "\n\n" + std::string(chart_opening) + chart_data + "]";
}

void prepare_writing_assessor() {
    SpellChecker::shared();
    Lexicon::shared();
    GrammarChecker::shared();
    writing_model();
}

std::vector<double> writing_features(const AssessmentInput& input) {
    return profile_of(input, measure_text(input.text)).features;
}

const std::vector<FeatureInfo>& writing_feature_info() {
    using G = CriterionGroup;
    static const std::vector<FeatureInfo> info = {
        {"log_words", G::Task, 1},
        {"length_ratio", G::Task, 1},
        {"paragraphs", G::Coherence, 0},
        {"one_paragraph", G::Coherence, -1},
        {"mean_sentence", G::Grammar, 2},
        {"sentence_spread", G::Grammar, 2},
        {"spelling_rate", G::Lexis, -1},
        {"grammar_rate", G::Grammar, -1},
        {"capitals_rate", G::Grammar, -1},
        {"lexical_range", G::Lexis, 1},
        {"word_length", G::Lexis, 1},
        {"rare_share", G::Lexis, 1},
        {"common_share", G::Lexis, -1},
        {"relevance", G::Task, 1},
        {"coverage", G::Task, 1},
        {"linkers", G::Coherence, 1},
        {"linker_rate", G::Coherence, 2},
        {"repetition", G::Coherence, -1},
        {"salad", G::Grammar, -1},
        {"unlinked", G::Grammar, -1},
        {"long_sentences", G::Coherence, -1},
        {"copied", G::Task, -1},
        {"commas", G::Grammar, 2},
        {"position", G::Task, 1},
        {"figures", G::Task, 2},
        {"function_share", G::Grammar, 2},
        {"log_spelling", G::Lexis, -1},
        {"log_grammar", G::Grammar, -1},
        {"advanced_share", G::Lexis, 1},
        {"mean_level", G::Lexis, 1},
        {"long_words", G::Lexis, 1},
        {"personal", G::Task, -1},
        {"contractions", G::Lexis, -1},
        {"crowded", G::Grammar, -1},
        {"paragraph_words", G::Coherence, 0},
    };
    return info;
}

} // namespace diraz::centre
