/*
 * Exercises the library store through the fixture's save and load helpers and library_load, each
 * case over a fresh data folder. A save checks size first and JSON form second, and a refused save
 * leaves the previous file alone with no backup or temporary file beside it. A load gives back the
 * exact bytes saved, a null value for a missing file, the empty text for an empty file, and the
 * system's error text when the path is a folder. Text that does not parse is moved aside under a
 * stamped name. Failed writes, a full disk included, keep the previous file and let the next save
 * go through.
 */
#include "store/library.h"

#include "library_fixture.h"
#include "store/atomic_file.h"
#include "store/os_error.h"

#include <sys/mount.h>

#include <cerrno>
#include <cstring>

namespace diraz::store {
namespace {

using Library = testing::LibraryFixture;
namespace fs = std::filesystem;

// A JSON string literal of exactly `size` bytes.
std::string json_string_of_size(std::size_t size) {
    // Example: size 5 gives a quote, three letters a and a quote, five bytes that parse as one
    // JSON string, so the size cases sit exactly on the limit.
    std::string text(size, 'a');
    text.front() = '"';
    text.back() = '"';
    return text;
}

TEST_F(Library, SizeAndWellFormednessAreCheckedBeforeAnythingIsWritten) {
    struct Case {
        const char* name;
        std::string text;
        const char* error; // null: accepted
    };
    // A case expects either an error or nullptr for acceptance. The size-before-form case is both
    // too large and malformed, so only a size check that runs first can give library_too_large.
    // The last case puts its error at the final byte, so the form check must read the whole text.
    const Case cases[] = {
        {"exactly the largest size", json_string_of_size(max_library_bytes), nullptr},
        {"one byte more", json_string_of_size(max_library_bytes + 1), "library_too_large"},
        {"size is checked before form", std::string(max_library_bytes + 1, '{'), "library_too_large"},
        {"null", "null", nullptr},
        {"a number", "42", nullptr},
        {"empty text", "", "library_invalid"},
        {"unclosed object", "{", "library_invalid"},
        {"trailing garbage", "{\"format\":\"diraz.library\"} trailing", "library_invalid"},
        {"large text with an error at its very end", json_string_of_size(8 << 20) + "]", "library_invalid"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts from a data folder holding only a previous library, so anything else
        // found afterwards was made by this save.
        fs::remove_all(data_dir());
        testing::write_bytes(library(), "{\"previous\":1}");

        auto saved = save(c.text, "2025-03-08");
        if (c.error == nullptr) {
            ASSERT_TRUE(saved.ok()) << saved.error();
            // EXPECT_TRUE on == keeps a failure from printing both texts, which reach megabytes in
            // the size cases.
            EXPECT_TRUE(testing::read_bytes(library()) == c.text);
        } else {
            ASSERT_FALSE(saved.ok());
            EXPECT_EQ(saved.error(), c.error);
            EXPECT_EQ(testing::read_bytes(library()), "{\"previous\":1}");
            EXPECT_EQ(testing::entry_names(data_dir()), std::set<std::string>{"diraz-library.json"})
                << "no backup, no temporary file";
        }
    }
}

// The texts carry multi-byte UTF-8, escaped quotes, a literal backslash-u escape, surrounding
// spaces, a trailing CR LF and tab, and a three-MiB string; none of it may be changed on the way
// through.
TEST_F(Library, LoadReturnsExactlyWhatWasSaved) {
    const std::string texts[] = {
        "{\"format\":\"diraz.library\",\"version\":1,\"practice\":[],\"rooms\":[]}",
        "{\"note\":\"\xd0\x9c\xd0\xb0\xd1\x82\xd0\xbd \xc2\xab\xd1\x82\xd0\xb5\xd1\x81\xd1\x82\xc2\xbb "
        "O\xca\xbbzbek \\u0000 \\\"q\\\"\"}\r\n\t",
        "  [1, 2.5e3, true, null]  ",
        "\"" + std::string(3 << 20, 'z') + "\"",
    };
    for (const auto& text : texts) {
        ASSERT_TRUE(save(text).ok());
        auto loaded = load();
        ASSERT_TRUE(loaded.ok()) << loaded.error();
        ASSERT_TRUE(loaded->has_value());
        EXPECT_TRUE(**loaded == text) << "round trip of " << text.size() << " bytes";
    }
}

// A missing file is not an error: the result is ok with an empty value, and the load still leaves
// the data folder in place.
TEST_F(Library, LoadOfAMissingFileIsNull) {
    auto loaded = load();
    ASSERT_TRUE(loaded.ok()) << loaded.error();
    EXPECT_FALSE(loaded->has_value());
    EXPECT_TRUE(fs::is_directory(data_dir()));
}

// Each byte string fails as JSON in its own way; the load must report library_unreadable, leave
// nothing at the library path and keep the bytes unchanged under a name built from the stamp given
// to library_load.
TEST_F(Library, ALibraryThatCanNeverBeReadIsPutAsideByteForByte) {
    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {
        {"one byte that is not UTF-8", "{\"practice\":[],\"rooms\":[],\"name\":\"Caf\xe9\"}"},
        {"text cut short", "{\"practice\":[{\"id\":\"a\"}"},
        {"two values", "{} {}"},
        {"white space only", " \n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(data_dir());
        testing::write_bytes(library(), c.bytes);

        auto loaded = library_load(m_env.lookup(), "20250307-101500");
        ASSERT_FALSE(loaded.ok());
        EXPECT_EQ(loaded.error(), library_unreadable);
        EXPECT_FALSE(fs::exists(library()));
        EXPECT_EQ(testing::read_bytes(data_dir() / "diraz-library.unreadable-20250307-101500.json"), c.bytes);

        // The run saves normally from its first change, and the kept file stays.
        ASSERT_TRUE(save("{\"practice\":[],\"rooms\":[]}").ok());
        EXPECT_EQ(testing::read_bytes(data_dir() / "diraz-library.unreadable-20250307-101500.json"), c.bytes);
    }
}

// With the stamped name already taken, the second file gets a -2 suffix instead of replacing the
// first.
TEST_F(Library, ASecondUnreadableLibraryInTheSameSecondKeepsTheFirst) {
    testing::write_bytes(library(), "first \xff");
    ASSERT_FALSE(library_load(m_env.lookup(), "20250307-101500").ok());
    testing::write_bytes(library(), "second \xff");
    auto loaded = library_load(m_env.lookup(), "20250307-101500");
    ASSERT_FALSE(loaded.ok());
    EXPECT_EQ(loaded.error(), library_unreadable);
    EXPECT_EQ(testing::read_bytes(data_dir() / "diraz-library.unreadable-20250307-101500.json"),
              "first \xff");
    EXPECT_EQ(testing::read_bytes(data_dir() / "diraz-library.unreadable-20250307-101500-2.json"),
              "second \xff");
}

// Unlike the white-space-only text above, which is put aside, a file of zero bytes is returned as
// the empty text and stays where it is.
TEST_F(Library, AnEmptyLibraryFileIsReadAsItIs) {
    testing::write_bytes(library(), "");
    auto loaded = load();
    ASSERT_TRUE(loaded.ok()) << loaded.error();
    ASSERT_TRUE(loaded->has_value());
    EXPECT_EQ(**loaded, "");
    EXPECT_TRUE(fs::exists(library()));
}

// A folder at the library path fails with the text for EISDIR and is not moved aside the way
// unparsable text is.
TEST_F(Library, LoadOfAnUnreadableLibraryGivesTheSystemTextAndLeavesItInPlace) {
    fs::create_directories(library());
    auto loaded = load();
    ASSERT_FALSE(loaded.ok());
    EXPECT_EQ(loaded.error(), os_error_text(EISDIR));
    EXPECT_TRUE(fs::is_directory(library()));
}

// A non-empty folder at the save's temporary path makes the write fail, since a single remove
// cannot clear it; once the folder is gone the same store saves again.
TEST_F(Library, FailedWriteKeepsThePreviousFileAndTheNextSaveSucceeds) {
    ASSERT_TRUE(save("{\"v\":1}").ok());
    const fs::path blocker = temporary_path_for(library());
    fs::create_directories(blocker / "inside");

    auto failed = save("{\"v\":2}");
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error(), os_error_text(EISDIR));
    EXPECT_EQ(testing::read_bytes(library()), "{\"v\":1}");

    fs::remove_all(blocker);
    ASSERT_TRUE(save("{\"v\":3}").ok());
    EXPECT_EQ(testing::read_bytes(library()), "{\"v\":3}");
}

// A data directory on a small memory file system, filled to the brim by a save
// that does not fit. Mounting needs privileges; without them the case is
// skipped.
class FullDisk : public testing::LibraryFixture {
  protected:
    // Mounts a one-MiB tmpfs over the data folder; a failed mount skips the test, and m_mounted
    // tells TearDown whether anything needs unmounting.
    void SetUp() override {
        fs::create_directories(data_dir());
        if (::mount("tmpfs", data_dir().c_str(), "tmpfs", 0, "size=1m,mode=0700") != 0)
            GTEST_SKIP() << "cannot mount a small file system here: " << std::strerror(errno);
        m_mounted = true;
    }
    // MNT_DETACH lets the unmount go through even while something in the folder is still open.
    void TearDown() override {
        if (m_mounted)
            ::umount2(data_dir().c_str(), MNT_DETACH);
    }

    bool m_mounted = false;
};

// The first and third saves of about 100,000 bytes fit in one MiB alongside a backup, but the
// 2,000,000-byte save cannot; a partial temporary file left behind would take the space the third
// save needs.
TEST_F(FullDisk, SaveThatDoesNotFitKeepsThePreviousFileAndSpaceIsGivenBack) {
    const std::string first = "{\"v\":1,\"pad\":\"" + std::string(100'000, 'a') + "\"}";
    const std::string too_big = "{\"v\":2,\"pad\":\"" + std::string(2'000'000, 'b') + "\"}";
    const std::string third = "{\"v\":3,\"pad\":\"" + std::string(100'000, 'c') + "\"}";
    ASSERT_TRUE(save(first, "2025-03-07").ok());

    auto failed = save(too_big, "2025-03-08");
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error(), os_error_text(ENOSPC));
    EXPECT_TRUE(testing::read_bytes(library()) == first);
    EXPECT_FALSE(fs::exists(temporary_path_for(library())));

    auto saved = save(third, "2025-03-08");
    ASSERT_TRUE(saved.ok()) << saved.error();
    EXPECT_TRUE(testing::read_bytes(library()) == third);
    EXPECT_TRUE(testing::read_bytes(backups() / "diraz-library-2025-03-08.json") == first);
}

} // namespace
} // namespace diraz::store
