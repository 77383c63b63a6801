// The networked store: a PostgreSQL database that several centre servers can
// share. Every value travels as a bound parameter of PQexecParams.

#include "sql_store.h"

#include <libpq-fe.h>

namespace diraz::centre {

namespace {

// Wraps one libpq connection for the SQL store. It tracks whether a transaction is open, so that
// reconnection and ROLLBACK happen only at the right moments.
class PostgresConnection final : public sql::Connection {
  public:
    // libpq needs PQfinish even for a connection that failed to open, so the handle is released
    // whenever one exists.
    ~PostgresConnection() override {
        if (m_db)
            PQfinish(m_db);
    }

    // PQconnectdb returns null only when it cannot allocate, which message() reports as out of
    // memory. The handle of a failed connection is kept for the destructor to free. Setting
    // client_min_messages to warning stops the server sending notices below that level.
    Result<void> open(const std::string& connection) {
        m_db = PQconnectdb(connection.c_str());
        if (!m_db || PQstatus(m_db) != CONNECTION_OK)
            // libpq's message names host and database, never the password.
            return make_error("cannot connect to PostgreSQL: " + message());
        auto quiet = run("SET client_min_messages = warning", {});
        if (!quiet)
            return std::move(quiet).take_error();
        return {};
    }

    Result<std::vector<sql::Row>> run(const std::string& text,
                                      const std::vector<sql::Value>& parameters) override {
        // A connection lost between requests (a server restart) is made again
        // once; within a transaction that would lose its work, so not there.
        if (PQstatus(m_db) != CONNECTION_OK && !m_in_transaction)
            PQreset(m_db);
        // texts owns the bound strings and must live until PQexecParams returns, because values
        // only points into it. A number such as 42 travels as the text "42". Any other alternative
        // keeps a null pointer, which libpq sends as SQL NULL.
        std::vector<std::string> texts(parameters.size());
        std::vector<const char*> values(parameters.size(), nullptr);
        for (size_t index = 0; index < parameters.size(); ++index) {
            const sql::Value& value = parameters[index];
            if (const long long* number = std::get_if<long long>(&value))
                texts[index] = std::to_string(*number);
            else if (const std::string* bound = std::get_if<std::string>(&value))
                texts[index] = *bound;
            else
                continue;
            values[index] = texts[index].c_str();
        }
        // With null type, length and format arrays, every parameter is sent as text and the server
        // infers its type; the final 0 asks for the results as text.
        PGresult* result = PQexecParams(m_db, text.c_str(), static_cast<int>(parameters.size()), nullptr,
                                        values.data(), nullptr, nullptr, 0);
        ExecStatusType status = PQresultStatus(result);
        // A null result also lands here, as a fatal status with an empty message, so the
        // connection's own message is used instead.
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
            std::string error = PQresultErrorMessage(result);
            PQclear(result);
            return make_error(error.empty() ? message() : error);
        }
        std::vector<sql::Row> rows;
        int count = PQntuples(result);
        int columns = PQnfields(result);
        rows.reserve(static_cast<size_t>(count));
        for (int row = 0; row < count; ++row) {
            // Each row gets one slot per column. A NULL column leaves its slot
            // default-constructed, and every other value is copied using its reported length.
            sql::Row values_of_row(static_cast<size_t>(columns));
            for (int column = 0; column < columns; ++column)
                if (!PQgetisnull(result, row, column))
                    values_of_row[static_cast<size_t>(column)] =
                        std::string(PQgetvalue(result, row, column),
                                    static_cast<size_t>(PQgetlength(result, row, column)));
            rows.push_back(std::move(values_of_row));
        }
        PQclear(result);
        return rows;
    }

    Result<void> begin() override {
        auto done = run("BEGIN", {});
        if (!done)
            return std::move(done).take_error();
        // Set only after BEGIN succeeds, so a failed BEGIN still lets run reconnect.
        m_in_transaction = true;
        return {};
    }

    Result<void> commit() override {
        auto done = run("COMMIT", {});
        // Cleared whether or not COMMIT succeeded, so a later rollback sends nothing and run may
        // reconnect again.
        m_in_transaction = false;
        if (!done)
            return std::move(done).take_error();
        return {};
    }

    void rollback() override {
        // Outside a transaction nothing is sent, and an error from ROLLBACK is ignored.
        if (m_in_transaction)
            (void)run("ROLLBACK", {});
        m_in_transaction = false;
    }

    // The leading space lets callers append the clause directly to a SELECT.
    std::string lock_clause() const override { return " FOR UPDATE"; }

    // pg_advisory_xact_lock holds the lock until the enclosing transaction ends, so it must run
    // after begin() for the turn-taking to cover the migrations; outside a transaction it is
    // released when the statement ends.
    Result<void> lock_migrations() override {
        // One number for this schema: servers starting together take turns.
        auto done = run("SELECT pg_advisory_xact_lock(7318043)", {});
        if (!done)
            return std::move(done).take_error();
        return {};
    }

  private:
    std::string message() const { return m_db ? PQerrorMessage(m_db) : "out of memory"; }

    PGconn* m_db = nullptr;
    bool m_in_transaction = false;
};

} // namespace

// The connection is opened and quietened before the store receives it. On failure the unique_ptr
// destroys it, which finishes the libpq handle.
Result<std::unique_ptr<Store>> open_postgres_store(const std::string& connection) {
    auto opened = std::make_unique<PostgresConnection>();
    auto ready = opened->open(connection);
    if (!ready)
        return std::move(ready).take_error();
    return sql::make_store(std::move(opened));
}

} // namespace diraz::centre
