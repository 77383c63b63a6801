#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// What the writing assessor knows about English words beyond their spelling:
// how common each word is, by the size levels of the system's SCOWL word lists
// (level 10 holds the commonest few thousand words, level 80 the rare ones),
// and WordNet's base forms, parts of speech and words of related meaning.
namespace diraz::centre {

// A word list or WordNet could not be found or read; the message says which
// and what to install.
class LexiconUnavailable : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

enum class WordClass { Noun, Verb, Adjective, Adverb };

class Lexicon {
  public:
    // Throws LexiconUnavailable when a file is missing; reads nothing else.
    static void require_files();

    // The process's lexicon, read on first use (about a fifth of a second).
    static const Lexicon& shared();

    ~Lexicon();
    Lexicon(const Lexicon&) = delete;
    Lexicon& operator=(const Lexicon&) = delete;

    // The smallest SCOWL level whose list holds the lower-case word (10, 20,
    // 35, 40, 50, 55, 60, 70 or 80), or 95 when none of them does.
    int level(std::string_view word) const;

    // The base forms of the lower-case word in the class, by WordNet's lists
    // of irregular forms and its rules for endings ("went" gives "go",
    // "studies" gives "study"); empty when WordNet knows no such word.
    std::vector<std::string> base_forms(std::string_view word, WordClass word_class) const;

    // The base form used to compare words: a noun's, else a verb's, else an
    // adjective's, else the word itself.
    std::string lemma(std::string_view word) const;

    // The number of WordNet senses of the base form in the class (0 when
    // unknown); the larger count tells which class a word mostly belongs to.
    int senses(std::string_view base, WordClass word_class) const;

    // Lower-case base forms close in meaning to the base form: its synonyms,
    // the words derived from it, and the broader and narrower terms of its
    // commonest senses. The base form itself is not among them.
    std::vector<std::string> relatives(std::string_view base) const;

    // The irregular past forms of a verb base ("go" gives "went", "gone").
    std::vector<std::string> irregular_forms(std::string_view base) const;

  private:
    struct State;
    explicit Lexicon(std::unique_ptr<State> state);
    std::unique_ptr<State> m_state;
};

} // namespace diraz::centre
