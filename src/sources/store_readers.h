// The readers of the two SQLite stores: one session of the Copilot or OpenCode store rendered
// as one compact JSON text, which the interface's parsers read as they read a log. Each call
// opens its own read-only connection, runs two fixed statements with the session id bound as a
// parameter, and closes it again; the stores are never written. Calls may run at once.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "records/result.h"
#include "sources/session_files.h"
#include "sources/sqlite_store.h"
#include "sources/store_listing.h"

namespace talvora {

// At least one character, each an ASCII letter, digit, "-" or "_".
bool is_valid_store_session_id(std::string_view id);

// The OpenCode store opened read-only with the busy timeout; none when absent or unopenable.
std::optional<StoreConnection> open_opencode_store();

// {"messages":[{"data","id","parts","time_created"}...],"session":{...}}, keys sorted.
Result<std::string> read_opencode_session(const std::string& id);

// {"session":{...},"turns":[{"assistant_response","timestamp","turn_index","user_message"}...]}.
Result<std::string> read_copilot_session(const std::string& id);

}  // namespace talvora
