/*
 * Checks the self-test's record round trip against real folders. prepare_scratch runs first: it
 * creates the scratch folder with its parents and mode 0700, empties a folder left by an earlier
 * run, and refuses a symbolic link in its place without touching the link's target.
 * library_round_trip then writes into that folder and returns a Check whose detail gives the bytes
 * read back and the number of backup files. The tests expect ok to be false both when nothing is
 * read back and when two backups are found.
 */
#include "selftest_support.h"

#include "store/backup.h"
#include "store/file_read.h"

#include <sys/stat.h>

#include <fstream>

namespace diraz::selftest::testing {
namespace {

namespace fs = std::filesystem;

void write_text(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

std::string read_text(const fs::path& path) {
    auto text = store::read_file(path);
    // A read error and an absent file both give "(missing)", so a failed read shows up as a
    // mismatch in the expectation instead of stopping the test.
    return text.ok() && text->has_value() ? **text : "(missing)";
}

class RoundTrip : public ::testing::Test {
  protected:
    TempDir m_temp;
    // Declared after m_temp, so the temporary directory exists before its path is taken here.
    fs::path m_folder = m_temp.path() / "scratch";
};

TEST_F(RoundTrip, HealthyStoreWritesTheRecordAndOneBackupOfTheEmptyLibrary) {
    ASSERT_TRUE(prepare_scratch(m_folder).ok());
    Check check = library_round_trip(m_folder);

    EXPECT_TRUE(check.ok);
    EXPECT_EQ(check.name, "record round trip");
    // 73 is the byte count of the record checked on the next line, character for character.
    EXPECT_EQ(check.detail, "73 bytes, 1 backup");
    EXPECT_EQ(read_text(m_folder / "diraz-library.json"),
              R"({"format":"diraz.library","version":1,"practice":[{"id":"x"}],"rooms":[]})");
    // The backup holds the library as it stood before the second write.
    EXPECT_EQ(read_text(m_folder / "backups" / ("diraz-library-" + store::local_date_today() + ".json")),
              R"({"format":"diraz.library","version":1,"practice":[],"rooms":[]})");
}

TEST_F(RoundTrip, UnwritableFolderFailsWithNothingReadBack) {
    // A regular file where a folder should be makes every write below it fail,
    // whoever runs the test.
    write_text(m_temp.path() / "blocker", "not a folder");
    Check check = library_round_trip(m_temp.path() / "blocker" / "scratch");
    EXPECT_FALSE(check.ok);
    EXPECT_EQ(check.detail, "0 bytes, 0 backup");
}

TEST_F(RoundTrip, AnyOtherCountOfBackupsFails) {
    // prepare_scratch is not called here, so this older dated file survives next to the new backup
    // and the count reaches two.
    write_text(m_folder / "backups" / "diraz-library-2020-01-01.json", "{}");
    Check check = library_round_trip(m_folder);
    EXPECT_FALSE(check.ok);
    EXPECT_EQ(check.detail, "73 bytes, 2 backup");
}

TEST_F(RoundTrip, ScratchFolderIsCreatedWithItsParentsForThisUserOnly) {
    fs::path nested = m_temp.path() / "a" / "b" / "corvantel-diraz-selftest-1";
    ASSERT_TRUE(prepare_scratch(nested).ok());
    struct stat status {};
    // lstat does not follow links, so a link to a folder would fail the directory check.
    ASSERT_EQ(::lstat(nested.c_str(), &status), 0);
    EXPECT_TRUE(S_ISDIR(status.st_mode));
    EXPECT_EQ(status.st_mode & 0777, 0700u);
}

TEST_F(RoundTrip, LeftoverFolderOfAnEarlierRunStartsAfresh) {
    write_text(m_folder / "backups" / "diraz-library-2020-01-01.json", "{}");
    write_text(m_folder / "diraz-library.json", "stale");
    ASSERT_TRUE(prepare_scratch(m_folder).ok());
    EXPECT_TRUE(fs::is_empty(m_folder));
    EXPECT_EQ(library_round_trip(m_folder).detail, "73 bytes, 1 backup");
}

TEST_F(RoundTrip, LinkInPlaceOfTheScratchFolderIsRefusedAndLeftAlone) {
    fs::path victim = m_temp.path() / "victim";
    fs::create_directories(victim);
    write_text(victim / "keep.txt", "precious");
    fs::create_directory_symlink(victim, m_folder);

    EXPECT_FALSE(prepare_scratch(m_folder).ok());
    EXPECT_TRUE(fs::is_symlink(m_folder));
    EXPECT_EQ(read_text(victim / "keep.txt"), "precious");
}

} // namespace
} // namespace diraz::selftest::testing
