/*
 * Text helpers that work on Unicode code points: UTF-8 is decoded with GLib into UTF-32, with each
 * invalid byte becoming U+FFFD, and encoded back, so every result is valid UTF-8. trim,
 * split_words and collapse_spaces share one whitespace set, the characters JavaScript's trim
 * removes. Case mapping repairs its input the same way first, while apostrophe and substring
 * replacement work on raw bytes.
 */
#include "text.h"

#include <glib.h>

#include <memory>

namespace diraz::centre {

bool is_js_space(char32_t c) {
    switch (c) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
    case 0xFEFF:
        return true;
    default:
        return c >= 0x2000 && c <= 0x200A;
    }
}

std::u32string decode_utf8(std::string_view text) {
    std::u32string out;
    out.reserve(text.size());
    const char* p = text.data();
    const char* end = p + text.size();
    while (p < end) {
        gunichar c = g_utf8_get_char_validated(p, end - p);
        // -1 is an invalid sequence and -2 one cut off at the end; either way only one byte is
        // consumed, so a lone trailing 0xC3 yields exactly one U+FFFD and decoding never stalls.
        if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) {
            out.push_back(0xFFFD);
            ++p;
            continue;
        }
        out.push_back(c);
        p = g_utf8_next_char(p);
    }
    return out;
}

std::string encode_utf8(std::u32string_view text) {
    std::string out;
    out.reserve(text.size());
    // Six bytes is the most g_unichar_to_utf8 writes for one character.
    char buffer[6];
    for (char32_t c : text) {
        int length = g_unichar_to_utf8(c, buffer);
        out.append(buffer, static_cast<size_t>(length));
    }
    return out;
}

std::string trim(std::string_view text) {
    std::u32string chars = decode_utf8(text);
    size_t begin = 0;
    size_t end = chars.size();
    while (begin < end && is_js_space(chars[begin]))
        ++begin;
    while (end > begin && is_js_space(chars[end - 1]))
        --end;
    // Text made only of spaces leaves begin equal to end and gives an empty string.
    return encode_utf8(std::u32string_view(chars).substr(begin, end - begin));
}

std::vector<std::string> split_words(std::string_view text) {
    std::vector<std::string> words;
    std::u32string current;
    for (char32_t c : decode_utf8(text)) {
        if (is_js_space(c)) {
            if (!current.empty())
                words.push_back(encode_utf8(current));
            current.clear();
        } else {
            current.push_back(c);
        }
    }
    if (!current.empty())
        words.push_back(encode_utf8(current));
    return words;
}

std::string collapse_spaces(std::string_view text) {
    std::string out;
    // For "  a \t b " the words are "a" and "b", giving "a b".
    for (const std::string& word : split_words(text)) {
        if (!out.empty())
            out.push_back(' ');
        out += word;
    }
    return out;
}

namespace {

struct GFreeDeleter {
    void operator()(char* p) const { g_free(p); }
};

// GLib's case mapping needs valid UTF-8; the text is first made valid the same
// way the decoder does it.
std::string valid_utf8(std::string_view text) {
    if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr))
        return std::string(text);
    return encode_utf8(decode_utf8(text));
}

} // namespace

std::string to_upper(std::string_view text) {
    std::string valid = valid_utf8(text);
    // GLib returns a newly allocated string that must be released with g_free; the mapped text may
    // differ in byte length from the input.
    std::unique_ptr<char, GFreeDeleter> mapped(g_utf8_strup(valid.data(), static_cast<gssize>(valid.size())));
    return mapped ? std::string(mapped.get()) : std::string();
}

std::string to_lower(std::string_view text) {
    std::string valid = valid_utf8(text);
    std::unique_ptr<char, GFreeDeleter> mapped(
        g_utf8_strdown(valid.data(), static_cast<gssize>(valid.size())));
    return mapped ? std::string(mapped.get()) : std::string();
}

std::string plain_apostrophes(std::string_view text) {
    std::string plain;
    plain.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // Both quotes are three bytes in UTF-8, so skipping two more bytes plus the loop's step
        // passes the whole character; near the end compare sees a shorter tail and does not match.
        if (text.compare(i, 3, "\u2019") == 0 || text.compare(i, 3, "\u2018") == 0) {
            plain.push_back('\'');
            i += 2;
        } else {
            plain.push_back(text[i]);
        }
    }
    return plain;
}

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
    if (from.empty())
        return text;
    size_t position = 0;
    while ((position = text.find(from, position)) != std::string::npos) {
        text.replace(position, from.size(), to);
        // Moving past the inserted text keeps a replacement that contains `from`, such as "a" to
        // "aa", from being matched again forever.
        position += to.size();
    }
    return text;
}

} // namespace diraz::centre
