#pragma once

#include "data_set.h"
#include "options.h"
#include "store.h"

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

namespace diraz::centre {

inline constexpr const char* database_file_name = "centre.db";

// Opens the store the options name (PostgreSQL with --database, else the SQLite
// database in the state folder, which is created when missing).
Result<std::unique_ptr<Store>> open_store(const Options& options);

// Opens the store the options name (PostgreSQL with --database, else the SQLite
// database in the state folder), imports an older state file into a store that
// holds nothing yet, and writes the data set's rooms and candidates.
Result<std::unique_ptr<Store>> prepare_store(const Options& options, const DataSet& data);

// Keeps centre-state.json in the state folder as a read-only JSON view of the
// store for people and scripts that look into the folder: rewritten in the
// background at most five times a second (less often when writing it takes
// long) when something changed, never on a
// request's way. The database stays the record.
class JsonView {
  public:
    JsonView(Store& store, std::filesystem::path file);
    ~JsonView();
    JsonView(const JsonView&) = delete;
    JsonView& operator=(const JsonView&) = delete;

  private:
    void run();
    void write();

    Store& m_store;
    std::filesystem::path m_file;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopping = false;
    unsigned long long m_written = 0;
    std::thread m_thread;
};

} // namespace diraz::centre
