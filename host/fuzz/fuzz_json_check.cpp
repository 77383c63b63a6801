// Fuzzes the library's JSON check. Besides crashes and stack overflows it
// checks the verdict against the general JSON reader alone: the fast path must
// neither accept what that reader refuses nor refuse what it accepts.

#include "store/json_check.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

bool reference_verdict(std::string_view text) {
    if (text.starts_with("\xEF\xBB\xBF") || text.find('\0') != std::string_view::npos)
        return false;
    return nlohmann::json::accept(text);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (diraz::store::is_well_formed_json(text) != reference_verdict(text))
        std::abort();
    return 0;
}
