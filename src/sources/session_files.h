// The two agents whose sessions are files outside the fixed roots: ".dsh", which keeps one
// folder per session with several versions of its file (exactly one is listed), and the Gemini
// CLI, whose chats lie in "chats" folders under ".gemini/tmp". Listings never fail.
#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>
#include <vector>

#include "sources/discovery.h"

namespace talvora {

// What decides which version of a ".dsh" session file is listed.
struct SessionFileProbe {
  std::filesystem::path path;
  std::optional<std::timespec> modified;  // last-write time, none without metadata
  std::uint32_t version = 0;              // the number after "session.v", 0 when none
  bool compressed = false;                // the name ends with ".zstd"
};

SessionFileProbe probe_session_file(const std::filesystem::path& file);

// One file per group: the greatest probe (version, then time, then compressed); on a full tie
// the file that comes later in its group.
std::vector<std::filesystem::path> pick_session_files(
    const std::vector<std::vector<std::filesystem::path>>& groups);

std::vector<LogFileEntry> list_dsh_sessions();

// The chat files under `root` in walk order: "session-*.json(l)" in folders named "chats" in
// any letter case.
std::vector<std::filesystem::path> walk_gemini_chats(const std::filesystem::path& root);

std::vector<LogFileEntry> list_gemini_chats();

}  // namespace talvora
