#include "store/library.h"

#include "store/atomic_file.h"
#include "store/backup.h"
#include "store/file_read.h"
#include "store/json_check.h"
#include "store/os_error.h"

#include <fcntl.h>
#include <glib.h>
#include <stdio.h>

#include <cerrno>
#include <system_error>
#include <thread>

namespace diraz::store {

namespace fs = std::filesystem;

namespace {

// Runs the JSON check on a second thread while the caller writes and flushes
// the temporary file, so that a large library costs little more than the
// flush. When no thread can be started the check runs on the caller's thread.
class BackgroundJsonCheck {
  public:
    explicit BackgroundJsonCheck(std::string_view text) : m_text(text) {
        try {
            m_thread = std::thread([this] { m_result = is_well_formed_json(m_text); });
        } catch (const std::system_error&) {
            m_result = is_well_formed_json(m_text);
        }
    }
    BackgroundJsonCheck(const BackgroundJsonCheck&) = delete;
    BackgroundJsonCheck& operator=(const BackgroundJsonCheck&) = delete;
    ~BackgroundJsonCheck() {
        if (m_thread.joinable())
            m_thread.join();
    }

    bool well_formed() {
        if (m_thread.joinable())
            m_thread.join();
        return m_result;
    }

  private:
    std::string_view m_text;
    bool m_result = false;
    std::thread m_thread;
};

} // namespace

std::string unreadable_library_name(std::string_view stamp) {
    return "diraz-library.unreadable-" + std::string(stamp) + ".json";
}

namespace {

std::string local_time_stamp() {
    g_autoptr(GDateTime) now = g_date_time_new_now_local();
    g_autofree gchar* text = now ? g_date_time_format(now, "%Y%m%d-%H%M%S") : nullptr;
    return text ? std::string(text) : std::string("unknown-time");
}

// Moves the library aside without replacing anything already there: a second
// unreadable file in the same second gets "-2", "-3", … before ".json".
Result<void> move_aside(const fs::path& library, std::string_view stamp) {
    for (int attempt = 1; attempt < 100; ++attempt) {
        std::string suffix =
            attempt == 1 ? std::string(stamp) : std::string(stamp) + "-" + std::to_string(attempt);
        const fs::path aside = library.parent_path() / unreadable_library_name(suffix);
        if (renameat2(AT_FDCWD, library.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0)
            return {};
        if (errno != EEXIST)
            return make_error(os_error_text(errno));
    }
    return make_error(os_error_text(EEXIST));
}

} // namespace

Result<std::optional<std::string>> library_load() {
    return library_load(process_environment(), local_time_stamp());
}

Result<std::optional<std::string>> library_load(const EnvLookup& env, std::string_view stamp) {
    auto dir = resolve_data_dir(env);
    if (!dir)
        return std::move(dir).take_error();
    const fs::path library = library_path(*dir);
    auto text = read_file(library);
    if (!text || !text->has_value() || (*text)->empty())
        return text;
    if (is_valid_utf8(**text) && is_well_formed_json(**text))
        return text;
    if (auto moved = move_aside(library, stamp); !moved)
        return make_error("the library file cannot be read and could not be put aside: " + moved.error());
    return make_error(std::string(library_unreadable));
}

Result<void> library_save(std::string_view contents) {
    return library_save(contents, process_environment(), local_date_today());
}

Result<void> library_save(std::string_view contents, const EnvLookup& env, std::string_view local_date) {
    if (contents.size() > max_library_bytes)
        return make_error(std::string(library_too_large));

    // The temporary file is written while the check runs. It only replaces the
    // library, and the backup is only made, once the text has passed, so an
    // invalid text leaves everything as it was, exactly as if it had been
    // checked first; its errors also take precedence over those of the write.
    BackgroundJsonCheck check(contents);
    auto dir = resolve_data_dir(env);
    if (!dir)
        return check.well_formed() ? std::move(dir).take_error() : make_error(std::string(library_invalid));

    fs::path library = library_path(*dir);
    auto staged = StagedFile::create(library, contents);
    if (!check.well_formed())
        return make_error(std::string(library_invalid));
    if (!staged)
        return std::move(staged).take_error();

    daily_backup(*dir, library, local_date);
    return std::move(*staged).commit();
}

} // namespace diraz::store
