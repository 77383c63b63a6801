#include "spelling.h"

#include "lexicon.h"
#include "text.h"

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

bool vowel(char c) {
    return c == 'a' || c == 'e' || c == 'i' || c == 'o' || c == 'u';
}

// How far a misspelling is from a word, counting the slips learners make most
// as small ones: a letter doubled or not doubled, two letters swapped, one
// vowel for another, a silent letter, a vowel left out.
double slip_distance(std::string_view from, std::string_view to) {
    const size_t n = from.size();
    const size_t m = to.size();
    std::vector<std::vector<double>> d(n + 1, std::vector<double>(m + 1, 0));
    auto insert_cost = [&](size_t j) { // to[j - 1] added
        char c = to[j - 1];
        if (j >= 2 && to[j - 2] == c)
            return 0.4; // a doubled letter written once
        if (c == 'h' && j >= 2 &&
            (to[j - 2] == 'w' || to[j - 2] == 'c' || to[j - 2] == 's' || to[j - 2] == 't' ||
             to[j - 2] == 'g'))
            return 0.5; // a silent h
        if (vowel(c) || c == 'y')
            return 0.7;
        return 1.0;
    };
    auto delete_cost = [&](size_t i) { // from[i - 1] left out of the word
        char c = from[i - 1];
        if (i >= 2 && from[i - 2] == c)
            return 0.4; // a letter doubled that is single
        if (vowel(c))
            return 0.7;
        return 1.0;
    };
    for (size_t i = 1; i <= n; ++i)
        d[i][0] = d[i - 1][0] + delete_cost(i);
    for (size_t j = 1; j <= m; ++j)
        d[0][j] = d[0][j - 1] + insert_cost(j);
    for (size_t i = 1; i <= n; ++i) {
        for (size_t j = 1; j <= m; ++j) {
            char a = from[i - 1];
            char b = to[j - 1];
            double replace = a == b ? 0 : (vowel(a) && vowel(b)) ? 0.6 : (a == 'y' && b == 'i') ? 0.5 : 1.0;
            double best = std::min(
                {d[i - 1][j] + delete_cost(i), d[i][j - 1] + insert_cost(j), d[i - 1][j - 1] + replace});
            if (i >= 2 && j >= 2 && a == to[j - 2] && from[i - 2] == b && a != b)
                best = std::min(best, d[i - 2][j - 2] + 0.6);
            d[i][j] = best;
        }
    }
    // A slip in the first letter is rare.
    double first = (!from.empty() && !to.empty() && from[0] != to[0]) ? 0.5 : 0;
    return d[n][m] + first;
}

// How much rarer words weigh against a correction: the commonest words of
// English are the likeliest meant.
double rarity(int level) {
    switch (level) {
    case 10:
        return 0;
    case 20:
        return 0.15;
    case 35:
        return 0.35;
    case 40:
        return 0.45;
    case 50:
        return 0.6;
    case 55:
        return 0.7;
    case 60:
        return 0.8;
    case 70:
        return 1.0;
    case 80:
        return 1.3;
    default:
        break;
    }
    return 1.6;
}

std::string lower_ascii(std::string_view word) {
    std::string out(word);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Phrases learners write as one word; their split is the correction, though
// a rarer word may be closer ("alot" is "a lot", not "allot").
std::string merged_phrase(std::string_view word) {
    static constexpr std::pair<std::string_view, std::string_view> phrases[] = {
        {"alot", "a lot"},           {"infact", "in fact"},   {"ofcourse", "of course"},
        {"eachother", "each other"}, {"aswell", "as well"},   {"incase", "in case"},
        {"everytime", "every time"}, {"atleast", "at least"}, {"inspite", "in spite"},
        {"abit", "a bit"},           {"alittle", "a little"}, {"nowdays", "nowadays"},
    };
    for (const auto& [merged, phrase] : phrases)
        if (word == merged)
            return std::string(phrase);
    return {};
}

// The common words one slip away from the word: a letter left out, added,
// changed, or two letters swapped.
std::vector<std::string> near_words(const std::string& word, const Lexicon& lexicon) {
    std::set<std::string> found;
    auto consider = [&](std::string candidate) {
        if (candidate != word && lexicon.level(candidate) <= 70)
            found.insert(std::move(candidate));
    };
    for (size_t i = 0; i < word.size(); ++i) {
        consider(word.substr(0, i) + word.substr(i + 1));
        if (i + 1 < word.size()) {
            std::string swapped = word;
            std::swap(swapped[i], swapped[i + 1]);
            consider(swapped);
        }
    }
    for (size_t i = 0; i <= word.size(); ++i) {
        for (char c = 'a'; c <= 'z'; ++c) {
            consider(word.substr(0, i) + c + word.substr(i));
            if (i < word.size() && word[i] != c) {
                std::string changed = word;
                changed[i] = c;
                consider(changed);
            }
        }
    }
    // A doubled letter written once and a single letter doubled, both at once
    // ("tommorow").
    for (size_t i = 0; i + 1 < word.size(); ++i) {
        if (word[i] != word[i + 1])
            continue;
        std::string single = word.substr(0, i) + word.substr(i + 1);
        for (size_t j = 0; j < single.size(); ++j)
            if (j != i && (j + 1 >= single.size() || single[j] != single[j + 1]))
                consider(single.substr(0, j + 1) + single[j] + single.substr(j + 1));
    }
    // "companys", "familys": the plural of a noun in -y.
    if (word.size() > 3 && word.ends_with("ys") && !vowel(word[word.size() - 3]))
        consider(word.substr(0, word.size() - 2) + "ies");
    return {found.begin(), found.end()};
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
    // Candidates: both dictionaries' suggestions and the common words one slip
    // away, ranked by how close the slip is and how common the word is. A
    // correction that only adds an apostrophe, a hyphen or a capital ("dont"
    // and "don't") comes first. Far or rare candidates are dropped: no
    // suggestion teaches better than a doubtful one.
    std::vector<std::string> offered;
    m_state->american.suggest(plain, offered);
    // The British list is asked only when the American one has nothing: its
    // suggestions cost as much again.
    if (offered.empty())
        m_state->british.suggest(plain, offered);
    std::erase_if(offered, splits_into_fragments);
    const std::string letters = letters_only(plain);
    const std::string lower = lower_ascii(plain);
    const Lexicon& lexicon = Lexicon::shared();
    const bool capital = !plain.empty() && plain[0] >= 'A' && plain[0] <= 'Z';
    if (std::string phrase = merged_phrase(lower); !phrase.empty()) {
        if (capital)
            phrase[0] = static_cast<char>(phrase[0] - 'a' + 'A');
        offered.insert(offered.begin(), phrase);
    }
    if (lower.find_first_not_of("abcdefghijklmnopqrstuvwxyz") == std::string::npos && lower.size() <= 24)
        for (std::string& near : near_words(lower, lexicon)) {
            if (capital)
                near[0] = static_cast<char>(near[0] - 'a' + 'A');
            offered.push_back(std::move(near));
        }
    struct Ranked {
        std::string word;
        double cost;
    };
    std::vector<Ranked> ranked;
    for (const std::string& candidate : offered) {
        if (std::any_of(ranked.begin(), ranked.end(), [&](const Ranked& r) { return r.word == candidate; }))
            continue;
        bool known = true;
        for (size_t from = 0; known && from < candidate.size();) {
            size_t end = std::min(candidate.find(' ', from), candidate.size());
            std::string piece = candidate.substr(from, end - from);
            known = piece.empty() || m_state->american.spell(piece) || m_state->british.spell(piece);
            from = end + 1;
        }
        if (!known)
            continue;
        std::string target = lower_ascii(candidate);
        // A phrase ("a lot") is as common as its rarest word.
        int level = 0;
        size_t start = 0;
        while (start < target.size()) {
            size_t end = std::min(target.find_first_of(" -", start), target.size());
            if (end > start)
                level = std::max(level, lexicon.level(target.substr(start, end - start)));
            start = end + 1;
        }
        std::string bare = target;
        std::erase(bare, '\'');
        double cost;
        if (letters_only(candidate) == letters && target.find(' ') == std::string::npos) {
            // Only an apostrophe or a capital apart: "dont" is "don't"; but
            // "companys" is more likely a plural than a possessive.
            cost = target.ends_with("'s") && lower.find('\'') == std::string::npos ? 0.8 + rarity(level) : 0;
        } else if (merged_phrase(lower) == target) {
            cost = 0;
        } else if (lower.size() > 3 && lower.ends_with("ys") &&
                   target == lower.substr(0, lower.size() - 2) + "ies") {
            cost = 0.3 + rarity(level);
        } else {
            bool split = (target.find_first_of(" -") != std::string::npos) &&
                         lower.find_first_of(" -") == std::string::npos;
            std::erase(bare, ' ');
            std::erase(bare, '-');
            cost = slip_distance(lower, bare) + rarity(level) + (split ? 0.9 : 0);
        }
        if (cost <= 2.0)
            ranked.push_back({candidate, cost});
    }
    std::stable_sort(ranked.begin(), ranked.end(),
                     [](const Ranked& a, const Ranked& b) { return a.cost < b.cost; });
    std::vector<std::string> found;
    for (const Ranked& r : ranked)
        found.push_back(r.word);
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
