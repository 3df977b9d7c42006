// One store session as one compact JSON text. The session id is checked against a strict
// alphabet before any store is looked up and is only ever bound as a statement parameter.
// Objects are written with their keys in byte order (nlohmann's default object is an ordered
// map), so the text is the same whatever order the store or a stored `data` text used.
#include "sources/store_readers.h"

#include <unordered_map>

#include <nlohmann/json.hpp>

namespace talvora {
namespace {

using nlohmann::json;

constexpr const char* OPENCODE_SESSION =
    "SELECT id, title, directory, time_created, time_updated FROM session WHERE id = ?1";

// At most 2,000 messages of the session with at most 200 parts each bound one read to
// 400,000 rows.
constexpr const char* OPENCODE_MESSAGES =
    "WITH msgs AS ("
    " SELECT id, time_created, data FROM message WHERE session_id = ?1"
    " ORDER BY time_created, id LIMIT 2000) "
    "SELECT m.id, m.time_created, m.data, p.data FROM msgs m "
    "LEFT JOIN ("
    " SELECT message_id, data, time_created, id,"
    " ROW_NUMBER() OVER (PARTITION BY message_id ORDER BY time_created, id) AS rn"
    " FROM part WHERE message_id IN (SELECT id FROM msgs)) p"
    " ON p.message_id = m.id AND p.rn <= 200 "
    "ORDER BY m.time_created, m.id, p.rn";

constexpr const char* COPILOT_SESSION =
    "SELECT id, cwd, branch, summary, created_at, updated_at FROM sessions WHERE id = ?1";

constexpr const char* COPILOT_TURNS =
    "SELECT user_message, assistant_response, timestamp, turn_index FROM turns"
    " WHERE session_id = ?1 ORDER BY turn_index LIMIT 5000";

constexpr int MAX_STORED_JSON_DEPTH = 127;

// Whether arrays and objects nest deeper than the limit, found by a scan that skips strings.
bool nests_too_deep(std::string_view text) {
  int depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') ++i;
      else if (c == '"') in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > MAX_STORED_JSON_DEPTH) return true;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return false;
}

// A stored `data` text as a JSON value; null unless it holds exactly one value.
json parse_stored_json(const std::string& text) {
  // The parser would skip a byte-order mark, which is not JSON whitespace.
  if (text.starts_with("\xEF\xBB\xBF") || nests_too_deep(text)) return nullptr;
  json value = json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return nullptr;
  return value;
}

// Every text in the value is valid UTF-8 already; replacing keeps the writer from throwing.
std::string compact_text(const json& value) {
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

// The statement compiled with the session id bound as its one parameter; a failing bind is
// reported by the first step.
Result<Statement> prepare_for_session(const StoreConnection& store, const char* sql,
                                      const std::string& id) {
  auto statement = store.prepare(sql);
  if (statement) statement.value().bind(1, id);
  return statement;
}

// Runs the one-row session statement; the error is the database's text.
template <class BuildRow>
Result<json> read_session_row(const StoreConnection& store, const char* sql,
                              const std::string& id, BuildRow build_row) {
  auto statement = prepare_for_session(store, sql, id);
  if (!statement) return Error{statement.error()};
  auto row = statement.value().step();
  if (!row) return Error{row.error()};
  if (!row.value()) return Error{NO_ROWS_TEXT};
  return build_row(statement.value());
}

// Hands every row of a list statement to `take_row`. A failure before the first row is an
// error, since an empty list would pass a locked store off as an empty session; a failed
// step after that ends the list with what was read.
template <class TakeRow>
Status for_each_row(const StoreConnection& store, const char* sql, const std::string& id,
                    TakeRow take_row) {
  auto statement = prepare_for_session(store, sql, id);
  if (!statement) return Error{statement.error()};
  Statement& rows = statement.value();
  auto step = rows.step();
  if (!step) return Error{step.error()};
  for (; step && step.value(); step = rows.step()) take_row(rows);
  return ok_status();
}

Result<json> opencode_session_object(const Statement& row) {
  auto id = store_text(row, 0);
  if (!id) return Error{id.error()};
  auto title = store_text(row, 1);
  if (!title) return Error{title.error()};
  auto directory = store_text(row, 2);
  if (!directory) return Error{directory.error()};
  auto created = store_integer(row, 3);
  if (!created) return Error{created.error()};
  auto updated = store_integer(row, 4);
  if (!updated) return Error{updated.error()};
  return json{{"directory", directory.value()}, {"id", id.value()},
              {"time_created", created.value()}, {"time_updated", updated.value()},
              {"title", title.value()}};
}

// Messages in the order of their first row, each with its parts in part order. A row that
// does not convert is skipped; a failed step ends the list with what was read.
Result<json> opencode_messages(const StoreConnection& store, const std::string& id) {
  json messages = json::array();
  std::unordered_map<std::string, std::size_t> index_of;
  auto listed = for_each_row(store, OPENCODE_MESSAGES, id, [&](const Statement& row) {
    auto message_id = store_text(row, 0);
    auto created = store_integer(row, 1);
    auto data = store_text(row, 2);
    auto part = store_optional_text(row, 3);
    if (!message_id || !created || !data || !part) return;
    auto [slot, added] = index_of.try_emplace(message_id.value(), messages.size());
    if (added) {
      messages.push_back(json{{"data", parse_stored_json(data.value())},
                              {"id", message_id.value()},
                              {"parts", json::array()},
                              {"time_created", created.value()}});
    }
    if (part.value()) messages[slot->second]["parts"].push_back(parse_stored_json(*part.value()));
  });
  if (!listed) return Error{listed.error()};
  return messages;
}

Result<json> copilot_session_object(const Statement& row) {
  auto id = store_text(row, 0);
  if (!id) return Error{id.error()};
  json session{{"id", id.value()}};
  const char* const names[] = {"cwd", "branch", "summary", "created_at", "updated_at"};
  for (int column = 1; column <= 5; ++column) {
    auto value = store_text_or_empty(row, column);
    if (!value) return Error{value.error()};
    session[names[column - 1]] = value.value();
  }
  return session;
}

// Turns in `turn_index` order; a row that does not convert is skipped.
Result<json> copilot_turns(const StoreConnection& store, const std::string& id) {
  json turns = json::array();
  auto listed = for_each_row(store, COPILOT_TURNS, id, [&](const Statement& row) {
    auto user = store_text_or_empty(row, 0);
    auto assistant = store_text_or_empty(row, 1);
    auto timestamp = store_text_or_empty(row, 2);
    auto index = store_integer_or_zero(row, 3);
    if (!user || !assistant || !timestamp || !index) return;
    turns.push_back(json{{"assistant_response", assistant.value()},
                         {"timestamp", timestamp.value()},
                         {"turn_index", index.value()},
                         {"user_message", user.value()}});
  });
  if (!listed) return Error{listed.error()};
  return turns;
}

}  // namespace

bool is_valid_store_session_id(std::string_view id) {
  if (id.empty()) return false;
  for (const char c : id) {
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                         (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!allowed) return false;
  }
  return true;
}

std::optional<StoreConnection> open_opencode_store() {
  auto path = opencode_store_path();
  if (!path) return std::nullopt;
  auto store = StoreConnection::open_read_only(*path);
  if (!store) return std::nullopt;
  return std::move(store).value();
}

Result<std::string> read_opencode_session(const std::string& id) {
  if (!is_valid_store_session_id(id)) return Error{"invalid OpenCode session id: " + id};
  auto store = open_opencode_store();
  if (!store) return Error{"OpenCode database not found"};
  auto session = read_session_row(*store, OPENCODE_SESSION, id, opencode_session_object);
  if (!session) return Error{"cannot read OpenCode session " + id + ": " + session.error()};
  auto messages = opencode_messages(*store, id);
  if (!messages) return Error{messages.error()};
  return compact_text(
      json{{"messages", std::move(messages).value()}, {"session", std::move(session).value()}});
}

Result<std::string> read_copilot_session(const std::string& id) {
  if (!is_valid_store_session_id(id)) return Error{"invalid Copilot session id: " + id};
  auto path = copilot_store_path();
  if (!path) return Error{"Copilot database not found"};
  auto store = StoreConnection::open_read_only(*path);
  if (!store) return Error{"cannot open Copilot database: " + store.error()};
  auto session = read_session_row(store.value(), COPILOT_SESSION, id, copilot_session_object);
  if (!session) return Error{"cannot read Copilot session " + id + ": " + session.error()};
  auto turns = copilot_turns(store.value(), id);
  if (!turns) return Error{turns.error()};
  return compact_text(
      json{{"session", std::move(session).value()}, {"turns", std::move(turns).value()}});
}

}  // namespace talvora
