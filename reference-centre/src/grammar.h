#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

// Grammar checking for the writing assessor: rules for the slips learners of
// English make most, each with its correction, and the link grammar parser,
// which tells how many of a text's short sentences do not hold together. The
// parser's verdict is a measure for the bands, not a finding: on the table of
// learner sentences in the tests it marked 7 of 80 correct sentences, against
// none for the rules.
namespace diraz::centre {

// What a finding is about; it decides its explanation in the feedback.
enum class GrammarSlip {
    Agreement,     // "he go", "they was", "this problems"
    Article,       // "a apple", "an university", "a advice"
    VerbForm,      // "can swims", "didn't went", "I am agree", "has increase"
    Uncountable,   // "informations", "many money"
    Preposition,   // "discuss about", "interested on"
    QuestionOrder, // "Why people are …?"
    Comparative,   // "more better", "bigger then"
    WordChoice,    // "could of", "their is", "it's own"
    CommaSplice,   // ", it is" joining two sentences
};

struct GrammarFinding {
    // Byte offsets into the text of the words the finding is about.
    size_t begin = 0;
    size_t end = 0;
    GrammarSlip slip = GrammarSlip::Agreement;
    // The English words that replace [begin, end).
    std::string replacement;
};

// A word of a sentence to check: its byte span in the text, without the
// punctuation around it.
struct CheckedWord {
    size_t begin = 0;
    size_t end = 0;
};

struct CheckedSentence {
    size_t begin = 0;
    size_t end = 0;
    std::vector<CheckedWord> words;
    // The parser is asked only about sentences that end with their own full
    // stop, question or exclamation mark and hold no misspelt word.
    bool parse = true;
};

// True for the punctuation findings (the comma splice); the rest are grammar.
bool is_punctuation(GrammarSlip slip);

class GrammarChecker {
  public:
    // The parser reads sentences of at most this many words; a longer one is
    // checked by the rules alone, so that no text can hold the centre.
    static constexpr size_t parsed_words = 14;

    // Throws LexiconUnavailable (lexicon.h) or a runtime_error naming the
    // parser's missing dictionary; the server calls it at start-up. It only
    // looks for the files.
    static void require_dictionaries();

    // The process's checker, loaded on first use.
    static const GrammarChecker& shared();

    ~GrammarChecker();
    GrammarChecker(const GrammarChecker&) = delete;
    GrammarChecker& operator=(const GrammarChecker&) = delete;

    // The findings in the sentences of the text, in the order of the text, at
    // most one per word. The parser reads at most `parse_limit` sentences and
    // counts in `counts` the ones it cannot link.
    struct ParseCounts {
        size_t parsed = 0;   // sentences the parser read
        size_t unlinked = 0; // of them, the ones it could not link
    };
    std::vector<GrammarFinding> check(const std::string& text, const std::vector<CheckedSentence>& sentences,
                                      size_t parse_limit = 24, ParseCounts* counts = nullptr) const;

    // Whether the parser links every word of a sentence (for the benchmark of
    // nonsense: the share of short sentences it cannot link).
    bool links(std::string_view sentence) const;

  private:
    struct State;
    explicit GrammarChecker(std::unique_ptr<State> state);
    std::unique_ptr<State> m_state;
};

} // namespace diraz::centre
