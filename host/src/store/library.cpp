#include "store/library.h"

#include "store/atomic_file.h"
#include "store/backup.h"
#include "store/file_read.h"
#include "store/json_check.h"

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

Result<std::optional<std::string>> library_load() {
    return library_load(process_environment());
}

Result<std::optional<std::string>> library_load(const EnvLookup& env) {
    auto dir = resolve_data_dir(env);
    if (!dir)
        return std::move(dir).take_error();
    auto text = read_file(library_path(*dir));
    if (!text)
        return text;
    if (text->has_value() && !is_valid_utf8(**text))
        return make_error("the library file is not valid UTF-8 text");
    return text;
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
