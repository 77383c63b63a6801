// The embedded store: one SQLite database file in write-ahead-log mode.

#include "sql_store.h"

#include <sqlite3.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace diraz::centre {

namespace {

// Wraps one SQLite handle as an sql::Connection and keeps every statement it has prepared, keyed
// by its exact text. The handle is opened with SQLITE_OPEN_NOMUTEX, so SQLite does not serialise
// calls on it itself.
class SqliteConnection final : public sql::Connection {
  public:
    // Each cached statement is finalised before the handle is closed. Otherwise sqlite3_close_v2
    // would only defer the close until they were gone.
    ~SqliteConnection() override {
        for (auto& [text, statement] : m_statements)
            sqlite3_finalize(statement);
        if (m_db)
            sqlite3_close_v2(m_db);
    }

    // On failure SQLite usually still hands back a handle, which message() reads and the
    // destructor closes. m_db stays null only when no memory could be found for it.
    Result<void> open(const std::filesystem::path& file) {
        int opened = sqlite3_open_v2(
            file.c_str(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
        if (opened != SQLITE_OK)
            return make_error("cannot open the database " + file.string() + ": " + message());
        // Another process (the admin command, a backup) may hold the database
        // for a moment; waiting for it is better than failing a student's upload.
        sqlite3_busy_timeout(m_db, 10'000);
        // The log keeps readers and the writer apart, and FULL syncs the log at
        // every commit, so an acknowledged answer survives the loss of power too,
        // not only the end of the process.
        // Checkpoints (copying the log back into the database file, with its
        // own syncs) run on a thread of their own, not in a request's commit.
        for (const char* pragma : {"PRAGMA journal_mode = WAL", "PRAGMA synchronous = FULL",
                                   "PRAGMA foreign_keys = ON", "PRAGMA wal_autocheckpoint = 0"}) {
            auto done = run(pragma, {});
            if (!done)
                return make_error("cannot set up the database " + file.string() + ": " + done.error());
        }
        // Asking for WAL does not fail where the file system cannot provide it; SQLite just keeps
        // its old journal mode. The mode is therefore read back, and the first column of the first
        // row must say "wal". A missing row or a failed query counts as refusal.
        auto mode = run("PRAGMA journal_mode", {});
        if (!mode || mode->empty() || mode->front()[0].value_or("") != "wal")
            return make_error("the database " + file.string() + " cannot use a write-ahead log here");
        return {};
    }

    // Finds or prepares the statement, binds the values, steps through every row and then resets
    // it for the next caller. Parameter i of the vector is bound to the name $(i+1).
    Result<std::vector<sql::Row>> run(const std::string& text,
                                      const std::vector<sql::Value>& parameters) override {
        sqlite3_stmt* statement = prepared(text);
        if (!statement)
            return make_error(message());
        for (size_t index = 0; index < parameters.size(); ++index) {
            // Statements name their parameters $1, $2… as PostgreSQL does.
            std::string name = "$" + std::to_string(index + 1);
            // sqlite3_bind_parameter_index gives 0 for a name the statement does not use, and that
            // value is skipped. For example, with parameters {a, b} and a statement that only
            // mentions $2, a is dropped and b is bound.
            int at = sqlite3_bind_parameter_index(statement, name.c_str());
            if (at == 0)
                continue;
            const sql::Value& value = parameters[index];
            if (std::holds_alternative<std::nullptr_t>(value))
                sqlite3_bind_null(statement, at);
            else if (const long long* number = std::get_if<long long>(&value))
                sqlite3_bind_int64(statement, at, *number);
            else {
                const std::string& bound = std::get<std::string>(value);
                // SQLITE_TRANSIENT makes SQLite copy the bytes, so the binding does not depend on
                // the caller's string after this call.
                sqlite3_bind_text(statement, at, bound.data(), static_cast<int>(bound.size()),
                                  SQLITE_TRANSIENT);
            }
        }
        std::vector<sql::Row> rows;
        int step = SQLITE_ROW;
        // Every column is read as text, so an integer 42 arrives as "42", and a NULL stays an
        // empty optional. The column count is read for each row.
        while ((step = sqlite3_step(statement)) == SQLITE_ROW) {
            int columns = sqlite3_column_count(statement);
            sql::Row row(static_cast<size_t>(columns));
            for (int column = 0; column < columns; ++column) {
                if (sqlite3_column_type(statement, column) == SQLITE_NULL)
                    continue;
                // sqlite3_column_text is called before sqlite3_column_bytes so that the byte count
                // is that of the text form, as SQLite requires.
                const unsigned char* value = sqlite3_column_text(statement, column);
                row[static_cast<size_t>(column)] =
                    std::string(reinterpret_cast<const char*>(value),
                                static_cast<size_t>(sqlite3_column_bytes(statement, column)));
            }
            rows.push_back(std::move(row));
        }
        // A step that ends in an error replaces the rows already read, so the caller gets the
        // error and no partial result.
        Result<std::vector<sql::Row>> result = std::move(rows);
        if (step != SQLITE_DONE)
            result = make_error(message());
        // Reset and clear happen on success and on failure alike. Reset ends the statement so a
        // later COMMIT is not held up by it. Clearing turns every parameter back to NULL, so a $n
        // that the next call skips cannot keep an earlier value.
        sqlite3_reset(statement);
        sqlite3_clear_bindings(statement);
        return result;
    }

    // IMMEDIATE takes the write lock at once, so a transaction that reads an
    // attempt and then changes it never meets another writer in between.
    Result<void> begin() override { return plain("BEGIN IMMEDIATE"); }
    Result<void> commit() override { return plain("COMMIT"); }
    // sqlite3_get_autocommit is nonzero when no transaction is open. That covers a failed BEGIN,
    // or SQLite having already rolled back on an error, and in those cases nothing is sent. Any
    // error from ROLLBACK itself is dropped.
    void rollback() override {
        if (!sqlite3_get_autocommit(m_db))
            (void)plain("ROLLBACK");
    }
    // Empty because BEGIN IMMEDIATE already holds the one write lock on the whole file.
    std::string lock_clause() const override { return ""; }
    // Migration transactions also start with BEGIN IMMEDIATE, so two processes already run them
    // one after the other.
    Result<void> lock_migrations() override { return {}; }

  private:
    // Runs a statement without parameters, drops its rows and keeps only a failure.
    Result<void> plain(const char* text) {
        auto done = run(text, {});
        if (!done)
            return std::move(done).take_error();
        return {};
    }

    // A statement that fails to prepare is not cached, so the next call with the same text tries
    // again, and message() then holds SQLite's reason. Cached statements live until the connection
    // is destroyed, so the cache holds one entry per distinct text ever run.
    sqlite3_stmt* prepared(const std::string& text) {
        auto found = m_statements.find(text);
        if (found != m_statements.end())
            return found->second;
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(m_db, text.c_str(), static_cast<int>(text.size()), &statement, nullptr) !=
            SQLITE_OK)
            return nullptr;
        m_statements.emplace(text, statement);
        return statement;
    }

    // m_db is null only when the open could not allocate a handle, which is what SQLite reports as
    // running out of memory.
    std::string message() const { return m_db ? sqlite3_errmsg(m_db) : "out of memory"; }

    sqlite3* m_db = nullptr;
    // Prepared once, reused for every request.
    std::map<std::string, sqlite3_stmt*> m_statements;
};

// Copies the log into the database file every second on its own connection.
// A passive checkpoint never makes a writer wait; the log is truncated when a
// checkpoint finds no reader or writer in it.
class Checkpointer {
  public:
    // Opens a second connection to the same file without SQLITE_OPEN_CREATE, since the store's
    // connection has made it already. If this open fails, no thread starts and this store runs no
    // checkpoints.
    explicit Checkpointer(const std::filesystem::path& file) {
        if (sqlite3_open_v2(file.c_str(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) !=
            SQLITE_OK)
            return;
        m_thread = std::thread([this] { run(); });
    }
    // The flag is set under the mutex so that the wait's predicate cannot miss it. The thread is
    // joined before m_db is closed, so no checkpoint runs on a closed handle. sqlite3_close_v2
    // does nothing for a null handle.
    ~Checkpointer() {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_all();
        if (m_thread.joinable())
            m_thread.join();
        sqlite3_close_v2(m_db);
    }

  private:
    // The mutex is held only while waiting, so the destructor can set the flag during a
    // checkpoint. The next wait then sees the flag at once and the loop ends.
    void run() {
        std::unique_lock lock(m_mutex);
        while (!m_wake.wait_for(lock, std::chrono::seconds(1), [this] { return m_stopping; })) {
            lock.unlock();
            int log = 0;
            int copied = 0;
            // log receives the frames in the log and copied the frames moved into the database.
            // When all were moved, for example 120 of 120, a TRUNCATE resets the log file to zero
            // bytes. An empty log, with log at 0, is left as it is. Both results are ignored, and
            // a checkpoint that fails is simply tried again a second later.
            sqlite3_wal_checkpoint_v2(m_db, nullptr, SQLITE_CHECKPOINT_PASSIVE, &log, &copied);
            if (log > 0 && log == copied)
                sqlite3_wal_checkpoint_v2(m_db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
            lock.lock();
        }
    }

    sqlite3* m_db = nullptr;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopping = false;
    std::thread m_thread;
};

// The store with its checkpoint thread, which ends before the store closes.
class SqliteStore final : public Store {
  public:
    // m_inner is declared before m_checkpointer, so it is built first and destroyed last. That
    // declaration order is what stops the checkpoint thread before the store's connection closes.
    SqliteStore(std::unique_ptr<Store> inner, const std::filesystem::path& file)
        : m_inner(std::move(inner)), m_checkpointer(file) {}

    // Every method passes straight to the inner store, unchanged; this class adds only the
    // checkpointer's lifetime.
    Result<void> sync_data_set(const DataSet& data) override { return m_inner->sync_data_set(data); }
    Result<std::optional<Candidate>> candidate_by_digest(const std::string& digest) override {
        return m_inner->candidate_by_digest(digest);
    }
    Result<std::vector<Candidate>> candidates() override { return m_inner->candidates(); }
    Result<std::optional<Room>> room(const std::string& code) override { return m_inner->room(code); }
    Result<std::vector<Room>> rooms() override { return m_inner->rooms(); }
    Result<bool> add_room(const Room& room) override { return m_inner->add_room(room); }
    Result<CandidatesAdded> add_candidates(const std::vector<Candidate>& candidates,
                                           const std::string& code) override {
        return m_inner->add_candidates(candidates, code);
    }
    Result<ClosedRoom> close_room(const std::string& code, Millis at) override {
        return m_inner->close_room(code, at);
    }
    Result<ReleasedRoom> release_room(const std::string& code) override {
        return m_inner->release_room(code);
    }
    Result<long long> add_test_version(const TestVersion& test, const std::string& package,
                                       const std::function<Result<void>(long long)>& place_media) override {
        return m_inner->add_test_version(test, package, place_media);
    }
    Result<std::vector<TestVersion>> test_versions() override { return m_inner->test_versions(); }
    Result<std::optional<std::string>> test_package(const std::string& id, long long version) override {
        return m_inner->test_package(id, version);
    }
    Result<std::vector<std::string>> attempt_ids(const std::string& candidate) override {
        return m_inner->attempt_ids(candidate);
    }
    Result<std::optional<std::string>> attempt_in_room(const std::string& code,
                                                       const std::string& candidate) override {
        return m_inner->attempt_in_room(code, candidate);
    }
    Result<bool> insert_attempt(const Attempt& attempt) override { return m_inner->insert_attempt(attempt); }
    Result<std::optional<Attempt>> update_attempt(const std::string& id, const std::string& candidate,
                                                  const AttemptEdit& change) override {
        return m_inner->update_attempt(id, candidate, change);
    }
    Result<std::vector<Attempt>> room_attempts(const std::string& code) override {
        return m_inner->room_attempts(code);
    }
    Result<std::optional<Assessment>> assessment_by_ref(const std::string& candidate,
                                                        const std::string& ref) override {
        return m_inner->assessment_by_ref(candidate, ref);
    }
    Result<std::optional<Assessment>> assessment(const std::string& id,
                                                 const std::string& candidate) override {
        return m_inner->assessment(id, candidate);
    }
    Result<int> assessments_between(const std::string& candidate, Millis from, Millis to) override {
        return m_inner->assessments_between(candidate, from, to);
    }
    Result<bool> insert_assessment(const Assessment& assessment) override {
        return m_inner->insert_assessment(assessment);
    }
    Result<State> snapshot() override { return m_inner->snapshot(); }
    Result<void> import(const State& state) override { return m_inner->import(state); }
    Result<bool> empty() override { return m_inner->empty(); }
    Result<std::optional<std::string>> setting(const std::string& name) override {
        return m_inner->setting(name);
    }
    Result<void> set_setting(const std::string& name, const std::string& value) override {
        return m_inner->set_setting(name, value);
    }
    Result<std::vector<std::pair<std::string, Json>>> assessment_records() override {
        return m_inner->assessment_records();
    }
    Result<void> keep_assessment_record(const std::string& digest, const Json& record) override {
        return m_inner->keep_assessment_record(digest, record);
    }
    unsigned long long changes() const override { return m_inner->changes(); }

  private:
    std::unique_ptr<Store> m_inner;
    Checkpointer m_checkpointer;
};

} // namespace

Result<std::unique_ptr<Store>> open_sqlite_store(const std::filesystem::path& file) {
    auto connection = std::make_unique<SqliteConnection>();
    auto opened = connection->open(file);
    if (!opened)
        return std::move(opened).take_error();
    auto store = sql::make_store(std::move(connection));
    if (!store)
        return store;
    return std::unique_ptr<Store>(std::make_unique<SqliteStore>(std::move(*store), file));
}

// Copies a database that may be in use, through SQLite's online backup API, into a new file.
Result<void> backup_sqlite(const std::filesystem::path& from, const std::filesystem::path& to) {
    std::error_code status;
    if (std::filesystem::exists(to, status))
        return make_error(to.string() + " exists already; a backup never replaces a file");
    sqlite3* source = nullptr;
    sqlite3* target = nullptr;
    // sqlite3_close_v2 ignores a null handle, so close() serves every exit, including one where
    // only source is open. It also closes a handle that a failed open still returned.
    auto close = [&] {
        sqlite3_close_v2(source);
        sqlite3_close_v2(target);
    };
    if (sqlite3_open_v2(from.c_str(), &source, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        close();
        return make_error("cannot open the database " + from.string());
    }
    if (sqlite3_open_v2(to.c_str(), &target, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
        SQLITE_OK) {
        close();
        return make_error("cannot create " + to.string());
    }
    // Only the source gets a busy timeout. A step that meets the centre's write lock waits inside
    // SQLite for up to ten seconds before reporting busy.
    sqlite3_busy_timeout(source, 10'000);
    sqlite3_backup* backup = sqlite3_backup_init(target, "main", source, "main");
    if (!backup) {
        std::string reason = sqlite3_errmsg(target);
        close();
        return make_error("the backup could not start: " + reason);
    }
    // Pages are copied in small steps so that the running centre's writers
    // only wait for one step at a time.
    int step = SQLITE_OK;
    // Each step copies 256 pages. SQLITE_OK means more pages remain, busy or locked are retried
    // after 5 ms, DONE ends the loop, and any other code is a failure. If another connection
    // writes to the source meanwhile, SQLite restarts the copy on the next step.
    while ((step = sqlite3_backup_step(backup, 256)) == SQLITE_OK || step == SQLITE_BUSY ||
           step == SQLITE_LOCKED)
        sqlite3_sleep(5);
    // sqlite3_backup_finish leaves the outcome as the target connection's error, so the message is
    // read after it and before close() frees the handle.
    sqlite3_backup_finish(backup);
    std::string reason = sqlite3_errmsg(target);
    close();
    if (step != SQLITE_DONE)
        return make_error("the backup failed: " + reason);
    return {};
}

} // namespace diraz::centre
