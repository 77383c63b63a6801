/*
 * Loads word levels from the SCOWL lists and WordNet's index, exception and data files into one
 * State, once per process, and then answers lookups against it. These lookups give a word's level,
 * its base forms by WordNet's ending rules, sense counts, related words reached through synset
 * pointers, and irregular verb forms. require_files only checks that the files exist, while
 * shared() reads all of them on its first call. Every key is stored in lower case and lookups do
 * not change case, so a capitalised word is not found.
 */
#include "lexicon.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <span>
#include <sstream>
#include <unordered_map>

namespace diraz::centre {

namespace {

// Ascending, so a word listed at several levels keeps the first one read, which is the smallest.
constexpr std::array<int, 9> levels = {10, 20, 35, 40, 50, 55, 60, 70, 80};
// An unlisted word ranks as rarer than any listed level.
constexpr int unlisted_level = 95;
constexpr std::array<const char*, 3> varieties = {"english", "american", "british"};
// Order of the class index k used throughout: 0 noun, 1 verb, 2 adjective, 3 adverb. base_forms
// and senses use the WordClass value as this index.
constexpr std::array<const char*, 4> class_names = {"noun", "verb", "adj", "adv"};

// DIRAZ_SCOWL_DIR and DIRAZ_WORDNET_DIR name other folders, for a system that
// keeps the lists elsewhere.
std::filesystem::path folder(const char* variable, const char* fallback) {
    // A variable that is set but empty counts as unset.
    const char* named = std::getenv(variable);
    return named && *named ? std::filesystem::path(named) : std::filesystem::path(fallback);
}

std::filesystem::path scowl_dir() {
    return folder("DIRAZ_SCOWL_DIR", "/usr/share/dict/scowl");
}

std::filesystem::path wordnet_dir() {
    return folder("DIRAZ_WORDNET_DIR", "/usr/share/wordnet");
}

std::string read_whole(const std::filesystem::path& path, const char* package) {
    std::ifstream file(path, std::ios::binary);
    if (!file)
        throw LexiconUnavailable("the word list " + path.string() + " could not be read (install " + package +
                                 ")");
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

template <typename Visit> void for_each_line(std::string_view text, Visit visit) {
    size_t start = 0;
    while (start < text.size()) {
        // A last line with no newline is still visited, and a trailing newline adds no empty line
        // at the end.
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        visit(text.substr(start, end - start));
        start = end + 1;
    }
}

std::vector<std::string_view> fields_of(std::string_view line) {
    std::vector<std::string_view> fields;
    size_t start = 0;
    while (start < line.size()) {
        // Runs of spaces yield no empty fields, so the field positions the index and data parsers
        // rely on stay fixed.
        size_t end = line.find(' ', start);
        if (end == std::string_view::npos)
            end = line.size();
        if (end > start)
            fields.push_back(line.substr(start, end - start));
        start = end + 1;
    }
    return fields;
}

// WordNet writes phrases with underscores and marks some adjectives' position
// ("galore(ip)").
std::string wordnet_word(std::string_view raw) {
    // "galore(ip)" becomes "galore" and "New_York" becomes "new york", matching the lower-case
    // keys of the level lists.
    std::string word(raw.substr(0, raw.find('(')));
    for (char& c : word) {
        if (c == '_')
            c = ' ';
        else if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return word;
}

struct IndexEntry {
    int senses = 0;
    // At most four offsets are kept.
    std::vector<uint32_t> synsets; // offsets into the class's data file, commonest first
};

// WordNet's rules for endings, per class: the ending and what replaces it.
struct Detachment {
    const char* ending;
    const char* base;
};
// Every rule is tried and each result found in the index is kept. For "boxes", "s" gives "boxe"
// and "xes" gives "box", and only the one the noun index holds survives.
constexpr Detachment noun_rules[] = {{"s", ""},      {"ses", "s"},   {"xes", "x"},   {"zes", "z"},
                                     {"ches", "ch"}, {"shes", "sh"}, {"men", "man"}, {"ies", "y"}};
constexpr Detachment verb_rules[] = {{"s", ""},   {"ies", "y"}, {"es", "e"},  {"es", ""},
                                     {"ed", "e"}, {"ed", ""},   {"ing", "e"}, {"ing", ""}};
constexpr Detachment adjective_rules[] = {{"er", ""}, {"est", ""}, {"er", "e"}, {"est", "e"}};

} // namespace

struct Lexicon::State {
    std::unordered_map<std::string, int> levels;
    std::array<std::unordered_map<std::string, IndexEntry>, 4> index;
    // Exceptions map an inflected form to its bases; irregular is the reverse map, built only from
    // the verb exceptions.
    std::array<std::unordered_multimap<std::string, std::string>, 4> exceptions; // form → base
    std::unordered_multimap<std::string, std::string> irregular;                 // verb base → form
    // Each data file is kept whole, because synset offsets are byte offsets into it.
    std::array<std::string, 4> data;
};

Lexicon::Lexicon(std::unique_ptr<State> state) : m_state(std::move(state)) {}

Lexicon::~Lexicon() = default;

// Only checks that the files exist; shared() reads them later and may still throw if one cannot be
// opened.
void Lexicon::require_files() {
    for (const char* name : class_names) {
        for (const char* kind : {"index.", "data."}) {
            std::filesystem::path path = wordnet_dir() / (std::string(kind) + name);
            if (!std::filesystem::exists(path))
                throw LexiconUnavailable("WordNet's " + path.string() +
                                         " was not found (install wordnet-base)");
        }
    }
    std::filesystem::path common = scowl_dir() / "english-words.10";
    if (!std::filesystem::exists(common))
        throw LexiconUnavailable("the word list " + common.string() + " was not found (install scowl)");
}

const Lexicon& Lexicon::shared() {
    // A function-local static, so it is built once even under concurrent first calls; if the build
    // throws, the next call tries again.
    static const Lexicon lexicon = [] {
        auto state = std::make_unique<State>();
        // Levels first, the smallest kept: a word is as common as its commonest listing.
        for (int level : levels) {
            for (const char* variety : varieties) {
                std::filesystem::path path =
                    scowl_dir() / (std::string(variety) + "-words." + std::to_string(level));
                // Only the "english" lists are required: a missing american or british list is
                // skipped, while a missing english one makes read_whole throw.
                if (!std::filesystem::exists(path) && std::string_view(variety) != "english")
                    continue;
                std::string text = read_whole(path, "scowl");
                for_each_line(text, [&](std::string_view line) {
                    if (line.empty())
                        return;
                    std::string word(line);
                    for (char& c : word)
                        if (c >= 'A' && c <= 'Z')
                            c = static_cast<char>(c - 'A' + 'a');
                    // emplace keeps an existing entry, so the earlier, smaller level wins.
                    state->levels.emplace(std::move(word), level);
                });
            }
        }
        for (size_t k = 0; k < class_names.size(); ++k) {
            std::string index =
                read_whole(wordnet_dir() / (std::string("index.") + class_names[k]), "wordnet-base");
            auto& entries = state->index[k];
            entries.reserve(k == 0 ? 120000 : 25000);
            for_each_line(index, [&](std::string_view line) {
                // Lines that begin with a space are not entries and are skipped.
                if (line.empty() || line[0] == ' ')
                    return;
                std::vector<std::string_view> fields = fields_of(line);
                // Layout: lemma, class, synset count, pointer count, that many pointer symbols,
                // two more counts, then the synset offsets.
                if (fields.size() < 6)
                    return;
                int synsets = 0;
                int pointers = 0;
                std::from_chars(fields[2].data(), fields[2].data() + fields[2].size(), synsets);
                std::from_chars(fields[3].data(), fields[3].data() + fields[3].size(), pointers);
                // For "dog n 7 5 @ ~ #m #p %p 7 1 …", the pointer count is 5, so the offsets start
                // at field 4 + 5 + 2 = 11.
                size_t first = 4 + static_cast<size_t>(pointers) + 2;
                IndexEntry entry;
                entry.senses = synsets;
                for (size_t i = first; i < fields.size() && entry.synsets.size() < 4; ++i) {
                    uint32_t offset = 0;
                    std::from_chars(fields[i].data(), fields[i].data() + fields[i].size(), offset);
                    entry.synsets.push_back(offset);
                }
                entries.emplace(wordnet_word(fields[0]), std::move(entry));
            });
            std::filesystem::path exc = wordnet_dir() / (std::string(class_names[k]) + ".exc");
            if (std::filesystem::exists(exc)) {
                std::string text = read_whole(exc, "wordnet-base");
                for_each_line(text, [&](std::string_view line) {
                    std::vector<std::string_view> fields = fields_of(line);
                    // An exception line is an inflected form followed by one or more base forms,
                    // and each base becomes its own pair.
                    for (size_t i = 1; i < fields.size(); ++i) {
                        state->exceptions[k].emplace(wordnet_word(fields[0]), wordnet_word(fields[i]));
                        if (k == 1)
                            state->irregular.emplace(wordnet_word(fields[i]), wordnet_word(fields[0]));
                    }
                });
            }
            state->data[k] =
                read_whole(wordnet_dir() / (std::string("data.") + class_names[k]), "wordnet-base");
        }
        return Lexicon(std::move(state));
    }();
    return lexicon;
}

int Lexicon::level(std::string_view word) const {
    auto found = m_state->levels.find(std::string(word));
    return found == m_state->levels.end() ? unlisted_level : found->second;
}

// Results come in this order, each kept only if the class index holds it and not already found:
// exception bases, then the word itself, then detachment results.
std::vector<std::string> Lexicon::base_forms(std::string_view word, WordClass word_class) const {
    const size_t k = static_cast<size_t>(word_class);
    const auto& index = m_state->index[k];
    std::vector<std::string> found;
    auto add = [&](std::string base) {
        if (index.contains(base) && std::find(found.begin(), found.end(), base) == found.end())
            found.push_back(std::move(base));
    };
    const std::string whole(word);
    auto [first, last] = m_state->exceptions[k].equal_range(whole);
    for (auto it = first; it != last; ++it)
        add(it->second);
    add(whole);
    std::span<const Detachment> rules;
    if (word_class == WordClass::Noun)
        rules = noun_rules;
    else if (word_class == WordClass::Verb)
        rules = verb_rules;
    else if (word_class == WordClass::Adjective)
        rules = adjective_rules;
    for (const Detachment& rule : rules) {
        std::string_view ending = rule.ending;
        // The stem must keep at least two letters: "is" is too short for the "s" rule, since 2 is
        // not greater than 1 + 1.
        if (whole.size() > ending.size() + 1 && whole.ends_with(ending))
            add(whole.substr(0, whole.size() - ending.size()) + rule.base);
    }
    return found;
}

std::string Lexicon::lemma(std::string_view word) const {
    // Nouns are tried first, then verbs, then adjectives, and adverbs never. The first base of the
    // first class that has one wins; otherwise the word comes back unchanged.
    for (WordClass word_class : {WordClass::Noun, WordClass::Verb, WordClass::Adjective}) {
        std::vector<std::string> forms = base_forms(word, word_class);
        if (!forms.empty())
            return forms.front();
    }
    return std::string(word);
}

int Lexicon::senses(std::string_view base, WordClass word_class) const {
    const auto& index = m_state->index[static_cast<size_t>(word_class)];
    auto found = index.find(std::string(base));
    // An unknown word or class entry gives 0 senses.
    return found == index.end() ? 0 : found->second.senses;
}

std::vector<std::string> Lexicon::relatives(std::string_view base) const {
    std::set<std::string> words;
    const std::string self(base);
    // The words of one synset, and the synsets its pointers of the given kinds lead to.
    auto read_synset = [&](size_t k, uint32_t offset, bool follow, auto& self_ref) -> void {
        const std::string& data = m_state->data[k];
        if (offset >= data.size())
            return;
        size_t end = data.find('\n', offset);
        std::string_view line(data.data() + offset, (end == std::string::npos ? data.size() : end) - offset);
        // The gloss after " | " is dropped before the line is split into fields.
        line = line.substr(0, line.find(" | "));
        std::vector<std::string_view> fields = fields_of(line);
        if (fields.size() < 4)
            return;
        int count = 0;
        // The word count is read in base 16, and each word is followed by one more field, hence
        // the step of two.
        std::from_chars(fields[3].data(), fields[3].data() + fields[3].size(), count, 16);
        size_t at = 4;
        for (int i = 0; i < count && at + 1 < fields.size(); ++i, at += 2)
            words.insert(wordnet_word(fields[at]));
        // After the words come a decimal pointer count and then four fields per pointer: symbol,
        // target offset, class letter and a source/target field.
        if (!follow || at >= fields.size())
            return;
        int pointers = 0;
        std::from_chars(fields[at].data(), fields[at].data() + fields[at].size(), pointers);
        ++at;
        int followed = 0;
        // At most twelve kept pointers are followed per synset.
        for (int i = 0; i < pointers && at + 3 < fields.size() && followed < 12; ++i, at += 4) {
            std::string_view symbol = fields[at];
            if (symbol != "@" && symbol != "~" && symbol != "+" && symbol != "&" && symbol != "\\" &&
                symbol != "=")
                continue;
            uint32_t target = 0;
            std::from_chars(fields[at + 1].data(), fields[at + 1].data() + fields[at + 1].size(), target);
            char pos = fields[at + 2].empty() ? 'n' : fields[at + 2][0];
            // Any class letter other than n, v or r, such as a or s, goes to the adjective data.
            size_t target_class = pos == 'n' ? 0 : pos == 'v' ? 1 : pos == 'r' ? 3 : 2;
            self_ref(target_class, target, false, self_ref);
            ++followed;
        }
    };
    for (size_t k = 0; k < class_names.size(); ++k) {
        auto found = m_state->index[k].find(self);
        if (found == m_state->index[k].end())
            continue;
        const std::vector<uint32_t>& synsets = found->second.synsets;
        // Reads up to three of the commonest synsets but follows pointers only from the first two.
        for (size_t s = 0; s < synsets.size() && s < 3; ++s)
            read_synset(k, synsets[s], s < 2, read_synset);
    }
    // The set already sorts and removes duplicates; the base itself is taken out of the result.
    words.erase(self);
    return {words.begin(), words.end()};
}

std::vector<std::string> Lexicon::irregular_forms(std::string_view base) const {
    std::vector<std::string> forms;
    auto [first, last] = m_state->irregular.equal_range(std::string(base));
    for (auto it = first; it != last; ++it)
        forms.push_back(it->second);
    // Sorted so that the result does not depend on the multimap's order of insertion.
    std::sort(forms.begin(), forms.end());
    return forms;
}

} // namespace diraz::centre
