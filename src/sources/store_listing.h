// Where the Copilot and OpenCode stores live, and the listing of their sessions. A store
// session is named "opencode://ID" or "copilot://ID" and stamped "v:" + its update time; every
// entry of one listing carries the store file's witness. The stores belong to the agents:
// they are opened read-only and never changed. Listings never fail; a missing or broken store
// contributes nothing.
#pragma once

#include <filesystem>
#include <optional>
#include <vector>

#include "sources/discovery.h"

namespace talvora {

// home/.copilot/session-store.db when it is an existing file.
std::optional<std::filesystem::path> copilot_store_path();

// The first existing "opencode/opencode.db" under $XDG_DATA_HOME (when set), then the home
// folder's ".local/share", "AppData/Local" and "Library/Application Support".
std::optional<std::filesystem::path> opencode_store_path();

std::vector<LogFileEntry> list_opencode_sessions();
std::vector<LogFileEntry> list_copilot_sessions();

}  // namespace talvora
