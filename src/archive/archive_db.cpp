#include "archive/archive_db.h"

#include <chrono>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>

#include "archive/archive_schema.h"
#include "archive/sqlite_statement.h"
#include "records/os_error.h"

namespace talvora {

namespace {

constexpr int kOpenFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;

Result<std::int64_t> read_user_version(sqlite3* db) {
  auto query = Statement::prepare(db, "PRAGMA user_version");
  if (!query) return Error{query.error()};
  auto row = query.value().step();
  if (!row) return Error{row.error()};
  if (!row.value()) return Error{"PRAGMA user_version returned no row"};
  return query.value().column_int64(0);
}

// Drops whatever the file holds and creates the current schema. Run in one immediate
// transaction that checks the version again under the write lock: two connections opening a
// fresh file at the same moment then rebuild it once, and the second cannot drop the tables the
// first has begun to fill. A rebuild that stops part-way leaves the old version and the old
// tables, and the next open simply runs it again.
Status rebuild_schema(sqlite3* db) {
  auto transaction = Transaction::begin(db, "BEGIN IMMEDIATE");
  if (!transaction) return Error{transaction.error()};
  auto version = read_user_version(db);
  if (!version) return Error{version.error()};
  if (version.value() == kArchiveSchemaVersion) return transaction.value().commit();
  if (auto status = exec_sql(db, kArchiveDropSql); !status) return status;
  if (auto status = exec_sql(db, kArchiveSchemaSql); !status) return status;
  // PRAGMA takes no bound parameters; the value is this build's own constant.
  const std::string set_version = "PRAGMA user_version = " + std::to_string(kArchiveSchemaVersion);
  if (auto status = exec_sql(db, set_version.c_str()); !status) return status;
  return transaction.value().commit();
}

// Switches a new file to the WAL journal, or finds it switched already. The first connections
// to a new file make the switch at the same moment, and SQLite then answers "database is
// locked" at once instead of calling the busy handler: the switch holds a read lock while it
// asks for the write lock, and waiting there could deadlock. The lock is released with the
// failure, so trying again until the busy timeout has passed waits as any other lock does.
Status use_wal_journal(sqlite3* db) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kArchiveBusyTimeoutMs);
  for (;;) {
    auto status = exec_sql(db, "PRAGMA journal_mode=WAL");
    if (status || (sqlite3_extended_errcode(db) & 0xff) != SQLITE_BUSY ||
        std::chrono::steady_clock::now() >= deadline) {
      return status;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

}  // namespace

ArchiveDb& ArchiveDb::operator=(ArchiveDb&& other) noexcept {
  if (this != &other) {
    sqlite3_close_v2(handle_);
    handle_ = other.handle_;
    other.handle_ = nullptr;
  }
  return *this;
}

ArchiveDb::~ArchiveDb() { sqlite3_close_v2(handle_); }

Result<ArchiveDb> open_archive_db(const AppHandle& app) {
  auto dir = app.app_data_dir();
  if (!dir) return Error{"cannot resolve app data dir: " + dir.error()};

  std::error_code ec;
  std::filesystem::create_directories(dir.value(), ec);
  if (ec) return Error{os_error_text(ec)};

  // URI file names are enabled, so the path is made absolute: a folder named "file:..."
  // must stay a folder name and never be read as a URI with options.
  auto path = std::filesystem::absolute(dir.value() / kArchiveFileName, ec);
  if (ec) return Error{os_error_text(ec)};

  sqlite3* handle = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &handle, kOpenFlags, nullptr);
  ArchiveDb db(handle);
  if (rc != SQLITE_OK) return Error{handle != nullptr ? sqlite3_errmsg(handle) : sqlite3_errstr(rc)};

  // Per connection: other tasks may hold the write lock for a moment; wait for them rather
  // than fail at once.
  sqlite3_busy_timeout(db.get(), kArchiveBusyTimeoutMs);
  // WAL lets the snapshot and searches read beside a writing batch; it is stored in the file.
  // NORMAL is durable enough for a cache that can be parsed again, and much faster under WAL.
  // This is also the first read of the file, where a file that is not a database is refused.
  if (auto status = use_wal_journal(db.get()); !status) return Error{status.error()};
  if (auto status = exec_sql(db.get(), "PRAGMA synchronous=NORMAL"); !status) return Error{status.error()};

  auto version = read_user_version(db.get());
  if (!version) return Error{version.error()};
  if (version.value() != kArchiveSchemaVersion) {
    if (auto status = rebuild_schema(db.get()); !status) return Error{status.error()};
  }
  return db;
}

}  // namespace talvora
