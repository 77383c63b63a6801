// Compiles a test's readable source folder into its test package:
//   diraz-compile-test FOLDER [OUTPUT.json]
// Prints the package (or writes it, replacing OUTPUT atomically) when every check
// passes; otherwise prints each error as FILE:LINE: what was expected, and exits 1.
// The application's built-in practice packages and the centre's data set are
// made with it (tools/practice-tests.sh).
#include "test_source.h"

#include <cstdio>
#include <fstream>
#include <iostream>

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::cerr << "Usage: diraz-compile-test FOLDER [OUTPUT.json]\n";
        return 2;
    }
    auto compiled = diraz::centre::compile_test_source(argv[1]);
    if (!compiled.test) {
        for (const auto& error : compiled.errors)
            std::cerr << error_text(error) << "\n";
        return 1;
    }
    std::string text = diraz::centre::package_text(compiled.test->package);
    if (argc == 2) {
        std::cout << text;
        return 0;
    }
    std::string temporary = std::string(argv[2]) + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text;
        if (!out.flush()) {
            std::cerr << "cannot write " << temporary << "\n";
            return 1;
        }
    }
    if (std::rename(temporary.c_str(), argv[2]) != 0) {
        std::cerr << "cannot replace " << argv[2] << "\n";
        return 1;
    }
    return 0;
}
