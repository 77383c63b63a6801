/*
 * Tests how the data folder is found and made, and the helpers that report on it. resolve_data_dir
 * takes CORVANTEL_DIRAZ_DIR when it is set, non-empty and UTF-8, making a relative value absolute
 * against the working directory. Otherwise it takes an absolute XDG_DATA_HOME, and failing that
 * HOME/.local/share, each with the application folder appended, and it creates the result with its
 * parents. A file in the way makes resolving, saving and loading fail with the same system error
 * text. The remaining tests cover library_path's single separator, data_space's byte counts,
 * reading the pretty name from os-release text, and display_path's handling of bytes that aren't
 * UTF-8.
 */
#include "store/data_dir.h"

#include "store/library.h"
#include "store/os_error.h"
#include "store_test_support.h"

#include <cerrno>
#include <cstdint>
#include <fstream>

namespace diraz::store {
namespace {

using testing::FakeEnv;
using testing::TempDir;
namespace fs = std::filesystem;

// Values may contain "{root}", replaced by the test's temporary directory.
struct ResolutionCase {
    const char* name;
    const char* diraz_dir;     // null: unset
    const char* xdg_data_home; // null: unset
    const char* expected;
};

// The empty and non-UTF-8 override cases leave XDG_DATA_HOME unset, so they fall back to the HOME
// default. The first case shows that a valid override wins even over an absolute XDG_DATA_HOME.
constexpr ResolutionCase resolution_cases[] = {
    {"override names the folder and its missing parents are created", "{root}/a/b/c", "{root}/xdg",
     "{root}/a/b/c"},
    {"empty override falls back to the default", "", nullptr, "{root}/home/.local/share/uz.corvantel.Diraz"},
    {"override that is not UTF-8 falls back to the default", "{root}/bad-\xff", nullptr,
     "{root}/home/.local/share/uz.corvantel.Diraz"},
    {"absolute XDG_DATA_HOME is the base", nullptr, "{root}/xdg", "{root}/xdg/uz.corvantel.Diraz"},
    {"relative XDG_DATA_HOME is ignored", nullptr, "relative/share",
     "{root}/home/.local/share/uz.corvantel.Diraz"},
    {"empty XDG_DATA_HOME is ignored", nullptr, "", "{root}/home/.local/share/uz.corvantel.Diraz"},
};

std::string with_root(std::string text, const fs::path& root) {
    // Replaces every "{root}" marker; 6 is the marker's length.
    for (auto at = text.find("{root}"); at != std::string::npos; at = text.find("{root}"))
        text.replace(at, 6, root.native());
    return text;
}

TEST(DataDir, ResolvesAndCreatesTheFolder) {
    for (const auto& c : resolution_cases) {
        SCOPED_TRACE(c.name);
        TempDir root;
        // HOME points inside the temporary root, so the default folder is created there and never
        // in the real home.
        FakeEnv env{{"HOME", root.path().native() + "/home"}};
        if (c.diraz_dir != nullptr)
            env.set("CORVANTEL_DIRAZ_DIR", with_root(c.diraz_dir, root.path()));
        if (c.xdg_data_home != nullptr)
            env.set("XDG_DATA_HOME", with_root(c.xdg_data_home, root.path()));

        auto dir = resolve_data_dir(env.lookup());
        ASSERT_TRUE(dir.ok()) << dir.error();
        EXPECT_EQ(dir->native(), with_root(c.expected, root.path()));
        EXPECT_TRUE(fs::is_directory(*dir));
    }
}

// The folder is created on each call, not only the first, so a deleted folder comes back.
TEST(DataDir, IsCreatedAgainAfterBeingDeleted) {
    TempDir root;
    FakeEnv env{{"CORVANTEL_DIRAZ_DIR", root.path().native() + "/data"}};
    ASSERT_TRUE(resolve_data_dir(env.lookup()).ok());
    fs::remove_all(root.path() / "data");

    auto again = resolve_data_dir(env.lookup());
    ASSERT_TRUE(again.ok()) << again.error();
    EXPECT_TRUE(fs::is_directory(root.path() / "data"));
}

TEST(DataDir, OverrideEndingInSlashGivesOneSeparatorBeforeTheLibrary) {
    TempDir root;
    for (const char* suffix : {"/data/", "/data//"}) {
        SCOPED_TRACE(suffix);
        FakeEnv env{{"CORVANTEL_DIRAZ_DIR", root.path().native() + suffix}};
        auto dir = resolve_data_dir(env.lookup());
        ASSERT_TRUE(dir.ok()) << dir.error();
        // Trailing slashes of the override are dropped, so both values give one separator before
        // the file name.
        EXPECT_EQ(library_path(*dir).native(), root.path().native() + "/data/diraz-library.json");
    }
}

// Runs the test from another working directory and comes back after.
class WorkingDirectory {
  public:
    // The previous directory is saved before the change, and the destructor restores it so
    // relative paths in later tests resolve as before.
    explicit WorkingDirectory(const fs::path& path) : m_previous(fs::current_path()) {
        fs::current_path(path);
    }
    ~WorkingDirectory() { fs::current_path(m_previous); }

  private:
    fs::path m_previous;
};

TEST(DataDir, RelativeOverrideBecomesTheAbsoluteFolderItNames) {
    struct Case {
        const char* value;
        const char* folder;   // under the working directory
        const char* variable; // the value set at start-up; null: left alone
    };
    // Relative values resolve against the root, which is set as the working directory.
    // "one/../data" collapses to "/data", and a trailing slash is kept. An absolute value gives no
    // variable, as does the unset environment below.
    constexpr Case cases[] = {
        {"data", "/data", "/data"},
        {"./data", "/data", "/data"},
        {"nested/data/", "/nested/data/", "/nested/data/"},
        {"one/../data", "/data", "/data"},
        {"{root}/absolute", "/absolute", nullptr},
    };
    TempDir root;
    WorkingDirectory inside(root.path());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        FakeEnv env{{"CORVANTEL_DIRAZ_DIR", with_root(c.value, root.path())}};
        auto dir = resolve_data_dir(env.lookup());
        ASSERT_TRUE(dir.ok()) << dir.error();
        EXPECT_EQ(dir->native(), root.path().native() + c.folder);
        EXPECT_TRUE(dir->is_absolute());
        EXPECT_TRUE(fs::is_directory(*dir));
        // Only a relative override yields a value here: the absolute path it resolved to.
        const auto variable = absolute_data_dir_variable(env.lookup());
        if (c.variable)
            EXPECT_EQ(variable, root.path().native() + c.variable);
        else
            EXPECT_EQ(variable, std::nullopt);
    }
    FakeEnv unset{};
    EXPECT_EQ(absolute_data_dir_variable(unset.lookup()), std::nullopt);
}

TEST(DataDir, LibraryPathJoinsWithExactlyOneSeparator) {
    constexpr std::pair<const char*, const char*> cases[] = {
        {"/srv/data", "/srv/data/diraz-library.json"},    {"/srv/data/", "/srv/data/diraz-library.json"},
        {"/srv/data///", "/srv/data/diraz-library.json"}, {"/", "/diraz-library.json"},
        {"relative", "relative/diraz-library.json"},
    };
    // Any number of trailing slashes collapses to one separator. "/" gives "/diraz-library.json",
    // and a relative folder stays relative.
    for (auto [dir, expected] : cases)
        EXPECT_EQ(library_path(dir).native(), expected) << dir;
}

// A data directory that cannot exist makes every command that needs it fail
// with the system's text, and the file in the way is left alone.
TEST(DataDir, RegularFileInTheWayFailsEveryCommandWithTheSystemText) {
    struct Case {
        const char* name;
        const char* suffix;
        int error_number;
    };
    // Both cases give ENOTDIR: the regular file stands either as the folder itself or as its
    // parent.
    constexpr Case cases[] = {
        {"the folder itself is a file", "/occupied", ENOTDIR},
        {"a parent of the folder is a file", "/occupied/data", ENOTDIR},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir root;
        testing::write_bytes(root.path() / "occupied", "not a folder");
        FakeEnv env{{"CORVANTEL_DIRAZ_DIR", root.path().native() + c.suffix}};
        const std::string expected = os_error_text(c.error_number);

        auto dir = resolve_data_dir(env.lookup());
        ASSERT_FALSE(dir.ok());
        EXPECT_EQ(dir.error(), expected);
        // Saving and loading both resolve the folder first, so they fail with the identical text.
        auto saved = library_save("{}", env.lookup(), "2025-03-07");
        ASSERT_FALSE(saved.ok());
        EXPECT_EQ(saved.error(), expected);
        auto loaded = library_load(env.lookup(), "20250307-101500");
        ASSERT_FALSE(loaded.ok());
        EXPECT_EQ(loaded.error(), expected);
        EXPECT_EQ(testing::read_bytes(root.path() / "occupied"), "not a folder");
    }
}

TEST(DataSpace, CountsTheLibraryAndTheRoomLeftOnItsDisk) {
    TempDir root;
    auto empty = data_space(root.path());
    ASSERT_TRUE(empty.ok()) << empty.error();
    EXPECT_EQ(empty->library, 0u) << "no library written yet takes no room";
    EXPECT_GT(empty->available, 0u);

    // Writes 4096 bytes at library_path, so the next reading must count exactly that.
    std::ofstream(library_path(root.path())) << std::string(4096, 'x');
    auto written = data_space(root.path());
    ASSERT_TRUE(written.ok()) << written.error();
    EXPECT_EQ(written->library, 4096u);
    // Other processes write to the same disk meanwhile, so the two readings may differ by
    // what they wrote; a wrong figure (the disk's size, a byte count of the folder) is far off.
    const std::uintmax_t seen = fs::space(root.path()).available;
    // Subtracts the smaller reading from the larger because the values are unsigned and would
    // wrap.
    const std::uintmax_t apart =
        written->available > seen ? written->available - seen : seen - written->available;
    // 64 << 20 allows 64 MiB of drift between the two free-space readings.
    EXPECT_LT(apart, std::uintmax_t{64} << 20) << written->available << " against " << seen;
}

TEST(DataSpace, MissingFolderGivesTheSystemText) {
    TempDir root;
    auto space = data_space(root.path() / "gone");
    ASSERT_FALSE(space.ok());
    EXPECT_EQ(space.error(), os_error_text(ENOENT));
}

TEST(OsRelease, TakesTheFirstUsablePrettyName) {
    // The first PRETTY_NAME with a non-blank value wins. Surrounding spaces, a trailing carriage
    // return and one pair of double quotes are stripped, while single quotes and backslash escapes
    // stay as written. Keys must match exactly at the start of the line, so indented, lowercase or
    // prefixed keys are ignored. If no usable value is found, the result is "Linux".
    constexpr std::pair<const char*, const char*> cases[] = {
        {"NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nID=debian\n",
         "Debian GNU/Linux 12 (bookworm)"},
        {"PRETTY_NAME=Arch Linux", "Arch Linux"},
        {"PRETTY_NAME=  \"Linux Mint 21\"  \n", "Linux Mint 21"},
        {"PRETTY_NAME=\"Ubuntu 24.04 LTS\"\r\nNAME=Ubuntu\r\n", "Ubuntu 24.04 LTS"},
        {"PRETTY_NAME=\nPRETTY_NAME=\"Fedora Linux 40\"\n", "Fedora Linux 40"},
        {"PRETTY_NAME=\"\"\nPRETTY_NAME= \" \" \nPRETTY_NAME=Later", "Later"},
        {"PRETTY_NAME='Alpine Linux'\n", "'Alpine Linux'"},
        {"PRETTY_NAME=\"Tab\\tKept\"\n", "Tab\\tKept"},
        {"PRETTY_NAME=\"First\"\nPRETTY_NAME=\"Second\"\n", "First"},
        {" PRETTY_NAME=\"Indented\"\npretty_name=lower\nXPRETTY_NAME=x\n", "Linux"},
        {"PRETTY_NAME=\"\"\n", "Linux"},
        {"NAME=Gentoo\n", "Linux"},
        {"", "Linux"},
    };
    for (auto [text, expected] : cases)
        EXPECT_EQ(parse_os_release(text), expected) << text;
}

TEST(OsRelease, UnreadableOrNonUtf8FileGivesLinux) {
    TempDir root;
    testing::write_bytes(root.path() / "good", "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n");
    testing::write_bytes(root.path() / "latin1", "PRETTY_NAME=\"Caf\xe9 OS\"\n");

    EXPECT_EQ(os_name(root.path() / "good"), "Debian GNU/Linux 12 (bookworm)");
    // A file that isn't UTF-8 gives "Linux" even though its PRETTY_NAME line is well formed.
    EXPECT_EQ(os_name(root.path() / "latin1"), "Linux");
    EXPECT_EQ(os_name(root.path() / "missing"), "Linux");
    // A folder given in place of a file cannot be read as text, so it also gives "Linux".
    EXPECT_EQ(os_name(root.path()), "Linux");
}

TEST(DisplayPath, ReplacesInvalidBytesWithReplacementCharacter) {
    // Valid UTF-8, including multibyte sequences, is kept as it is, and an invalid byte becomes
    // the three bytes of U+FFFD.
    constexpr std::pair<const char*, const char*> cases[] = {
        {"/home/dilnoza/.local/share/uz.corvantel.Diraz", "/home/dilnoza/.local/share/uz.corvantel.Diraz"},
        {"/home/\xd0\x90\xd0\xbd\xd0\xbd\xd0\xb0", "/home/\xd0\x90\xd0\xbd\xd0\xbd\xd0\xb0"},
        {"/data/caf\xe9/x", "/data/caf\xef\xbf\xbd/x"},
    };
    for (auto [path, expected] : cases)
        EXPECT_EQ(display_path(path), expected) << path;
}

} // namespace
} // namespace diraz::store
