#include "startup.h"

#include "state.h"

#include <cstdio>

namespace diraz::centre {

Result<std::unique_ptr<Store>> prepare_store(const Options& options, const DataSet& data) {
    std::error_code error;
    std::filesystem::create_directories(options.state_dir, error);
    if (error)
        return make_error("cannot create the state folder " + options.state_dir.string() + ": " + error.message());
    // A state file that cannot be read stops the start, whatever the database
    // holds: it may be the only copy of an older centre's records.
    auto older = State::read(options.state_dir / state_file_name);
    if (!older)
        return std::move(older).take_error();
    auto store = options.database ? open_postgres_store(*options.database)
                                  : open_sqlite_store(options.state_dir / database_file_name);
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
        std::fprintf(stderr, "diraz-reference-centre: the JSON view %s could not be written\n", m_file.c_str());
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
        if (changes != m_written) {
            lock.unlock();
            write();
            lock.lock();
            m_written = changes;
        }
        if (last)
            return;
        m_wake.wait_for(lock, std::chrono::milliseconds(200), [this] { return m_stopping; });
    }
}

} // namespace diraz::centre
