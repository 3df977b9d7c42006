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

Error wrong_type(const Statement& row, int column) {
  return Error{std::string("Invalid column type ") + storage_class_name(row.column_type(column)) +
               " at index: " + std::to_string(column) + ", name: " + row.column_name(column)};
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

Result<std::string> store_text(const Statement& row, int column) {
  if (row.column_type(column) != SQLITE_TEXT) return wrong_type(row, column);
  std::string value = row.column_text(column);
  if (!is_valid_utf8(value)) {
    return Error{"invalid UTF-8 text at index: " + std::to_string(column) +
                 ", name: " + row.column_name(column)};
  }
  return value;
}

Result<std::int64_t> store_integer(const Statement& row, int column) {
  if (row.column_type(column) != SQLITE_INTEGER) return wrong_type(row, column);
  return row.column_int64(column);
}

Result<std::string> store_text_or_empty(const Statement& row, int column) {
  if (row.column_type(column) == SQLITE_NULL) return std::string();
  return store_text(row, column);
}

Result<std::int64_t> store_integer_or_zero(const Statement& row, int column) {
  if (row.column_type(column) == SQLITE_NULL) return std::int64_t{0};
  return store_integer(row, column);
}

Result<std::optional<std::string>> store_optional_text(const Statement& row, int column) {
  if (row.column_type(column) == SQLITE_NULL) return std::optional<std::string>();
  auto value = store_text(row, column);
  if (!value) return Error{value.error()};
  return std::optional<std::string>(std::move(value).value());
}

}  // namespace talvora
