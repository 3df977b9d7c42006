#include "archive/snapshot.h"

#include <optional>
#include <string_view>
#include <unordered_set>

#include "archive/archive_db.h"
#include "archive/sqlite_statement.h"

namespace talvora {

namespace {

constexpr const char* kSummariesSql =
    "SELECT source_key, session_id, agent, title, project, cwd, started_at, updated_at, "
    "message_count, user_message_count, code_block_count, file_path, source_stamp, parser_version "
    "FROM session_cache ORDER BY updated_at DESC";
// The last column tells whether the source has a summary row, read or not.
constexpr const char* kSourcesSql =
    "SELECT source_key, source_stamp, parser_version, ok, skipped_lines, updated_at, "
    "EXISTS (SELECT 1 FROM session_cache WHERE session_cache.source_key = source_state.source_key) "
    "FROM source_state";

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

struct StateRow {
  SourceState state;
  bool has_summary = false;
};

std::optional<StateRow> state_from_row(const Statement& row) {
  RowReader r(row);
  StateRow s;
  s.state.source_key = r.text();
  s.state.source_stamp = r.text();
  s.state.parser_version = r.integer();
  s.state.ok = r.integer() != 0;
  s.state.skipped_lines = r.integer();
  s.state.updated_at = r.text();
  s.has_summary = r.integer() != 0;
  if (!r.ok()) return std::nullopt;
  return s;
}

// The snapshot returns what it could read: a row that does not convert is left out, and a
// failure while stepping (an I/O error) ends the list at the row reached. A damaged file is the
// exception: it fails the read, so that the archive is replaced.
template <class T>
Result<std::vector<T>> read_rows(sqlite3* db, const char* sql, std::optional<T> (*convert)(const Statement&)) {
  auto query = Statement::prepare(db, sql);
  if (!query) return Error{query.error()};
  std::vector<T> rows;
  for (;;) {
    auto step = query.value().step();
    if (!step && is_archive_damage(db, step.error())) return Error{step.error()};
    if (!step || !step.value()) break;
    if (auto row = convert(query.value())) rows.push_back(std::move(*row));
  }
  return rows;
}

Result<CacheSnapshot> read_lists(sqlite3* db) {
  auto summaries = read_rows<SessionSummary>(db, kSummariesSql, summary_from_row);
  if (!summaries) return Error{summaries.error()};
  auto states = read_rows<StateRow>(db, kSourcesSql, state_from_row);
  if (!states) return Error{states.error()};
  // A source whose summary row exists but was not read is left out too: with its state alone
  // the page would take it for cached and never parse it again, and its session would be
  // missing from the list at every start. Without a state it is parsed at the next scan.
  std::unordered_set<std::string_view> summarised;
  for (const auto& summary : summaries.value()) summarised.insert(summary.source_key);
  CacheSnapshot snapshot{std::move(summaries).value(), {}};
  for (auto& row : states.value()) {
    if (row.has_summary && !summarised.contains(row.state.source_key)) continue;
    snapshot.sources.push_back(std::move(row.state));
  }
  return snapshot;
}

}  // namespace

Result<CacheSnapshot> read_cache_snapshot(const AppHandle& app) {
  auto snapshot = with_archive(app, read_lists);
  if (snapshot) snapshot.value().archive_rebuilt = take_archive_rebuilt_notice(app);
  return snapshot;
}

}  // namespace talvora
