// A read-only SQLite connection to another program's store, and the typed reading of its
// columns from the archive's statement wrapper. The connection is opened with the read-only
// flag alone, so a missing file is never created and nothing is ever written; it waits up to
// 5,000 ms for a writer's lock.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "archive/sqlite_statement.h"
#include "records/result.h"

namespace talvora {

inline constexpr int STORE_BUSY_TIMEOUT_MS = 5000;

class StoreConnection {
 public:
  // Opens `file` read-only; the error is SQLite's message, or "FILE is not a regular file"
  // when the store or its journal, log or index is a folder, FIFO, device or socket.
  static Result<StoreConnection> open_read_only(const std::filesystem::path& file);

  // Compiles `sql`; the error is SQLite's message. The statement must not outlive the
  // connection.
  Result<Statement> prepare(const char* sql) const { return Statement::prepare(db_.get(), sql); }

 private:
  struct Closer {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
  };
  explicit StoreConnection(sqlite3* db) : db_(db) {}
  std::unique_ptr<sqlite3, Closer> db_;
};

// Typed reads of a store row's columns. A value of the wrong storage class is an error that
// names the storage class, the 0-based index and the column name; so is text that is not
// UTF-8.
Result<std::string> store_text(const Statement& row, int column);
Result<std::int64_t> store_integer(const Statement& row, int column);
// NULL becomes "" / 0; any other wrong class is an error.
Result<std::string> store_text_or_empty(const Statement& row, int column);
Result<std::int64_t> store_integer_or_zero(const Statement& row, int column);
// NULL becomes none.
Result<std::optional<std::string>> store_optional_text(const Statement& row, int column);

// The message of a statement that found no row.
inline constexpr const char* NO_ROWS_TEXT = "Query returned no rows";

}  // namespace talvora
