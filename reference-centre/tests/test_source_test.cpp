// The test source compiler: the built-in practice test's source compiles to the
// very package the application ships, and each kind of broken source is refused
// with the file, the line and what was expected.

#include "test_source.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace diraz::centre {
namespace {

namespace fs = std::filesystem;

// Checks compile_test_source, which reads a folder of plain-text sources with their media. The
// folder holds test.txt, a file for each section and transcript.txt. The call returns either a
// test with its id, package, media and companion data, or a list of SourceErrors, each with file,
// line and code. Packages are compared through package_text with the JSON files in the centre's
// data folder, so a compiled source must match them byte for byte. BrokenSource writes a small
// valid folder from the constants below, and each of its tests breaks one thing in it. PRACTICE is
// found from the source directory macro fixed when the tests are built.
const fs::path PRACTICE = DIRAZ_CENTRE_SOURCE_DIR "/../ui/assets/practice";

// Reads the whole file in binary, so bytes and line ends are compared as stored.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Binary and truncating, so each write replaces the file and line ends stay exactly as given.
void write_file(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

TEST(TestSource, TheBuiltInPracticeTestCompilesToThePackageTheApplicationShips) {
    // The recordings' decoding is checked below on a small one; four long ones add nothing.
    auto compiled = compile_test_source(PRACTICE / "academic-1", [](const fs::path&, bool) { return ""; });
    // On failure the message shows the first error, or nothing if the list is empty.
    ASSERT_TRUE(compiled.test) << (compiled.errors.empty() ? "" : error_text(compiled.errors[0]));
    EXPECT_EQ(compiled.test->id, "academic-1");
    // The package the application shipped before its tests were compiled from source.
    EXPECT_EQ(package_text(compiled.test->package),
              read_file(DIRAZ_CENTRE_SOURCE_DIR "/data/academic-1.json"));
    EXPECT_EQ(compiled.test->media.size(), 5u);
    // The transcript is kept in the companion data, apart from the package compared above.
    const auto& transcript = compiled.test->companion["transcript"]["parts"];
    ASSERT_EQ(transcript.size(), 4u);
    EXPECT_EQ(transcript[2]["title"], "A student research project");
    EXPECT_EQ(transcript[2]["speakers"].size(), 4u);
    // Times are seconds from the recording's start, like the [0.4] prefix of a transcript line.
    EXPECT_EQ(transcript[0]["lines"][0]["at"], 0.4);
    EXPECT_EQ(compiled.test->companion["card"]["topics"]["writing"][1], "Working from home");
}

TEST(TestSource, EveryPracticeTestIsInTheCentresDataSetAsItCompiles) {
    // Each test of the application's catalogue is also a test a centre's room can use.
    int count = 0;
    // Entries without a test.txt inside, including plain files, are skipped.
    for (const auto& folder : fs::directory_iterator(PRACTICE)) {
        if (!fs::is_regular_file(folder.path() / "test.txt"))
            continue;
        SCOPED_TRACE(folder.path().filename().string());
        ++count;
        auto compiled = compile_test_source(folder.path(), [](const fs::path&, bool) { return ""; });
        ASSERT_TRUE(compiled.test) << (compiled.errors.empty() ? "" : error_text(compiled.errors[0]));
        // Each test's id must equal its folder name, and its package must match data/<id>.json.
        EXPECT_EQ(compiled.test->id, folder.path().filename().string());
        EXPECT_EQ(package_text(compiled.test->package),
                  read_file(fs::path(DIRAZ_CENTRE_SOURCE_DIR "/data") / (compiled.test->id + ".json")));
    }
    // Keeps the test from passing without checking anything when no folder holds a test.txt.
    EXPECT_GE(count, 1);
}

TEST(TestSource, TheGeneralTrainingTestCompilesToTheCentresCopy) {
    // Its recordings decode: this is the check a teacher's import makes.
    auto compiled = compile_test_source(PRACTICE / "general-1");
    ASSERT_TRUE(compiled.test) << (compiled.errors.empty() ? "" : error_text(compiled.errors[0]));
    EXPECT_EQ(compiled.test->package["variant"], "general");
    // This package's first writing task carries no image.
    EXPECT_FALSE(compiled.test->package["writing"]["tasks"][0].contains("image"));
    EXPECT_EQ(package_text(compiled.test->package),
              read_file(DIRAZ_CENTRE_SOURCE_DIR "/data/general-1.json"));
}

// A small test that passes every check; each case below breaks one thing in it.
const char* const HEADER = "id: mini\ntitle: Mini test\nvariant: general\nlistening: 10 minutes\n"
                           "reading: 20 minutes\n";
// The trailing numbers are line numbers inside the file, where the fault cases below expect their
// errors. Question 3-4 is one block taking two numbers and a key of two letters.
const char* const LISTENING = "# Part 1: A call\n" // 1
                              "audio: call.ogg\n"  // 2
                              "\n"
                              "## completion\n" // 4
                              "word limit: 2\n"
                              "Write NO MORE THAN TWO WORDS for each answer.\n"
                              "\n"
                              "| Name: {{1}}\n" // 8
                              "\n"
                              "1. Name: ____\n"   // 10
                              "answer: Farrant\n" // 11
                              "\n"
                              "## single choice\n" // 13
                              "A. one\n"
                              "B. two\n"
                              "\n"
                              "2. Pick one\n" // 17
                              "answer: B\n"   // 18
                              "\n"
                              "## multiple choice\n"
                              "Choose TWO letters, A-C.\n"
                              "\n"
                              "3-4. Which two?\n" // 23
                              "A. a\n"
                              "B. b\n"
                              "C. c\n"
                              "answer: A, C\n";      // 27
// The passage's image names chart.svg, which the fixture copies in from a practice test.
const char* const READING = "# Passage 1: Pencils\n" // 1
                            "image: chart.svg\n"     // 2
                            "\n"
                            "The passage says something true.\n"
                            "\n"
                            "## true false not given\n"
                            "1. The claim\n"  // 7
                            "answer: TRUE\n"; // 8

// Two speakers with different voices; the lines are stamped in seconds, in order, and within the
// 14.7-second length.
const char* const TRANSCRIPT = "# Part 1: A call\n"                               // 1
                               "length: 14.7 seconds\n"                           // 2
                               "speaker: Clerk = en-gb+f3, pitch 60, speed 160\n" // 3
                               "speaker: Caller = en-us+m1, pitch 45, speed 150\n"
                               "\n"
                               "[0.4] Clerk: Good morning, your name?\n" // 6
                               "[3.0] Caller: Farrant.\n";               // 7

class BrokenSource : public ::testing::Test {
  protected:
    // Builds a folder named by the process id. Removing it first clears anything an earlier run
    // left there, since the fault table calls this again for each case.
    void SetUp() override {
        folder = fs::temp_directory_path() / ("diraz-source-" + std::to_string(::getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder);
        write_file(folder / "test.txt", HEADER);
        write_file(folder / "listening.txt", LISTENING);
        write_file(folder / "reading.txt", READING);
        write_file(folder / "transcript.txt", TRANSCRIPT);
        // Real media, so the untouched fixture passes the recording and image checks.
        fs::copy_file(PRACTICE / "soundcheck.ogg", folder / "call.ogg");
        fs::copy_file(PRACTICE / "academic-1" / "task1-chart.svg", folder / "chart.svg");
    }
    void TearDown() override { fs::remove_all(folder); }

    // Replaces the first `from` in a file with `to`.
    void edit(const std::string& file, const std::string& from, const std::string& to) {
        std::string text = read_file(folder / file);
        size_t at = text.find(from);
        // A fatal assertion here returns only from edit. The case is still marked failed, and the
        // compile that follows runs on the unedited folder.
        ASSERT_NE(at, std::string::npos) << from;
        write_file(folder / file, text.replace(at, from.size(), to));
    }

    fs::path folder;
};

TEST_F(BrokenSource, TheFixtureItselfCompiles) {
    // No callback, so the recording and image are checked too.
    auto compiled = compile_test_source(folder);
    ASSERT_TRUE(compiled.test) << (compiled.errors.empty() ? "" : error_text(compiled.errors[0]));
    const auto& package = compiled.test->package;
    EXPECT_EQ(package["variant"], "general");
    // The third group is multiple choice; its key "A, C" becomes a list of two letters.
    EXPECT_EQ(package["listening"]["parts"][0]["groups"][2]["questions"][0]["answer"],
              nlohmann::ordered_json::array({"A", "C"}));
    // The context keeps its {{1}} gap marker as written.
    EXPECT_EQ(package["listening"]["parts"][0]["groups"][0]["context"], "Name: {{1}}");
    // The transcript is beside the package, never in it.
    EXPECT_FALSE(package.dump().find("Good morning") != std::string::npos);
    const auto& part = compiled.test->companion["transcript"]["parts"][0];
    EXPECT_EQ(part["title"], "A call");
    EXPECT_EQ(part["seconds"], 14.7);
    EXPECT_EQ(part["lines"][1]["speaker"], "Caller");
    EXPECT_EQ(part["lines"][1]["at"], 3.0);
    EXPECT_EQ(part["speakers"][0]["voice"], "en-gb+f3");
    // Four questions: 1, 2 and the two numbers of 3-4.
    EXPECT_EQ(compiled.test->companion["card"]["outline"]["listening"]["questions"], 4);
}

TEST_F(BrokenSource, ALettersPointsOnConsecutiveLinesAreParagraphsOfTheirOwn) {
    // A letter task with two bullet points and a line that continues the second one.
    write_file(folder / "writing.txt", "# Task 1: A letter\n"
                                       "\n"
                                       "Write a letter to your landlord. In your letter\n"
                                       "- say what is broken\n"
                                       "- ask for it to be mended\n"
                                       "before Friday\n"
                                       "\n"
                                       "Write at least 150 words.\n");
    auto compiled = compile_test_source(folder);
    ASSERT_TRUE(compiled.test) << (compiled.errors.empty() ? "" : error_text(compiled.errors[0]));
    const auto& task = compiled.test->package["writing"]["tasks"][0];
    // Each bullet becomes a paragraph of its own, and "before Friday" joins the bullet above with
    // a space rather than a paragraph break.
    EXPECT_EQ(task["prompt"], "Write a letter to your landlord. In your letter\n\n- say what is broken\n\n"
                              "- ask for it to be mended before Friday\n\nWrite at least 150 words.");
    // A letter has no chart: nothing is described to the assessor.
    EXPECT_FALSE(task.contains("chart_data"));
    EXPECT_FALSE(task.contains("image"));
}

TEST_F(BrokenSource, EachFaultIsNamedWithItsFileAndLine) {
    struct Case {
        const char* name;
        const char* file;
        const char* from;
        const char* to;
        const char* error_file;
        int line;
        const char* code;
    };
    const Case cases[] = {
        {"unknown kind", "listening.txt", "## single choice", "## pick one", "listening.txt", 13,
         "unknown_kind"},
        {"key missing", "listening.txt", "answer: Farrant\n", "", "listening.txt", 10, "missing_key"},
        {"key not an option", "listening.txt", "answer: B", "answer: D", "listening.txt", 18,
         "key_not_an_option"},
        {"letter not an option", "listening.txt", "answer: A, C", "answer: A, E", "listening.txt", 27,
         "key_not_an_option"},
        {"too few letters", "listening.txt", "answer: A, C", "answer: A", "listening.txt", 27, "key_count"},
        {"true/false key", "reading.txt", "answer: TRUE", "answer: MAYBE", "reading.txt", 8,
         "key_not_an_option"},
        {"number missing", "listening.txt", "2. Pick one", "3. Pick one", "listening.txt", 17,
         "question_missing"},
        {"number repeated", "listening.txt", "2. Pick one", "1. Pick one", "listening.txt", 17,
         "question_order"},
        {"reading starts again from 1", "reading.txt", "1. The claim", "2. The claim", "reading.txt", 7,
         "question_missing"},
        {"key over the word limit", "listening.txt", "answer: Farrant", "answer: Daniel James Farrant",
         "listening.txt", 11, "key_over_word_limit"},
        {"an alternative over the limit", "listening.txt", "answer: Farrant",
         "answer: Farrant | Mr D Farrant", "listening.txt", 11, "key_over_word_limit"},
        {"gap without a question", "listening.txt", "{{1}}", "{{9}}", "listening.txt", 8,
         "gap_without_question"},
        {"media file missing", "listening.txt", "audio: call.ogg", "audio: call2.ogg", "listening.txt", 2,
         "media_missing"},
        {"media outside the folder", "reading.txt", "image: chart.svg", "image: ../chart.svg", "reading.txt",
         2, "bad_media_name"},
        {"part without a recording", "listening.txt", "audio: call.ogg\n", "", "listening.txt", 1,
         "missing_recording"},
        {"text not UTF-8", "reading.txt", "The claim",
         "The cl\xff"
         "aim",
         "reading.txt", 7, "not_utf8"},
        {"unknown header field", "test.txt", "variant: general", "variant: general\nlevel: B2", "test.txt", 4,
         "unknown_field"},
        {"unknown variant", "test.txt", "variant: general", "variant: generic", "test.txt", 0, "bad_variant"},
        {"option after the questions", "listening.txt", "answer: B\n", "answer: B\nC. three\n",
         "listening.txt", 19, "misplaced_option"},
        {"transcript line by an unknown speaker", "transcript.txt", "Caller: Farrant", "Clerk2: Farrant",
         "transcript.txt", 7, "unknown_speaker"},
        {"transcript lines out of time order", "transcript.txt", "[3.0]", "[0.2]", "transcript.txt", 7,
         "line_order"},
        {"transcript line after the recording ends", "transcript.txt", "[3.0]", "[15.0]", "transcript.txt", 7,
         "line_after_end"},
        {"two speakers in one voice", "transcript.txt", "en-us+m1, pitch 45, speed 150",
         "en-gb+f3, pitch 60, speed 160", "transcript.txt", 4, "same_voice"},
        {"transcript part without a length", "transcript.txt", "length: 14.7 seconds\n", "", "transcript.txt",
         1, "missing_length"},
        {"a Listening part without a transcript", "transcript.txt", "# Part 1: A call", "# Part 2: A call",
         "transcript.txt", 1, "block_out_of_order"},
        {"a malformed transcript line", "transcript.txt", "[3.0] Caller:", "3.0 Caller:", "transcript.txt", 7,
         "unexpected_line"},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        // Runs SetUp again so each case starts from the untouched fixture rather than from the
        // last case's edit.
        SetUp();
        edit(item.file, item.from, item.to);
        auto compiled = compile_test_source(folder);
        EXPECT_FALSE(compiled.test);
        bool found = false;
        std::string all;
        for (const SourceError& error : compiled.errors) {
            all += error_text(error) + "\n";
            // A case passes if any error matches file, line and code; other errors may appear
            // beside it.
            found = found ||
                    (error.file == item.error_file && error.line == item.line && error.code == item.code);
        }
        EXPECT_TRUE(found) << "expected " << item.error_file << ":" << item.line << " " << item.code
                           << ", got\n"
                           << all;
    }
}

// Two broken media files give exactly two errors, listening's before reading's, each at the line
// naming its file.
TEST_F(BrokenSource, MediaThatDoesNotDecodeOrLoadIsRefused) {
    write_file(folder / "call.ogg", "OggS but not really a recording");
    write_file(folder / "chart.svg", "<svg");
    auto compiled = compile_test_source(folder);
    EXPECT_FALSE(compiled.test);
    ASSERT_EQ(compiled.errors.size(), 2u);
    // error_text begins with file:line:, so 16 characters take in listening.txt:2: and 14 take in
    // reading.txt:2:.
    EXPECT_EQ(error_text(compiled.errors[0]).substr(0, 16), "listening.txt:2:");
    EXPECT_EQ(compiled.errors[0].code, "audio_undecodable");
    EXPECT_EQ(error_text(compiled.errors[1]).substr(0, 14), "reading.txt:2:");
    EXPECT_EQ(compiled.errors[1].code, "image_unloadable");

    // A real recording cut short after its first pages is refused too.
    std::string recording = read_file(PRACTICE / "soundcheck.ogg");
    // Keeps the first third of the real recording and appends 4000 filler bytes, so the file
    // starts like the real one but breaks partway.
    write_file(folder / "call.ogg", recording.substr(0, recording.size() / 3) + std::string(4000, '\x55'));
    // Restores the good chart, so the only error left is the recording's.
    fs::copy_file(PRACTICE / "academic-1" / "task1-chart.svg", folder / "chart.svg",
                  fs::copy_options::overwrite_existing);
    compiled = compile_test_source(folder);
    ASSERT_EQ(compiled.errors.size(), 1u);
    EXPECT_EQ(compiled.errors[0].code, "audio_undecodable");
}

} // namespace
} // namespace diraz::centre
