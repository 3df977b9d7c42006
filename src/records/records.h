// The records that carry one parsed agent log source from the interface to the archive, and
// their readers. The records are plain values; the readers accept an object read by key or an
// array read in declared order, ignore keys they do not declare, and refuse the first fault
// they meet (keys in ascending byte order, then missing fields in declared order) with one
// error text. No partial result is ever returned.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "records/result.h"

namespace talvora {

// One message's search text. All four fields are required.
struct CachedMessage {
  std::string message_id;         // messageId
  std::int64_t message_index = 0; // messageIndex: 0-based position in the parsed session
  std::string role;               // role: user, assistant, tool or system (not checked)
  std::string text;               // text: may be empty
};

// The summary of the session found in one source. Every field but codeBlockCount (default 0)
// is required.
struct CacheSession {
  std::string session_id, agent, title, project, cwd, started_at, updated_at;
  std::int64_t message_count = 0, user_message_count = 0, code_block_count = 0;
  std::string file_path;
};

// One parsed source. sourceKey, sourceStamp, parserVersion and ok are required; skippedLines
// defaults to 0, session to none and messages to the empty list.
struct CacheWrite {
  std::string source_key, source_stamp;
  std::int64_t parser_version = 0;
  bool ok = false;
  std::int64_t skipped_lines = 0;
  std::optional<CacheSession> session;
  std::vector<CachedMessage> messages;
};

// Reads the `writes` argument of cache_sessions: an array of CacheWrite records, returned in
// the order sent. One refused record refuses the whole list.
Result<std::vector<CacheWrite>> read_cache_writes(const nlohmann::json& writes);

// Reads one CacheWrite (an object, or an array of 6 or 7 elements).
Result<CacheWrite> decode_cache_write(const nlohmann::json& write);

// Reads a `session` value: null gives none, an object or an array of 11 elements a session.
Result<std::optional<CacheSession>> decode_cache_session(const nlohmann::json& session);

// Reads a `messages` value: an array of CachedMessage records (objects or arrays of 4).
Result<std::vector<CachedMessage>> decode_cached_messages(const nlohmann::json& messages);

}  // namespace talvora
