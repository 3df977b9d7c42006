// The archive file talvora.db in the application's data folder, and the one way into it.
//
// Every archive task (cache writer, pruner, snapshot, search) opens its own connection with
// open_archive_db at its start, uses it on its own thread for that task alone and drops it at
// the end. SQLite alone orders concurrent connections: WAL journal, a 5,000 ms busy timeout and
// deferred transactions. The program takes no lock of its own, except while it moves a damaged
// archive aside (replace_damaged_archive).
#pragma once

#include <sqlite3.h>
#include <sys/types.h>

#include <filesystem>
#include <string_view>
#include <utility>

#include "archive/app_handle.h"
#include "records/result.h"

namespace talvora {

inline constexpr const char* kArchiveFileName = "talvora.db";
// Kept in the file's user_version header field. A file holding any other value is emptied and
// rebuilt at the next open: the archive is a cache, every row can be parsed again.
inline constexpr int kArchiveSchemaVersion = 1;
// How long a connection retries against another connection's lock before it fails.
inline constexpr int kArchiveBusyTimeoutMs = 5000;

// Left beside a fresh archive that took the place of a damaged one, until the next snapshot
// has told the page (which then knows why everything is parsed again).
inline constexpr const char* kArchiveRebuiltMarker = "talvora.db.rebuilt";

// Which file a connection was opened on, so that a damaged archive is moved aside only while
// it is still the file at the archive's path.
struct ArchiveFileId {
  dev_t device = 0;
  ino_t inode = 0;
  bool known = false;
};

// An open connection to the archive. Owns the sqlite3 handle and closes it on destruction;
// movable, not copyable. Not to be shared between threads.
class ArchiveDb {
 public:
  explicit ArchiveDb(sqlite3* handle, ArchiveFileId file = {}) noexcept : handle_(handle), file_(file) {}
  ArchiveDb(ArchiveDb&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)), file_(other.file_) {}
  ArchiveDb& operator=(ArchiveDb&& other) noexcept;
  ArchiveDb(const ArchiveDb&) = delete;
  ArchiveDb& operator=(const ArchiveDb&) = delete;
  ~ArchiveDb();

  sqlite3* get() const { return handle_; }
  const ArchiveFileId& file() const { return file_; }

 private:
  sqlite3* handle_ = nullptr;
  ArchiveFileId file_;
};

// Opens (creating when missing) the folder and the archive file, sets the busy timeout, the WAL
// journal and synchronous=NORMAL, and rebuilds the schema from scratch when user_version is not
// kArchiveSchemaVersion. A file that is not a database, or one SQLite finds corrupt while
// opening, is moved aside (see replace_damaged_archive) and a fresh archive opened in its place.
// Errors: "cannot resolve app data dir: " + the handle's error; the system's message when the
// folder cannot be created; otherwise SQLite's message. No connection is returned on failure.
Result<ArchiveDb> open_archive_db(const AppHandle& app);

// True when the failure that `error` reports on `db` says the archive file is damaged: SQLite's
// SQLITE_CORRUPT or SQLITE_NOTADB. The code is read from the connection; a transaction that was
// rolled back since has cleared it there, so SQLite's own texts for those codes count too.
bool is_archive_damage(sqlite3* db, std::string_view error);

// Closes `damaged` and moves the archive with its -wal and -shm aside, to
// "talvora.db.damaged-YYYYMMDD-HHMMSS" (+ "-wal", "-shm"; a number is added when the name is
// taken) in the same folder: kept as it was, never deleted. Then leaves kArchiveRebuiltMarker
// and opens a fresh archive. When the file at the path is no longer the one `damaged` had open,
// another task has moved it already, and only the fresh archive is opened.
// Error: "cannot move " + path + " aside: " + the system's text.
Result<ArchiveDb> replace_damaged_archive(const AppHandle& app, ArchiveDb damaged);

// Runs `task` (sqlite3* -> Result<T>) on a connection of its own. When it fails because the
// archive is damaged, the archive is replaced by a fresh one and `task` runs once more there:
// the archive is a cache, and the page's next scan finds it empty and parses every source.
template <class Task>
auto with_archive(const AppHandle& app, Task&& task) -> decltype(task(static_cast<sqlite3*>(nullptr))) {
  auto db = open_archive_db(app);
  if (!db) return Error{db.error()};
  auto result = task(db.value().get());
  if (result || !is_archive_damage(db.value().get(), result.error())) return result;
  auto fresh = replace_damaged_archive(app, std::move(db).value());
  if (!fresh) return Error{fresh.error()};
  return task(fresh.value().get());
}

// True once after the archive was replaced: removes the marker it finds.
bool take_archive_rebuilt_notice(const AppHandle& app);

}  // namespace talvora
