#pragma once

#include "store/data_dir.h"
#include "util/result.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace diraz::store {

// The largest library text a save accepts (40 MiB); one byte more is refused.
inline constexpr std::size_t max_library_bytes = 41'943'040;

inline constexpr std::string_view library_too_large = "library_too_large";
inline constexpr std::string_view library_invalid = "library_invalid";

// The library file's text; null when there is none yet. The text is not
// parsed here (the UI layer does that) but must be UTF-8.
Result<std::optional<std::string>> library_load();
Result<std::optional<std::string>> library_load(const EnvLookup& env);

// Checks the text (size, one well-formed JSON value), makes the day's backup
// and replaces the library file atomically. The previous file stays intact on
// every failure.
Result<void> library_save(std::string_view contents);
Result<void> library_save(std::string_view contents, const EnvLookup& env, std::string_view local_date);

} // namespace diraz::store
