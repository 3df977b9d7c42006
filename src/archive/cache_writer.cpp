#include "archive/cache_writer.h"

#include <chrono>
#include <optional>
#include <string_view>
#include <unordered_set>

#include "archive/archive_db.h"
#include "archive/index_text.h"
#include "archive/sqlite_statement.h"

namespace talvora {

namespace {

constexpr const char* kStateUpsertSql =
    "INSERT INTO source_state (source_key, source_stamp, parser_version, ok, skipped_lines, updated_at) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6) "
    "ON CONFLICT(source_key) DO UPDATE SET source_stamp = excluded.source_stamp, "
    "parser_version = excluded.parser_version, ok = excluded.ok, "
    "skipped_lines = excluded.skipped_lines, updated_at = excluded.updated_at";
constexpr const char* kDropSourceMessagesSql = "DELETE FROM messages WHERE source_key = ?1";
constexpr const char* kDropSourceSummarySql = "DELETE FROM session_cache WHERE source_key = ?1";
constexpr const char* kEvictSessionMessagesSql =
    "DELETE FROM messages WHERE session_id = ?1 AND source_key <> ?2";
constexpr const char* kEvictSessionSummarySql =
    "DELETE FROM session_cache WHERE session_id = ?1 AND source_key <> ?2";
constexpr const char* kSummaryUpsertSql =
    "INSERT INTO session_cache (source_key, session_id, agent, title, project, cwd, started_at, "
    "updated_at, message_count, user_message_count, code_block_count, file_path, source_stamp, "
    "parser_version, indexed_at) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15) "
    "ON CONFLICT(source_key) DO UPDATE SET session_id = excluded.session_id, "
    "agent = excluded.agent, title = excluded.title, project = excluded.project, "
    "cwd = excluded.cwd, started_at = excluded.started_at, updated_at = excluded.updated_at, "
    "message_count = excluded.message_count, user_message_count = excluded.user_message_count, "
    "code_block_count = excluded.code_block_count, file_path = excluded.file_path, "
    "source_stamp = excluded.source_stamp, parser_version = excluded.parser_version, "
    "indexed_at = excluded.indexed_at";

// The batch's messages rows are not inserted one statement per row. A statement that fires the
// FTS5 insert trigger runs under a statement savepoint, and FTS5 writes its pending terms out
// as a new index segment at every savepoint: one segment per row, each merged again and again
// later. Instead the rows wait in a temporary table, in the order they would have been
// inserted, and go into messages with one INSERT ... SELECT, so FTS5 collects all their terms
// before it writes.
constexpr const char* kStagingSetupSql =
    "CREATE TEMP TABLE IF NOT EXISTS staged_messages (seq INTEGER PRIMARY KEY, source_key TEXT, "
    "session_id TEXT, message_id TEXT, message_index INTEGER, role TEXT, text TEXT); "
    "DELETE FROM staged_messages;";
constexpr const char* kStageRowSql =
    "INSERT INTO staged_messages (source_key, session_id, message_id, message_index, role, text) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6)";
constexpr const char* kInsertStagedSql =
    "INSERT INTO messages (source_key, session_id, message_id, message_index, role, text) "
    "SELECT source_key, session_id, message_id, message_index, role, text FROM staged_messages "
    "ORDER BY seq";
constexpr const char* kClearStagedSql = "DELETE FROM staged_messages";

constexpr const char* kKeepSetSetupSql =
    "CREATE TEMP TABLE IF NOT EXISTS keep_sources (source_key TEXT PRIMARY KEY); "
    "DELETE FROM keep_sources;";
constexpr const char* kKeepSetFillSql = "INSERT OR IGNORE INTO keep_sources (source_key) VALUES (?1)";
constexpr const char* kPruneMessagesSql =
    "DELETE FROM messages WHERE source_key NOT IN (SELECT source_key FROM keep_sources)";
constexpr const char* kPruneSummariesSql =
    "DELETE FROM session_cache WHERE source_key NOT IN (SELECT source_key FROM keep_sources)";
constexpr const char* kPruneStatesSql =
    "DELETE FROM source_state WHERE source_key NOT IN (SELECT source_key FROM keep_sources)";

// Milliseconds since the Unix epoch as decimal text; 0 for a clock set before the epoch.
std::string batch_time_text() {
  using namespace std::chrono;
  auto ms = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  return std::to_string(ms < 0 ? 0 : ms);
}

// Every statement of a batch, prepared once on the batch's connection.
struct WriterStatements {
  Statement state_upsert, stage_row, insert_staged, clear_staged, drop_messages, drop_summary,
      evict_messages, evict_summary, summary_upsert;

  static Result<WriterStatements> prepare(sqlite3* db) {
    const char* sql[] = {kStateUpsertSql,        kStageRowSql,          kInsertStagedSql,
                         kClearStagedSql,        kDropSourceMessagesSql, kDropSourceSummarySql,
                         kEvictSessionMessagesSql, kEvictSessionSummarySql, kSummaryUpsertSql};
    std::vector<Statement> prepared;
    for (const char* text : sql) {
      auto statement = Statement::prepare(db, text);
      if (!statement) return Error{statement.error()};
      prepared.push_back(std::move(statement).value());
    }
    return WriterStatements{std::move(prepared[0]), std::move(prepared[1]), std::move(prepared[2]),
                            std::move(prepared[3]), std::move(prepared[4]), std::move(prepared[5]),
                            std::move(prepared[6]), std::move(prepared[7]), std::move(prepared[8])};
  }
};

class BatchWriter {
 public:
  BatchWriter(WriterStatements& statements, std::string batch_time)
      : s_(statements), batch_time_(std::move(batch_time)) {}

  std::uint64_t rows_inserted() const { return rows_; }

  Status write(const CacheWrite& write) {
    auto& state = s_.state_upsert;
    state.bind(1, write.source_key).bind(2, write.source_stamp).bind(3, write.parser_version);
    state.bind(4, std::int64_t{write.ok ? 1 : 0}).bind(5, write.skipped_lines).bind(6, batch_time_);
    if (auto status = state.run(); !status) return status;
    // The deletes below must see every row an earlier write of this batch has staged for the
    // same source or session; rows of other sources and sessions can go on waiting. Staged rows
    // keep their order, so each gets the row id it would have got if inserted at once.
    const bool touches_staged = staged_sources_.contains(write.source_key) ||
                                (write.session && staged_sessions_.contains(write.session->session_id));
    if (touches_staged) {
      if (auto status = insert_staged(); !status) return status;
    }
    if (auto status = s_.drop_messages.bind(1, write.source_key).run(); !status) return status;
    // A source without a session keeps only its state: whatever messages it carries are not
    // searchable without a session to open.
    if (!write.session) return s_.drop_summary.bind(1, write.source_key).run();
    return write_session(write, *write.session);
  }

  // Inserts the rows still waiting; the batch is complete only after this.
  Status finish() { return insert_staged(); }

 private:
  Status write_session(const CacheWrite& write, const CacheSession& session) {
    const std::string& key = write.source_key;
    // A session id belongs to one source: the one written last takes it over.
    if (auto status = s_.evict_messages.bind(1, session.session_id).bind(2, key).run(); !status) return status;
    if (auto status = s_.evict_summary.bind(1, session.session_id).bind(2, key).run(); !status) return status;
    insert_word_breaks_into(truncate_chars_view(session.title, kTitleCharLimit), text_);
    if (auto status = stage_row(key, session.session_id, "", -1, "title"); !status) return status;
    for (const auto& message : write.messages) {
      insert_word_breaks_into(truncate_chars_view(message.text, kMessageCharLimit), text_);
      auto status = stage_row(key, session.session_id, message.message_id, message.message_index, message.role);
      if (!status) return status;
    }
    auto& summary = s_.summary_upsert;
    summary.bind(1, key).bind(2, session.session_id).bind(3, session.agent).bind(4, session.title);
    summary.bind(5, session.project).bind(6, session.cwd).bind(7, session.started_at);
    summary.bind(8, session.updated_at).bind(9, session.message_count);
    summary.bind(10, session.user_message_count).bind(11, session.code_block_count);
    summary.bind(12, session.file_path).bind(13, write.source_stamp).bind(14, write.parser_version);
    summary.bind(15, batch_time_);
    return summary.run();
  }

  // Queues text_ as the next messages row. Blank texts are not stored: they could never be
  // found. A text with visible characters is stored as produced, its surrounding white space
  // intact. The texts are bound in place: the write outlives the batch, and text_ stays
  // unchanged until the staging statement has run.
  Status stage_row(const std::string& key, const std::string& session_id, std::string_view message_id,
                   std::int64_t index, std::string_view role) {
    if (trim_white_space(text_).empty()) return ok_status();
    auto& stage = s_.stage_row;
    stage.bind_static(1, key).bind_static(2, session_id).bind_static(3, message_id).bind(4, index);
    stage.bind_static(5, role).bind_static(6, text_);
    if (auto status = stage.run(); !status) return status;
    staged_sources_.insert(key);
    staged_sessions_.insert(session_id);
    ++rows_;
    return ok_status();
  }

  Status insert_staged() {
    if (staged_sources_.empty()) return ok_status();
    if (auto status = s_.insert_staged.run(); !status) return status;
    if (auto status = s_.clear_staged.run(); !status) return status;
    staged_sources_.clear();
    staged_sessions_.clear();
    return ok_status();
  }

  WriterStatements& s_;
  std::string batch_time_;
  std::string text_;  // the row being normalised, its buffer reused from row to row
  // Sources and sessions of the rows staged and not yet inserted; views of the writes' texts.
  std::unordered_set<std::string_view> staged_sources_, staged_sessions_;
  std::uint64_t rows_ = 0;
};

Result<std::uint64_t> write_batch(sqlite3* handle, const std::vector<CacheWrite>& writes) {
  // Prepared before the transaction begins: preparing a statement that reaches the full-text
  // index makes FTS5 read its configuration, and a read at the start of a deferred transaction
  // would make its first write fail at once with "database is locked" when another connection
  // is writing, instead of waiting out the busy timeout. The staging table must exist before
  // its statements can be prepared; it lives in this connection's private temporary database,
  // so creating it changes nothing another connection sees.
  if (auto status = exec_sql(handle, kStagingSetupSql); !status) return Error{status.error()};
  auto statements = WriterStatements::prepare(handle);
  if (!statements) return Error{statements.error()};
  auto transaction = Transaction::begin(handle);
  if (!transaction) return Error{transaction.error()};
  BatchWriter writer(statements.value(), batch_time_text());
  for (const auto& write : writes) {
    if (auto status = writer.write(write); !status) return Error{status.error()};
  }
  if (auto status = writer.finish(); !status) return Error{status.error()};
  if (auto status = transaction.value().commit(); !status) return Error{status.error()};
  return writer.rows_inserted();
}

Result<std::uint64_t> prune_rows(sqlite3* handle, const std::vector<std::string>& keep_source_keys) {
  // The keep set is compared through a temporary table with a primary key rather than binding
  // thousands of parameters into one statement. It lives in this connection's private temporary
  // database, so setting it up before the transaction changes nothing another connection sees;
  // it has to exist before the statements below can be prepared, and those are prepared before
  // the transaction for the reason given in apply_cache_writes.
  if (auto status = exec_sql(handle, kKeepSetSetupSql); !status) return Error{status.error()};
  std::vector<Statement> statements;
  for (const char* sql : {kKeepSetFillSql, kPruneMessagesSql, kPruneSummariesSql, kPruneStatesSql}) {
    auto statement = Statement::prepare(handle, sql);
    if (!statement) return Error{statement.error()};
    statements.push_back(std::move(statement).value());
  }
  auto transaction = Transaction::begin(handle);
  if (!transaction) return Error{transaction.error()};
  Statement& fill = statements[0];
  Statement& prune_messages = statements[1];
  Statement& prune_summaries = statements[2];
  Statement& prune_states = statements[3];
  for (const auto& key : keep_source_keys) {
    if (auto status = fill.bind(1, key).run(); !status) return Error{status.error()};
  }
  if (auto status = prune_messages.run(); !status) return Error{status.error()};
  if (auto status = prune_summaries.run(); !status) return Error{status.error()};
  const std::int64_t summaries_deleted = prune_summaries.changes();
  if (auto status = prune_states.run(); !status) return Error{status.error()};
  if (auto status = transaction.value().commit(); !status) return Error{status.error()};
  return static_cast<std::uint64_t>(summaries_deleted);
}

}  // namespace

Result<std::uint64_t> apply_cache_writes(const AppHandle& app, const std::vector<CacheWrite>& writes) {
  return with_archive(app, [&](sqlite3* db) { return write_batch(db, writes); });
}

Result<std::uint64_t> prune_cache_rows(const AppHandle& app, const std::vector<std::string>& keep_source_keys) {
  return with_archive(app, [&](sqlite3* db) { return prune_rows(db, keep_source_keys); });
}

}  // namespace talvora
