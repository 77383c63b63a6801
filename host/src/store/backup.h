#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace diraz::store {

inline constexpr std::size_t backups_kept = 7;
inline constexpr std::string_view backup_prefix = "diraz-library-";

// Today's local date as "%Y-%m-%d", the name of today's backup.
std::string local_date_today();

// Keeps a copy of the library as it stood before the first save of the local
// day in data_dir/backups/diraz-library-<date>.json, then prunes the folder to
// the seven newest backups. Every failure is ignored: a backup never stops a
// save.
void daily_backup(const std::filesystem::path& data_dir, const std::filesystem::path& library,
                  std::string_view local_date);
void daily_backup(const std::filesystem::path& data_dir, const std::filesystem::path& library);

} // namespace diraz::store
