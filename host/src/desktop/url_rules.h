#pragma once

#include "util/result.h"

#include <string>
#include <string_view>

namespace diraz::desktop {

// Parses an absolute URL with GLib's parser and accepts it only when its scheme
// is "https" and it names a host; every other input fails with "bad_url". The
// accepted address is returned in the parser's normalised form (default port
// and dot segments removed, an empty path written as "/").
Result<std::string> normalised_https_url(std::string_view url);

} // namespace diraz::desktop
