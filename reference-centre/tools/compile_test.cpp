// Compiles a test's readable source folder into its test package:
//   diraz-compile-test [--companion FILE] [--no-media-check] FOLDER [OUTPUT.json]
// Prints the package (or writes it, replacing OUTPUT atomically) when every check
// passes; otherwise prints each error as FILE:LINE: what was expected, and exits 1.
// --companion also writes what the application's practice catalogue needs beside
// the package (its card and the Listening transcript); --no-media-check skips
// the media files' checks, for the recording generator, which reads the
// transcript before the recordings exist.
#include "test_source.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>

namespace {

// Writes the text to a file beside `path` and renames it over `path`.
bool replace_file(const std::string& path, const std::string& text) {
    std::string temporary = path + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text;
        if (!out.flush()) {
            std::cerr << "cannot write " << temporary << "\n";
            return false;
        }
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::cerr << "cannot replace " << path << "\n";
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    std::string companion;
    auto media = diraz::centre::MediaFiles::checked;
    std::vector<std::string> paths;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--companion") == 0 && i + 1 < argc)
            companion = argv[++i];
        else if (std::strcmp(argv[i], "--no-media-check") == 0)
            media = diraz::centre::MediaFiles::unchecked;
        else
            paths.emplace_back(argv[i]);
    }
    if (paths.empty() || paths.size() > 2 || paths[0].rfind("--", 0) == 0) {
        std::cerr << "Usage: diraz-compile-test [--companion FILE] [--no-media-check] FOLDER [OUTPUT.json]\n";
        return 2;
    }
    auto compiled = diraz::centre::compile_test_source(paths[0], diraz::centre::decode_media, media);
    if (!compiled.test) {
        for (const auto& error : compiled.errors)
            std::cerr << error_text(error) << "\n";
        return 1;
    }
    std::string text = diraz::centre::package_text(compiled.test->package);
    if (!companion.empty() && !replace_file(companion, diraz::centre::package_text(compiled.test->companion)))
        return 1;
    if (paths.size() == 1) {
        std::cout << text;
        return 0;
    }
    return replace_file(paths[1], text) ? 0 : 1;
}
