/*
 * Tests atomic_write, which puts text into a target by way of a temporary file whose name
 * temporary_path_for derives from the target and the process id. The tests cover mode 0600 and
 * missing parents, and whole replacement of a longer file. They also cover reuse and removal of a
 * leftover temporary file, and failures that leave the target's previous bytes and no temporary
 * file behind.
 */
#include "store/atomic_file.h"

#include "store/os_error.h"
#include "store_test_support.h"

#include <unistd.h>

#include <cerrno>

namespace diraz::store {
namespace {

using testing::TempDir;
namespace fs = std::filesystem;

// Only the text after the last dot is replaced: "archive.tar.gz" becomes "archive.tar.<pid>.tmp",
// and a name without a dot gets ".<pid>.tmp" appended.
TEST(AtomicWrite, TemporaryNameReplacesTheLastExtensionWithThePid) {
    const std::string pid = std::to_string(::getpid());
    const std::pair<std::string, std::string> cases[] = {
        {"/d/diraz-library.json", "/d/diraz-library." + pid + ".tmp"},
        {"/d/backups/diraz-library-2025-03-07.json", "/d/backups/diraz-library-2025-03-07." + pid + ".tmp"},
        {"/d/archive.tar.gz", "/d/archive.tar." + pid + ".tmp"},
        {"/d/noextension", "/d/noextension." + pid + ".tmp"},
    };
    for (const auto& [target, expected] : cases)
        EXPECT_EQ(temporary_path_for(target).native(), expected) << target;
}

TEST(AtomicWrite, CreatesTheFileWithOwnerOnlyPermissionsAndParents) {
    TempDir root;
    // Under umask 022 a plain create would give 0644, so 0600 shows that atomic_write sets the
    // mode itself.
    testing::ScopedUmask mask(022);
    const fs::path target = root.path() / "new" / "nested" / "diraz-library.json";

    auto written = atomic_write(target, "{\"a\":1}");
    ASSERT_TRUE(written.ok()) << written.error();
    EXPECT_EQ(testing::read_bytes(target), "{\"a\":1}");
    EXPECT_EQ(testing::file_mode(target), 0600u);
    EXPECT_EQ(testing::entry_names(target.parent_path()), std::set<std::string>{"diraz-library.json"});
}

TEST(AtomicWrite, ReplacesAnExistingFileWhole) {
    TempDir root;
    const fs::path target = root.path() / "diraz-library.json";
    // The old file is far longer than the new text, so any of its bytes kept past the end would
    // show.
    testing::write_bytes(target, std::string(100000, 'x'));

    ASSERT_TRUE(atomic_write(target, "short").ok());
    EXPECT_EQ(testing::read_bytes(target), "short");
}

TEST(AtomicWrite, LeftoverTemporaryFileIsEmptiedAndReused) {
    TempDir root;
    const fs::path target = root.path() / "diraz-library.json";
    const fs::path leftover = temporary_path_for(target);
    testing::write_bytes(leftover, std::string(1 << 20, 'g'));
    ::chmod(leftover.c_str(), 0600);

    auto written = atomic_write(target, "[1,2,3]");
    ASSERT_TRUE(written.ok()) << written.error();
    EXPECT_EQ(testing::read_bytes(target), "[1,2,3]");
    EXPECT_FALSE(fs::exists(leftover));
}

// Failures are provoked with folders standing where files should go, which
// works for every user (root ignores permission bits).
TEST(AtomicWrite, TemporaryFileThatCannotBeOpenedLeavesTheTargetIntact) {
    TempDir root;
    const fs::path target = root.path() / "diraz-library.json";
    testing::write_bytes(target, "previous");
    // A non-empty folder at the temporary name makes opening it fail with EISDIR before the target
    // is touched.
    fs::create_directories(temporary_path_for(target) / "inside");

    auto written = atomic_write(target, "next");
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.error(), os_error_text(EISDIR));
    EXPECT_EQ(testing::read_bytes(target), "previous");
}

TEST(AtomicWrite, FailedRenameDeletesTheTemporaryFile) {
    TempDir root;
    const fs::path target = root.path() / "diraz-library.json";
    // The target is itself a non-empty folder, so the temporary file can be written but renaming
    // it onto the folder fails.
    fs::create_directories(target / "inside");

    auto written = atomic_write(target, "next");
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.error(), os_error_text(EISDIR));
    EXPECT_EQ(testing::entry_names(root.path()), std::set<std::string>{"diraz-library.json"});
}

} // namespace
} // namespace diraz::store
