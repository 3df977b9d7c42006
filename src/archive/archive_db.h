// The archive file talvora.db in the application's data folder, and the one way into it.
//
// Every archive task (cache writer, pruner, snapshot, search) opens its own connection with
// open_archive_db at its start, uses it on its own thread for that task alone and drops it at
// the end. SQLite alone orders concurrent connections: WAL journal, a 5,000 ms busy timeout and
// deferred transactions. The program takes no lock of its own.
#pragma once

#include <sqlite3.h>

#include "archive/app_handle.h"
#include "records/result.h"

namespace talvora {

inline constexpr const char* kArchiveFileName = "talvora.db";
// Kept in the file's user_version header field. A file holding any other value is emptied and
// rebuilt at the next open: the archive is a cache, every row can be parsed again.
inline constexpr int kArchiveSchemaVersion = 1;
// How long a connection retries against another connection's lock before it fails.
inline constexpr int kArchiveBusyTimeoutMs = 5000;

// An open connection to the archive. Owns the sqlite3 handle and closes it on destruction;
// movable, not copyable. Not to be shared between threads.
class ArchiveDb {
 public:
  explicit ArchiveDb(sqlite3* handle) noexcept : handle_(handle) {}
  ArchiveDb(ArchiveDb&& other) noexcept : handle_(other.handle_) { other.handle_ = nullptr; }
  ArchiveDb& operator=(ArchiveDb&& other) noexcept;
  ArchiveDb(const ArchiveDb&) = delete;
  ArchiveDb& operator=(const ArchiveDb&) = delete;
  ~ArchiveDb();

  sqlite3* get() const { return handle_; }

 private:
  sqlite3* handle_ = nullptr;
};

// Opens (creating when missing) the folder and the archive file, sets the busy timeout, the WAL
// journal and synchronous=NORMAL, and rebuilds the schema from scratch when user_version is not
// kArchiveSchemaVersion. Errors: "cannot resolve app data dir: " + the handle's error; the
// system's message when the folder cannot be created; otherwise SQLite's message (a file that is
// not a database is refused and left unchanged). No connection is returned on failure.
Result<ArchiveDb> open_archive_db(const AppHandle& app);

}  // namespace talvora
