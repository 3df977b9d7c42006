// Everything the archive knows, for the start of a scan: the summary of every cached session
// and the state of every parsed source.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "archive/app_handle.h"
#include "records/result.h"

namespace talvora {

// One cached session, from one session_cache row.
struct SessionSummary {
  std::string source_key;
  std::string id;  // the session id
  std::string agent;
  std::string title;  // in full, as the parser gave it
  std::string project;
  std::string cwd;
  std::string started_at;
  std::string updated_at;
  std::int64_t message_count = 0;
  std::int64_t user_message_count = 0;
  std::int64_t code_block_count = 0;
  std::string file_path;
  std::string source_stamp;
  std::int64_t parser_version = 0;
};

// One parsed source, from one source_state row.
struct SourceState {
  std::string source_key;
  std::string source_stamp;
  std::int64_t parser_version = 0;
  bool ok = false;
  std::int64_t skipped_lines = 0;
  std::string updated_at;  // when the archive last wrote the row: epoch milliseconds as text
};

struct CacheSnapshot {
  std::vector<SessionSummary> summaries;  // newest first by updated_at (text order)
  std::vector<SourceState> sources;       // in no defined order
  // True once after a damaged archive was replaced by a fresh one, so the page can say why
  // every source is parsed again.
  bool archive_rebuilt = false;
};

// Reads both lists, each as its own read. A row whose columns do not hold the expected types is
// left out, and a failure while stepping ends that list at the row reached; neither is
// reported. A source whose summary row could not be read is left out of `sources` as well.
// A damaged archive is replaced by a fresh one (archive_db.h), which gives two empty lists.
// Only a failure to open the archive or to prepare a query fails the call.
Result<CacheSnapshot> read_cache_snapshot(const AppHandle& app);

}  // namespace talvora
