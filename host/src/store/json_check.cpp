#include "store/json_check.h"

#include <glib.h>
#include <nlohmann/json.hpp>
#include <simdjson.h>

#include <cstring>
#include <mutex>
#include <vector>

namespace diraz::store {

namespace {

// The errors by which the vectorised parser refuses texts that are still
// well-formed: nesting deeper than its fixed limit, numbers beyond 64 bits, or
// a document too large for its buffers.
bool needs_second_opinion(simdjson::error_code error) {
    switch (error) {
    case simdjson::DEPTH_ERROR:
    case simdjson::NUMBER_ERROR:
    case simdjson::NUMBER_OUT_OF_RANGE:
    case simdjson::CAPACITY:
    case simdjson::MEMALLOC:
        return true;
    default:
        return false;
    }
}

// JSON allows any \uXXXX escape, lone surrogates included, and the UI layer's
// serialiser writes them for text holding a broken surrogate pair. The vectorised
// parser refuses them, so they are swapped for a harmless escape of the same length
// before the text is checked again. Escapes are consumed pairwise, so an escaped
// backslash followed by "u" is left alone.
bool neutralise_lone_surrogate_escapes(std::vector<char>& buffer, std::size_t size) {
    bool changed = false;
    for (std::size_t i = 0; i + 1 < size; ++i) {
        if (buffer[i] != '\\')
            continue;
        if (buffer[i + 1] == 'u' && i + 5 < size && (buffer[i + 2] == 'd' || buffer[i + 2] == 'D')) {
            // Only a whole escape is swapped: "\ud8zz" must stay malformed.
            const char third = static_cast<char>(buffer[i + 3] | 0x20);
            if ((third == '8' || third == '9' || (third >= 'a' && third <= 'f')) &&
                g_ascii_isxdigit(buffer[i + 4]) && g_ascii_isxdigit(buffer[i + 5])) {
                std::memcpy(&buffer[i + 2], "0041", 4);
                changed = true;
            }
        }
        ++i;
    }
    return changed;
}

// Libraries above this size do not keep the parser's buffers between saves: a
// desktop application should not hold several times its largest save in memory.
constexpr std::size_t kept_buffer_limit = 8u << 20;

} // namespace

bool is_well_formed_json(std::string_view text) {
    // A byte-order mark is refused by the UI layer's JSON reader.
    if (text.empty() || text.starts_with("\xEF\xBB\xBF"))
        return false;

    // The vectorised parser checks a large library many times faster than a
    // classic one, which keeps validation below the cost of flushing the file.
    static std::mutex lock;
    static simdjson::dom::parser fast;
    static std::vector<char> padded;
    std::lock_guard guard(lock);
    if (padded.size() < text.size() + simdjson::SIMDJSON_PADDING)
        padded.resize(text.size() + simdjson::SIMDJSON_PADDING);
    std::memcpy(padded.data(), text.data(), text.size());
    simdjson::error_code error = fast.parse(padded.data(), text.size(), false).error();
    bool neutralised = false;
    if (error == simdjson::STRING_ERROR) {
        neutralised = neutralise_lone_surrogate_escapes(padded, text.size());
        if (neutralised)
            error = fast.parse(padded.data(), text.size(), false).error();
    }
    bool verdict = error == simdjson::SUCCESS;
    // The general reader keeps its nesting on the heap, so even a million
    // levels cannot overflow the stack. It takes a NUL byte for the end of the
    // input, though, and NUL is never part of well-formed JSON (inside a string
    // it must be escaped), so such texts are refused before it sees them. It
    // refuses lone surrogate escapes as well, so it reads the neutralised text.
    if (!verdict && needs_second_opinion(error) && text.find('\0') == std::string_view::npos) {
        if (!neutralised)
            neutralise_lone_surrogate_escapes(padded, text.size());
        verdict = nlohmann::json::accept(std::string_view(padded.data(), text.size()));
    }
    if (text.size() > kept_buffer_limit) {
        fast = simdjson::dom::parser{};
        std::vector<char>().swap(padded);
    }
    return verdict;
}

} // namespace diraz::store
