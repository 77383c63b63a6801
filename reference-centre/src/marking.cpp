/*
 * Marks listening and reading answers against a key built from a section's JSON content, and turns
 * raw scores and writing task bands into bands. build_key walks the parts or passages, their
 * groups and their questions, and makes one KeyEntry per question number. mark_section then checks
 * each answer by the kind of its entry; multi_choice letters share per-question state so that a
 * letter counts once. section_band scales the raw score to 40 and reads the band from the
 * listening, academic reading or general reading table. writing_band and overall_band average
 * optional bands to the nearest half, and word_spans splits text into words by GLib's Unicode
 * categories.
 */
#include "marking.h"

#include "text.h"

#include <glib.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

namespace diraz::centre {

namespace {

// Tolerance for comparing computed doubles against halves and quarters, so that sums like
// 6.4999999999 round as 6.5 would.
constexpr double epsilon = 1e-9;

struct BandRow {
    int threshold;
    double band;
};

// Rows run from the highest threshold down, and section_band takes the first row the scaled score
// reaches, so the order matters. For example, a scaled listening score of 31 passes 39, 37, 35 and
// 32 and stops at 30, giving 7; a score of 0 matches no row and gives 0.
constexpr BandRow listening_table[] = {{39, 9}, {37, 8.5}, {35, 8}, {32, 7.5}, {30, 7}, {26, 6.5},
                                       {23, 6}, {18, 5.5}, {16, 5}, {13, 4.5}, {10, 4}, {8, 3.5},
                                       {6, 3},  {4, 2.5},  {2, 2},  {1, 1}};
constexpr BandRow academic_reading_table[] = {{39, 9}, {37, 8.5}, {35, 8}, {33, 7.5}, {30, 7}, {27, 6.5},
                                              {23, 6}, {19, 5.5}, {15, 5}, {13, 4.5}, {10, 4}, {8, 3.5},
                                              {6, 3},  {4, 2.5},  {2, 2},  {1, 1}};
constexpr BandRow general_reading_table[] = {{40, 9}, {39, 8.5}, {37, 8}, {36, 7.5}, {34, 7}, {32, 6.5},
                                             {30, 6}, {27, 5.5}, {23, 5}, {19, 4.5}, {15, 4}, {12, 3.5},
                                             {9, 3},  {6, 2.5},  {3, 2},  {1, 1}};

// A type that is not a string gives an empty name and so falls through to Completion.
KeyKind key_kind(const Json& type) {
    std::string name = type.is_string() ? type.get<std::string>() : std::string();
    if (name == "multi_choice")
        return KeyKind::Letters;
    if (name == "single_choice" || name == "matching")
        return KeyKind::Letter;
    if (name == "tfng" || name == "ynng")
        return KeyKind::Verdict;
    // Completion, and any group type this centre does not know.
    return KeyKind::Completion;
}

// The text a JSON value becomes when the UI converts a key entry with String().
std::string as_text(const Json& value) {
    if (value.is_string())
        return value.get<std::string>();
    if (value.is_null())
        return "null";
    if (value.is_boolean())
        return value.get<bool>() ? "true" : "false";
    // Whole numbers below 1e15 print with no decimal point, so 3.0 gives "3"; fractions and larger
    // numbers go through dump.
    if (is_integral(value) && std::fabs(value.get<double>()) < 1e15)
        return std::to_string(static_cast<long long>(value.get<double>()));
    if (value.is_number())
        return value.dump();
    // Elements are joined with commas and nulls leave an empty slot, so [1, null, "a"] gives
    // "1,,a".
    if (value.is_array()) {
        std::string joined;
        for (size_t i = 0; i < value.size(); ++i) {
            if (i > 0)
                joined += ",";
            if (!value[i].is_null())
                joined += as_text(value[i]);
        }
        return joined;
    }
    return "[object Object]";
}

// A single non-null answer counts as a one-entry list and null gives an empty list. Blank entries
// are dropped, and verdict entries are normalised, so "t" is stored as "TRUE" to compare with
// normalised answers.
std::vector<std::string> accepted_list(const Json& answer, KeyKind kind) {
    std::vector<Json> entries;
    if (answer.is_array())
        entries.assign(answer.begin(), answer.end());
    else if (!answer.is_null())
        entries.push_back(answer);
    std::vector<std::string> accepted;
    for (const Json& entry : entries) {
        std::string text = trim(as_text(entry));
        if (text.empty())
            continue;
        accepted.push_back(kind == KeyKind::Verdict ? normalise_verdict(text) : text);
    }
    return accepted;
}

// Returns a static null when the value is not an object or lacks the member, so lookups can be
// chained without checks and the reference stays valid.
const Json& member(const Json& object, const char* name) {
    static const Json null_value;
    if (!object.is_object())
        return null_value;
    auto found = object.find(name);
    return found == object.end() ? null_value : *found;
}

// "parts" wins over "passages"; content with neither gives a static empty array, so callers loop
// zero times.
const Json& blocks_of(const Json& content) {
    static const Json empty = Json::array();
    if (member(content, "parts").is_array())
        return member(content, "parts");
    if (member(content, "passages").is_array())
        return member(content, "passages");
    return empty;
}

// A multi_choice question covers several numbers listed under "numbers"; any other question has
// one "number". Values that are not whole numbers are skipped, so a question may yield none.
std::vector<int> numbers_of(const Json& group, const Json& question) {
    std::vector<int> numbers;
    if (member(group, "type") == "multi_choice") {
        const Json& list = member(question, "numbers");
        if (list.is_array())
            for (const Json& number : list)
                if (is_integral(number))
                    numbers.push_back(static_cast<int>(number.get<double>()));
        return numbers;
    }
    if (is_integral(member(question, "number")))
        numbers.push_back(static_cast<int>(member(question, "number").get<double>()));
    return numbers;
}

bool contains(const std::vector<std::string>& list, const std::string& value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

// For multi_choice, the question is identified by its joined numbers, such as "21,22", so both
// numbers share one set of counted letters. With A and C accepted, answers "A" for 21 and "a" for
// 22 score only 21, because 22 finds A already counted.
bool is_correct(const KeyEntry& entry, const Json& answer,
                std::map<std::string, std::set<std::string>>& counted) {
    if (entry.kind == KeyKind::Letters) {
        if (!answer.is_string())
            return false;
        std::string letter = to_upper(trim(answer.get<std::string>()));
        std::string question;
        if (entry.group_numbers.empty()) {
            question = std::to_string(entry.number);
        } else {
            for (size_t i = 0; i < entry.group_numbers.size(); ++i)
                question += (i > 0 ? "," : "") + std::to_string(entry.group_numbers[i]);
        }
        std::set<std::string>& letters = counted[question];
        if (!contains(entry.accepted, letter) || letters.count(letter) > 0)
            return false;
        letters.insert(letter);
        return true;
    }
    // Every other kind needs a non-blank string answer.
    if (!answer.is_string() || trim(answer.get<std::string>()).empty())
        return false;
    const std::string text = answer.get<std::string>();
    switch (entry.kind) {
    case KeyKind::Letter: {
        std::string letter = to_upper(trim(text));
        return std::any_of(entry.accepted.begin(), entry.accepted.end(),
                           [&](const std::string& accepted) { return to_upper(accepted) == letter; });
    }
    case KeyKind::Verdict:
        return contains(entry.accepted, normalise_verdict(text));
    case KeyKind::Completion: {
        std::string normalised = normalise_completion(text);
        // Example: "the red car" counts three words, so a limit of 2 marks it wrong whatever the
        // key says.
        if (entry.word_limit) {
            // The normalised answer has single spaces, so its pieces are its words.
            double words = static_cast<double>(std::count(normalised.begin(), normalised.end(), ' ') + 1);
            if (words > *entry.word_limit)
                return false;
        }
        // Each accepted answer is compared in all its forms, with and without its bracketed words.
        return std::any_of(entry.accepted.begin(), entry.accepted.end(), [&](const std::string& accepted) {
            return contains(accepted_forms(accepted), normalised);
        });
    }
    case KeyKind::Letters:
        break;
    }
    return false;
}

// Characters stripped from the end of a completion answer, so "car." and "car" match.
bool is_trailing_mark(char32_t c) {
    return is_js_space(c) || c == '.' || c == ',' || c == ';' || c == ':' || c == '!' || c == '?';
}

bool is_letter(GUnicodeType type) {
    return type == G_UNICODE_UPPERCASE_LETTER || type == G_UNICODE_LOWERCASE_LETTER ||
           type == G_UNICODE_TITLECASE_LETTER || type == G_UNICODE_MODIFIER_LETTER ||
           type == G_UNICODE_OTHER_LETTER;
}

bool is_digit(GUnicodeType type) {
    return type == G_UNICODE_DECIMAL_NUMBER || type == G_UNICODE_LETTER_NUMBER ||
           type == G_UNICODE_OTHER_NUMBER;
}

bool is_mark(GUnicodeType type) {
    return type == G_UNICODE_NON_SPACING_MARK || type == G_UNICODE_SPACING_MARK ||
           type == G_UNICODE_ENCLOSING_MARK;
}

// Rounds halves upwards, so 2.5 gives 3 and -2.5 gives -2.
double round_js(double x) {
    return std::floor(x + 0.5);
}

} // namespace

// True only for finite whole numbers: 3.0 passes, 3.5 and non-numbers fail.
bool is_integral(const Json& value) {
    if (!value.is_number())
        return false;
    double number = value.get<double>();
    return std::isfinite(number) && std::floor(number) == number;
}

// The answer is upper-cased and its spaces collapsed, then looked up without spaces among the
// short forms: "not  given" becomes "NOT GIVEN", then "NOTGIVEN", which gives "NOT GIVEN". An
// unknown answer such as "maybe" comes back as "MAYBE".
std::string normalise_verdict(std::string_view text) {
    static const std::map<std::string, std::string> verdicts = {
        {"T", "TRUE"}, {"F", "FALSE"}, {"NG", "NOT GIVEN"},
        {"Y", "YES"},  {"N", "NO"},    {"NOTGIVEN", "NOT GIVEN"},
    };
    std::string collapsed = collapse_spaces(to_upper(text));
    auto found = verdicts.find(replace_all(collapsed, " ", ""));
    return found == verdicts.end() ? collapsed : found->second;
}

// Typographic quotes and backticks become apostrophes, en and em dashes become hyphens and
// no-break spaces become spaces. Spaces are then collapsed, the text lower-cased, "ß" replaced
// with "ss" and trailing spaces and punctuation removed, so "The  Car." gives "the car".
std::string normalise_completion(std::string_view text) {
    std::u32string plain = decode_utf8(text);
    for (char32_t& c : plain) {
        if (c == U'\u2019' || c == U'\u2018' || c == U'`')
            c = U'\'';
        else if (c == U'\u2013' || c == U'\u2014')
            c = U'-';
        else if (c == U'\u00a0')
            c = U' ';
    }
    std::string lowered = replace_all(to_lower(collapse_spaces(encode_utf8(plain))), "ß", "ss");
    std::u32string chars = decode_utf8(lowered);
    while (!chars.empty() && is_trailing_mark(chars.back()))
        chars.pop_back();
    return trim(encode_utf8(chars));
}

// A bracketed key yields two forms: one with only the brackets removed and one without the
// bracketed text. "(the) car" gives "the car" and "car". Forms that normalise to nothing are
// dropped, so "(none)" keeps only "none".
std::vector<std::string> accepted_forms(std::string_view answer) {
    std::vector<std::string> forms;
    if (answer.find('(') != std::string_view::npos) {
        std::string kept;
        for (char c : answer)
            if (c != '(' && c != ')')
                kept.push_back(c);
        // Each "(" with the text up to the next ")" goes; an unclosed one stays.
        std::string dropped;
        size_t i = 0;
        while (i < answer.size()) {
            if (answer[i] == '(') {
                size_t close = answer.find(')', i);
                if (close != std::string_view::npos) {
                    i = close + 1;
                    continue;
                }
            }
            dropped.push_back(answer[i]);
            ++i;
        }
        forms = {kept, dropped};
    } else {
        forms = {std::string(answer)};
    }
    std::vector<std::string> normalised;
    for (const std::string& form : forms) {
        std::string value = normalise_completion(form);
        if (!value.empty())
            normalised.push_back(value);
    }
    return normalised;
}

// Writing has no key, and content that is not an object gives an empty key. A multi_choice
// question numbered 21 and 22 yields two entries with the same accepted letters and group_numbers.
// A word_limit applies only to completion groups and only when it is numeric.
std::vector<KeyEntry> build_key(std::string_view section, const Json& content) {
    std::vector<KeyEntry> key;
    if (section == "writing" || !content.is_object())
        return key;
    for (const Json& block : blocks_of(content)) {
        const Json& groups = member(block, "groups");
        if (!groups.is_array())
            continue;
        for (const Json& group : groups) {
            KeyKind kind = key_kind(member(group, "type"));
            const Json& questions = member(group, "questions");
            if (!questions.is_array())
                continue;
            for (const Json& question : questions) {
                std::vector<int> numbers = numbers_of(group, question);
                if (numbers.empty())
                    continue;
                std::vector<std::string> accepted = accepted_list(member(question, "answer"), kind);
                for (int number : numbers) {
                    KeyEntry entry{number, kind, accepted, std::nullopt, {}};
                    if (kind == KeyKind::Completion && member(group, "word_limit").is_number())
                        entry.word_limit = member(group, "word_limit").get<double>();
                    if (kind == KeyKind::Letters)
                        entry.group_numbers = numbers;
                    key.push_back(std::move(entry));
                }
            }
        }
    }
    // The sort is stable, so entries with the same number keep their document order.
    std::stable_sort(key.begin(), key.end(),
                     [](const KeyEntry& a, const KeyEntry& b) { return a.number < b.number; });
    return key;
}

// The key is re-sorted by number, so a lower number takes the credit for a shared multi_choice
// letter even when the key is passed unsorted. Each answer is looked up by the number's decimal
// text, and a missing answer is marked wrong.
SectionMark mark_section(const std::vector<KeyEntry>& key, const Json& answers) {
    std::vector<KeyEntry> entries = key;
    std::stable_sort(entries.begin(), entries.end(),
                     [](const KeyEntry& a, const KeyEntry& b) { return a.number < b.number; });
    // Letters already counted, per multi_choice question, so that two numbers
    // holding the same letter score once.
    std::map<std::string, std::set<std::string>> counted;
    SectionMark mark;
    // The total counts every entry, including any duplicate numbers.
    mark.total = static_cast<int>(entries.size());
    for (const KeyEntry& entry : entries) {
        const Json& answer = member(answers, std::to_string(entry.number).c_str());
        bool correct = is_correct(entry, answer, counted);
        if (correct)
            ++mark.raw;
        MarkedQuestion marked{entry.number, std::nullopt, correct, entry.accepted};
        // Only string answers are recorded; others are reported as absent.
        if (answer.is_string())
            marked.answer = answer.get<std::string>();
        mark.questions.push_back(std::move(marked));
    }
    return mark;
}

// Exact halves round to the even whole number: 7 of 16 gives 17.5, which becomes 18, and 5 of 16
// gives 12.5, which becomes 12. Other fractions round to the nearest. The caller makes sure the
// total is positive.
int scale_to_40(int raw, int total) {
    double x = static_cast<double>(raw) * 40.0 / static_cast<double>(total);
    double whole = std::floor(x);
    double fraction = x - whole;
    if (std::fabs(fraction - 0.5) <= epsilon)
        return static_cast<int>(std::fmod(whole, 2.0) == 0.0 ? whole : whole + 1);
    return static_cast<int>(round_js(x));
}

// A total of zero or less gives 0. Any section other than "listening" uses a reading table: the
// general one when the variant is "general", else the academic one.
double section_band(std::string_view section, std::string_view variant, int raw, int total) {
    if (!(total > 0))
        return 0;
    int scaled = scale_to_40(raw, total);
    const BandRow* begin = listening_table;
    const BandRow* end = std::end(listening_table);
    if (section != "listening") {
        begin = variant == "general" ? general_reading_table : academic_reading_table;
        end = variant == "general" ? std::end(general_reading_table) : std::end(academic_reading_table);
    }
    for (const BandRow* row = begin; row != end; ++row)
        if (scaled >= row->threshold)
            return row->band;
    return 0;
}

// Fractions below a quarter round down, those below three quarters go to the half, and the rest
// round up: 6.2 gives 6, 6.25 gives 6.5, 6.75 gives 7.
double nearest_half(double x) {
    double whole = std::floor(x + epsilon);
    double fraction = x - whole;
    if (fraction < 0.25 - epsilon)
        return whole;
    if (fraction < 0.75 - epsilon)
        return whole + 0.5;
    return whole + 1;
}

// Task 2 counts twice as much as task 1, and a missing or non-finite task drops out of the
// weights. Bands 6 and 7 give 20 / 3, about 6.67, and so 6.5; with only task 1 its own band is
// rounded; with neither there is no band.
std::optional<double> writing_band(std::optional<double> task1, std::optional<double> task2) {
    double sum = 0;
    double weight = 0;
    if (task1 && std::isfinite(*task1)) {
        sum += *task1;
        weight += 1;
    }
    if (task2 && std::isfinite(*task2)) {
        sum += 2 * *task2;
        weight += 2;
    }
    if (weight == 0)
        return std::nullopt;
    return nearest_half(sum / weight);
}

// One missing or non-finite band, or an empty list, gives no overall band. Bands 6.5, 7, 6 and 6
// average 6.375, which gives 6.5.
std::optional<double> overall_band(const std::vector<std::optional<double>>& bands) {
    if (bands.empty())
        return std::nullopt;
    double sum = 0;
    for (const std::optional<double>& band : bands) {
        if (!band || !std::isfinite(*band))
            return std::nullopt;
        sum += *band;
    }
    return nearest_half(sum / static_cast<double>(bands.size()));
}

// A word starts at a letter or digit and runs on through letters, marks, digits, apostrophes, full
// stops and hyphens, so "e.g. well-known" holds two words, "e.g." and "well-known". Spans are byte
// offsets into the text.
std::vector<WordSpan> word_spans(std::string_view text) {
    std::vector<WordSpan> spans;
    bool in_word = false;
    const char* base = text.data();
    const char* p = base;
    const char* end = base + text.size();
    while (p < end) {
        gunichar c = g_utf8_get_char_validated(p, end - p);
        const char* next = p + 1;
        // An invalid byte becomes U+FFFD, which is no letter or digit, and is passed one byte at a
        // time, so it ends any word.
        if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2))
            c = 0xFFFD;
        else
            next = g_utf8_next_char(p);
        GUnicodeType type = g_unichar_type(c);
        bool continues = false;
        if (in_word) {
            continues = is_letter(type) || is_mark(type) || is_digit(type) || c == U'\'' || c == U'\u2019' ||
                        c == U'\u2018' || c == U'.' || c == U'-';
            if (continues)
                spans.back().end = static_cast<size_t>(next - base);
            else
                in_word = false;
        }
        if (!continues && (is_letter(type) || is_digit(type))) {
            in_word = true;
            spans.push_back({static_cast<size_t>(p - base), static_cast<size_t>(next - base)});
        }
        p = next;
    }
    return spans;
}

int word_count(std::string_view text) {
    return static_cast<int>(word_spans(text).size());
}

// Writing content with "tasks" gives its task numbers in document order, unsorted. Otherwise the
// numbers come from the same walk as build_key, with every number of a multi_choice question,
// sorted ascending.
std::vector<int> question_numbers(const Json& content) {
    std::vector<int> numbers;
    if (member(content, "tasks").is_array()) {
        for (const Json& task : member(content, "tasks"))
            if (is_integral(member(task, "number")))
                numbers.push_back(static_cast<int>(member(task, "number").get<double>()));
        return numbers;
    }
    for (const Json& block : blocks_of(content)) {
        const Json& groups = member(block, "groups");
        if (!groups.is_array())
            continue;
        for (const Json& group : groups) {
            const Json& questions = member(group, "questions");
            if (!questions.is_array())
                continue;
            for (const Json& question : questions)
                for (int number : numbers_of(group, question))
                    numbers.push_back(number);
        }
    }
    std::stable_sort(numbers.begin(), numbers.end());
    return numbers;
}

// The band is worked out from the same raw score and total that the response reports.
Json section_score_json(std::string_view section, std::string_view variant, const Json& content,
                        const Json& answers) {
    SectionMark mark = mark_section(build_key(section, content), answers);
    Json questions = Json::array();
    for (const MarkedQuestion& question : mark.questions) {
        questions.push_back({
            {"number", question.number},
            {"answer", question.answer ? Json(*question.answer) : Json(nullptr)},
            {"correct", question.correct},
            {"accepted", question.accepted},
        });
    }
    return {
        {"raw", mark.raw},
        {"total", mark.total},
        {"band", section_band(section, variant, mark.raw, mark.total)},
        {"questions", std::move(questions)},
    };
}

} // namespace diraz::centre
