// Fuzzes the os-release reader: any text gives a non-empty one-line name that
// is either "Linux" or taken from the text, without its surrounding quotes.

#include "store/data_dir.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::string name = diraz::store::parse_os_release(text);
    const bool well_shaped =
        !name.empty() && name.find('\n') == std::string::npos && name.front() != '"' && name.back() != '"';
    const bool from_text = name == "Linux" || text.find(name) != std::string_view::npos;
    if (!well_shaped || !from_text)
        std::abort();
    return 0;
}
