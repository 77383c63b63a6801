/*
 * Tests the day backups that library_save makes, using LibraryFixture's own data folder and fixed
 * date. A save copies the existing library into backups/ under the day's date, but only on that
 * day's first save. That first save then prunes dated names down to the seven newest and leaves
 * other names alone. A failed backup does not stop the save.
 */
#include "store/backup.h"

#include "library_fixture.h"

#include <cctype>

namespace diraz::store {
namespace {

using Backups = testing::LibraryFixture;
using Names = std::set<std::string>;

// With no library yet there is nothing to copy, so not even the backups folder is made.
TEST_F(Backups, FirstSaveOnANewMachineMakesNone) {
    ASSERT_TRUE(save("{\"v\":1}").ok());
    EXPECT_FALSE(std::filesystem::exists(backups()));
}

TEST_F(Backups, DayBackupHoldsTheLibraryFromBeforeTheDaysFirstSave) {
    ASSERT_TRUE(save("{\"v\":1}", "2025-03-06").ok());
    ASSERT_TRUE(save("{\"v\":2}", "2025-03-07").ok());
    ASSERT_TRUE(save("{\"v\":3}", "2025-03-07").ok());

    EXPECT_EQ(testing::entry_names(backups()), Names{"diraz-library-2025-03-07.json"});
    EXPECT_EQ(testing::read_bytes(backups() / "diraz-library-2025-03-07.json"), "{\"v\":1}");
    EXPECT_EQ(testing::read_bytes(library()), "{\"v\":3}");
}

TEST_F(Backups, TodaysDateNamesTheBackup) {
    ASSERT_TRUE(save("{}").ok());
    // Called without a date argument, so the date in the name comes from the clock and is checked
    // only for its shape.
    daily_backup(data_dir(), library());

    const Names names = testing::entry_names(backups());
    ASSERT_EQ(names.size(), 1u);
    const std::string& name = *names.begin();
    ASSERT_TRUE(name.starts_with("diraz-library-") && name.ends_with(".json")) << name;
    // 14 is the length of "diraz-library-", and 19 adds the 5 of ".json", so a 29-character name
    // leaves the 10 characters of the date.
    const std::string date = name.substr(14, name.size() - 19);
    ASSERT_EQ(date.size(), 10u) << name;
    for (std::size_t i = 0; i < date.size(); ++i) {
        if (i == 4 || i == 7)
            EXPECT_EQ(date[i], '-') << name;
        else
            EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(date[i]))) << name;
    }
}

struct RotationCase {
    const char* name;
    Names existing;
    const char* today;
    Names remaining;
};

// Two-digit days keep the names in day order when they are sorted as text.
std::string dated(int day) {
    char name[64];
    std::snprintf(name, sizeof name, "diraz-library-2025-03-%02d.json", day);
    return name;
}

Names dated_range(int first, int last) {
    Names names;
    for (int day = first; day <= last; ++day)
        names.insert(dated(day));
    return names;
}

Names with(Names names, std::initializer_list<std::string> more) {
    names.insert(more);
    return names;
}

// In the first case the new day's backup makes nine names, and days 1 and 2 go. A name with
// letters sorts last, so it counts among the seven newest. Names that don't start exactly with
// "diraz-library-" are neither counted nor removed.
TEST_F(Backups, RotationKeepsTheSevenNewestNamesAndTouchesNothingElse) {
    const RotationCase cases[] = {
        {"eight dated backups and a ninth day", dated_range(1, 8), "2025-03-09", dated_range(3, 9)},
        {"seven dated backups and an eighth day", dated_range(1, 7), "2025-03-08", dated_range(2, 8)},
        {"a name with letters sorts after every date", with(dated_range(1, 7), {"diraz-library-manual.json"}),
         "2025-03-08", with(dated_range(3, 8), {"diraz-library-manual.json"})},
        {"other names are never touched",
         with(dated_range(1, 7), {"notes.txt", "library-2025-01-01.json", "Diraz-library-2024-01-01.json"}),
         "2025-03-08",
         with(dated_range(2, 8), {"notes.txt", "library-2025-01-01.json", "Diraz-library-2024-01-01.json"})},
        {"no pruning below seven", dated_range(1, 3), "2025-03-04", dated_range(1, 4)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(data_dir());
        testing::write_bytes(library(), "{\"before\":true}");
        for (const auto& name : c.existing)
            testing::write_bytes(backups() / name, "old " + name);

        ASSERT_TRUE(save("{\"after\":true}", c.today).ok());

        EXPECT_EQ(testing::entry_names(backups()), c.remaining);
        EXPECT_EQ(testing::read_bytes(backups() / ("diraz-library-" + std::string(c.today) + ".json")),
                  "{\"before\":true}");
        for (const auto& name : c.remaining) {
            if (c.existing.contains(name)) {
                EXPECT_EQ(testing::read_bytes(backups() / name), "old " + name) << name;
            }
        }
    }
}

// The first save on this day backs up the existing library. The seven older names written after it
// all stay, because the second save that day prunes nothing, leaving eight.
TEST_F(Backups, PruningRunsOnlyOnTheDaysFirstSave) {
    testing::write_bytes(library(), "{}");
    ASSERT_TRUE(save("{\"v\":1}", "2025-03-08").ok());
    for (const auto& name : dated_range(1, 7))
        testing::write_bytes(backups() / name, "old");

    ASSERT_TRUE(save("{\"v\":2}", "2025-03-08").ok());
    EXPECT_EQ(testing::entry_names(backups()), dated_range(1, 8));
}

TEST_F(Backups, BackupFailureDoesNotStopTheSave) {
    testing::write_bytes(library(), "{\"v\":1}");
    testing::write_bytes(backups(), "a file where the backups folder should be");

    auto saved = save("{\"v\":2}");
    ASSERT_TRUE(saved.ok()) << saved.error();
    EXPECT_EQ(testing::read_bytes(library()), "{\"v\":2}");
}

} // namespace
} // namespace diraz::store
