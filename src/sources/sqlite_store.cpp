#include "sources/sqlite_store.h"

#include <sqlite3.h>

#include <sys/stat.h>

#include "sources/file_system.h"
#include "sources/utf8_text.h"

namespace talvora {
namespace {

const char* storage_class_name(int type) {
  switch (type) {
    case SQLITE_NULL: return "Null";
    case SQLITE_INTEGER: return "Integer";
    case SQLITE_FLOAT: return "Real";
    case SQLITE_TEXT: return "Text";
    default: return "Blob";
  }
}

// SQLite opens the store, and the journal, write-ahead log and index beside it when they
// exist, with plain blocking opens: a FIFO in any of those places would hold the thread for
// good. Only regular files (links to them included) are handed to it; a missing companion is
// SQLite's business, and so is a missing store.
Status check_regular_files(const std::string& store) {
  for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
    const std::string file = store + suffix;
    auto info = stat_following(file);
    if (info && !S_ISREG(info->st_mode)) return Error{file + " is not a regular file"};
  }
  return ok_status();
}

}  // namespace

void StoreConnection::Closer::operator()(sqlite3* db) const { sqlite3_close_v2(db); }
void StoreStatement::Finalizer::operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }

Result<StoreConnection> StoreConnection::open_read_only(const std::filesystem::path& file) {
  sqlite3* db = nullptr;
  // This system's SQLite reads file names that begin with "file:" as URIs with options; only
  // a relative name can, and "./" keeps it a plain name.
  std::string name = file.native();
  if (name.starts_with("file:")) name = "./" + name;
  if (auto regular = check_regular_files(file.native()); !regular) return Error{regular.error()};
  // The read-only flag alone: the store is another program's, so it is never created,
  // migrated or written, not even a journal.
  const int rc = sqlite3_open_v2(name.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  if (rc != SQLITE_OK) {
    std::string message = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    sqlite3_close_v2(db);
    return Error{std::move(message)};
  }
  // The agent may be writing at this moment; wait for its lock rather than fail at once.
  // Without the timeout the statements merely fail sooner, so its failure is ignored.
  sqlite3_busy_timeout(db, STORE_BUSY_TIMEOUT_MS);
  return StoreConnection(db);
}

Result<StoreStatement> StoreConnection::prepare(const char* sql) const {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db_.get(), sql, -1, &stmt, nullptr) != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return Error{sqlite3_errmsg(db_.get())};
  }
  return StoreStatement(stmt);
}

Status StoreStatement::bind_text(const std::string& text) {
  if (sqlite3_bind_text(stmt_.get(), 1, text.data(), static_cast<int>(text.size()),
                        SQLITE_TRANSIENT) != SQLITE_OK) {
    return Error{error_text()};
  }
  return ok_status();
}

StepResult StoreStatement::step() {
  switch (sqlite3_step(stmt_.get())) {
    case SQLITE_ROW: return StepResult::row;
    case SQLITE_DONE: return StepResult::done;
    default: return StepResult::failed;
  }
}

std::string StoreStatement::error_text() const {
  return sqlite3_errmsg(sqlite3_db_handle(stmt_.get()));
}

Error StoreStatement::wrong_type(int column) const {
  const char* name = sqlite3_column_name(stmt_.get(), column);
  return Error{std::string("Invalid column type ") +
               storage_class_name(sqlite3_column_type(stmt_.get(), column)) +
               " at index: " + std::to_string(column) + ", name: " + (name ? name : "")};
}

Result<std::string> StoreStatement::text(int column) const {
  if (sqlite3_column_type(stmt_.get(), column) != SQLITE_TEXT) return wrong_type(column);
  const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(stmt_.get(), column));
  std::string value(bytes ? bytes : "", static_cast<std::size_t>(sqlite3_column_bytes(stmt_.get(), column)));
  if (!is_valid_utf8(value)) {
    const char* name = sqlite3_column_name(stmt_.get(), column);
    return Error{"invalid UTF-8 text at index: " + std::to_string(column) +
                 ", name: " + (name ? name : "")};
  }
  return value;
}

Result<std::int64_t> StoreStatement::integer(int column) const {
  if (sqlite3_column_type(stmt_.get(), column) != SQLITE_INTEGER) return wrong_type(column);
  return static_cast<std::int64_t>(sqlite3_column_int64(stmt_.get(), column));
}

Result<std::string> StoreStatement::text_or_empty(int column) const {
  if (sqlite3_column_type(stmt_.get(), column) == SQLITE_NULL) return std::string();
  return text(column);
}

Result<std::int64_t> StoreStatement::integer_or_zero(int column) const {
  if (sqlite3_column_type(stmt_.get(), column) == SQLITE_NULL) return std::int64_t{0};
  return integer(column);
}

Result<std::optional<std::string>> StoreStatement::optional_text(int column) const {
  if (sqlite3_column_type(stmt_.get(), column) == SQLITE_NULL) {
    return std::optional<std::string>();
  }
  auto value = text(column);
  if (!value) return Error{value.error()};
  return std::optional<std::string>(std::move(value).value());
}

}  // namespace talvora
