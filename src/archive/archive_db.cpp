#include "archive/archive_db.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <ctime>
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
    handle_ = std::exchange(other.handle_, nullptr);
    file_ = other.file_;
  }
  return *this;
}

ArchiveDb::~ArchiveDb() { sqlite3_close_v2(handle_); }

namespace {

Result<std::filesystem::path> archive_folder(const AppHandle& app) {
  auto dir = app.app_data_dir();
  if (!dir) return Error{"cannot resolve app data dir: " + dir.error()};
  std::error_code ec;
  std::filesystem::create_directories(dir.value(), ec);
  if (ec) return Error{os_error_text(ec)};
  // URI file names are enabled, so the path is made absolute: a folder named "file:..."
  // must stay a folder name and never be read as a URI with options.
  auto absolute = std::filesystem::absolute(dir.value(), ec);
  if (ec) return Error{os_error_text(ec)};
  return absolute;
}

ArchiveFileId file_id_of(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return {};
  return ArchiveFileId{info.st_dev, info.st_ino, true};
}

bool same_file(const ArchiveFileId& a, const ArchiveFileId& b) {
  return a.known && b.known && a.device == b.device && a.inode == b.inode;
}

// Opens and configures the connection. On failure `db` keeps the connection as far as it got,
// so that the caller can tell from it whether the file is damaged.
Status open_connection(const std::filesystem::path& path, ArchiveDb& db) {
  // The file is known only when the path named the same file before and after the open;
  // otherwise another task replaced it meanwhile, and this one must not move anything aside.
  const ArchiveFileId before = file_id_of(path);
  sqlite3* handle = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &handle, kOpenFlags, nullptr);
  ArchiveFileId file = file_id_of(path);
  file.known = same_file(before, file);
  db = ArchiveDb(handle, file);
  if (rc != SQLITE_OK) return Error{handle != nullptr ? sqlite3_errmsg(handle) : sqlite3_errstr(rc)};

  // Per connection: other tasks may hold the write lock for a moment; wait for them rather
  // than fail at once.
  sqlite3_busy_timeout(db.get(), kArchiveBusyTimeoutMs);
  // WAL lets the snapshot and searches read beside a writing batch; it is stored in the file.
  // NORMAL is durable enough for a cache that can be parsed again, and much faster under WAL.
  // This is also the first read of the file, where a file that is not a database shows.
  if (auto status = use_wal_journal(db.get()); !status) return status;
  if (auto status = exec_sql(db.get(), "PRAGMA synchronous=NORMAL"); !status) return status;

  auto version = read_user_version(db.get());
  if (!version) return Error{version.error()};
  if (version.value() != kArchiveSchemaVersion) return rebuild_schema(db.get());
  return ok_status();
}

bool is_present(const std::filesystem::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

// Renames without ever replacing a file: two tasks that find the damage in the same second
// must not move one aside over the other.
int rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // A file system without RENAME_NOREPLACE: a hard link fails on an existing name as well.
  if (::link(from.c_str(), to.c_str()) != 0) return errno;
  return ::unlink(from.c_str()) == 0 ? 0 : errno;
}

std::string utc_stamp() {
  std::time_t now = std::time(nullptr);
  std::tm parts{};
  gmtime_r(&now, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &parts);
  return text;
}

// A name beside the archive that neither it nor its -wal and -shm companions take yet.
std::filesystem::path aside_name(const std::filesystem::path& archive) {
  const std::string base = archive.string() + ".damaged-" + utc_stamp();
  for (int n = 0;; ++n) {
    std::string candidate = n == 0 ? base : base + "-" + std::to_string(n);
    if (!is_present(candidate) && !is_present(candidate + "-wal") && !is_present(candidate + "-shm")) return candidate;
  }
}

// The -wal and -shm go first: a fresh archive must never meet the old write-ahead log under
// its own name. The file that belongs to no fresh archive is thus moved last.
Status move_aside(const std::filesystem::path& archive) {
  for (;;) {
    const auto aside = aside_name(archive);
    int failed = 0;
    for (const char* suffix : {"-wal", "-shm", ""}) {
      const std::filesystem::path from = archive.string() + suffix;
      if (!is_present(from)) continue;
      failed = rename_no_replace(from, aside.string() + suffix);
      if (failed == EEXIST) break;
      if (failed != 0 && failed != ENOENT) {
        return Error{"cannot move " + from.string() + " aside: " + os_error_text(failed)};
      }
      failed = 0;
    }
    // A name taken between the look and the move: the rest goes under the next free name.
    if (failed != EEXIST) return ok_status();
  }
}

}  // namespace

Result<ArchiveDb> open_archive_db(const AppHandle& app) {
  auto dir = archive_folder(app);
  if (!dir) return Error{dir.error()};
  ArchiveDb db(nullptr);
  auto opened = open_connection(dir.value() / kArchiveFileName, db);
  if (opened) return db;
  if (!is_archive_damage(db.get(), opened.error())) return Error{opened.error()};
  return replace_damaged_archive(app, std::move(db));
}

bool is_archive_damage(sqlite3* db, std::string_view error) {
  const int code = db != nullptr ? sqlite3_extended_errcode(db) & 0xff : SQLITE_OK;
  if (code == SQLITE_CORRUPT || code == SQLITE_NOTADB) return true;
  return error == sqlite3_errstr(SQLITE_CORRUPT) || error == sqlite3_errstr(SQLITE_NOTADB) ||
         error.starts_with("malformed database schema");
}

Result<ArchiveDb> replace_damaged_archive(const AppHandle& app, ArchiveDb damaged) {
  auto dir = archive_folder(app);
  if (!dir) return Error{dir.error()};
  const auto path = dir.value() / kArchiveFileName;
  const ArchiveFileId opened = damaged.file();
  if (damaged.get() != nullptr) {
    // Closing would otherwise checkpoint into the damaged file and delete "talvora.db-wal" by
    // name, which may by then be the fresh archive's.
    sqlite3_db_config(damaged.get(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  }
  damaged = ArchiveDb(nullptr);

  // Tasks that find the damage together take turns, and only one that finds the damaged file
  // still at the path moves it: a later one would move the fresh archive another task has made
  // and is filling. The lock is on the folder: a descriptor of the archive file itself, once
  // closed, would drop the locks that SQLite's connections in this process hold on it.
  const int folder = ::open(dir.value().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return Error{"cannot open " + dir.value().string() + ": " + os_error_text(errno)};
  while (::flock(folder, LOCK_EX) != 0 && errno == EINTR) {
  }
  Status moved = ok_status();
  if (same_file(opened, file_id_of(path))) {
    moved = move_aside(path);
    const std::filesystem::path marker = dir.value() / kArchiveRebuiltMarker;
    if (moved) {
      if (int fd = ::open(marker.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644); fd >= 0) ::close(fd);
    }
  }
  ::close(folder);
  if (!moved) return Error{moved.error()};
  ArchiveDb fresh(nullptr);
  if (auto opened_fresh = open_connection(path, fresh); !opened_fresh) return Error{opened_fresh.error()};
  return fresh;
}

bool take_archive_rebuilt_notice(const AppHandle& app) {
  auto dir = app.app_data_dir();
  if (!dir) return false;
  return ::unlink((dir.value() / kArchiveRebuiltMarker).c_str()) == 0;
}

}  // namespace talvora
