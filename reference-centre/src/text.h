#pragma once

#include <string>
#include <string_view>
#include <vector>

// Text helpers with the same meaning as the UI's: whitespace is the set that
// JavaScript's \s and trim() use, and case mapping is full Unicode case mapping.
namespace diraz::centre {

bool is_js_space(char32_t code_point);

// Trims JavaScript whitespace from both ends.
std::string trim(std::string_view text);

// Splits on runs of whitespace, dropping empty pieces.
std::vector<std::string> split_words(std::string_view text);

// Splits on whitespace, drops empty pieces and joins them with single spaces.
std::string collapse_spaces(std::string_view text);

std::string to_upper(std::string_view text);
std::string to_lower(std::string_view text);

// The text with curly apostrophes and single quotes (U+2019, U+2018) made
// straight: to a reader they are the same letter, and the dictionaries spell
// contractions with the straight one.
std::string plain_apostrophes(std::string_view text);

// Replaces every occurrence of from with to.
std::string replace_all(std::string text, std::string_view from, std::string_view to);

// Code points of UTF-8 text; invalid bytes become U+FFFD.
std::u32string decode_utf8(std::string_view text);
std::string encode_utf8(std::u32string_view text);

} // namespace diraz::centre
