// Shared pieces of the archive tests: a temporary data folder, records to write, and a plain
// SQLite connection of the test's own for looking at (or tampering with) the file.
#pragma once

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "archive/app_handle.h"
#include "records/records.h"
#include "support/temp_dir.h"

namespace talvora::testing {

// A connection outside the archive code, closed on destruction.
class RawDb {
 public:
  explicit RawDb(const std::filesystem::path& path) {
    if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK) ADD_FAILURE() << sqlite3_errmsg(db_);
    sqlite3_busy_timeout(db_, 5000);
  }
  ~RawDb() { sqlite3_close_v2(db_); }
  RawDb(const RawDb&) = delete;
  RawDb& operator=(const RawDb&) = delete;

  sqlite3* get() const { return db_; }

  void exec(const std::string& sql) {
    char* message = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
      ADD_FAILURE() << sql << ": " << (message ? message : "?");
    }
    sqlite3_free(message);
  }

  // The first column of the first row as an integer (0 when there is no row).
  std::int64_t scalar(const std::string& sql) const {
    std::int64_t value = 0;
    for_each_row(sql, [&](sqlite3_stmt* row) { value = sqlite3_column_int64(row, 0); });
    return value;
  }

  // The first column of every row, as text.
  std::vector<std::string> column(const std::string& sql) const {
    std::vector<std::string> values;
    for_each_row(sql, [&](sqlite3_stmt* row) {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(row, 0));
      values.emplace_back(text ? std::string(text, sqlite3_column_bytes(row, 0)) : std::string());
    });
    return values;
  }

  template <class F>
  void for_each_row(const std::string& sql, F&& f) const {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
      ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db_);
      return;
    }
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) f(stmt);
    if (rc != SQLITE_DONE) ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db_);
    sqlite3_finalize(stmt);
  }

 private:
  sqlite3* db_ = nullptr;
};

// A data folder in a fresh temporary directory (not created until the archive opens it).
class ArchiveFolder {
 public:
  ArchiveFolder() : dir_(temp_.path() / "data" / "dev.talvora.app"), app_(dir_) {}
  const AppHandle& app() const { return app_; }
  const std::filesystem::path& dir() const { return dir_; }
  std::filesystem::path db_path() const { return dir_ / "talvora.db"; }
  const TempDir& temp() const { return temp_; }

 private:
  TempDir temp_;
  std::filesystem::path dir_;
  FixedAppHandle app_;
};

class FailingAppHandle final : public AppHandle {
 public:
  Result<std::filesystem::path> app_data_dir() const override { return Error{"no data folder here"}; }
};

inline CachedMessage message(std::string id, std::int64_t index, std::string role, std::string text) {
  return CachedMessage{std::move(id), index, std::move(role), std::move(text)};
}

inline CacheSession session(std::string id, std::string title = "A title", std::string updated_at = "2025-01-01T00:00:00.000Z") {
  CacheSession s;
  s.session_id = std::move(id);
  s.agent = "codex";
  s.title = std::move(title);
  s.project = "talvora";
  s.cwd = "/home/u/talvora";
  s.started_at = "2024-12-31T00:00:00.000Z";
  s.updated_at = std::move(updated_at);
  s.message_count = 2;
  s.user_message_count = 1;
  s.code_block_count = 1;
  s.file_path = "/home/u/.codex/sessions/x.jsonl";
  return s;
}

// A source holding session `session_id` with the given messages.
inline CacheWrite write_with_session(std::string key, std::string session_id, std::vector<CachedMessage> messages = {},
                                     std::string title = "A title") {
  CacheWrite w;
  w.source_key = std::move(key);
  w.source_stamp = "f:1700000000000:100";
  w.parser_version = 2;
  w.ok = true;
  w.session = session(std::move(session_id), std::move(title));
  w.messages = std::move(messages);
  return w;
}

inline CacheWrite write_without_session(std::string key) {
  CacheWrite w;
  w.source_key = std::move(key);
  w.source_stamp = "f:1:1";
  w.parser_version = 2;
  w.ok = false;
  w.skipped_lines = 3;
  return w;
}

}  // namespace talvora::testing
