#include "relay/reply_text.h"

#include <glib.h>

#include <cerrno>
#include <memory>
#include <type_traits>

namespace diraz::relay {

namespace {

constexpr std::string_view replacement_character = "\xEF\xBF\xBD";

struct IconvCloser {
    void operator()(std::remove_pointer_t<GIConv>* converter) const { g_iconv_close(converter); }
};
using IconvPtr = std::unique_ptr<std::remove_pointer_t<GIConv>, IconvCloser>;

GIConv invalid_converter() {
    return reinterpret_cast<GIConv>(static_cast<intptr_t>(-1));
}

bool same_name(std::string_view a, std::string_view b) {
    return a.size() == b.size() && g_ascii_strncasecmp(a.data(), b.data(), a.size()) == 0;
}

bool is_utf8_name(std::string_view name) {
    return same_name(name, "UTF-8") || same_name(name, "UTF8");
}

bool starts_with_name(std::string_view name, std::string_view prefix) {
    return name.size() >= prefix.size() && same_name(name.substr(0, prefix.size()), prefix);
}

// The width in bytes of one code unit, so that an undecodable unit is skipped
// whole and the rest of the text stays aligned.
std::size_t code_unit_width(std::string_view name) {
    if (starts_with_name(name, "UTF-16") || starts_with_name(name, "UTF16") ||
        starts_with_name(name, "UCS-2"))
        return 2;
    if (starts_with_name(name, "UTF-32") || starts_with_name(name, "UTF32") ||
        starts_with_name(name, "UCS-4"))
        return 4;
    return 1;
}

// Character-set names are tokens. Anything else (iconv's "//" suffixes in
// particular) is treated as a name the converter does not know.
bool is_plain_charset_name(std::string_view name) {
    if (name.empty() || name.size() > 64)
        return false;
    for (char c : name) {
        if (!g_ascii_isalnum(c) && c != '-' && c != '_' && c != '.' && c != ':')
            return false;
    }
    return true;
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

// Runs the whole input through the converter; every byte sequence the converter
// refuses becomes one U+FFFD and decoding carries on after it.
std::string convert_replacing(GIConv converter, std::string_view input, std::size_t unit_width) {
    std::string output;
    std::size_t used = 0;
    gchar* in = const_cast<gchar*>(input.data());
    gsize in_left = input.size();
    auto append = [&](std::string_view piece) {
        output.resize(used);
        output.append(piece);
        used = output.size();
    };
    while (in_left > 0) {
        if (output.size() - used < in_left + 16)
            output.resize(used + in_left * 2 + 16);
        gchar* out = output.data() + used;
        gsize out_left = output.size() - used;
        gsize converted = g_iconv(converter, &in, &in_left, &out, &out_left);
        used = static_cast<std::size_t>(out - output.data());
        if (converted != static_cast<gsize>(-1))
            continue;
        if (errno == E2BIG)
            continue;
        append(replacement_character);
        if (errno == EILSEQ) {
            gsize skip = std::min<gsize>(unit_width, in_left);
            in += skip;
            in_left -= skip;
            // Leave any shift state behind so decoding restarts cleanly.
            g_iconv(converter, nullptr, nullptr, nullptr, nullptr);
            continue;
        }
        // An incomplete sequence at the end of the text, or an unexpected error:
        // nothing more can be decoded.
        break;
    }
    output.resize(used);
    return output;
}

// Replaces every invalid UTF-8 sequence with U+FFFD. NUL is a character like any
// other here, so the text is validated piece by piece between NULs (GLib's
// validator stops at them). Valid text, the usual case, is returned untouched.
std::string make_valid_utf8(std::string text) {
    if (g_utf8_validate_len(text.data(), text.size(), nullptr))
        return text;
    std::string valid;
    valid.reserve(text.size() + text.size() / 8);
    std::string_view rest = text;
    for (;;) {
        std::size_t nul = rest.find('\0');
        std::string_view piece = rest.substr(0, nul);
        if (g_utf8_validate_len(piece.data(), piece.size(), nullptr)) {
            valid.append(piece);
        } else {
            g_autofree gchar* repaired = g_utf8_make_valid(piece.data(), static_cast<gssize>(piece.size()));
            valid.append(repaired);
        }
        if (nul == std::string_view::npos)
            break;
        valid.push_back('\0');
        rest.remove_prefix(nul + 1);
    }
    return valid;
}

// Checks the nesting depth of a JSON text without building a tree. The parser
// behind it keeps its own stack on the heap, so any depth is safe to check.
class DepthCheck final : public nlohmann::json_sax<nlohmann::json> {
  public:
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
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }

  private:
    bool enter() { return ++m_depth <= max_reply_depth; }
    bool leave() {
        --m_depth;
        return true;
    }

    std::size_t m_depth = 0;
};

} // namespace

std::string charset_of(std::string_view content_type) {
    std::size_t semicolon = content_type.find(';');
    while (semicolon != std::string_view::npos) {
        std::string_view rest = content_type.substr(semicolon + 1);
        std::size_t next = rest.find(';');
        std::string_view parameter = trim(rest.substr(0, next));
        std::size_t equals = parameter.find('=');
        if (equals != std::string_view::npos && same_name(trim(parameter.substr(0, equals)), "charset")) {
            std::string_view value = trim(parameter.substr(equals + 1));
            if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
                value = value.substr(1, value.size() - 2);
            return std::string(value);
        }
        semicolon = next == std::string_view::npos ? next : semicolon + 1 + next;
    }
    return {};
}

std::string decode_reply_text(std::string raw, std::string_view charset) {
    std::string_view bytes = raw;
    std::string source;
    std::size_t bom = 0;
    if (bytes.starts_with("\xEF\xBB\xBF")) {
        source = "UTF-8";
        bom = 3;
    } else if (bytes.starts_with("\xFF\xFE")) {
        source = "UTF-16LE";
        bom = 2;
    } else if (bytes.starts_with("\xFE\xFF")) {
        source = "UTF-16BE";
        bom = 2;
    } else {
        source = is_plain_charset_name(charset) ? std::string(charset) : std::string("UTF-8");
    }
    bytes.remove_prefix(bom);

    if (is_utf8_name(source)) {
        raw.erase(0, bom);
        return make_valid_utf8(std::move(raw));
    }
    IconvPtr converter;
    if (GIConv opened = g_iconv_open("UTF-8", source.c_str()); opened != invalid_converter())
        converter.reset(opened);
    else
        return make_valid_utf8(std::string(bytes));
    return make_valid_utf8(convert_replacing(converter.get(), bytes, code_unit_width(source)));
}

nlohmann::json parse_reply_json(std::string_view text) {
    DepthCheck check;
    if (!nlohmann::json::sax_parse(text, &check))
        return nullptr;
    nlohmann::json value = nlohmann::json::parse(text, nullptr, false);
    if (value.is_discarded())
        return nullptr;
    return value;
}

} // namespace diraz::relay
