// A read-only SQLite connection to another program's store, and the typed reading of its
// columns. The connection is opened with the read-only flag alone, so a missing file is never
// created and nothing is ever written; it waits up to 5,000 ms for a writer's lock.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "records/result.h"

struct sqlite3;
struct sqlite3_stmt;

namespace talvora {

inline constexpr int STORE_BUSY_TIMEOUT_MS = 5000;

class StoreStatement;

class StoreConnection {
 public:
  // Opens `file` read-only; the error is SQLite's message, or "FILE is not a regular file"
  // when the store or its journal, log or index is a folder, FIFO, device or socket.
  static Result<StoreConnection> open_read_only(const std::filesystem::path& file);

  // Compiles `sql`; the error is SQLite's message.
  Result<StoreStatement> prepare(const char* sql) const;

 private:
  struct Closer {
    void operator()(sqlite3* db) const;
  };
  explicit StoreConnection(sqlite3* db) : db_(db) {}
  std::unique_ptr<sqlite3, Closer> db_;
};

enum class StepResult { row, done, failed };

class StoreStatement {
 public:
  // Binds parameter 1 to `text`.
  Status bind_text(const std::string& text);
  StepResult step();
  // SQLite's message for the last failure on this statement's connection.
  std::string error_text() const;

  // Typed column reads. A value of the wrong storage class (or text that is not UTF-8) is an
  // error that names the storage class, the 0-based index and the column name.
  Result<std::string> text(int column) const;
  Result<std::int64_t> integer(int column) const;
  // NULL becomes "" / 0; any other wrong class is an error.
  Result<std::string> text_or_empty(int column) const;
  Result<std::int64_t> integer_or_zero(int column) const;
  // NULL becomes none.
  Result<std::optional<std::string>> optional_text(int column) const;

 private:
  friend class StoreConnection;
  struct Finalizer {
    void operator()(sqlite3_stmt* stmt) const;
  };
  explicit StoreStatement(sqlite3_stmt* stmt) : stmt_(stmt) {}
  Error wrong_type(int column) const;
  std::unique_ptr<sqlite3_stmt, Finalizer> stmt_;
};

// The message of a statement that found no row.
inline constexpr const char* NO_ROWS_TEXT = "Query returned no rows";

}  // namespace talvora
