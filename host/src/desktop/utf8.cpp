#include "desktop/utf8.h"

#include <glib.h>

namespace diraz::desktop {

namespace {

constexpr std::string_view replacement_character = "\xEF\xBF\xBD";

bool is_continuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

// How many bytes at the start of `rest` (which GLib has just refused) form the
// longest prefix of some well-formed sequence. Replacing exactly that many with
// one U+FFFD is the usual practice; g_utf8_make_valid() instead replaces byte by
// byte, which turns one truncated character into several replacement marks.
size_t ill_formed_length(std::string_view rest) {
    auto lead = static_cast<unsigned char>(rest[0]);
    size_t expected = 0;
    unsigned char second_low = 0x80;
    unsigned char second_high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        expected = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        expected = 3;
        // Overlong forms and UTF-16 surrogates are excluded by the second byte.
        if (lead == 0xE0)
            second_low = 0xA0;
        if (lead == 0xED)
            second_high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        expected = 4;
        if (lead == 0xF0)
            second_low = 0x90;
        if (lead == 0xF4)
            second_high = 0x8F;
    } else {
        return 1;
    }
    size_t length = 1;
    if (length < rest.size()) {
        auto second = static_cast<unsigned char>(rest[length]);
        if (second < second_low || second > second_high)
            return length;
        ++length;
    }
    while (length < expected && length < rest.size() &&
           is_continuation(static_cast<unsigned char>(rest[length])))
        ++length;
    return length;
}

} // namespace

std::string utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    while (!bytes.empty()) {
        const gchar* end = nullptr;
        // GLib refuses NUL bytes inside a counted buffer, so they are copied
        // through here rather than replaced.
        if (g_utf8_validate_len(bytes.data(), bytes.size(), &end)) {
            out.append(bytes);
            break;
        }
        auto valid = static_cast<size_t>(end - bytes.data());
        out.append(bytes.substr(0, valid));
        bytes.remove_prefix(valid);
        if (bytes.front() == '\0') {
            out.push_back('\0');
            bytes.remove_prefix(1);
            continue;
        }
        out.append(replacement_character);
        bytes.remove_prefix(ill_formed_length(bytes));
    }
    return out;
}

} // namespace diraz::desktop
