/*
 * Holds the GTK-free checks and file steps for saving a report. A request header is
 * percent-decoded, then cleaned into a suggested file name. The PDF bytes are checked, a local
 * path is taken from the dialog's URI, and the extension rule is applied. The write is staged so
 * that, when ".pdf" had to be added, an existing file is never replaced.
 */
#include "desktop/report_file.h"

#include "build_info.h"
#include "desktop/utf8.h"
#include "store/atomic_file.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <glib.h>
#include <string_view>
#include <system_error>
#include <utility>

namespace diraz::desktop {

namespace {

constexpr std::string_view pdf_magic = "%PDF";

// Returns -1 for a non-hex character, which the decoder uses to leave a malformed escape
// untouched.
int hex_value(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool is_header_safe(std::string_view value) {
    for (char c : value) {
        auto byte = static_cast<unsigned char>(c);
        // Tab is the only byte below 32 allowed through; DEL (127) and every byte from 128 up are
        // rejected.
        if (byte != '\t' && (byte < 32 || byte > 126))
            return false;
    }
    return true;
}

bool is_replaced_by_space(gunichar c) {
    constexpr std::string_view forbidden = "<>:\"/\\|?*";
    // Covers C0 controls and also DEL plus the C1 range 0x7F to 0x9F.
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F))
        return true;
    // The cast is done only for ASCII, so a non-ASCII code point is never narrowed onto one of
    // these characters.
    return c < 0x80 && forbidden.find(static_cast<char>(c)) != std::string_view::npos;
}

void append_utf8(std::string& out, gunichar c) {
    std::array<char, 6> buffer{};
    // The buffer has room for the longest sequence g_unichar_to_utf8 can write, and the returned
    // length tells how many bytes it used.
    gint length = g_unichar_to_utf8(c, buffer.data());
    out.append(buffer.data(), static_cast<size_t>(length));
}

Error path_error(std::string_view action, const std::filesystem::path& path, std::string_view reason) {
    std::string message(action);
    message += ' ';
    message += path_to_utf8(path);
    message += ": ";
    message += reason;
    return make_error(std::move(message));
}

} // namespace

std::string decode_header_value(std::optional<std::string_view> raw) {
    if (!raw || !is_header_safe(*raw))
        return {};
    // GLib's unescapers refuse a lone "%", which this header format keeps as it
    // is, so the decoding is done here.
    std::string_view value = *raw;
    std::string bytes;
    bytes.reserve(value.size());
    for (size_t i = 0; i < value.size(); ++i) {
        // The escape needs two characters after "%". For "%4" at the end, i + 2 equals the size,
        // so the "%" is kept as it is.
        if (value[i] == '%' && i + 2 < value.size() && hex_value(value[i + 1]) >= 0 &&
            hex_value(value[i + 2]) >= 0) {
            bytes.push_back(static_cast<char>(hex_value(value[i + 1]) * 16 + hex_value(value[i + 2])));
            i += 2;
        } else {
            bytes.push_back(value[i]);
        }
    }
    return utf8_lossy(bytes);
}

Reveal reveal_from_header(std::string_view decoded) {
    return decoded == "1" ? Reveal::Yes : Reveal::No;
}

std::string suggested_file_name(std::string_view decoded_name) {
    std::string valid = utf8_lossy(decoded_name);
    std::string name;
    size_t kept = 0;
    bool pending_space = false;
    // NUL bytes are characters here, so the text is walked by its length rather
    // than as a C string.
    for (const char* p = valid.data(); p < valid.data() + valid.size() && kept < max_suggested_name_chars;
         p = g_utf8_next_char(p)) {
        gunichar c = g_utf8_get_char(p);
        if (is_replaced_by_space(c) || g_unichar_isspace(c)) {
            // Blanks before the first kept character set nothing, so leading blanks vanish.
            // Trailing blanks are never written, because a pending space is only added before a
            // later character.
            pending_space = !name.empty();
            continue;
        }
        if (pending_space) {
            name.push_back(' ');
            ++kept;
            pending_space = false;
            // The inserted space counts toward the limit. If it reaches 90, the loop stops, and
            // that space remains as the last character.
            if (kept == max_suggested_name_chars)
                break;
        }
        append_utf8(name, c);
        ++kept;
    }
    if (name.empty())
        name = build::product_name;
    name += ".pdf";
    return name;
}

Result<void> check_pdf_bytes(std::span<const std::byte> bytes) {
    // Because of short-circuit evaluation, memcmp runs only once the size is at least 4, so it
    // never reads past the end.
    if (bytes.size() < min_pdf_bytes || bytes.size() > max_pdf_bytes ||
        std::memcmp(bytes.data(), pdf_magic.data(), pdf_magic.size()) != 0)
        return make_error("not_a_pdf");
    return {};
}

std::filesystem::path with_pdf_extension(const std::filesystem::path& path) {
    std::string extension = path.extension().string();
    if (g_ascii_strcasecmp(extension.c_str(), ".pdf") == 0)
        return path;
    std::filesystem::path result = path;
    result += ".pdf";
    return result;
}

Result<std::filesystem::path> local_path_from_uri(std::string_view uri) {
    std::string text(uri);
    // c_str() would cut the text at an embedded NUL, so such an address is rejected before GLib
    // sees it.
    if (text.find('\0') != std::string::npos)
        return make_error("The address " + utf8_lossy(text) + " is not a local file");
    g_autofree gchar* hostname = nullptr;
    g_autoptr(GError) error = nullptr;
    // GLib rejects any non-"file" scheme and reports the host part separately.
    g_autofree gchar* filename = g_filename_from_uri(text.c_str(), &hostname, &error);
    if (!filename)
        return make_error(error->message);
    if (hostname && *hostname && g_ascii_strcasecmp(hostname, "localhost") != 0)
        return make_error("The address " + utf8_lossy(text) + " is on another computer");
    return std::filesystem::path(filename);
}

std::filesystem::path documents_folder() {
    if (const gchar* documents = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS))
        return documents;
    return std::filesystem::path(g_get_home_dir()) / "Documents";
}

Result<std::filesystem::path> prepare_default_folder(const std::filesystem::path& documents) {
    std::filesystem::path folder = documents / build::product_name;
    if (g_mkdir_with_parents(folder.c_str(), 0777) != 0)
        return path_error("Could not create", folder, g_strerror(errno));
    return folder;
}

Result<PdfWrite> write_pdf_file(const std::filesystem::path& chosen, std::span<const std::byte> bytes) {
    const std::filesystem::path path = with_pdf_extension(chosen);
    // The two paths are equal only when no extension was appended, which is the one case the
    // dialog has already confirmed replacing.
    const bool asked = path == chosen;
    std::error_code exists_error;
    // symlink_status also counts a dangling symlink at the path as existing.
    if (!asked && std::filesystem::exists(std::filesystem::symlink_status(path, exists_error)))
        return PdfWrite{path, WriteOutcome::NeedsConfirmation};

    const auto failed = [&path](const std::string& error) {
        return path_error("Could not write", path, error);
    };
    auto staged = store::StagedFile::create(
        path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
        store::Staging::Shared);
    if (!staged)
        return failed(staged.error());
    if (asked) {
        if (auto committed = std::move(*staged).commit(); !committed)
            return failed(committed.error());
        return PdfWrite{path, WriteOutcome::Written};
    }
    // The existence check above can race with another writer, so the final placement again refuses
    // to replace a file that appeared in between.
    auto placed = std::move(*staged).commit_unless_exists();
    if (!placed)
        return failed(placed.error());
    return PdfWrite{path,
                    *placed == store::Placed::Done ? WriteOutcome::Written : WriteOutcome::NeedsConfirmation};
}

std::string path_to_utf8(const std::filesystem::path& path) {
    return utf8_lossy(path.native());
}

} // namespace diraz::desktop
