#pragma once

#include "util/result.h"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// The rules behind saving a score report, kept free of GTK so that tests and
// fuzzers reach them without a display.
namespace diraz::desktop {

inline constexpr size_t min_pdf_bytes = 4;
inline constexpr size_t max_pdf_bytes = 31'457'280;
inline constexpr size_t max_suggested_name_chars = 90;

// Decodes one percent-encoded request header. A missing header, or one holding
// a byte outside printable ASCII other than tab, reads as "". "%XX" (either
// case) becomes that byte, anything else (a lone "%" included) stays, and the
// result is read as UTF-8 with ill-formed bytes replaced by U+FFFD.
std::string decode_header_value(std::optional<std::string_view> raw);

enum class Reveal { No, Yes };

// Only the exact decoded value "1" asks for the saved file to be shown.
Reveal reveal_from_header(std::string_view decoded);

// The file name offered by the save dialog: forbidden and control characters
// become spaces, white space runs collapse to one space and the ends are
// trimmed, at most 90 characters are kept, and ".pdf" is appended. A name with
// nothing left becomes the product name.
std::string suggested_file_name(std::string_view decoded_name);

// Accepts 4 bytes to 30 MiB that start with "%PDF"; anything else fails with
// "not_a_pdf".
Result<void> check_pdf_bytes(std::span<const std::byte> bytes);

// Keeps a path whose extension is "pdf" in any ASCII letter case; otherwise
// appends ".pdf" to the whole file name ("notes.txt" becomes "notes.txt.pdf").
std::filesystem::path with_pdf_extension(const std::filesystem::path& path);

// Turns a file URI on this computer (empty host or "localhost") into a path.
// Other schemes and other hosts fail with a readable message.
Result<std::filesystem::path> local_path_from_uri(std::string_view uri);

// The documents folder the desktop's user-directory settings name; when they
// name none, "Documents" in the home folder, the name those settings use by
// default.
std::filesystem::path documents_folder();

// Creates "<documents>/Corvantel DIRAZ" with its parents and returns it.
Result<std::filesystem::path> prepare_default_folder(const std::filesystem::path& documents);

// What became of a report handed to write_pdf_file().
enum class WriteOutcome {
    // The report is in the file, complete.
    Written,
    // Nothing was written: ".pdf" had to be appended to the name the student
    // chose, and a file of that name exists that the dialog never asked about.
    NeedsConfirmation,
};

struct PdfWrite {
    std::filesystem::path path;
    WriteOutcome outcome = WriteOutcome::Written;
};

// The part of saving that runs after the dialog: applies the extension rule to
// the chosen path and writes the bytes there, as a staged file of the library's
// store (store/atomic_file.h): a new file with a unique hidden name in the same
// folder (mode 0666 before the umask), flushed to the device, renamed onto the
// path and the folder flushed, so a failed write leaves no half-written report
// and an existing file stays whole until it is replaced. The dialog confirmed
// replacing the chosen path only; a different path (the extension appended) is
// never replaced: when it exists, or appears during the write, the outcome is
// NeedsConfirmation and nothing changes.
Result<PdfWrite> write_pdf_file(const std::filesystem::path& chosen, std::span<const std::byte> bytes);

// A path as the UI layer receives it: UTF-8, with undecodable bytes as U+FFFD.
std::string path_to_utf8(const std::filesystem::path& path);

} // namespace diraz::desktop
