// A temporary home folder for the source tests: the environment points every agent location
// into it, files get fixed modification times so that stamps can be written out in full, and
// SQLite stores are built with the agents' own tables.
#pragma once

#include <sqlite3.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace talvora::testing {

// Saves the variables discovery reads and puts them back, so tests can set them freely.
class ScopedEnvironment {
 public:
  ScopedEnvironment() {
    for (const char* name : {"USERPROFILE", "HOME", "XDG_DATA_HOME"}) {
      const char* value = std::getenv(name);
      saved_[name] = value ? std::optional<std::string>(value) : std::nullopt;
    }
    char cwd[4096];
    if (::getcwd(cwd, sizeof cwd) != nullptr) cwd_ = cwd;
  }
  ~ScopedEnvironment() {
    for (const auto& [name, value] : saved_) {
      if (value) ::setenv(name.c_str(), value->c_str(), 1);
      else ::unsetenv(name.c_str());
    }
    if (!cwd_.empty() && ::chdir(cwd_.c_str()) != 0) std::abort();
  }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
  std::string cwd_;
};

// The modification time given to test files: 2023-11-14 22:13:20.123 UTC.
inline constexpr std::int64_t FIXED_MILLIS = 1700000000123;

inline void set_mtime_millis(const std::filesystem::path& path, std::int64_t millis) {
  std::int64_t seconds = millis / 1000, rest = millis % 1000;
  if (rest < 0) rest += 1000, seconds -= 1;
  const timespec times[2] = {{static_cast<time_t>(seconds), static_cast<long>(rest * 1000000)},
                             {static_cast<time_t>(seconds), static_cast<long>(rest * 1000000)}};
  if (::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) {
    throw std::runtime_error("cannot set the time of " + path.string());
  }
}

// Runs SQL on a store file, creating it; throws on any error so the test fails loudly.
inline void exec_sql(const std::filesystem::path& db_file, const std::string& sql) {
  sqlite3* db = nullptr;
  if (sqlite3_open(db_file.c_str(), &db) != SQLITE_OK) {
    sqlite3_close(db);
    throw std::runtime_error("cannot open " + db_file.string());
  }
  char* message = nullptr;
  const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message);
  std::string error = message ? message : "";
  sqlite3_free(message);
  sqlite3_close(db);
  if (rc != SQLITE_OK) throw std::runtime_error("SQL failed: " + error + " in " + sql);
}

// A bytes value that SQLite stores as a BLOB.
struct Blob {
  std::string bytes;
};
using SqlValue = std::variant<std::nullptr_t, std::int64_t, double, std::string, Blob>;

// A writable connection to a test store; the program itself never opens a store this way.
class TestStore {
 public:
  explicit TestStore(const std::filesystem::path& file) {
    std::filesystem::create_directories(file.parent_path());
    if (sqlite3_open(file.c_str(), &db_) != SQLITE_OK) throw std::runtime_error("cannot open " + file.string());
  }
  ~TestStore() { sqlite3_close(db_); }
  TestStore(const TestStore&) = delete;
  TestStore& operator=(const TestStore&) = delete;

  void exec(const std::string& sql) {
    char* message = nullptr;
    const int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message);
    std::string error = message ? message : "";
    sqlite3_free(message);
    if (rc != SQLITE_OK) throw std::runtime_error("SQL failed: " + error + " in " + sql);
  }

  // Runs one statement with its parameters bound in order.
  void run(const std::string& sql, const std::vector<SqlValue>& values) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
      throw std::runtime_error(std::string("cannot prepare: ") + sqlite3_errmsg(db_));
    }
    for (std::size_t i = 0; i < values.size(); ++i) {
      const int at = static_cast<int>(i + 1);
      const SqlValue& value = values[i];
      if (auto* number = std::get_if<std::int64_t>(&value)) sqlite3_bind_int64(stmt, at, *number);
      else if (auto* real = std::get_if<double>(&value)) sqlite3_bind_double(stmt, at, *real);
      else if (auto* text = std::get_if<std::string>(&value))
        sqlite3_bind_text(stmt, at, text->data(), static_cast<int>(text->size()), SQLITE_TRANSIENT);
      else if (auto* blob = std::get_if<Blob>(&value))
        sqlite3_bind_blob(stmt, at, blob->bytes.data(), static_cast<int>(blob->bytes.size()), SQLITE_TRANSIENT);
      else sqlite3_bind_null(stmt, at);
    }
    const int rc = sqlite3_step(stmt);
    sqlite3_finalize(stmt);
    if (rc != SQLITE_DONE) throw std::runtime_error(std::string("cannot run: ") + sqlite3_errmsg(db_));
  }

 private:
  sqlite3* db_ = nullptr;
};

// The tables of the OpenCode store, with the columns the program reads and a few it does not.
inline constexpr const char* OPENCODE_SCHEMA =
    "CREATE TABLE session (id TEXT PRIMARY KEY, project_id TEXT, parent_id TEXT, slug TEXT,"
    " directory TEXT, title TEXT, version TEXT, time_created INTEGER, time_updated INTEGER,"
    " time_compacting INTEGER, time_archived INTEGER);"
    "CREATE TABLE message (id TEXT PRIMARY KEY, session_id TEXT, time_created INTEGER,"
    " time_updated INTEGER, data TEXT);"
    "CREATE TABLE part (id TEXT PRIMARY KEY, message_id TEXT, session_id TEXT,"
    " time_created INTEGER, time_updated INTEGER, data TEXT);";

// The tables of the Copilot store.
inline constexpr const char* COPILOT_SCHEMA =
    "CREATE TABLE sessions (id TEXT PRIMARY KEY, cwd TEXT, repository TEXT, branch TEXT,"
    " summary TEXT, created_at TEXT, updated_at TEXT);"
    "CREATE TABLE turns (id INTEGER PRIMARY KEY AUTOINCREMENT, session_id TEXT,"
    " turn_index INTEGER, user_message TEXT, assistant_response TEXT, timestamp TEXT);";

// Every file of a folder with its length and a digest of its bytes: a store folder before
// and after a read must be equal.
inline std::map<std::string, std::string> folder_digest(const std::filesystem::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string bytes = read_file(entry.path());
    files[entry.path().filename().string()] =
        std::to_string(bytes.size()) + " bytes, digest " + std::to_string(std::hash<std::string>{}(bytes));
  }
  return files;
}

// Each file of `before` is unchanged. SQLite may add the shared-memory index and an empty
// write-ahead log beside a WAL store that no other program has open; it writes nothing else.
inline void expect_store_folder_unchanged(const std::map<std::string, std::string>& before,
                                          const std::filesystem::path& folder) {
  const auto after = folder_digest(folder);
  for (const auto& [name, digest] : before) {
    auto found = after.find(name);
    EXPECT_TRUE(found != after.end() && found->second == digest) << name << " changed";
  }
  for (const auto& [name, digest] : after) {
    if (before.contains(name)) continue;
    const bool index = name.ends_with("-shm");
    const bool empty_log = name.ends_with("-wal") && digest.starts_with("0 bytes");
    EXPECT_TRUE(index || empty_log) << name << " was created: " << digest;
  }
}

// A test with its own home folder. USERPROFILE and XDG_DATA_HOME are unset, HOME is the folder.
class SourceHomeTest : public ::testing::Test {
 protected:
  SourceHomeTest() {
    ::unsetenv("USERPROFILE");
    ::unsetenv("XDG_DATA_HOME");
    ::setenv("HOME", home().c_str(), 1);
  }

  const std::filesystem::path& home() const { return temp_.path(); }

  // Writes a file below the home folder with the fixed time (or `millis`) and returns it.
  std::filesystem::path write(const std::filesystem::path& relative, std::string_view content = "{}\n",
                              std::int64_t millis = FIXED_MILLIS) const {
    auto file = temp_.write(relative, content);
    set_mtime_millis(file, millis);
    return file;
  }

  std::string stamp_of(std::string_view content = "{}\n", std::int64_t millis = FIXED_MILLIS) const {
    return "f:" + std::to_string(millis) + ":" + std::to_string(content.size());
  }

  void mkdirs(const std::filesystem::path& relative) const {
    std::filesystem::create_directories(home() / relative);
  }

  void link(const std::filesystem::path& target, const std::filesystem::path& relative) const {
    std::filesystem::create_directories((home() / relative).parent_path());
    std::filesystem::create_symlink(target, home() / relative);
  }

  // The OpenCode store at the home folder's ".local/share/opencode/opencode.db".
  std::filesystem::path opencode_store(const std::string& rows_sql = "") const {
    auto file = home() / ".local" / "share" / "opencode" / "opencode.db";
    std::filesystem::create_directories(file.parent_path());
    exec_sql(file, std::string(OPENCODE_SCHEMA) + rows_sql);
    return file;
  }

  std::filesystem::path copilot_store(const std::string& rows_sql = "") const {
    auto file = home() / ".copilot" / "session-store.db";
    std::filesystem::create_directories(file.parent_path());
    exec_sql(file, std::string(COPILOT_SCHEMA) + rows_sql);
    return file;
  }

 private:
  ScopedEnvironment environment_;
  TempDir temp_;
};

}  // namespace talvora::testing
