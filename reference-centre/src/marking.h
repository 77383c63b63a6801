#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The marking of Listening and Reading and the band arithmetic, the same rules
// the UI applies to practice attempts, so that a room attempt marked here and a
// practice attempt marked on the computer earn the same bands for the same answers.
namespace diraz::centre {

using Json = nlohmann::json;

enum class KeyKind { Completion, Letter, Letters, Verdict };

struct KeyEntry {
    int number = 0;
    KeyKind kind = KeyKind::Completion;
    std::vector<std::string> accepted;
    std::optional<double> word_limit;
    std::vector<int> group_numbers;
};

struct MarkedQuestion {
    int number = 0;
    std::optional<std::string> answer;
    bool correct = false;
    std::vector<std::string> accepted;
};

struct SectionMark {
    int raw = 0;
    int total = 0;
    std::vector<MarkedQuestion> questions;
};

std::string normalise_verdict(std::string_view text);
std::string normalise_completion(std::string_view text);
std::vector<std::string> accepted_forms(std::string_view answer);

// The answer key of a section's content, sorted by number. Writing has none.
std::vector<KeyEntry> build_key(std::string_view section, const Json& content);

// Marks the key against the answers (question number as decimal text to answer).
SectionMark mark_section(const std::vector<KeyEntry>& key, const Json& answers);

double section_band(std::string_view section, std::string_view variant, int raw, int total);
int scale_to_40(int raw, int total);
double nearest_half(double x);
std::optional<double> writing_band(std::optional<double> task1, std::optional<double> task2);
std::optional<double> overall_band(const std::vector<std::optional<double>>& bands);

// A word of a text as byte offsets [begin, end).
struct WordSpan {
    size_t begin = 0;
    size_t end = 0;
};

// The words of a text by the one word-count rule: a run that begins with a
// letter or digit and continues with letters, marks, digits, apostrophes,
// hyphens and full stops.
std::vector<WordSpan> word_spans(std::string_view text);
int word_count(std::string_view text);

// The numbered answer positions of listening or reading content, sorted; the
// task numbers for writing.
std::vector<int> question_numbers(const Json& content);

// True for a JSON number with no fractional part.
bool is_integral(const Json& value);

// The stored score of a section: raw, total, band and the marked questions.
Json section_score_json(std::string_view section, std::string_view variant, const Json& content,
                        const Json& answers);

} // namespace diraz::centre
