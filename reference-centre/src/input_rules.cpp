/*
 * Checks what clients send. A body is first streamed through a reader that only tracks nesting,
 * and the JSON value is built only after that pass succeeds. A name is validated as UTF-8 and then
 * walked character by character against one refused set. visible_text escapes that same set, so
 * any character check_name refuses prints as an escape.
 */
#include "input_rules.h"

#include "marking.h"
#include "text.h"

#include <glib.h>

#include <cstdio>

namespace diraz::centre {

namespace {

// Reads a body without building it, only to learn whether it is JSON and how
// deep it nests; stops at the first level past the limit.
class DepthCheck final : public nlohmann::json_sax<Json> {
  public:
    // Value callbacks accept everything; only the starts and ends of objects and arrays move the
    // depth.
    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override { return enter(); }
    bool key(string_t&) override { return true; }
    bool end_object() override { return leave(); }
    bool start_array(std::size_t) override { return enter(); }
    bool end_array() override { return leave(); }
    // Returning false stops sax_parse, which then returns false, and parse_body reports NotJson.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }

    bool too_deep = false;

  private:
    bool enter() {
        // The depth counts containers still open: with the limit of 64, the 65th nested "[" sets
        // too_deep and stops the read there, so no deeper part is ever looked at.
        if (++m_depth > max_json_depth) {
            too_deep = true;
            return false;
        }
        return true;
    }
    bool leave() {
        --m_depth;
        return true;
    }

    int m_depth = 0;
};

bool is_refused_in_names(gunichar c) {
    // C0 and C1 controls, DEL, the line and paragraph separators, and every
    // character that changes the direction of the text after it.
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029 || c == 0x061C || c == 0x200E ||
           c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

} // namespace

ParsedBody parse_body(std::string_view text) {
    DepthCheck check;
    // The last argument asks for strict parsing, so anything after the first complete value makes
    // the body NotJson.
    bool parsed = Json::sax_parse(text.begin(), text.end(), &check, Json::input_format_t::json, true);
    // A too-deep stop also makes sax_parse return false, so too_deep must be tested first or such
    // a body would be reported as NotJson.
    if (check.too_deep)
        return {Json(), BodyProblem::TooDeep};
    if (!parsed)
        return {Json(), BodyProblem::NotJson};
    // The value is built only after the first pass succeeds; exceptions are off, and a failure
    // comes back as a discarded value.
    Json value = Json::parse(text.begin(), text.end(), nullptr, false);
    if (value.is_discarded())
        return {Json(), BodyProblem::NotJson};
    return {std::move(value), BodyProblem::None};
}

bool answer_too_long(std::string_view text) {
    return text.size() > max_answer_bytes || word_count(text) > max_answer_words;
}

NameProblem check_name(std::string_view name) {
    if (name.empty())
        return NameProblem::Empty;
    const gchar* end = nullptr;
    // g_utf8_next_char assumes valid UTF-8, so validation must come before the walk below.
    if (!g_utf8_validate(name.data(), static_cast<gssize>(name.size()), &end))
        return NameProblem::InvalidText;
    size_t characters = 0;
    // Characters are counted, not bytes: "é" is two bytes but counts once towards
    // max_name_characters.
    for (const char* p = name.data(); p < name.data() + name.size(); p = g_utf8_next_char(p)) {
        if (is_refused_in_names(g_utf8_get_char(p)))
            return NameProblem::Control;
        ++characters;
    }
    // A refused character returns at once, so a long name that holds one reports Control, not
    // TooLong.
    return characters > max_name_characters ? NameProblem::TooLong : NameProblem::None;
}

const char* name_problem_text(NameProblem problem) {
    switch (problem) {
    case NameProblem::None:
        return "The name is fine.";
    case NameProblem::Empty:
        return "A name must not be empty.";
    case NameProblem::TooLong:
        return "A name must have at most 150 characters.";
    case NameProblem::InvalidText:
        return "A name must be UTF-8 text.";
    case NameProblem::Control:
        return "A name must not hold control, line-break or text-direction characters.";
    }
    return "The name is not valid.";
}

std::string visible_text(std::string_view text) {
    std::string out;
    for (char32_t c : decode_utf8(text)) {
        if (is_refused_in_names(c)) {
            char escape[16];
            std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
            out += escape;
        } else {
            out += encode_utf8(std::u32string(1, c));
        }
    }
    return out;
}

bool code_long_enough(std::string_view code) {
    size_t letters = 0;
    for (char32_t c : decode_utf8(code))
        if (g_unichar_isalnum(static_cast<gunichar>(c)))
            ++letters;
    return letters >= generated_code_letters;
}

} // namespace diraz::centre
