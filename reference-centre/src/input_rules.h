#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <string>
#include <string_view>

// The limits on what a client may send the centre, as pure rules: how deep a
// request body may nest, how long an answer may be, what a person's name may
// hold and how long an access code must be. The API, the teacher's page, the
// admin command and the data set all ask these, so a name or a body refused in
// one place is refused in every other.
namespace diraz::centre {

using Json = nlohmann::json;

// No record the centre takes nests deeper than four levels; 64 leaves room for
// any client while keeping every later walk over the value (copies, dumps) shallow.
inline constexpr int max_json_depth = 64;

enum class BodyProblem { None, NotJson, TooDeep };

struct ParsedBody {
    Json value;
    BodyProblem problem = BodyProblem::None;
};

// Parses a request body, refusing one that nests deeper than max_json_depth
// before any value of it is built.
ParsedBody parse_body(std::string_view text);

// The longest text answer taken: more words than any exam essay has, and more
// bytes than such an essay takes in any script.
inline constexpr int max_answer_words = 10'000;
inline constexpr size_t max_answer_bytes = 200'000;

// Whether an answer's text is longer than any exam essay.
bool answer_too_long(std::string_view text);

// The longest name taken, in characters.
inline constexpr size_t max_name_characters = 150;

enum class NameProblem { None, Empty, TooLong, InvalidText, Control };

// Checks a person's name (already trimmed): valid UTF-8, at most
// max_name_characters characters, and no control, line-breaking or
// direction-changing character that could rewrite a terminal or make one name
// read as another.
NameProblem check_name(std::string_view name);

// What a person reads for a name problem, in a sentence of its own.
const char* name_problem_text(NameProblem problem);

// The text with every control, line-breaking and direction-changing character
// shown as an escape ("\u001b"), so that it prints as itself on a terminal.
std::string visible_text(std::string_view text);

// The codes the centre makes (access codes and teacher codes) have this many
// letters and digits.
inline constexpr size_t generated_code_letters = 20;

// Whether a code given by hand (in a data set or with --token) has at least as
// many letters and digits as the codes the centre makes: a shorter one falls to
// guessing long before the slow-down of wrong codes matters.
bool code_long_enough(std::string_view code);

} // namespace diraz::centre
