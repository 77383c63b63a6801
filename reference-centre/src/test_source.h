#pragma once

#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// The readable source of a test and its compiler into the test package. A
// source is one folder: "test.txt" (id, title, variant, description, section
// times), one text file per section ("listening.txt", "reading.txt",
// "writing.txt"), optionally the Listening transcript ("transcript.txt") and
// the media files they name, beside them. The format is
// described in reference-centre/README.md ("Writing a test"). Every check runs
// before a package is returned, and every error names its file and line.
namespace diraz::centre {

struct SourceError {
    std::string file;
    // From 1; 0 when the error is about the file as a whole.
    int line = 0;
    // A short stable name of the fault, for the teacher's page's texts.
    std::string code;
    // What was found and what was expected, in English.
    std::string message;
};

// "file:line: message" (or "file: message" without a line).
std::string error_text(const SourceError& error);

// A media file the source names, with where it is named.
struct MediaReference {
    std::string name;
    std::string file;
    int line = 0;
    bool audio = false;
};

struct CompiledTest {
    std::string id;
    // Keys in the order they are written, so that the text of a package is stable.
    nlohmann::ordered_json package;
    std::vector<MediaReference> media;
    // What the application's practice catalogue needs beside the package:
    // {"card": {id, title, variant, outline, topics}, "transcript": {parts}}
    // ("transcript" only when the folder has transcript.txt).
    nlohmann::ordered_json companion;
};

struct CompileResult {
    std::optional<CompiledTest> test;
    std::vector<SourceError> errors;
};

// Whether a media file decodes (audio) or loads (image): an empty string when
// it does, else why not.
using MediaCheck = std::function<std::string(const std::filesystem::path& file, bool audio)>;

// The media check the centre uses: libsndfile decodes a recording to its end,
// gdk-pixbuf loads an image.
std::string decode_media(const std::filesystem::path& file, bool audio);

// Whether a name can be a media file of a test: letters, digits, '.', '_' and
// '-', at most 120 characters, not hidden (the names the centre serves).
bool plain_media_name(const std::string& name);

// Whether the media files the source names are checked (there, decoding,
// loading). The recording generator reads a transcript before the recordings it
// makes exist, and the UI's unit tests leave the checks to the build.
enum class MediaFiles { checked, unchecked };

// Reads and checks the folder. With errors, `test` is empty.
CompileResult compile_test_source(const std::filesystem::path& folder, const MediaCheck& check = decode_media,
                                  MediaFiles media = MediaFiles::checked);

// The package as it is written to a file: two-space indents and a final newline.
std::string package_text(const nlohmann::ordered_json& package);

} // namespace diraz::centre
