#pragma once

#include "util/result.h"

#include <filesystem>
#include <optional>
#include <string>

namespace diraz::store {

// The whole content of a file; null when it does not exist; the operating
// system's error text on any other failure.
Result<std::optional<std::string>> read_file(const std::filesystem::path& path);

} // namespace diraz::store
