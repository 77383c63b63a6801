/*
 * Tests the report-file helpers: header decoding and the reveal flag, file names and PDF byte
 * checks driven by a JSON table shared with the UI tests, the extension rule, file-URI parsing,
 * writing the PDF with its sync order, and preparing the default folder. The TempDir fixture gives
 * each file-writing test its own scratch folder, made with mkdtemp and removed in TearDown. Its
 * entries() lists everything in that folder, hidden names included, so a leftover temporary file
 * fails the test. The sync test compares the steps a SyncTrace reports after one write.
 */
#include "desktop/report_file.h"
#include "support/sync_trace.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <glib.h>
#include <iterator>
#include <span>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace diraz::desktop {
namespace {

using namespace std::string_literals;

// The mark put where decoded bytes do not form valid UTF-8; the header, name and path tests build
// their expected strings from it.
const std::string replacement = "\xEF\xBF\xBD";

// One decoding case: raw is nullopt when the header is absent, and decoded is what
// decode_header_value must return for it.
struct HeaderCase {
    const char* what;
    std::optional<std::string> raw;
    std::string decoded;
};

// Escapes are decoded once, left to right: %25 gives a percent that is not read again, so %2541
// ends as %41. A broken escape such as %4 or %zz is kept as typed, while a raw control, delete or
// non-ASCII byte (tab excepted) empties the whole value. Decoded bytes that are not UTF-8 become
// marks: a cut-off sequence counts as one, surrogate bytes as one each.
TEST(DecodeHeaderValue, Table) {
    const HeaderCase cases[] = {
        {"missing header", std::nullopt, ""},
        {"empty header", "", ""},
        {"plain text", "Score report", "Score report"},
        {"tab is allowed", "a\tb", "a\tb"},
        {"control byte", "abc\x01", ""},
        {"delete byte", "abc\x7F", ""},
        {"raw non-ASCII byte", "caf\xC3\xA9", ""},
        {"lower-case escape", "a%2fb", "a/b"},
        {"upper-case escape", "a%2Fb", "a/b"},
        {"lone percent at the end", "100%", "100%"},
        {"percent before one digit", "%4", "%4"},
        {"percent before non-hex", "%zz%", "%zz%"},
        {"escaped percent is not decoded twice", "%2541", "%41"},
        {"Cyrillic", "%D0%98%D0%B2%D0%B0%D0%BD", "Иван"},
        {"escaped NUL stays a character", "a%00b", "a\0b"s},
        {"invalid byte", "%FFa", replacement + "a"},
        {"truncated sequence is one replacement", "%E2%82a", replacement + "a"},
        {"surrogate bytes", "%ED%A0%80", replacement + replacement + replacement},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The view points into c.raw, which outlives the call; a case without raw stays nullopt
        // and so stands for a missing header.
        std::optional<std::string_view> raw;
        if (c.raw)
            raw = *c.raw;
        EXPECT_EQ(decode_header_value(raw), c.decoded);
    }
}

// Only the exact text "1" reveals; another digit, a word, the empty value, a leading space or a
// repeated digit each give No.
TEST(RevealFromHeader, OnlyTheDigitOneReveals) {
    EXPECT_EQ(reveal_from_header("1"), Reveal::Yes);
    for (const char* value : {"0", "true", "", " 1", "11"})
        EXPECT_EQ(reveal_from_header(value), Reveal::No) << value;
}

// The naming and byte cases the UI's tests read too, so that the preview download
// and the host name and check a report alike.
const nlohmann::json& shared_cases() {
    // Parsed on first use and kept for the program's life; the folder comes from
    // DIRAZ_HOST_TESTS_DIR, which the build must define, and a file that is missing or not JSON
    // makes parse throw.
    static const nlohmann::json cases = [] {
        std::ifstream in(DIRAZ_HOST_TESTS_DIR "/fixtures/report-save-cases.json");
        return nlohmann::json::parse(in);
    }();
    return cases;
}

// A text of the table: itself, or [text, times] pieces joined end to end.
std::string text_of(const nlohmann::json& value) {
    if (value.is_string())
        return value.get<std::string>();
    // Repeated pieces let long names be written briefly: [["ab", 3], ["c", 1]] gives "abababc".
    std::string out;
    for (const auto& piece : value)
        for (int i = 0; i < piece[1].get<int>(); ++i)
            out += piece[0].get<std::string>();
    return out;
}

// Each entry has what, name and file; the emptiness check keeps an empty array from passing with
// no case run.
TEST(SuggestedFileName, SharedTable) {
    ASSERT_FALSE(shared_cases()["names"].empty());
    for (const auto& c : shared_cases()["names"]) {
        SCOPED_TRACE(c["what"].get<std::string>());
        EXPECT_EQ(suggested_file_name(text_of(c["name"])), text_of(c["file"]));
    }
}

TEST(SuggestedFileName, IllFormedBytesStayVisible) {
    // The page always sends UTF-8; a header that decodes to anything else keeps a mark.
    EXPECT_EQ(suggested_file_name("a\xFF"), "a" + replacement + ".pdf");
}

// Returns the text's bytes padded with spaces up to size; a size below the text's length is
// ignored, so bytes_of("%PDF", 10) is %PDF followed by six spaces.
std::vector<std::byte> bytes_of(std::string_view text, size_t size = 0) {
    std::vector<std::byte> bytes(std::max(size, text.size()), std::byte{' '});
    // Copied as a range: the empty case has no buffer, which memcpy may not be given.
    std::ranges::copy(std::as_bytes(std::span(text)), bytes.begin());
    return bytes;
}

// Each case gives only the start and the total size, so a long file can be described without
// storing it; a rejected case must carry the code not_a_pdf.
TEST(CheckPdfBytes, SharedTable) {
    ASSERT_FALSE(shared_cases()["pdf_bytes"].empty());
    for (const auto& c : shared_cases()["pdf_bytes"]) {
        SCOPED_TRACE(c["what"].get<std::string>());
        auto result = check_pdf_bytes(bytes_of(c["start"].get<std::string>(), c["size"].get<size_t>()));
        EXPECT_EQ(result.ok(), c["accepted"].get<bool>());
        if (!result) {
            EXPECT_EQ(result.error(), "not_a_pdf");
        }
    }
}

// A name ending in .pdf in any letter case is kept; anything else gets .pdf appended rather than
// substituted, so report.txt becomes report.txt.pdf. Only the last component counts, so a folder
// named folder.pdf does not stop the append.
TEST(WithPdfExtension, Table) {
    const std::pair<const char*, const char*> cases[] = {
        {"/d/report.pdf", "/d/report.pdf"},
        {"/d/report.Pdf", "/d/report.Pdf"},
        {"/d/report.PDF", "/d/report.PDF"},
        {"/d/report.txt", "/d/report.txt.pdf"},
        {"/d/report", "/d/report.pdf"},
        {"/d/report.pdf.txt", "/d/report.pdf.txt.pdf"},
        {"/d/folder.pdf/report", "/d/folder.pdf/report.pdf"},
    };
    for (const auto& [chosen, saved] : cases)
        EXPECT_EQ(with_pdf_extension(chosen), std::filesystem::path(saved)) << chosen;
}

// Accepts file URIs whose host is empty or localhost and percent-decodes the path, multibyte
// letters included; another host, another scheme, a relative file: URI, a bare path and the empty
// string must each fail with a non-empty message.
TEST(LocalPathFromUri, LocalFilesOnly) {
    const std::pair<const char*, const char*> accepted[] = {
        {"file:///tmp/a%20b.pdf", "/tmp/a b.pdf"},
        {"file://localhost/tmp/r.pdf", "/tmp/r.pdf"},
        {"file:///tmp/%D0%B6.pdf", "/tmp/ж.pdf"},
    };
    for (const auto& [uri, path] : accepted) {
        auto result = local_path_from_uri(uri);
        ASSERT_TRUE(result) << uri << ": " << result.error();
        EXPECT_EQ(*result, std::filesystem::path(path));
    }
    for (const char* uri : {"file://server/tmp/r.pdf", "sftp://host/tmp/r.pdf", "smb://host/share/r.pdf",
                            "file:relative.pdf", "/tmp/r.pdf", ""}) {
        auto result = local_path_from_uri(uri);
        EXPECT_FALSE(result) << uri;
        if (!result) {
            EXPECT_FALSE(result.error().empty()) << uri;
        }
    }
}

// A scratch folder per test, removed afterwards.
class TempDir : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "diraz-desktop-XXXXXX").string();
        // mkdtemp fills in the trailing XXXXXX in place, which is why the pattern is a writable
        // string passed through data().
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_dir = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(m_dir); }

    static std::string read(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    // The names in the folder, sorted; hidden temporary files included.
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(m_dir))
            names.push_back(entry.path().filename().string());
        // Sorted because directory order is unspecified and the tests compare with a fixed vector.
        std::sort(names.begin(), names.end());
        return names;
    }

    std::filesystem::path m_dir;
};

using WritePdfFile = TempDir;

// Starts with a PDF header and is shared by the write tests, which compare the saved bytes
// exactly.
const auto report = bytes_of("%PDF-1.7 report");

// The returned path is the final name, and the folder then holds only that file, so the temporary
// file was renamed rather than left beside it.
TEST_F(WritePdfFile, WritesTheBytesAndReportsThePath) {
    auto written = write_pdf_file(m_dir / "report.pdf", report);
    ASSERT_TRUE(written) << written.error();
    EXPECT_EQ(written->outcome, WriteOutcome::Written);
    EXPECT_EQ(written->path, m_dir / "report.pdf");
    EXPECT_EQ(read(written->path), "%PDF-1.7 report");
    EXPECT_EQ(entries(), std::vector<std::string>{"report.pdf"}) << "no temporary file is left behind";
}

// The rule applies to the written file: when the chosen name lacks the extension, nothing may
// exist under that bare name afterwards.
TEST_F(WritePdfFile, AppendsTheExtensionWhereMissing) {
    for (const auto& [chosen, saved] :
         {std::pair{"report", "report.pdf"}, std::pair{"notes.txt", "notes.txt.pdf"},
          std::pair{"Natija.Pdf", "Natija.Pdf"}}) {
        auto written = write_pdf_file(m_dir / chosen, report);
        ASSERT_TRUE(written) << written.error();
        EXPECT_EQ(written->outcome, WriteOutcome::Written);
        EXPECT_EQ(written->path, m_dir / saved);
        EXPECT_EQ(read(m_dir / saved), "%PDF-1.7 report");
        if (std::string_view(chosen) != saved) {
            EXPECT_FALSE(std::filesystem::exists(m_dir / chosen)) << chosen;
        }
    }
}

TEST_F(WritePdfFile, ReplacesTheFileTheStudentChoseWhole) {
    std::ofstream(m_dir / "report.pdf") << "an older and much longer file than the new report";
    // A reader holding the old file keeps reading the old file: the new one takes
    // its name, it is not written over it.
    std::ifstream reader(m_dir / "report.pdf", std::ios::binary);
    auto written = write_pdf_file(m_dir / "report.pdf", report);
    ASSERT_TRUE(written) << written.error();
    EXPECT_EQ(written->outcome, WriteOutcome::Written);
    EXPECT_EQ(read(m_dir / "report.pdf"), "%PDF-1.7 report");
    std::string old_content{std::istreambuf_iterator<char>(reader), {}};
    EXPECT_EQ(old_content, "an older and much longer file than the new report");
    // One entry remains, so the new report took the old file's name instead of being kept next to
    // it.
    EXPECT_EQ(entries(), std::vector<std::string>{"report.pdf"});
}

// When the appended extension points at an existing file, nothing is written: the outcome is
// NeedsConfirmation with the path to ask about, the old bytes stay, and no temporary file remains.
TEST_F(WritePdfFile, NeverReplacesAFileTheDialogDidNotAskAbout) {
    // The dialog asked about "Natija" (which does not exist); "Natija.pdf" does.
    std::ofstream(m_dir / "Natija.pdf") << "last week's report";
    auto written = write_pdf_file(m_dir / "Natija", report);
    ASSERT_TRUE(written) << written.error();
    EXPECT_EQ(written->outcome, WriteOutcome::NeedsConfirmation);
    EXPECT_EQ(written->path, m_dir / "Natija.pdf");
    EXPECT_EQ(read(m_dir / "Natija.pdf"), "last week's report");
    EXPECT_EQ(entries(), std::vector<std::string>{"Natija.pdf"});
}

// As the library's save: the report's bytes reach the device, then its rename, then
// the folder that holds the rename, so a power cut cannot bring back the older file.
TEST_F(WritePdfFile, FlushesTheReportThenItsRenameInTheFolder) {
    // The expected folder is resolved with canonical, as the test wants traced paths under the
    // resolved folder even if the temp directory goes through a symlink.
    const std::filesystem::path folder = std::filesystem::canonical(m_dir);
    for (const char* chosen : {"report.pdf", "Natija"}) {
        SCOPED_TRACE(chosen);
        test_support::SyncTrace trace;
        auto written = write_pdf_file(m_dir / chosen, report);
        ASSERT_TRUE(written) << written.error();
        const auto steps = trace.steps();
        // Three steps for both a full name and one that gets the extension: fsync of a hidden
        // temporary named dot, final name, dot and a suffix in the same folder; rename onto the
        // final path; then fsync of the folder.
        ASSERT_EQ(steps.size(), 3u);
        EXPECT_EQ(steps[0].call, "fsync");
        EXPECT_EQ(steps[0].path.parent_path(), folder);
        EXPECT_TRUE(
            steps[0].path.filename().string().starts_with("." + written->path.filename().string() + "."))
            << steps[0].path;
        EXPECT_EQ(steps[1], (test_support::SyncStep{"rename", written->path}));
        EXPECT_EQ(steps[2], (test_support::SyncStep{"fsync", folder}));
    }
}

// With umask 027 the file must end up 0640, readable by its group and closed to others; the umask
// is restored before the ASSERT so that an early return cannot leave 027 for later tests.
TEST_F(WritePdfFile, CreatesTheFileWithModeLimitedByTheUmask) {
    mode_t previous = umask(027);
    auto written = write_pdf_file(m_dir / "report.pdf", report);
    umask(previous);
    ASSERT_TRUE(written) << written.error();
    struct stat info {};
    ASSERT_EQ(stat(written->path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
}

TEST_F(WritePdfFile, MissingFolderGivesTheErrorText) {
    auto chosen = m_dir / "no such folder" / "report";
    auto written = write_pdf_file(chosen, report);
    ASSERT_FALSE(written);
    // The message must name the path after the extension rule, report.pdf, not the chosen one, and
    // must contain the system text for ENOENT as g_strerror words it.
    EXPECT_NE(written.error().find((m_dir / "no such folder" / "report.pdf").string()), std::string::npos)
        << written.error();
    EXPECT_NE(written.error().find(g_strerror(ENOENT)), std::string::npos) << written.error();
}

TEST(PathToUtf8, ReplacesUndecodableBytes) {
    // Valid UTF-8 passes through unchanged, while an undecodable byte turns into one mark.
    EXPECT_EQ(path_to_utf8("/home/ali/Hisobot ж.pdf"), "/home/ali/Hisobot ж.pdf");
    EXPECT_EQ(path_to_utf8("/home/ali/r\xFF.pdf"), "/home/ali/r" + replacement + ".pdf");
}

using PrepareDefaultFolder = TempDir;

// The product folder is created inside the given folder together with every missing parent, and a
// later call on the existing folder still succeeds.
TEST_F(PrepareDefaultFolder, CreatesTheProductFolderWithItsParents) {
    auto folder = prepare_default_folder(m_dir / "Hujjatlar" / "nested");
    ASSERT_TRUE(folder) << folder.error();
    EXPECT_EQ(*folder, m_dir / "Hujjatlar" / "nested" / "Corvantel DIRAZ");
    EXPECT_TRUE(std::filesystem::is_directory(*folder));
    // A second call finds the folder already there.
    EXPECT_TRUE(prepare_default_folder(m_dir / "Hujjatlar" / "nested"));
}

// A plain file where the documents folder should be must give an error with a text.
TEST_F(PrepareDefaultFolder, FailsWhenTheDocumentsFolderIsAFile) {
    std::ofstream(m_dir / "Documents") << "not a folder";
    auto folder = prepare_default_folder(m_dir / "Documents");
    ASSERT_FALSE(folder);
    EXPECT_FALSE(folder.error().empty());
}

} // namespace
} // namespace diraz::desktop
