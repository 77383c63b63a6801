// Fuzzes the library's JSON check. Besides crashes and stack overflows it
// checks the verdict against the general JSON reader alone: the fast path must
// neither accept what that reader refuses nor refuse what it accepts. JSON allows
// lone surrogate escapes, which that reader refuses, so the reference first swaps
// every surrogate escape for a plain one.

#include "store/json_check.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

std::string without_surrogate_escapes(std::string_view text) {
    std::string out(text);
    for (std::size_t i = 0; i + 1 < out.size(); i += 2) {
        i = out.find('\\', i);
        if (i == std::string::npos || i + 1 >= out.size())
            break;
        if (out[i + 1] != 'u' || i + 6 > out.size())
            continue;
        const std::string digits = out.substr(i + 2, 4);
        if (digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
            continue;
        const unsigned long code = std::strtoul(digits.c_str(), nullptr, 16);
        if (code >= 0xD800 && code <= 0xDFFF)
            out.replace(i + 2, 4, "0041");
    }
    return out;
}

bool reference_verdict(std::string_view text) {
    if (text.starts_with("\xEF\xBB\xBF") || text.find('\0') != std::string_view::npos)
        return false;
    return nlohmann::json::accept(without_surrogate_escapes(text));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (diraz::store::is_well_formed_json(text) != reference_verdict(text))
        std::abort();
    return 0;
}
