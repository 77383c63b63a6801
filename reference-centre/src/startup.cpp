#include "startup.h"

#include "state.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace diraz::centre {

Result<std::unique_ptr<Store>> open_store(const Options& options) {
    if (options.database)
        return open_postgres_store(*options.database);
    std::error_code error;
    std::filesystem::create_directories(options.state_dir, error);
    if (error)
        return make_error("cannot create the state folder " + options.state_dir.string() + ": " +
                          error.message());
    return open_sqlite_store(options.state_dir / database_file_name);
}

Result<std::unique_ptr<Store>> prepare_store(const Options& options, const DataSet& data) {
    std::error_code error;
    std::filesystem::create_directories(options.state_dir, error);
    if (error)
        return make_error("cannot create the state folder " + options.state_dir.string() + ": " +
                          error.message());
    // A state file that cannot be read stops the start, whatever the database
    // holds: it may be the only copy of an older centre's records.
    auto older = State::read(options.state_dir / state_file_name);
    if (!older)
        return std::move(older).take_error();
    auto store = open_store(options);
    if (!store)
        return store;
    if (*older && (!(*older)->attempts.empty() || !(*older)->assessments.empty())) {
        auto empty = (*store)->empty();
        if (!empty)
            return std::move(empty).take_error();
        if (*empty) {
            auto imported = (*store)->import(**older);
            if (!imported)
                return make_error("the state file could not be imported: " + imported.error());
        }
    }
    auto synced = (*store)->sync_data_set(data);
    if (!synced)
        return make_error("the data set could not be written to the database: " + synced.error());
    return store;
}

JsonView::JsonView(Store& store, std::filesystem::path file) : m_store(store), m_file(std::move(file)) {
    // The first view is in place before the server takes requests.
    m_written = m_store.changes();
    write();
    m_thread = std::thread([this] { run(); });
}

void JsonView::write() {
    auto state = m_store.snapshot();
    bool saved = state && state->write(m_file);
    if (!saved)
        std::fprintf(stderr, "diraz-reference-centre: the JSON view %s could not be written\n",
                     m_file.c_str());
}

JsonView::~JsonView() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

void JsonView::run() {
    std::unique_lock lock(m_mutex);
    while (true) {
        bool last = m_stopping;
        unsigned long long changes = m_store.changes();
        auto pause = std::chrono::milliseconds(200);
        if (changes != m_written) {
            lock.unlock();
            auto started = std::chrono::steady_clock::now();
            write();
            // A large room makes the view costly: it then waits twenty times as
            // long as it took, so that it never takes more than a twentieth of
            // the time the centre has for its students.
            pause = std::max(pause, std::chrono::duration_cast<std::chrono::milliseconds>(
                                        (std::chrono::steady_clock::now() - started) * 20));
            lock.lock();
            m_written = changes;
        }
        if (last)
            return;
        m_wake.wait_for(lock, pause, [this] { return m_stopping; });
    }
}

} // namespace diraz::centre
