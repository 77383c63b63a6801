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

inline constexpr std::string_view library_unreadable = "library_unreadable";

// The name a library file that cannot be read is kept under, beside the library:
// "diraz-library.unreadable-{stamp}.json", {stamp} being the local time of the
// load as "%Y%m%d-%H%M%S".
std::string unreadable_library_name(std::string_view stamp);

// The library file's text; null when there is none yet. The text is handed over
// as it is (the UI layer reads it) once it is UTF-8 and one well-formed JSON value
// (or empty). A file whose bytes fail that can never be read: it is moved aside,
// byte for byte, under unreadable_library_name(), and the load fails with
// "library_unreadable", so the run starts empty and saves normally without
// destroying it. A file the system cannot read at all (permissions, a read error)
// is left in place and the load fails with the system's text.
Result<std::optional<std::string>> library_load();
Result<std::optional<std::string>> library_load(const EnvLookup& env, std::string_view stamp);

// Checks the text (size, one well-formed JSON value), makes the day's backup
// and replaces the library file atomically. The previous file stays intact on
// every failure.
Result<void> library_save(std::string_view contents);
Result<void> library_save(std::string_view contents, const EnvLookup& env, std::string_view local_date);

} // namespace diraz::store
