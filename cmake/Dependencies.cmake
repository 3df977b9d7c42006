# Every library comes from the system's packages; nothing is vendored.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(SQLite3 REQUIRED)
find_package(nlohmann_json 3.10 REQUIRED)
find_package(ICU REQUIRED COMPONENTS uc)
find_package(GTest REQUIRED)
pkg_check_modules(ZSTD REQUIRED IMPORTED_TARGET libzstd)
pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl>=7.85)
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)

# The archive's index needs FTS5 with the unicode61 tokenizer; refuse to build without it
# rather than failing on the user's first start.
include(CheckCSourceRuns)
set(CMAKE_REQUIRED_LIBRARIES SQLite::SQLite3)
check_c_source_runs([[
#include <sqlite3.h>
int main(void) {
  sqlite3 *db;
  if (sqlite3_open(":memory:", &db) != SQLITE_OK) return 1;
  int rc = sqlite3_exec(db,
      "CREATE VIRTUAL TABLE t USING fts5(x, tokenize='unicode61 remove_diacritics 2')",
      0, 0, 0);
  sqlite3_close(db);
  return rc == SQLITE_OK ? 0 : 1;
}]] TALVORA_SQLITE_HAS_FTS5)
unset(CMAKE_REQUIRED_LIBRARIES)
if(NOT TALVORA_SQLITE_HAS_FTS5)
  message(FATAL_ERROR "The system's SQLite lacks FTS5 (unicode61 remove_diacritics 2)")
endif()
