/*
 * Owns SQLite statements and transactions and reports their failures as values. A statement is
 * prepared, bound, then either stepped until it yields false or passed to run(), which also resets
 * it for the next round. SQLite keeps only the latest error text per connection, so messages are
 * copied out before another call can replace them.
 */
#include "archive/sqlite_statement.h"

namespace talvora {

Result<Statement> Statement::prepare(sqlite3* db, std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  // The length is passed, so `sql` needs no terminating null. Only the first statement in the text
  // is compiled; the null tail argument ignores the rest.
  int rc = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return Error{sqlite3_errmsg(db)};
  }
  return Statement(db, stmt);
}

Statement::Statement(Statement&& other) noexcept
    : db_(other.db_), stmt_(other.stmt_), bind_error_(std::move(other.bind_error_)) {
  // Leaves a single owner; finalising a null handle does nothing.
  other.stmt_ = nullptr;
}

Statement& Statement::operator=(Statement&& other) noexcept {
  // Without this check a self-move would finalise the handle and then keep it.
  if (this != &other) {
    sqlite3_finalize(stmt_);
    db_ = other.db_;
    stmt_ = other.stmt_;
    bind_error_ = std::move(other.bind_error_);
    other.stmt_ = nullptr;
  }
  return *this;
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

void Statement::note_bind(int rc) {
  // Keeps the first failure, since a later bind would overwrite the connection's message.
  if (rc != SQLITE_OK && bind_error_.empty()) bind_error_ = sqlite3_errmsg(db_);
}

Statement& Statement::bind(int index, std::string_view text) {
  // SQLite binds a null pointer as NULL, and an empty view may carry one (trim results, a
  // default view): an empty text is still a text.
  const char* bytes = text.data() != nullptr ? text.data() : "";
  // SQLITE_TRANSIENT: SQLite copies the text, so the caller's buffer may go away at once.
  note_bind(sqlite3_bind_text64(stmt_, index, bytes, text.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
  return *this;
}

Statement& Statement::bind_static(int index, std::string_view text) {
  const char* bytes = text.data() != nullptr ? text.data() : "";
  note_bind(sqlite3_bind_text64(stmt_, index, bytes, text.size(), SQLITE_STATIC, SQLITE_UTF8));
  return *this;
}

Statement& Statement::bind(int index, std::int64_t number) {
  note_bind(sqlite3_bind_int64(stmt_, index, number));
  return *this;
}

Result<bool> Statement::step() {
  // The statement is not run after a failed bind; otherwise the unbound parameter would count as
  // NULL.
  if (!bind_error_.empty()) return Error{bind_error_};
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return Error{sqlite3_errmsg(db_)};
}

Status Statement::run() {
  for (;;) {
    auto row = step();
    if (!row) {
      std::string message = row.error();
      // Also clears a remembered bind error, so the statement can be used again after a failure.
      reset();
      return Error{std::move(message)};
    }
    if (!row.value()) break;
  }
  reset();
  return ok_status();
}

void Statement::reset() {
  sqlite3_reset(stmt_);
  // sqlite3_reset keeps the bindings. Clearing them drops pointers given to bind_static, and means
  // every parameter must be bound again before the next run.
  sqlite3_clear_bindings(stmt_);
  bind_error_.clear();
}

std::string Statement::column_text(int column) const {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  if (text == nullptr) return {};
  // The byte count is asked for after the text, once any conversion is done, and keeps embedded
  // null characters. The copy is needed because SQLite's pointer is valid only until the next step
  // or reset.
  return std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)));
}

std::string Statement::column_name(int column) const {
  const char* name = sqlite3_column_name(stmt_, column);
  return name == nullptr ? std::string() : std::string(name);
}

Status exec_sql(sqlite3* db, const char* sql) {
  char* message = nullptr;
  int rc = sqlite3_exec(db, sql, nullptr, nullptr, &message);
  if (rc == SQLITE_OK) return ok_status();
  // Copied before the free below, as SQLite allocated the message.
  std::string text = message != nullptr ? message : sqlite3_errstr(rc);
  sqlite3_free(message);
  return Error{std::move(text)};
}

Result<Transaction> Transaction::begin(sqlite3* db, const char* begin_sql) {
  // A failed BEGIN creates no Transaction, so nothing is rolled back that this call did not open.
  if (auto status = exec_sql(db, begin_sql); !status) return Error{status.error()};
  return Transaction(db);
}

Transaction::~Transaction() { rollback(); }

void Transaction::rollback() {
  if (db_ == nullptr) return;
  // Only when a transaction is still open: SQLite may already have rolled it back itself
  // (after SQLITE_FULL, for instance), and then ROLLBACK would only fail.
  if (sqlite3_get_autocommit(db_) == 0) (void)exec_sql(db_, "ROLLBACK");
  db_ = nullptr;
}

Status Transaction::commit() {
  auto status = exec_sql(db_, "COMMIT");
  if (!status) {
    // A COMMIT that fails as busy leaves the transaction open, so it is ended here; `status`
    // already holds the commit's own message.
    rollback();
    return status;
  }
  db_ = nullptr;
  return ok_status();
}

}  // namespace talvora
