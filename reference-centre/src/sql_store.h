#pragma once

#include "store.h"

#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

// The store's logic over a plain SQL connection, shared by the SQLite and the
// PostgreSQL backends. Statements are written once with $1, $2… parameters,
// which both databases bind; only the connection differs.
namespace diraz::centre::sql {

using Value = std::variant<std::nullptr_t, long long, std::string>;
// A result row as text, NULL as none.
using Row = std::vector<std::optional<std::string>>;

class Connection {
  public:
    virtual ~Connection() = default;
    // Runs one statement with its parameters bound (never spliced into the text).
    virtual Result<std::vector<Row>> run(const std::string& statement,
                                         const std::vector<Value>& parameters) = 0;
    // Starts a transaction that will write, so that two of them never interleave.
    virtual Result<void> begin() = 0;
    virtual Result<void> commit() = 0;
    virtual void rollback() = 0;
    // Added to a SELECT that reads a row the transaction will change: keeps
    // other writers of that row waiting (nothing where the whole database is
    // locked by begin()).
    virtual std::string lock_clause() const = 0;
    // Called inside the migration transaction before the version is read, so
    // that servers starting at once migrate one after the other.
    virtual Result<void> lock_migrations() = 0;
};

// Brings the schema up to date and wraps the connection in a store.
Result<std::unique_ptr<Store>> make_store(std::unique_ptr<Connection> connection);

} // namespace diraz::centre::sql
