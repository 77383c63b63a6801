#pragma once

#include <string_view>

namespace diraz::store {

// Whether the text is exactly one well-formed JSON value with nothing but JSON
// white space after it. Strings must be valid UTF-8 and a leading byte-order
// mark is refused, as the UI layer's own JSON reader refuses it. Safe on any
// input, including nesting millions of levels deep.
bool is_well_formed_json(std::string_view text);

} // namespace diraz::store
