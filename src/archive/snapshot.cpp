#include "archive/snapshot.h"

#include <optional>

#include "archive/archive_db.h"
#include "archive/sqlite_statement.h"

namespace talvora {

namespace {

constexpr const char* kSummariesSql =
    "SELECT source_key, session_id, agent, title, project, cwd, started_at, updated_at, "
    "message_count, user_message_count, code_block_count, file_path, source_stamp, parser_version "
    "FROM session_cache ORDER BY updated_at DESC";
constexpr const char* kSourcesSql =
    "SELECT source_key, source_stamp, parser_version, ok, skipped_lines, updated_at FROM source_state";

// Reads the columns of one row strictly by type: a text column holding a number, or an integer
// column holding text, spoils the row. No conversion is attempted.
class RowReader {
 public:
  explicit RowReader(const Statement& row) : row_(row) {}
  bool ok() const { return ok_; }

  std::string text() {
    const int column = next_++;
    if (row_.column_type(column) != SQLITE_TEXT) ok_ = false;
    return ok_ ? row_.column_text(column) : std::string();
  }
  std::int64_t integer() {
    const int column = next_++;
    if (row_.column_type(column) != SQLITE_INTEGER) ok_ = false;
    return ok_ ? row_.column_int64(column) : 0;
  }

 private:
  const Statement& row_;
  int next_ = 0;
  bool ok_ = true;
};

std::optional<SessionSummary> summary_from_row(const Statement& row) {
  RowReader r(row);
  SessionSummary s;
  s.source_key = r.text();
  s.id = r.text();
  s.agent = r.text();
  s.title = r.text();
  s.project = r.text();
  s.cwd = r.text();
  s.started_at = r.text();
  s.updated_at = r.text();
  s.message_count = r.integer();
  s.user_message_count = r.integer();
  s.code_block_count = r.integer();
  s.file_path = r.text();
  s.source_stamp = r.text();
  s.parser_version = r.integer();
  if (!r.ok()) return std::nullopt;
  return s;
}

std::optional<SourceState> state_from_row(const Statement& row) {
  RowReader r(row);
  SourceState s;
  s.source_key = r.text();
  s.source_stamp = r.text();
  s.parser_version = r.integer();
  s.ok = r.integer() != 0;
  s.skipped_lines = r.integer();
  s.updated_at = r.text();
  if (!r.ok()) return std::nullopt;
  return s;
}

// The snapshot returns what it could read: a row that does not convert is left out, and a
// failure while stepping (an I/O error, a corrupt page) ends the list at the row reached.
template <class T>
Result<std::vector<T>> read_rows(sqlite3* db, const char* sql, std::optional<T> (*convert)(const Statement&)) {
  auto query = Statement::prepare(db, sql);
  if (!query) return Error{query.error()};
  std::vector<T> rows;
  for (;;) {
    auto step = query.value().step();
    if (!step || !step.value()) break;
    if (auto row = convert(query.value())) rows.push_back(std::move(*row));
  }
  return rows;
}

}  // namespace

Result<CacheSnapshot> read_cache_snapshot(const AppHandle& app) {
  auto db = open_archive_db(app);
  if (!db) return Error{db.error()};
  auto summaries = read_rows<SessionSummary>(db.value().get(), kSummariesSql, summary_from_row);
  if (!summaries) return Error{summaries.error()};
  auto sources = read_rows<SourceState>(db.value().get(), kSourcesSql, state_from_row);
  if (!sources) return Error{sources.error()};
  return CacheSnapshot{std::move(summaries).value(), std::move(sources).value()};
}

}  // namespace talvora
