#include "store/backup.h"

#include "store/atomic_file.h"
#include "store/data_dir.h"
#include "store/file_read.h"

#include <algorithm>
#include <ctime>
#include <system_error>
#include <vector>

namespace diraz::store {

namespace fs = std::filesystem;

std::string local_date_today() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%d", &local);
    return std::string(text, length);
}

void daily_backup(const fs::path& data_dir, const fs::path& library) {
    daily_backup(data_dir, library, local_date_today());
}

void daily_backup(const fs::path& data_dir, const fs::path& library, std::string_view local_date) {
    std::error_code error;
    if (!fs::exists(library, error))
        return;

    fs::path folder = data_dir / "backups";
    fs::path today = folder / (std::string(backup_prefix) + std::string(local_date) + ".json");
    // The day's backup is made once and never changed afterwards, so it keeps
    // the library as it was before the day's first save.
    if (fs::exists(today, error) || error)
        return;
    fs::create_directories(folder, error);
    if (error)
        return;

    if (auto bytes = read_file(library); bytes && bytes->has_value())
        (void)atomic_write(today, **bytes);

    fs::directory_iterator entries(folder, error);
    if (error)
        return;
    std::vector<fs::path> backups;
    for (auto it = entries; it != fs::directory_iterator(); it.increment(error)) {
        if (error)
            break;
        const std::string name = it->path().filename().native();
        if (name.starts_with(backup_prefix) && is_valid_utf8(name))
            backups.push_back(it->path());
    }

    // Dated names sort oldest first by their bytes; any other name after the
    // prefix sorts after the digits and so goes last.
    std::sort(backups.begin(), backups.end(),
              [](const fs::path& a, const fs::path& b) { return a.native() < b.native(); });
    for (std::size_t i = 0; i + backups_kept < backups.size(); ++i)
        fs::remove(backups[i], error);
}

} // namespace diraz::store
