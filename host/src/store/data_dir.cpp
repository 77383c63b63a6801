#include "store/data_dir.h"

#include "build_info.h"
#include "store/file_read.h"
#include "store/os_error.h"

#include <glib.h>
#include <pwd.h>
#include <simdjson.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <vector>

namespace diraz::store {

namespace fs = std::filesystem;

EnvLookup process_environment() {
    return [](const char* name) -> const char* { return std::getenv(name); };
}

namespace {

// The home directory from HOME, or from the password database when HOME is
// unset or empty (as for a service started without a login environment).
std::optional<fs::path> home_directory(const EnvLookup& env) {
    if (const char* home = env("HOME"); home != nullptr && *home != '\0')
        return fs::path(home);

    long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr)
        return std::nullopt;
    if (found->pw_dir == nullptr || *found->pw_dir == '\0')
        return std::nullopt;
    return fs::path(found->pw_dir);
}

// The per-user application data folder: XDG_DATA_HOME when it is absolute (a
// relative value is meaningless for a desktop session and is ignored), else
// ~/.local/share.
Result<fs::path> user_data_folder(const EnvLookup& env) {
    if (const char* xdg = env("XDG_DATA_HOME"); xdg != nullptr && fs::path(xdg).is_absolute())
        return fs::path(xdg);
    auto home = home_directory(env);
    if (!home)
        return make_error("no home directory could be found for the current user");
    return *home / ".local" / "share";
}

constexpr std::string_view pretty_name_key = "PRETTY_NAME=";

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::string_view trim_spaces(std::string_view text) {
    while (!text.empty() && is_space(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && is_space(text.back()))
        text.remove_suffix(1);
    return text;
}

std::string_view trim_double_quotes(std::string_view text) {
    while (!text.empty() && text.front() == '"')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == '"')
        text.remove_suffix(1);
    return text;
}

fs::path absolute_folder(const fs::path& path) {
    if (path.is_absolute())
        return path;
    std::error_code error;
    fs::path absolute = fs::absolute(path, error);
    return error ? path : absolute.lexically_normal();
}

} // namespace

std::optional<std::string> absolute_data_dir_variable(const EnvLookup& env) {
    const char* configured = env("CORVANTEL_DIRAZ_DIR");
    if (configured == nullptr || *configured == '\0' || !is_valid_utf8(configured))
        return std::nullopt;
    const fs::path path(configured);
    if (path.is_absolute())
        return std::nullopt;
    const fs::path absolute = absolute_folder(path);
    if (!absolute.is_absolute())
        return std::nullopt;
    return absolute.native();
}

bool is_valid_utf8(std::string_view bytes) {
    return simdjson::validate_utf8(bytes.data(), bytes.size());
}

Result<fs::path> resolve_data_dir() {
    return resolve_data_dir(process_environment());
}

Result<fs::path> resolve_data_dir(const EnvLookup& env) {
    fs::path dir;
    const char* configured = env("CORVANTEL_DIRAZ_DIR");
    if (configured != nullptr && *configured != '\0' && is_valid_utf8(configured)) {
        // A relative value is relative to the working directory, and is shown and
        // opened as the absolute path it stands for.
        dir = absolute_folder(configured);
    } else {
        auto base = user_data_folder(env);
        if (!base)
            return std::move(base).take_error();
        dir = *base / build::app_id;
    }

    std::error_code error;
    fs::create_directories(dir, error);
    if (error)
        return make_error(os_error_text(error.value()));
    return dir;
}

fs::path library_path(const fs::path& data_dir) {
    // Trailing slashes are dropped first so that the join adds exactly one
    // separator; a root directory keeps its single slash.
    std::string dir = data_dir.native();
    while (dir.size() > 1 && dir.back() == '/')
        dir.pop_back();
    if (dir == "/")
        return fs::path("/") / library_file_name;
    return fs::path(dir) / library_file_name;
}

Result<DataSpace> data_space(const fs::path& data_dir) {
    std::error_code error;
    const fs::space_info space = fs::space(data_dir, error);
    if (error)
        return make_error(os_error_text(error.value()));
    DataSpace result;
    result.available = space.available;
    const auto size = fs::file_size(library_path(data_dir), error);
    // A library not written yet takes no room; any other failure to read its size is
    // reported, since the answer would then be a guess.
    if (!error)
        result.library = size;
    else if (error != std::errc::no_such_file_or_directory)
        return make_error(os_error_text(error.value()));
    return result;
}

std::string parse_os_release(std::string_view text) {
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (!line.starts_with(pretty_name_key))
            continue;

        std::string_view value = trim_double_quotes(trim_spaces(line.substr(pretty_name_key.size())));
        // A value of nothing but quotes and spaces names nothing; a later line
        // may still give the name.
        if (trim_spaces(value).empty())
            continue;
        return std::string(value);
    }
    return "Linux";
}

std::string os_name() {
    return os_name("/etc/os-release");
}

std::string os_name(const fs::path& os_release) {
    auto text = read_file(os_release);
    if (!text || !text->has_value() || !is_valid_utf8(**text))
        return "Linux";
    return parse_os_release(**text);
}

std::string display_path(const fs::path& path) {
    const std::string& bytes = path.native();
    g_autofree gchar* valid = g_utf8_make_valid(bytes.data(), static_cast<gssize>(bytes.size()));
    return std::string(valid);
}

} // namespace diraz::store
