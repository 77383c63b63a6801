#include "spelling.h"

#include <nuspell/dictionary.hxx>
#include <nuspell/finder.hxx>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <unordered_map>

namespace diraz::centre {

namespace {

// Bounds the remembered suggestions; a reference centre sees a few hundred
// distinct slips a day, so this is never reached in ordinary use.
constexpr size_t max_remembered = 4096;

std::filesystem::path find_dictionary(const std::vector<std::filesystem::path>& dirs, const char* name,
                                      const char* package) {
    std::filesystem::path aff = nuspell::search_dirs_for_one_dict(dirs, name);
    if (aff.empty()) {
        std::string searched;
        for (const std::filesystem::path& dir : dirs)
            searched += (searched.empty() ? "" : ", ") + dir.string();
        throw SpellingUnavailable(std::string("the ") + name +
                                  " spelling dictionary was not found (install " + package +
                                  ", or name its folder in DICPATH); searched: " + searched);
    }
    return aff;
}

nuspell::Dictionary load(const std::filesystem::path& aff_path) {
    std::ifstream aff(aff_path, std::ios::binary);
    std::filesystem::path dic_path = aff_path;
    dic_path.replace_extension(".dic");
    std::ifstream dic(dic_path, std::ios::binary);
    if (!aff || !dic)
        throw SpellingUnavailable("the spelling dictionary " + aff_path.string() + " could not be read");
    // The checker's n-gram stage compares a rejected word with every word of the
    // dictionary, which takes a third of a second per word; its edit-based stage
    // alone finds the corrections of ordinary slips (swapped, missing, doubled or
    // wrong letters, and the dictionary's own list of common misspellings) in a
    // few milliseconds. A later setting in the affix file overrides an earlier one.
    std::stringstream affixes;
    affixes << aff.rdbuf() << "\nMAXNGRAMSUGS 0\n";
    nuspell::Dictionary dictionary;
    try {
        dictionary.load_aff_dic(affixes, dic);
    } catch (const nuspell::Dictionary_Loading_Error& error) {
        throw SpellingUnavailable("the spelling dictionary " + aff_path.string() +
                                  " is damaged: " + error.what());
    }
    return dictionary;
}

// Curly apostrophes are the same letter as the straight one to a reader; the
// dictionaries spell contractions with the straight one.
std::string plain_apostrophes(std::string_view word) {
    std::string plain;
    plain.reserve(word.size());
    for (size_t i = 0; i < word.size(); ++i) {
        if (word.compare(i, 3, "\u2019") == 0 || word.compare(i, 3, "\u2018") == 0) {
            plain.push_back('\'');
            i += 2;
        } else {
            plain.push_back(word[i]);
        }
    }
    return plain;
}

// The word reduced to its letters in lower case, to compare a correction that
// only adds an apostrophe, a hyphen or a capital.
std::string letters_only(std::string_view word) {
    std::string letters;
    for (char c : word) {
        if (c >= 'A' && c <= 'Z')
            letters.push_back(static_cast<char>(c - 'A' + 'a'));
        else if (c != '\'' && c != '-')
            letters.push_back(c);
    }
    return letters;
}

// Splitting a word in two is the right correction for "alot" or "ofcourse",
// but the checker also offers splits into fragments ("kn won" for "knwon",
// "don t" for "dont"). A split is kept only when each short piece is one of
// the short words of English.
bool splits_into_fragments(const std::string& suggestion) {
    static const std::set<std::string_view> short_words = {
        "a",  "I",  "an", "as", "at", "be", "by", "do", "go", "he", "if", "in", "is",
        "it", "me", "my", "no", "of", "on", "or", "so", "to", "up", "us", "we",
    };
    if (suggestion.find(' ') == std::string::npos)
        return false;
    size_t start = 0;
    while (start <= suggestion.size()) {
        size_t end = std::min(suggestion.find(' ', start), suggestion.size());
        std::string_view piece(suggestion.data() + start, end - start);
        std::string lowered(piece);
        if (lowered.size() > 1)
            for (char& c : lowered)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (piece.size() < 3 && !short_words.contains(lowered))
            return true;
        start = end + 1;
    }
    return false;
}

} // namespace

struct SpellChecker::State {
    nuspell::Dictionary american;
    nuspell::Dictionary british;
    mutable std::mutex mutex;
    mutable std::unordered_map<std::string, std::vector<std::string>> remembered;
};

SpellChecker::SpellChecker(std::unique_ptr<State> state) : m_state(std::move(state)) {}

SpellChecker::~SpellChecker() = default;

namespace {

// The folders nuspell searches: DICPATH, the user's and the system's
// dictionary folders (/usr/share/hunspell among them).
std::vector<std::filesystem::path> dictionary_dirs() {
    std::vector<std::filesystem::path> dirs;
    nuspell::append_default_dir_paths(dirs);
    return dirs;
}

} // namespace

void SpellChecker::require_dictionaries() {
    std::vector<std::filesystem::path> dirs = dictionary_dirs();
    find_dictionary(dirs, "en_US", "hunspell-en-us");
    find_dictionary(dirs, "en_GB", "hunspell-en-gb");
}

const SpellChecker& SpellChecker::shared() {
    // A failed load throws out of the initialiser, so the next call tries again.
    static const SpellChecker checker = [] {
        std::vector<std::filesystem::path> dirs = dictionary_dirs();
        auto state = std::make_unique<State>();
        state->american = load(find_dictionary(dirs, "en_US", "hunspell-en-us"));
        state->british = load(find_dictionary(dirs, "en_GB", "hunspell-en-gb"));
        return SpellChecker(std::move(state));
    }();
    return checker;
}

bool SpellChecker::accepts(std::string_view word) const {
    std::string plain = plain_apostrophes(word);
    return m_state->american.spell(plain) || m_state->british.spell(plain);
}

std::vector<std::string> SpellChecker::suggestions(std::string_view word, size_t limit) const {
    std::string plain = plain_apostrophes(word);
    {
        std::lock_guard lock(m_state->mutex);
        auto known = m_state->remembered.find(plain);
        if (known != m_state->remembered.end()) {
            std::vector<std::string> found = known->second;
            if (found.size() > limit)
                found.resize(limit);
            return found;
        }
    }
    // The American list comes first because its table of common misspellings
    // is the longer one ("alot" gives "a lot" there, "alto" in the British list);
    // the British list is asked only when the American one has nothing.
    std::vector<std::string> found;
    m_state->american.suggest(plain, found);
    if (found.empty())
        m_state->british.suggest(plain, found);
    std::erase_if(found, splits_into_fragments);
    const std::string letters = letters_only(plain);
    std::stable_partition(found.begin(), found.end(),
                          [&](const std::string& candidate) { return letters_only(candidate) == letters; });
    constexpr size_t kept = 5;
    if (found.size() > kept)
        found.resize(kept);
    {
        std::lock_guard lock(m_state->mutex);
        if (m_state->remembered.size() >= max_remembered)
            m_state->remembered.clear();
        m_state->remembered.emplace(plain, found);
    }
    if (found.size() > limit)
        found.resize(limit);
    return found;
}

void SpellChecker::forget_suggestions() const {
    std::lock_guard lock(m_state->mutex);
    m_state->remembered.clear();
}

} // namespace diraz::centre
