/*
 * Turns log entries, session summaries, source states, snapshots and search hits into compact JSON
 * text. Each record overload passes its fields through the json_text helpers and appends the
 * results to a JsonObject, while lists go through one shared template that calls back into those
 * overloads. No state outlives a call, and the records are only read.
 */
#include "shell/commands/record_json.h"

#include "shell/commands/json_text.h"

namespace talvora {

namespace {

// The element type picks the to_json overload, so a list element has the same text as that record
// written alone. List order is kept, and an empty list gives [].
template <class Item>
std::string list_to_json(const std::vector<Item>& items) {
  return json_array(items, [](const Item& item) { return to_json(item); });
}

}  // namespace

std::string to_json(const LogFileEntry& entry) {
  JsonObject object;
  // add() copies key and value in unescaped, so text must pass through json_string first; the
  // order of the calls is the order of the keys.
  object.add("agent", json_string(entry.agent))
      .add("path", json_string(entry.path))
      .add("stamp", json_string(entry.stamp));
  // Presence decides, not content: a witness that is present but empty is still written, as "".
  if (entry.witness) object.add("witness", json_string(*entry.witness));
  // finish() can only be called on an rvalue, hence the move; it closes the brace and gives the
  // text away, so the object is spent afterwards.
  return std::move(object).finish();
}

std::string to_json(const std::vector<LogFileEntry>& entries) { return list_to_json(entries); }

std::string to_json(const SessionSummary& summary) {
  JsonObject object;
  object.add("sourceKey", json_string(summary.source_key))
      .add("id", json_string(summary.id))
      .add("agent", json_string(summary.agent))
      .add("title", json_string(summary.title))
      .add("project", json_string(summary.project))
      .add("cwd", json_string(summary.cwd))
      .add("startedAt", json_string(summary.started_at))
      .add("updatedAt", json_string(summary.updated_at))
      .add("messageCount", json_int(summary.message_count))
      .add("userMessageCount", json_int(summary.user_message_count))
      .add("codeBlockCount", json_int(summary.code_block_count))
      .add("filePath", json_string(summary.file_path))
      .add("sourceStamp", json_string(summary.source_stamp))
      .add("parserVersion", json_int(summary.parser_version));
  return std::move(object).finish();
}

std::string to_json(const SourceState& state) {
  JsonObject object;
  object.add("sourceKey", json_string(state.source_key))
      .add("sourceStamp", json_string(state.source_stamp))
      .add("parserVersion", json_int(state.parser_version))
      .add("ok", json_bool(state.ok))
      .add("skippedLines", json_int(state.skipped_lines))
      .add("updatedAt", json_string(state.updated_at));
  return std::move(object).finish();
}

std::string to_json(const CacheSnapshot& snapshot) {
  JsonObject object;
  // With both lists empty and no rebuild the answer is {"summaries":[],"sources":[]}.
  object.add("summaries", list_to_json(snapshot.summaries))
      .add("sources", list_to_json(snapshot.sources));
  // Written only when true: the answer of every other start keeps its two keys.
  if (snapshot.archive_rebuilt) object.add("archiveRebuilt", json_bool(true));
  return std::move(object).finish();
}

std::string to_json(const SearchHit& hit) {
  JsonObject object;
  // The index and the score are formatted differently: an index of 2 is written as 2, a score of 2
  // as 2.0.
  object.add("sessionId", json_string(hit.session_id))
      .add("messageId", json_string(hit.message_id))
      .add("messageIndex", json_int(hit.message_index))
      .add("score", json_float(hit.score))
      .add("snippet", json_string(hit.snippet))
      .add("title", json_string(hit.title))
      .add("agent", json_string(hit.agent));
  return std::move(object).finish();
}

std::string to_json(const std::vector<SearchHit>& hits) { return list_to_json(hits); }

}  // namespace talvora
