#include "store/json_check.h"

#include <glib.h>
#include <nlohmann/json.hpp>
#include <simdjson.h>

#include <cstring>
#include <memory>
#include <mutex>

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
bool neutralise_lone_surrogate_escapes(char* buffer, std::size_t size) {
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

// The parser and its padded copy of the text are kept between saves and only
// ever grow: allocating them afresh for every save of a large library cost
// more than the check itself, since each save then touched tens of megabytes
// of new pages. They grow with a quarter of headroom so that a library that
// gains a few bytes on every save does not reallocate on every save. The
// largest text checked is bounded by the caller (the library's size limit).
class KeptParser {
  public:
    // A padded copy of the text, valid until the next call.
    char* copy(std::string_view text) {
        const std::size_t needed = text.size() + simdjson::SIMDJSON_PADDING;
        if (m_padded_capacity < needed) {
            const std::size_t capacity = needed + needed / 4;
            // Left uninitialised on purpose: only the text and the padding
            // after it are ever read.
            m_padded.reset(new char[capacity]);
            m_padded_capacity = capacity;
        }
        std::memcpy(m_padded.get(), text.data(), text.size());
        std::memset(m_padded.get() + text.size(), 0, simdjson::SIMDJSON_PADDING);
        return m_padded.get();
    }

    simdjson::error_code parse(std::size_t size) {
        if (m_parser.capacity() < size) {
            if (simdjson::error_code error = m_parser.allocate(size + size / 4))
                return error;
        }
        return m_parser.parse(m_padded.get(), size, false).error();
    }

  private:
    simdjson::dom::parser m_parser;
    std::unique_ptr<char[]> m_padded;
    std::size_t m_padded_capacity = 0;
};

} // namespace

bool is_well_formed_json(std::string_view text) {
    // A byte-order mark is refused by the UI layer's JSON reader.
    if (text.empty() || text.starts_with("\xEF\xBB\xBF"))
        return false;

    // The vectorised parser checks a large library many times faster than a
    // classic one, which keeps validation below the cost of flushing the file.
    static std::mutex lock;
    static KeptParser kept;
    std::lock_guard guard(lock);
    char* padded = kept.copy(text);
    simdjson::error_code error = kept.parse(text.size());
    bool neutralised = false;
    if (error == simdjson::STRING_ERROR) {
        neutralised = neutralise_lone_surrogate_escapes(padded, text.size());
        if (neutralised)
            error = kept.parse(text.size());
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
        verdict = nlohmann::json::accept(std::string_view(padded, text.size()));
    }
    return verdict;
}

} // namespace diraz::store
