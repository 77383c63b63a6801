// Feeds arbitrary header bytes through the decoding and file-name rules of the
// report save. Both must accept anything, and what they return must be valid
// UTF-8 that keeps to the documented limits.
#include "desktop/report_file.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <glib.h>
#include <string>
#include <string_view>

namespace {

// NUL is a valid character that GLib's validator refuses in a counted buffer.
bool is_utf8(std::string text) {
    for (char& c : text) {
        if (c == '\0')
            c = ' ';
    }
    return g_utf8_validate_len(text.data(), text.size(), nullptr);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view raw(reinterpret_cast<const char*>(data), size);

    std::string decoded = diraz::desktop::decode_header_value(raw);
    if (!is_utf8(decoded))
        std::abort();
    // Decoding never makes a value longer: an escape shrinks three bytes into
    // at most one three-byte replacement character.
    if (decoded.size() > size)
        std::abort();

    for (std::string_view input : {std::string_view(decoded), raw}) {
        std::string name = diraz::desktop::suggested_file_name(input);
        if (!is_utf8(name))
            std::abort();
        glong characters = g_utf8_strlen(name.data(), static_cast<gssize>(name.size()));
        if (characters < 5 || characters > 94 || !g_str_has_suffix(name.c_str(), ".pdf") ||
            name.front() == ' ')
            std::abort();
        for (char c : name) {
            if (std::string_view("<>:\"/\\|?*").find(c) != std::string_view::npos ||
                static_cast<unsigned char>(c) < 0x20)
                std::abort();
        }
    }
    return 0;
}
