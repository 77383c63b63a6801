#pragma once

#include "util/result.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace diraz::store {

// Looks up one environment variable; returns null when it is not set. The
// resolution takes the lookup as a parameter so that tests can supply their own
// environment instead of changing the process's.
using EnvLookup = std::function<const char*(const char* name)>;

// The lookup that reads the process environment.
EnvLookup process_environment();

inline constexpr std::string_view library_file_name = "diraz-library.json";

// Finds the data directory and makes sure it exists, creating missing parents.
// Nothing is cached: a folder deleted while the program runs is created again
// by the next call.
Result<std::filesystem::path> resolve_data_dir();
Result<std::filesystem::path> resolve_data_dir(const EnvLookup& env);

// The value CORVANTEL_DIRAZ_DIR should have from start-up on when it names a
// relative folder: the same folder as an absolute path, taken against the working
// directory now. Nothing when the variable is unset, empty, not UTF-8 or absolute
// already. The boot info shows the folder and the file manager opens it, and
// neither knows the process's working directory.
std::optional<std::string> absolute_data_dir_variable(const EnvLookup& env);

// The library file inside the data directory, joined with exactly one
// separator however many slashes the directory ends with.
std::filesystem::path library_path(const std::filesystem::path& data_dir);

// Room on the disk that holds the data directory, and what the library takes of it
// now (0 when there is no library yet), for the exam-day check of free space.
struct DataSpace {
    std::uintmax_t available = 0;
    std::uintmax_t library = 0;
};
Result<DataSpace> data_space(const std::filesystem::path& data_dir);

// The distribution's display name from the text of an os-release file, or
// "Linux" when no PRETTY_NAME line gives one.
std::string parse_os_release(std::string_view text);

// The display name from /etc/os-release (or the given file), "Linux" when the
// file cannot be read or is not UTF-8.
std::string os_name();
std::string os_name(const std::filesystem::path& os_release);

// A path as UTF-8 for display, with every invalid byte sequence replaced by
// U+FFFD.
std::string display_path(const std::filesystem::path& path);

// Whether the bytes are valid UTF-8 (embedded NUL bytes are allowed).
bool is_valid_utf8(std::string_view bytes);

} // namespace diraz::store
