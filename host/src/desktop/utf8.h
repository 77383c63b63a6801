#pragma once

#include <string>
#include <string_view>

namespace diraz::desktop {

// Reads arbitrary bytes as UTF-8 and returns valid UTF-8: every maximal
// ill-formed subsequence becomes one U+FFFD, and NUL bytes stay NUL (they are
// valid UTF-8 and the file-name rules treat them as control characters).
std::string utf8_lossy(std::string_view bytes);

} // namespace diraz::desktop
