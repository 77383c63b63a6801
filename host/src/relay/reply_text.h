#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <string>
#include <string_view>

namespace diraz::relay {

// Deepest nesting of arrays and objects accepted in a centre reply. The centre's
// records are a handful of levels deep; anything past this is refused before a
// tree is built, so that neither parsing nor serialising the value again for the
// UI layer can run out of stack.
inline constexpr std::size_t max_reply_depth = 512;

// Returns the character set named by a Content-Type value ("text/html;
// charset=ISO-8859-1" gives "ISO-8859-1"), or an empty string when none is named.
std::string charset_of(std::string_view content_type);

// Turns the raw bytes of a reply into UTF-8 text: a byte-order mark decides the
// encoding when there is one, else `charset` does, else UTF-8 (also for names
// the converter does not know). Bytes that cannot be decoded become U+FFFD.
std::string decode_reply_text(std::string raw, std::string_view charset);

// Parses reply text as JSON. Empty text, text that is not JSON and values nested
// deeper than max_reply_depth all give null.
nlohmann::json parse_reply_json(std::string_view text);

} // namespace diraz::relay
