// Thin RAII wrappers over the SQLite C interface, used by every archive task and by the readers
// of the agents' stores. Errors come back as SQLite's own message text. Values are only ever
// bound as parameters, never spliced into SQL text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <sqlite3.h>

#include "records/result.h"

namespace talvora {

// One prepared statement. Movable, finalised on destruction; must not outlive its connection.
class Statement {
 public:
  static Result<Statement> prepare(sqlite3* db, std::string_view sql);

  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  ~Statement();

  // Bind parameters (1-based) for the next run. A failing bind is remembered and reported by
  // the next step(), so a chain of binds needs no checks of its own.
  Statement& bind(int index, std::string_view text);
  Statement& bind(int index, std::int64_t number);
  // Binds `text` without copying it: its bytes must stay in place and unchanged until the
  // statement is reset (run() resets it).
  Statement& bind_static(int index, std::string_view text);

  // Steps once: true when a row is ready, false when the statement is done.
  Result<bool> step();
  // Runs to the end, then resets the statement so it can be bound and run again.
  Status run();
  void reset();

  // The row changes made by the last run of this connection's last statement.
  std::int64_t changes() const { return sqlite3_changes64(db_); }

  int column_type(int column) const { return sqlite3_column_type(stmt_, column); }
  std::string column_text(int column) const;
  std::int64_t column_int64(int column) const { return sqlite3_column_int64(stmt_, column); }
  double column_double(int column) const { return sqlite3_column_double(stmt_, column); }
  std::string column_name(int column) const;

 private:
  Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
  void note_bind(int rc);

  sqlite3* db_;
  sqlite3_stmt* stmt_;
  std::string bind_error_;  // first failing bind since the last reset, empty when none
};

// Runs a batch of statements one after the other, outside any transaction of its own.
Status exec_sql(sqlite3* db, const char* sql);

// A deferred transaction: the write lock is taken at the first write. Rolled back on
// destruction unless committed; a failing rollback is ignored, there is nothing left to do.
class Transaction {
 public:
  static Result<Transaction> begin(sqlite3* db, const char* begin_sql = "BEGIN DEFERRED");

  Transaction(Transaction&& other) noexcept : db_(other.db_) { other.db_ = nullptr; }
  Transaction& operator=(Transaction&&) = delete;
  Transaction(const Transaction&) = delete;
  ~Transaction();

  // On failure the transaction is rolled back and SQLite's message returned.
  Status commit();

 private:
  explicit Transaction(sqlite3* db) : db_(db) {}
  void rollback();

  sqlite3* db_;  // null once committed or rolled back
};

}  // namespace talvora
