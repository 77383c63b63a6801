#pragma once

#include <string_view>

namespace diraz::relay {

// The PEM bundle of public root certification authorities compiled into the
// program; the only authorities the relay trusts.
std::string_view built_in_ca_bundle();

} // namespace diraz::relay
