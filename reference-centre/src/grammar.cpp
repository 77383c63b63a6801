/*
 * Finds common learner grammar slips in English sentences with word rules backed by the lexicon,
 * and counts how many sentences the link-grammar parser can link in full. check turns each
 * CheckedSentence into Tokens (lower-case word, raw text with any following comma), then
 * Rules::check tries its rules in a fixed order. The first finding to claim a token wins, so
 * overlapping slips are reported once. Sentences that draw no finding may then be parsed, up to
 * parse_limit per call, under a mutex shared with links(), because shared() builds one dictionary
 * for the whole process.
 */
#include "grammar.h"

#include "lexicon.h"
#include "text.h"

#include <link-grammar/link-includes.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <stdexcept>

namespace diraz::centre {

namespace {

// A word of the sentence being checked: its span and its lower-case form with
// straight apostrophes.
struct Token {
    size_t begin = 0;
    size_t end = 0;
    // The text as written. check appends a comma when one follows the word directly in the text,
    // so the comma rules can see it.
    std::string raw;
    // Taken from raw before the comma is appended, so it never carries that comma. Every rule
    // compares against this form.
    std::string word;
};

// Only ASCII A–Z are folded; every other byte, including the UTF-8 bytes of non-English letters,
// passes through unchanged.
std::string lowered(std::string_view text) {
    std::string out = plain_apostrophes(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool capital_first(std::string_view raw) {
    return !raw.empty() && raw[0] >= 'A' && raw[0] <= 'Z';
}

// Matches the replacement's case to the replaced text: "Much" replaced by "many" becomes "Many".
// Only a lower-case ASCII first letter is raised; the rest of the replacement is left as given.
std::string with_case_of(std::string_view raw, std::string replacement) {
    if (capital_first(raw) && !replacement.empty() && replacement[0] >= 'a' && replacement[0] <= 'z')
        replacement[0] = static_cast<char>(replacement[0] - 'a' + 'A');
    return replacement;
}

// Linear search; the word lists here are short.
bool one_of(std::string_view word, std::span<const std::string_view> words) {
    return std::find(words.begin(), words.end(), word) != words.end();
}

// Lets callers pass a braced list of words in place, by viewing it as a span for the overload
// above.
bool one_of(std::string_view word, std::initializer_list<std::string_view> words) {
    return one_of(word, std::span<const std::string_view>(words.begin(), words.size()));
}

// Modal verbs. A verb after one of these must be bare (verb_forms), and a subject after one is
// skipped by subject_verb.
constexpr std::string_view modals[] = {"can",  "could", "will",  "would", "should",
                                       "must", "may",   "might", "shall", "cannot"};
// The finite forms of "be". bare_verb rejects them, and verb_forms reads them as the auxiliary
// before a stative verb ("am agree").
constexpr std::string_view be_forms[] = {"am", "is", "are", "was", "were"};

// Common irregular verbs: base, past, past participle.
struct Irregular {
    const char* base;
    const char* past;
    const char* participle;
};
// Looked up by base in irregular_of, and scanned by past and participle in inflected_verb and
// verb_forms. Forms that equal the base ("come", "run") are guarded against where they would be
// mistaken for a slip.
constexpr Irregular irregulars[] = {
    {"be", "was", "been"},
    {"become", "became", "become"},
    {"begin", "began", "begun"},
    {"break", "broke", "broken"},
    {"bring", "brought", "brought"},
    {"buy", "bought", "bought"},
    {"choose", "chose", "chosen"},
    {"come", "came", "come"},
    {"do", "did", "done"},
    {"drink", "drank", "drunk"},
    {"drive", "drove", "driven"},
    {"eat", "ate", "eaten"},
    {"fall", "fell", "fallen"},
    {"feel", "felt", "felt"},
    {"find", "found", "found"},
    {"fly", "flew", "flown"},
    {"forget", "forgot", "forgotten"},
    {"get", "got", "got"},
    {"give", "gave", "given"},
    {"go", "went", "gone"},
    {"grow", "grew", "grown"},
    {"have", "had", "had"},
    {"keep", "kept", "kept"},
    {"know", "knew", "known"},
    {"leave", "left", "left"},
    {"lose", "lost", "lost"},
    {"make", "made", "made"},
    {"meet", "met", "met"},
    {"pay", "paid", "paid"},
    {"rise", "rose", "risen"},
    {"run", "ran", "run"},
    {"say", "said", "said"},
    {"see", "saw", "seen"},
    {"sell", "sold", "sold"},
    {"send", "sent", "sent"},
    {"show", "showed", "shown"},
    {"speak", "spoke", "spoken"},
    {"spend", "spent", "spent"},
    {"steal", "stole", "stolen"},
    {"swim", "swam", "swum"},
    {"take", "took", "taken"},
    {"teach", "taught", "taught"},
    {"tell", "told", "told"},
    {"think", "thought", "thought"},
    {"throw", "threw", "thrown"},
    {"understand", "understood", "understood"},
    {"wear", "wore", "worn"},
    {"win", "won", "won"},
    {"write", "wrote", "written"},
};

// Returns a pointer into the static table, valid for the whole program, or nullptr when the base
// is not listed.
const Irregular* irregular_of(std::string_view base) {
    for (const Irregular& verb : irregulars)
        if (base == verb.base)
            return &verb;
    return nullptr;
}

bool is_vowel(char c) {
    return c == 'a' || c == 'e' || c == 'i' || c == 'o' || c == 'u';
}

// Builds the third-person singular: "watch" gives "watches", "study" gives "studies", "play" gives
// "plays" (the y follows a vowel), and "be" and "have" are irregular. The explicit "do"/"go" line
// gives the same result as the -o rule below it.
std::string third_person(const std::string& base) {
    if (base == "be")
        return "is";
    if (base == "have")
        return "has";
    if (base == "do" || base == "go")
        return base + "es";
    if (base.ends_with("s") || base.ends_with("x") || base.ends_with("z") || base.ends_with("ch") ||
        base.ends_with("sh") || base.ends_with("o"))
        return base + "es";
    if (base.size() > 1 && base.back() == 'y' && !is_vowel(base[base.size() - 2]))
        return base.substr(0, base.size() - 1) + "ies";
    return base + "s";
}

// Regular past: "live" gives "lived" and "try" gives "tried". Short consonant-vowel-consonant
// words of three or four letters double the last letter: "stop" gives "stopped". Words ending in
// w, x or y do not, so "show" gives "showed". Longer words are never doubled, so "visit" gives
// "visited".
std::string regular_past(const std::string& base) {
    if (base.ends_with("e"))
        return base + "d";
    if (base.size() > 1 && base.back() == 'y' && !is_vowel(base[base.size() - 2]))
        return base.substr(0, base.size() - 1) + "ied";
    if (base.size() >= 3 && base.size() <= 4 && !is_vowel(base.back()) && is_vowel(base[base.size() - 2]) &&
        !is_vowel(base[base.size() - 3]) && base.back() != 'w' && base.back() != 'x' && base.back() != 'y')
        return base + base.back() + "ed";
    return base + "ed";
}

// Irregular participle from the table when listed ("rise" gives "risen"); otherwise the regular
// past.
std::string participle_of(const std::string& base) {
    if (const Irregular* verb = irregular_of(base))
        return verb->participle;
    return regular_past(base);
}

// Same lookup as participle_of, but returns the simple past ("go" gives "went").
std::string past_of(const std::string& base) {
    if (const Irregular* verb = irregular_of(base))
        return verb->past;
    return regular_past(base);
}

// Nouns learners count that English does not.
constexpr std::string_view uncountable[] = {
    "information", "advice",   "furniture", "equipment",     "homework",  "luggage",  "baggage",
    "knowledge",   "evidence", "research",  "traffic",       "pollution", "feedback", "software",
    "money",       "news",     "progress",  "accommodation", "vocabulary"};

// A word that sounds like a vowel although it is spelt with a consonant, or
// the other way round.
bool sounds_vowel(std::string_view word) {
    // The order matters: a silent h ("hour", "honestly") wins first. Then u and eu spellings that
    // begin with a "y" sound, and "one"/"once", are consonants. Words are lower-case here, so only
    // the digit and a–e–i–o–u checks decide the rest. For numerals, a leading 8 or a leading 11 or
    // 18 counts as a vowel sound ("an 8", "an 11").
    if (word.empty())
        return false;
    for (std::string_view silent : {"hour", "honest", "honour", "honor", "heir"})
        if (word.starts_with(silent))
            return true;
    for (std::string_view consonant : {"uni", "use", "usu", "uti", "ura", "ure", "eu", "one", "once", "ubi"})
        if (word.starts_with(consonant))
            return false;
    if (word[0] >= '0' && word[0] <= '9')
        return word[0] == '8' || word.starts_with("11") || word.starts_with("18");
    return is_vowel(word[0]);
}

// Verbs, adjectives and nouns followed by the wrong preposition, and phrases
// learners build wrongly; an empty right form drops the preposition.
struct Collocation {
    // The word the slip follows; for verb rules this is the base form.
    const char* head;
    // The preposition or word written after the head that is flagged.
    const char* wrong;
    // The preposition to use instead; an empty string means the wrong word is simply dropped
    // ("discuss about" becomes "discuss").
    const char* right;
    bool verb;      // any form of the head, not only the word itself
    bool inflected; // only an inflected form ("increased of")
};
// Example traces: "discussed about" matches because "discuss" is among the verb's base forms.
// "increased of" becomes "increased by", but "an increase of" is left alone because inflected
// rules need a form other than the head itself.
constexpr Collocation collocations[] = {
    {"discuss", "about", "", true, false},        {"emphasize", "on", "", true, false},
    {"emphasise", "on", "", true, false},         {"mention", "about", "", true, false},
    {"return", "back", "", true, false},          {"cope", "up", "", true, false},
    {"depend", "of", "on", true, false},          {"depend", "from", "on", true, false},
    {"depend", "in", "on", true, false},          {"focus", "in", "on", true, false},
    {"concentrate", "in", "on", true, false},     {"consist", "from", "of", true, false},
    {"contribute", "for", "to", true, false},     {"participate", "on", "in", true, false},
    {"insist", "to", "on", true, false},          {"arrive", "to", "at", true, false},
    {"divide", "in", "into", true, true},         {"increase", "of", "by", true, true},
    {"decrease", "of", "by", true, true},         {"interested", "about", "in", false, false},
    {"interested", "on", "in", false, false},     {"interested", "for", "in", false, false},
    {"responsible", "of", "for", false, false},   {"responsible", "about", "for", false, false},
    {"aware", "about", "of", false, false},       {"afraid", "from", "of", false, false},
    {"similar", "with", "to", false, false},      {"married", "with", "to", false, false},
    {"famous", "with", "for", false, false},      {"addicted", "with", "to", false, false},
    {"proud", "for", "of", false, false},         {"dependent", "of", "on", false, false},
    {"impact", "to", "on", false, false},         {"influence", "to", "on", false, false},
    {"reason", "of", "for", false, false},        {"good", "in", "at", false, false},
    {"according", "the", "to the", false, false},
};

// A fixed sequence of two or three words. A nullptr third word makes it two words long, and right
// replaces the whole sequence.
struct Phrase {
    std::array<const char*, 3> words;
    const char* right;
    GrammarSlip slip;
};
// Matched before any other rule, so these words are taken and no single-word rule reports on them
// again.
constexpr Phrase phrases[] = {
    {{"in", "the", "other"}, "on the other", GrammarSlip::Preposition},
    {{"on", "my", "opinion"}, "in my opinion", GrammarSlip::Preposition},
    {{"in", "the", "contrary"}, "on the contrary", GrammarSlip::Preposition},
    {{"in", "nowadays", nullptr}, "nowadays", GrammarSlip::Preposition},
    {{"a", "lots", "of"}, "a lot of", GrammarSlip::WordChoice},
    {{"an", "other", nullptr}, "another", GrammarSlip::WordChoice},
    {{"it's", "own", nullptr}, "its own", GrammarSlip::WordChoice},
    {{"there", "own", nullptr}, "their own", GrammarSlip::WordChoice},
    {{"could", "of", nullptr}, "could have", GrammarSlip::WordChoice},
    {{"should", "of", nullptr}, "should have", GrammarSlip::WordChoice},
    {{"would", "of", nullptr}, "would have", GrammarSlip::WordChoice},
    {{"must", "of", nullptr}, "must have", GrammarSlip::WordChoice},
};

// comma_splices skips a sentence that opens with one of these and stops scanning at the first one
// later on.
constexpr std::string_view subordinators[] = {
    "if",    "when",   "although", "though", "because", "since", "as",    "while", "whereas", "unless",
    "after", "before", "once",     "even",   "which",   "who",   "where", "that",  "whether", "until"};

// Pronouns that may start a new clause after a comma, and that count as subjects in the "if ...
// will" and "do he" rules.
constexpr std::string_view subject_pronouns[] = {"it", "this", "they",  "he", "she",
                                                 "we", "i",    "there", "you"};

// Words taken as proof that a clause already holds a finite verb, and as the verb of a second
// clause after a comma.
constexpr std::string_view finite_helpers[] = {
    "is",    "are",    "am",   "was", "were",  "has", "have", "had", "can",   "could", "will",
    "would", "should", "must", "may", "might", "do",  "does", "did", "seems", "means", "makes"};

// Verbs learners put after "am", "is" or "are" ("I am agree").
constexpr std::string_view stative[] = {
    "agree",  "disagree", "believe", "think", "want", "need",       "depend",  "know",   "like", "prefer",
    "suffer", "belong",   "seem",    "exist", "mean", "understand", "support", "oppose", "hope", "consist"};

// Verbs of change, which a writer describing a chart puts after "has" or "have".
constexpr std::string_view changes[] = {
    "increase", "decrease", "rise",   "fall",      "drop",    "grow",   "decline", "go",   "become", "change",
    "double",   "reach",    "remain", "fluctuate", "improve", "reduce", "take",    "give", "see",    "show"};

// The rule set for one sentence at a time. It holds only a reference to the lexicon, which must
// outlive it; check keeps no state between calls.
class Rules {
  public:
    explicit Rules(const Lexicon& lexicon) : m_lexicon(lexicon) {}

    void check(const std::vector<Token>& t, bool question, bool sentence_start_capital,
               std::vector<GrammarFinding>& out) const {
        (void)sentence_start_capital;
        // One flag per token. The first finding that covers a token claims it, so the order of the
        // rules below sets which slip is named when two overlap.
        std::vector<bool> taken(t.size(), false);
        // first and last are inclusive token indexes. The finding is dropped whole if any token in
        // the range is already claimed; otherwise it spans from the first token's begin to the
        // last token's end, in bytes of the text.
        auto report = [&](size_t first, size_t last, GrammarSlip slip, std::string replacement) {
            for (size_t k = first; k <= last; ++k)
                if (taken[k])
                    return;
            for (size_t k = first; k <= last; ++k)
                taken[k] = true;
            out.push_back(
                {t[first].begin, t[last].end, slip, with_case_of(t[first].raw, std::move(replacement))});
        };
        const size_t n = t.size();
        // Past the end this returns a static empty string, so look-ahead like word(i + 2) needs no
        // bounds check and never matches a real word.
        auto word = [&](size_t k) -> const std::string& {
            static const std::string none;
            return k < n ? t[k].word : none;
        };

        // Phrases first: they name the whole slip.
        for (size_t i = 0; i < n; ++i) {
            for (const Phrase& phrase : phrases) {
                size_t length = phrase.words[2] ? 3 : 2;
                bool match = i + length <= n;
                for (size_t k = 0; match && k < length; ++k)
                    match = word(i + k) == phrase.words[k];
                if (match)
                    report(i, i + length - 1, phrase.slip, phrase.right);
            }
        }
        // Only for sentences ending in '?', and only with three or more words, since
        // question_order reads tokens 0 to 2 unchecked.
        if (question && n >= 3)
            question_order(t, report);
        for (size_t i = 0; i < n; ++i) {
            const std::string& w = word(i);
            const std::string& next = word(i + 1);
            // a / an
            if ((w == "a" || w == "an") && i + 1 < n && !next.empty() && !is_abbreviation(t[i + 1].raw)) {
                if (one_of(next, uncountable)) {
                    report(i, i + 1, GrammarSlip::Uncountable, t[i + 1].raw);
                    continue;
                }
                bool vowel = sounds_vowel(next);
                if (w == "a" && vowel && std::isalpha(static_cast<unsigned char>(next[0])))
                    report(i, i, GrammarSlip::Article, "an");
                else if (w == "an" && !vowel)
                    report(i, i, GrammarSlip::Article, "a");
                else if (std::optional<std::string> base = plural_noun(next); base && next != "lot")
                    report(i, i + 1, GrammarSlip::Agreement, w + " " + *base);
            }
            // Uncountable nouns made plural.
            if (w.size() > 2 && w.back() == 's' &&
                one_of(std::string_view(w).substr(0, w.size() - 1), uncountable) && w != "news" &&
                w != "researches") {
                // "informations" becomes "information" by dropping the last byte of the raw form,
                // so the writer's case is kept. "news" is excluded here because it ends in s by
                // itself.
                report(i, i, GrammarSlip::Uncountable, t[i].raw.substr(0, t[i].raw.size() - 1));
            }
            // "many information" becomes "much"; "few advice" becomes "little".
            if ((w == "many" || w == "few" || w == "several") && one_of(next, uncountable))
                report(i, i, GrammarSlip::Uncountable, w == "few" ? "little" : "much");
            // "much students" becomes "many". "much more" is excluded.
            if (w == "much" && i + 1 < n && plural_noun(next) && next != "more")
                report(i, i, GrammarSlip::Uncountable, "many");
            // "this students" becomes "these students", keeping the plural; "each students"
            // becomes "each student", keeping the determiner.
            if ((w == "this" || w == "each" || w == "every") && i + 1 < n) {
                if (std::optional<std::string> base = plural_noun(next))
                    report(i, i + 1, GrammarSlip::Agreement,
                           (w == "this" ? std::string("these ") + next : w + " " + *base));
            }
            // "these book" becomes "this book". kind, sort and type are left to the "these kind
            // of" rule below, which pluralises the noun instead.
            if (w == "these" || w == "those") {
                if (i + 1 < n && singular_countable(next) && !one_of(next, {"kind", "sort", "type"}))
                    report(i, i + 1, GrammarSlip::Agreement, (w == "these" ? "this " : "that ") + next);
            }
            // Trace for "one of the most important reason": word i+3 is "most", so noun moves two
            // ahead to "reason". It is singular and countable, and nothing singular follows it, so
            // it becomes "reasons". After other listed adjectives ("best") the noun is one ahead.
            if (w == "one" && word(i + 1) == "of" && word(i + 2) == "the" && i + 3 < n) {
                size_t noun = i + 3;
                if (one_of(word(noun),
                           {"best", "worst", "biggest", "largest", "most", "greatest", "main", "few"}))
                    noun += word(noun) == "most" ? 2 : 1;
                if (noun < n && singular_countable(word(noun)) &&
                    (noun + 1 >= n || !singular_countable(word(noun + 1))))
                    report(noun, noun, GrammarSlip::Agreement, plural_of(word(noun)));
            }
            // "there is many people" becomes "there are"; "there was several" becomes "there
            // were".
            if (w == "there" && (next == "is" || next == "was") &&
                one_of(word(i + 2),
                       {"many", "several", "few", "lots", "two", "three", "numerous", "various"}))
                report(i + 1, i + 1, GrammarSlip::Agreement, next == "is" ? "are" : "were");
            if ((w == "these" || w == "those") && one_of(next, {"kind", "sort", "type"}) &&
                word(i + 2) == "of")
                report(i + 1, i + 1, GrammarSlip::Agreement, next + "s");
            // "since two years" and "since 5 months" become "for". The length must follow directly
            // after the number or quantifier.
            if (w == "since" && i + 2 < n &&
                (std::isdigit(static_cast<unsigned char>(next[0])) ||
                 one_of(next, {"two", "three", "four", "five", "six", "ten", "many", "several", "a"})) &&
                one_of(word(i + 2), {"years", "months", "weeks", "days", "hours", "year", "month", "week",
                                     "decades", "minutes"}))
                report(i, i, GrammarSlip::Preposition, "for");
            // "looking forward to meet" becomes "meeting"; only the verb is replaced.
            if (w == "forward" && next == "to" && i + 2 < n && bare_verb(word(i + 2)))
                report(i + 2, i + 2, GrammarSlip::VerbForm, ing_form(word(i + 2)));
            // "enjoy to swim" replaces both "to swim" with the -ing form, so the "to" is removed.
            if (one_of(w, {"enjoy", "enjoys", "enjoyed", "avoid", "avoids", "avoided", "finish", "finished",
                           "consider", "considered", "suggest", "suggested", "mind", "practise", "practice",
                           "keep"}) &&
                next == "to" && i + 2 < n && bare_verb(word(i + 2)))
                report(i + 1, i + 2, GrammarSlip::VerbForm, ing_form(word(i + 2)));
            // "make them to go" replaces "to go" with "go", so the "to" is removed.
            if (one_of(w, {"make", "makes", "made", "let", "lets"}) &&
                one_of(next, {"me", "him", "her", "them", "us", "people", "students", "children"}) &&
                word(i + 2) == "to" && i + 3 < n && bare_verb(word(i + 3)))
                report(i + 2, i + 3, GrammarSlip::VerbForm, t[i + 3].raw);
            // "which" right after a listed person noun ("people which") becomes "who".
            if (w == "which" && i > 0 &&
                one_of(word(i - 1),
                       {"man", "woman", "person", "people", "student", "students", "teacher", "teachers",
                        "boy", "girl", "child", "children", "men", "women", "someone", "anyone", "parents"}))
                report(i, i, GrammarSlip::WordChoice, "who");
            // "if it will" is replaced by the pronoun alone, which removes "will".
            if (w == "if" && i + 2 < n && one_of(next, subject_pronouns) && word(i + 2) == "will")
                report(i + 1, i + 2, GrammarSlip::VerbForm, t[i + 1].raw);
            // "am not agree" and "are not agree" become "do not agree"; "is not agree" becomes
            // "does not agree". All three words are replaced.
            if (one_of(w, {"am", "is", "are"}) && next == "not" && one_of(word(i + 2), stative))
                report(i, i + 2, GrammarSlip::VerbForm,
                       std::string(w == "is" ? "does" : "do") + " not " + word(i + 2));
            subject_verb(t, i, report);
            verb_forms(t, i, report);
            // Comparatives.
            if ((w == "more" || w == "most") && i + 1 < n &&
                is_inflected_adjective(next, w == "more" ? "er" : "est"))
                report(i, i + 1, GrammarSlip::Comparative, t[i + 1].raw);
            // "bigger then" becomes "than". One word may come between ("more expensive then"),
            // unless that word is a lone comma.
            if (w == "then" && i > 0 &&
                (is_comparative(word(i - 1)) || (i > 1 && is_comparative(word(i - 2)) && word(i - 1) != ",")))
                report(i, i, GrammarSlip::Comparative, "than");
            // "their is" and "their were" become "there".
            if (w == "their" && one_of(next, {"is", "are", "was", "were"}))
                report(i, i, GrammarSlip::WordChoice, "there");
            // Prepositions after verbs and adjectives.
            for (const Collocation& rule : collocations) {
                if (next != rule.wrong)
                    continue;
                bool head = w == rule.head;
                if (rule.verb) {
                    std::vector<std::string> bases = m_lexicon.base_forms(w, WordClass::Verb);
                    head = std::find(bases.begin(), bases.end(), rule.head) != bases.end() &&
                           (!rule.inflected || w != rule.head);
                }
                if (!head)
                    continue;
                std::string right = t[i].raw;
                if (*rule.right)
                    right += std::string(" ") + rule.right;
                report(i, i + 1, GrammarSlip::Preposition, right);
                break;
            }
        }
        // Runs last, so a comma splice is only reported on tokens that no word rule has already
        // claimed.
        comma_splices(t, report);
    }

  private:
    const Lexicon& m_lexicon;

    // Two or more capitals and nothing else, such as "MBA"; the lone "I" does not count.
    static bool is_abbreviation(std::string_view raw) {
        return raw.size() > 1 &&
               std::all_of(raw.begin(), raw.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
    }

    // The singular of a regular plural noun ("students" gives "student"), when
    // the word is that and nothing else WordNet knows.
    std::optional<std::string> plural_noun(const std::string& word) const {
        // Words shorter than three letters, with no final s, ending in -ss, or with an apostrophe
        // are rejected. So is any word the lexicon gives noun, adjective or adverb senses of its
        // own. The first noun base that differs from the word is the answer, unless that base has
        // more verb than noun senses.
        if (word.size() < 3 || word.back() != 's' || word.ends_with("ss") ||
            word.find('\'') != std::string::npos)
            return std::nullopt;
        if (m_lexicon.senses(word, WordClass::Noun) > 0 || m_lexicon.senses(word, WordClass::Adjective) > 0 ||
            m_lexicon.senses(word, WordClass::Adverb) > 0)
            return std::nullopt;
        for (const std::string& base : m_lexicon.base_forms(word, WordClass::Noun)) {
            if (base == word)
                continue;
            // A verb more than a noun ("thinks") is not taken for a plural.
            if (m_lexicon.senses(base, WordClass::Verb) > m_lexicon.senses(base, WordClass::Noun))
                return std::nullopt;
            return base;
        }
        return std::nullopt;
    }

    // True only for a word that has noun senses and no adjective or adverb senses, that is its own
    // first noun base, and that has no more verb than noun senses. Any final s, the uncountable
    // list, and the listed collective and function words are always false.
    bool singular_countable(const std::string& word) const {
        if (word.empty() || one_of(word, uncountable) || word.back() == 's')
            return false;
        if (one_of(word, {"people",   "children",  "men",   "women", "police",  "cattle", "data",  "media",
                          "criteria", "phenomena", "staff", "youth", "elderly", "who",    "which", "that",
                          "same",     "other",     "kind",  "sort",  "type",    "day",    "days",  "time"}))
            return false;
        if (m_lexicon.senses(word, WordClass::Noun) == 0 ||
            m_lexicon.senses(word, WordClass::Adjective) > 0 || m_lexicon.senses(word, WordClass::Adverb) > 0)
            return false;
        std::vector<std::string> bases = m_lexicon.base_forms(word, WordClass::Noun);
        return !bases.empty() && bases.front() == word &&
               m_lexicon.senses(word, WordClass::Verb) <= m_lexicon.senses(word, WordClass::Noun);
    }

    // "die" gives "dying", "make" gives "making", and "see" keeps its e ("seeing"). Two-letter
    // words like "be" just add -ing.
    static std::string ing_form(const std::string& verb) {
        if (verb.ends_with("ie"))
            return verb.substr(0, verb.size() - 2) + "ying";
        if (verb.ends_with("e") && !verb.ends_with("ee") && verb.size() > 2)
            return verb.substr(0, verb.size() - 1) + "ing";
        return verb + "ing";
    }

    // "box" gives "boxes", "city" gives "cities", "day" gives "days".
    static std::string plural_of(const std::string& noun) {
        if (noun.ends_with("s") || noun.ends_with("x") || noun.ends_with("ch") || noun.ends_with("sh"))
            return noun + "es";
        if (noun.size() > 1 && noun.back() == 'y' && !is_vowel(noun[noun.size() - 2]))
            return noun.substr(0, noun.size() - 1) + "ies";
        return noun + "s";
    }

    // better/worse and best/worst have no -er/-est base, so they are decided by the ending alone.
    // Otherwise the word must end with the ending, have no noun or adjective senses of its own,
    // and have an adjective base form that differs from it.
    bool is_inflected_adjective(const std::string& word, std::string_view ending) const {
        if (word == "better" || word == "worse")
            return ending == "er";
        if (word == "best" || word == "worst")
            return ending == "est";
        if (!word.ends_with(ending) || m_lexicon.senses(word, WordClass::Noun) > 0 ||
            m_lexicon.senses(word, WordClass::Adjective) > 0)
            return false;
        for (const std::string& base : m_lexicon.base_forms(word, WordClass::Adjective))
            if (base != word)
                return true;
        return false;
    }

    // Used by the "then"/"than" rule: a fixed list of comparison words, or any word that passes as
    // an -er adjective.
    bool is_comparative(const std::string& word) const {
        return one_of(word, {"more", "less", "rather", "other", "better", "worse", "higher", "lower",
                             "larger", "smaller", "bigger", "greater", "fewer"}) ||
               is_inflected_adjective(word, "er");
    }

    // The base of a verb form that is not the base ("swims", "went",
    // "studied", "going"), when the word is only a verb form.
    std::optional<std::string> inflected_verb(const std::string& word) const {
        // A word with noun senses is rejected unless it ends in -ing or -ed. The lexicon's first
        // differing verb base wins. The irregular table is the fallback, and it gives nothing when
        // the form equals the base ("come", "run").
        if (m_lexicon.senses(word, WordClass::Noun) > 0 && !word.ends_with("ing") && !word.ends_with("ed"))
            return std::nullopt;
        for (const std::string& base : m_lexicon.base_forms(word, WordClass::Verb))
            if (base != word)
                return base;
        for (const Irregular& verb : irregulars)
            if (word == verb.past || word == verb.participle)
                return word == verb.base ? std::nullopt : std::optional<std::string>(verb.base);
        return std::nullopt;
    }

    // A verb in its base form and nothing else ("go", "like"), not a past form
    // that looks like it ("put").
    bool bare_verb(const std::string& word) const {
        // Modals and forms of "be" are never bare. The lexicon must give exactly one verb base,
        // the word itself. A word listed among its own irregular forms is rejected. The verb
        // senses must be at least as many as the noun senses and more than the adjective senses.
        if (m_lexicon.senses(word, WordClass::Verb) == 0 || one_of(word, modals) || one_of(word, be_forms))
            return false;
        std::vector<std::string> bases = m_lexicon.base_forms(word, WordClass::Verb);
        if (bases.empty() || bases.front() != word || bases.size() > 1)
            return false;
        if (!m_lexicon.irregular_forms(word).empty()) {
            std::vector<std::string> forms = m_lexicon.irregular_forms(word);
            if (std::find(forms.begin(), forms.end(), word) != forms.end())
                return false;
        }
        return m_lexicon.senses(word, WordClass::Verb) >= m_lexicon.senses(word, WordClass::Noun) &&
               m_lexicon.senses(word, WordClass::Verb) > m_lexicon.senses(word, WordClass::Adjective);
    }

    // The same past-the-end guard as the word lambda in check, for the template helpers that
    // receive only the tokens.
    static const std::string& word_at(const std::vector<Token>& t, size_t k) {
        static const std::string none;
        return k < t.size() ? t[k].word : none;
    }

    // One of these may sit between subject and verb. subject_verb skips them except "not";
    // verb_forms also skips "not".
    static bool adverb_between(std::string_view word) {
        return one_of(word, {"also", "often", "always", "usually", "never", "really", "still", "only",
                             "sometimes", "not", "even", "just", "rarely", "generally"});
    }

    template <typename Report>
    void subject_verb(const std::vector<Token>& t, size_t i, Report& report) const {
        const size_t n = t.size();
        const std::string& s = t[i].word;
        size_t v = i + 1;
        if (v < n && adverb_between(t[v].word) && t[v].word != "not")
            ++v;
        if (v >= n)
            return;
        const std::string& verb = t[v].word;
        // "does he goes" becomes "does he go"; an -ing form is left alone. Nothing else is checked
        // for this subject.
        if (i > 0 && one_of(t[i - 1].word, {"do", "does", "did"}) && one_of(s, subject_pronouns)) {
            if (std::optional<std::string> base = inflected_verb(verb); base && !verb.ends_with("ing"))
                report(v, v, GrammarSlip::VerbForm, *base);
            return;
        }
        // After a modal or a causative verb the pronoun is an object ("let him go"), so no
        // agreement is required.
        if (i > 0 && (one_of(t[i - 1].word, modals) ||
                      one_of(t[i - 1].word, {"let", "make", "made", "help", "helps", "see"})))
            return;
        if (s == "news" && (verb == "are" || verb == "were") && v == i + 1) {
            report(v, v, GrammarSlip::Agreement, verb == "are" ? "is" : "was");
            return;
        }
        // "it" counts as a subject only at the start or after a conjunction, because elsewhere it
        // is often an object ("make it work").
        bool third =
            s == "he" || s == "she" ||
            (s == "it" && (i == 0 || one_of(t[i - 1].word, {"and", "but", "because", "so", "if", "when", "as",
                                                            "that", "although", "since"})));
        bool plural_pronoun = one_of(s, {"i", "you", "we", "they"});
        // A plural noun counts only at the start or after a determiner, and not in "of the
        // students", where the real subject comes earlier.
        bool plural_noun = (one_of(s, {"people", "children", "students", "parents", "teachers", "adults",
                                       "governments", "companies", "individuals", "workers", "employees"}) &&
                            (i == 0 || one_of(t[i - 1].word, {"the", "many", "most", "some", "these", "those",
                                                              "all", "both", "young", "older", "other"})) &&
                            (i < 2 || t[i - 2].word != "of"));
        // "each of" is left to the separate rule below, which looks at the verb four tokens ahead.
        bool everyone = one_of(s, {"everybody", "everyone", "somebody", "someone", "nobody", "each"}) &&
                        (s != "each" || (v < n && t[v].word != "of"));
        if (everyone) {
            if (one_of(verb, {"have", "are", "were", "do", "don't"}) && v == i + 1)
                report(v, v, GrammarSlip::Agreement,
                       verb == "have"   ? "has"
                       : verb == "are"  ? "is"
                       : verb == "were" ? "was"
                       : verb == "do"   ? "does"
                                        : "doesn't");
            return;
        }
        // "Each of the students have" makes "have" "has". It assumes exactly one noun after "the".
        if (s == "each" && word_at(t, i + 1) == "of" && word_at(t, i + 2) == "the" && i + 4 < n &&
            one_of(t[i + 4].word, {"have", "are", "were"}))
            report(i + 4, i + 4, GrammarSlip::Agreement,
                   t[i + 4].word == "have"  ? "has"
                   : t[i + 4].word == "are" ? "is"
                                            : "was");
        // "he are" becomes "is", "she don't" becomes "doesn't", "it have" becomes "has", and "he
        // go" becomes "goes" through third_person. "do" is left alone when "not" follows.
        if (third) {
            if (verb == "are" || verb == "were")
                report(v, v, GrammarSlip::Agreement, verb == "are" ? "is" : "was");
            else if (verb == "don't" || verb == "dont")
                report(v, v, GrammarSlip::Agreement, "doesn't");
            else if (verb == "have" && v == i + 1)
                report(v, v, GrammarSlip::Agreement, "has");
            else if (verb == "do" && v == i + 1 && (v + 1 >= n || t[v + 1].word != "not"))
                report(v, v, GrammarSlip::Agreement, "does");
            else if (bare_verb(verb) && verb != "have" && verb != "do")
                report(v, v, GrammarSlip::Agreement, third_person(verb));
            return;
        }
        if (plural_pronoun || plural_noun) {
            if (verb == "is" && s != "i")
                report(v, v, GrammarSlip::Agreement, "are");
            else if (verb == "is" || (verb == "are" && s == "i"))
                report(v, v, GrammarSlip::Agreement, "am");
            else if (verb == "was" && s != "i")
                report(v, v, GrammarSlip::Agreement, "were");
            else if (verb == "has")
                report(v, v, GrammarSlip::Agreement, "have");
            else if (verb == "does")
                report(v, v, GrammarSlip::Agreement, "do");
            else if (verb == "doesn't")
                report(v, v, GrammarSlip::Agreement, "don't");
            else if (verb.size() > 2 && verb.back() == 's' && !verb.ends_with("ss")) {
                // For an -s verb after a plural subject: "students likes" becomes "like" when
                // third_person of the lexicon base gives back the word, the base is more verb than
                // noun, and the -s word has no noun senses.
                for (const std::string& base : m_lexicon.base_forms(verb, WordClass::Verb)) {
                    if (base != verb && third_person(base) == verb &&
                        m_lexicon.senses(base, WordClass::Verb) > m_lexicon.senses(base, WordClass::Noun) &&
                        m_lexicon.senses(verb, WordClass::Noun) == 0) {
                        report(v, v, GrammarSlip::Agreement, base);
                        break;
                    }
                }
            }
        }
    }

    // Treats token i as an auxiliary and the next word, past one adverb or "not", as the verb it
    // governs. Each branch returns once its auxiliary is recognised, so at most one family of
    // checks applies.
    template <typename Report> void verb_forms(const std::vector<Token>& t, size_t i, Report& report) const {
        const size_t n = t.size();
        const std::string& w = t[i].word;
        size_t v = i + 1;
        if (v < n && (adverb_between(t[v].word) || t[v].word == "not"))
            ++v;
        if (v >= n)
            return;
        const std::string& verb = t[v].word;
        // "the will" is a noun and is excluded. "can to go" replaces "can to" with "can", and "can
        // went" becomes "go". A base of "be" is never offered.
        if (one_of(w, modals) && !(w == "will" && i > 0 && t[i - 1].word == "the")) {
            if (verb == "to" && v == i + 1) {
                report(i, v, GrammarSlip::VerbForm, t[i].raw);
                return;
            }
            if (std::optional<std::string> base = inflected_verb(verb); base && *base != "be")
                report(v, v, GrammarSlip::VerbForm, *base);
            return;
        }
        // "didn't went" and "does not goes" become the base. -ing forms are left alone, and so are
        // words with noun senses. The check of t[i + 1] is in range, because v < n is already
        // known.
        if (one_of(w, {"did", "didn't", "does", "doesn't", "don't", "didnt", "doesnt", "dont"}) ||
            ((w == "do" || w == "does" || w == "did") && t[i + 1].word == "not")) {
            if (verb.ends_with("ing"))
                return;
            if (std::optional<std::string> base = inflected_verb(verb);
                base && m_lexicon.senses(verb, WordClass::Noun) == 0)
                report(v, v, GrammarSlip::VerbForm, *base);
            return;
        }
        // Only when the verb follows "to" directly, has no noun or adjective senses, and "used"
        // does not precede. A simple past that differs from both its base and its participle is
        // replaced by the base ("to went" becomes "go").
        if (w == "to" && v == i + 1 && m_lexicon.senses(verb, WordClass::Noun) == 0 &&
            m_lexicon.senses(verb, WordClass::Adjective) == 0 && (i == 0 || t[i - 1].word != "used")) {
            for (const Irregular& irregular : irregulars)
                if (verb == irregular.past && verb != irregular.participle && verb != irregular.base)
                    report(v, v, GrammarSlip::VerbForm, irregular.base);
            return;
        }
        if (one_of(w, be_forms) && v == i + 1 && one_of(verb, stative)) {
            std::string form = verb;
            if (w == "is")
                form = third_person(verb);
            else if (w == "was" || w == "were")
                form = past_of(verb);
            report(i, v, GrammarSlip::VerbForm, form);
            return;
        }
        // "has increase" becomes "has increased". The irregular verbs of change are excluded here,
        // and so is a verb followed by "of" or "in". Then any listed past that differs from its
        // participle becomes the participle ("has went" becomes "gone").
        if (one_of(w, {"has", "have", "had"}) && v == i + 1) {
            if (one_of(verb, changes) && !one_of(verb, {"go", "take", "give", "see", "show", "reach"}) &&
                participle_of(verb) != verb && (i + 2 >= n || !one_of(t[i + 2].word, {"of", "in"})))
                report(v, v, GrammarSlip::VerbForm, participle_of(verb));
            for (const Irregular& irregular : irregulars)
                if (verb == irregular.past && verb != irregular.participle)
                    report(v, v, GrammarSlip::VerbForm, irregular.participle);
        }
    }

    // Reads tokens 0 to 2, which check guarantees exist. "Why you are ...?" replaces tokens 1–2
    // with "are you". A bare verb becomes "do you like", and an -s verb after he, she or it
    // becomes "does he like", using the lexicon's base form.
    template <typename Report> void question_order(const std::vector<Token>& t, Report& report) const {
        if (!one_of(t[0].word, {"why", "what", "where", "when", "how"}))
            return;
        const std::string& subject = t[1].word;
        if (!one_of(subject, {"i", "you", "he", "she", "it", "we", "they", "people", "children", "students"}))
            return;
        const std::string& verb = t[2].word;
        if (one_of(verb, be_forms) || one_of(verb, modals) ||
            one_of(verb, {"has", "have", "do", "does", "did"})) {
            report(1, 2, GrammarSlip::QuestionOrder, verb + " " + t[1].raw);
            return;
        }
        bool singular = subject == "he" || subject == "she" || subject == "it";
        if (bare_verb(verb) || (singular && verb.ends_with("s"))) {
            std::string base = verb;
            if (singular)
                for (const std::string& form : m_lexicon.base_forms(verb, WordClass::Verb))
                    if (form != verb) {
                        base = form;
                        break;
                    }
            report(1, 2, GrammarSlip::QuestionOrder,
                   std::string(singular ? "does " : "do ") + t[1].raw + " " + base);
        }
    }

    // Any later subordinator ends the scan, because it may make the comma correct. finite becomes
    // true at the first helper, -ed form without adjective senses, or verb-led word, and stays
    // true. Only the first splice per sentence is reported.
    template <typename Report> void comma_splices(const std::vector<Token>& t, Report& report) const {
        if (t.empty() || one_of(t[0].word, subordinators))
            return;
        bool finite = false;
        for (size_t i = 0; i + 2 < t.size(); ++i) {
            const std::string& w = t[i].word;
            if (one_of(w, subordinators) && i > 0)
                return;
            if (one_of(w, finite_helpers) ||
                (i > 0 && w.ends_with("ed") && m_lexicon.senses(w, WordClass::Adjective) == 0) ||
                (i > 0 && m_lexicon.senses(w, WordClass::Verb) > m_lexicon.senses(w, WordClass::Noun) &&
                 m_lexicon.senses(w, WordClass::Adjective) == 0 && !one_of(w, subordinators)))
                finite = true;
            // Trace for "The weather is nice today, it is warm": "is" at index 2 sets finite.
            // "today," is at index 4, which is at least 3, and it is followed by "it is", so
            // "today, it" becomes "today; it".
            if (!t[i].raw.empty() && t[i].raw.back() == ',' && finite && i >= 3) {
                const std::string& subject = t[i + 1].word;
                const std::string& verb = t[i + 2].word;
                if (one_of(subject, subject_pronouns) && subject != "there" &&
                    (one_of(verb, finite_helpers) || inflected_verb(verb))) {
                    std::string word = t[i].raw.substr(0, t[i].raw.size() - 1);
                    report(i, i + 1, GrammarSlip::CommaSplice, word + "; " + t[i + 1].raw);
                    return;
                }
                // "..., however, we ..." becomes "...; however". This needs a fourth token after
                // the comma.
                if (subject == "however" && i + 3 < t.size() && one_of(verb, subject_pronouns)) {
                    std::string word = t[i].raw.substr(0, t[i].raw.size() - 1);
                    report(i, i + 1, GrammarSlip::CommaSplice, word + "; however");
                    return;
                }
            }
        }
    }
};

// Error handler installed by shared(), so the parser's diagnostics are discarded and not printed.
void silent(lg_errinfo*, void*) {}

} // namespace

// Comma splices are the only slip treated as punctuation.
bool is_punctuation(GrammarSlip slip) {
    return slip == GrammarSlip::CommaSplice;
}

// Shared by every copy of the checker through shared(). The lexicon is borrowed, not owned. The
// dictionary is owned and freed here.
struct GrammarChecker::State {
    const Lexicon* lexicon = nullptr;
    Dictionary dictionary = nullptr;
    // One dictionary serves all threads, so each parse runs under this lock. It is mutable because
    // links and check are const.
    mutable std::mutex parsing;

    ~State() {
        if (dictionary)
            dictionary_delete(dictionary);
    }
};

GrammarChecker::GrammarChecker(std::unique_ptr<State> state) : m_state(std::move(state)) {}

// Defined here, where State is complete, so the unique_ptr can destroy it.
GrammarChecker::~GrammarChecker() = default;

// Throws std::runtime_error when the lexicon files or the English 4.0.dict are missing. The
// library's data folder is used when it reports one, and the fixed path otherwise; the returned
// string is released with free.
void GrammarChecker::require_dictionaries() {
    Lexicon::require_files();
    char* folder = dictionary_get_data_dir();
    std::filesystem::path dictionary =
        std::filesystem::path(folder ? folder : "/usr/share/link-grammar") / "en" / "4.0.dict";
    free(folder);
    if (!std::filesystem::exists(dictionary))
        throw std::runtime_error("the English link grammar dictionary " + dictionary.string() +
                                 " was not found (install link-grammar-dictionaries-en)");
}

// Built once on first call; a function-local static is initialised thread-safely. If dictionary
// creation throws, the static stays uninitialised and the next call tries again. The silencing
// handler is installed before the dictionary is created, so its messages are dropped too.
const GrammarChecker& GrammarChecker::shared() {
    static const GrammarChecker checker = [] {
        auto state = std::make_unique<State>();
        state->lexicon = &Lexicon::shared();
        lg_error_set_handler(silent, nullptr);
        state->dictionary = dictionary_create_lang("en");
        if (!state->dictionary)
            throw std::runtime_error(
                "the English link grammar dictionary was not found (install link-grammar-dictionaries-en)");
        return GrammarChecker(std::move(state));
    }();
    return checker;
}

namespace {

// Whether the parser links every word of the sentence with no word left out.
// A sentence it cannot read within its bound of time counts as linked.
bool parse(Dictionary dictionary, const std::string& sentence) {
    // One linkage, a one-second limit, and no null words. So a sentence counts as linked only when
    // every word joins the parse, or when time runs out. If the sentence cannot be created or
    // split, it stays linked.
    bool linked = true;
    Parse_Options options = parse_options_create();
    parse_options_set_verbosity(options, 0);
    parse_options_set_linkage_limit(options, 1);
    parse_options_set_max_parse_time(options, 1);
    parse_options_set_max_null_count(options, 0);
    Sentence parsed = sentence_create(sentence.c_str(), dictionary);
    if (parsed && sentence_split(parsed, options) == 0)
        linked = sentence_parse(parsed, options) > 0 || parse_options_timer_expired(options);
    if (parsed)
        sentence_delete(parsed);
    parse_options_delete(options);
    return linked;
}

} // namespace

// Locks the shared dictionary for a single parse.
bool GrammarChecker::links(std::string_view sentence) const {
    std::lock_guard lock(m_state->parsing);
    return parse(m_state->dictionary, std::string(sentence));
}

// parse_limit caps the number of parser runs in this call. counts may be null, and its totals are
// added to, not reset.
std::vector<GrammarFinding> GrammarChecker::check(const std::string& text,
                                                  const std::vector<CheckedSentence>& sentences,
                                                  size_t parse_limit, ParseCounts* counts) const {
    std::vector<GrammarFinding> findings;
    Rules rules(*m_state->lexicon);
    size_t parsed = 0;
    for (const CheckedSentence& sentence : sentences) {
        std::vector<Token> tokens;
        tokens.reserve(sentence.words.size());
        for (const CheckedWord& word : sentence.words) {
            // word.begin and word.end are byte offsets into text, so raw is the exact written
            // span.
            Token token{word.begin, word.end, text.substr(word.begin, word.end - word.begin), {}};
            token.word = lowered(token.raw);
            // A comma straight after the word is kept on its raw form, for the comma rules.
            if (word.end < text.size() && text[word.end] == ',')
                token.raw += ',';
            tokens.push_back(std::move(token));
        }
        // The comma kept on a raw form is not part of the words a finding replaces.
        const size_t before = findings.size();
        // A sentence is a question when the character just before its end is '?'; an end of zero
        // or past the text is not.
        bool question = sentence.end > 0 && sentence.end <= text.size() && text[sentence.end - 1] == '?';
        rules.check(tokens, question, true, findings);
        // Only findings from this sentence are visited. The comma is kept in comma-splice
        // replacements, which rewrite it to a semicolon.
        for (size_t k = before; k < findings.size(); ++k) {
            GrammarFinding& finding = findings[k];
            if (finding.slip != GrammarSlip::CommaSplice && finding.replacement.ends_with(','))
                finding.replacement.pop_back();
        }
        // Parses only sentences that drew no rule finding, are marked for parsing, and hold
        // between 3 and parsed_words words. The parse stops once parse_limit parses have been
        // made.
        if (findings.size() > before || !sentence.parse || sentence.words.size() < 3 ||
            sentence.words.size() > parsed_words || parsed >= parse_limit)
            continue;
        // Counted before the parse, so a parse that times out still uses up the limit.
        ++parsed;
        std::string part = text.substr(sentence.begin, sentence.end - sentence.begin);
        bool linked;
        {
            std::lock_guard lock(m_state->parsing);
            linked = parse(m_state->dictionary, part);
        }
        // The parse result only feeds the counts; it never adds a finding.
        if (counts) {
            ++counts->parsed;
            counts->unlinked += linked ? 0 : 1;
        }
    }
    return findings;
}

} // namespace diraz::centre
