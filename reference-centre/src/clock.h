#pragma once

#include "util/result.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace diraz::centre {

// Milliseconds since the epoch.
using Millis = std::int64_t;

// Where the centre's idea of now comes from: the system clock, or a file that
// holds milliseconds since the epoch and is read on every question, so that tests
// can move time forward without waiting for it.
class Clock {
  public:
    Clock() = default;
    explicit Clock(std::filesystem::path file) : m_file(std::move(file)) {}

    Millis now() const;

  private:
    std::optional<std::filesystem::path> m_file;
};

// ISO 8601 in UTC with milliseconds ("2025-03-05T09:30:00.000Z").
std::string format_time(Millis at);

// Parses ISO 8601 with a zone ("Z" or an offset).
Result<Millis> parse_time(std::string_view text);

} // namespace diraz::centre
