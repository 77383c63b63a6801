#include "store/json_check.h"

#include <nlohmann/json.hpp>
#include <simdjson.h>

namespace diraz::store {

bool is_well_formed_json(std::string_view text)
{
    if (text.empty() || text.starts_with("\xEF\xBB\xBF"))
        return false;

    // The vectorised parser checks a large library many times faster than a
    // classic one, which keeps validation well below the cost of flushing the
    // file. It refuses some well-formed texts, though: nesting deeper than its
    // fixed limit and integers too large for 64 bits. Whatever it refuses is
    // decided by the general reader, whose parser keeps its nesting on the heap
    // and so cannot overflow the stack.
    simdjson::dom::parser fast;
    if (fast.parse(text.data(), text.size()).error() == simdjson::SUCCESS)
        return true;
    return nlohmann::json::accept(text);
}

} // namespace diraz::store
