#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// English spelling for the writing assessor, by nuspell over the system's
// Hunspell dictionaries for American and British English. A word either
// dictionary accepts is correct: students are taught one variety or the other,
// and neither is a mistake.
namespace diraz::centre {

// The dictionaries could not be found or read; the message says which and
// what to install.
class SpellingUnavailable : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class SpellChecker {
  public:
    // Throws SpellingUnavailable when a dictionary cannot be found. The server
    // calls this at start-up, so that a missing package stops it with a clear
    // message instead of failing assessments later; it reads no dictionary.
    static void require_dictionaries();

    // The process's checker, loaded on first use (a quarter to half a second,
    // which only the first assessment of a run pays). Throws SpellingUnavailable
    // when a dictionary is missing or unreadable.
    static const SpellChecker& shared();

    ~SpellChecker();
    SpellChecker(const SpellChecker&) = delete;
    SpellChecker& operator=(const SpellChecker&) = delete;

    // True when the American or the British dictionary knows the word. The word
    // is one token: letters, apostrophes (straight or curly), hyphens.
    bool accepts(std::string_view word) const;

    // The checker's corrections for a rejected word, best first, at most
    // `limit`. A correction that differs from the word only in letter case,
    // apostrophes or hyphens ("dont" and "don't", "monday" and "Monday") is
    // ranked first, since it is almost certainly what the writer meant.
    // Results are remembered for the life of the process, because the centre
    // builds the same record again on every read of an assessment.
    std::vector<std::string> suggestions(std::string_view word, size_t limit = 3) const;

    // Forgets the remembered suggestions, so that a benchmark can time the
    // checker's own work on every run.
    void forget_suggestions() const;

  private:
    struct State;
    explicit SpellChecker(std::unique_ptr<State> state);
    std::unique_ptr<State> m_state;
};

} // namespace diraz::centre
