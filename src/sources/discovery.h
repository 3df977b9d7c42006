// Discovery of the agents' log sources: which log files and store sessions exist right now,
// each with a stamp that changes whenever the source changes.
//
// Discovery only lists. It reads folder listings and file metadata, opens the two stores
// read-only, never opens a log file and never reports an error: whatever cannot be listed is
// left out. Every call reads the environment afresh and keeps no state, so calls from several
// threads are independent.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talvora {

// One listed source. `path` is a file path as text, or a virtual path "opencode://ID" /
// "copilot://ID" for a store session; the interface uses it unchanged as the source key.
struct LogFileEntry {
  std::string agent;
  std::string path;
  // "f:<unix millis>:<bytes>" for a file ("f:0:0" without metadata), "v:<update>" for a
  // store session.
  std::string stamp;
  // For a store session, "<unix millis>:<bytes>" of the store file; absent for files.
  std::optional<std::string> witness;
};

// One folder walked for one agent.
struct LogRoot {
  std::string agent;
  std::filesystem::path folder;
};

// Folders with these exact names are never entered by any walk.
inline constexpr std::string_view SKIPPED_DIR_NAMES[] = {"node_modules", ".git", "dist", "build",
                                                         "target"};

// Every source of every agent, sorted by path (byte order, stable). Never fails.
std::vector<LogFileEntry> discover_log_sources();

// `USERPROFILE` when set (even empty), else `HOME`, else ".". Read at every call.
std::filesystem::path home_dir();

// Appends `home/<entry>/<sub_folder>` for every home entry whose name starts with `prefix`,
// contains neither "backup" nor "fallback", and whose sub-folder exists and is not yet a root.
void add_profile_roots(std::vector<LogRoot>& roots, const std::filesystem::path& home,
                       std::string_view agent, std::string_view prefix,
                       std::string_view sub_folder);

// The plain files under `root`, depth first in listing order. Links below the root are not
// followed, skipped folder names and `excluded` are not entered, unreadable entries are
// dropped one by one. The root itself may be a link to a folder.
std::vector<std::filesystem::path> walk_log_folder(
    const std::filesystem::path& root,
    const std::optional<std::filesystem::path>& excluded = std::nullopt);

// Whether a ".jsonl" file walked under a root of `agent` is one of that agent's logs.
bool accept_log_file(std::string_view agent, const std::filesystem::path& file);

// The entry of a file: its path as text and its "f:" stamp, no witness.
LogFileEntry make_file_entry(std::string_view agent, const std::filesystem::path& file);

// "<unix millis>:<bytes>" of a store file; none when its metadata cannot be read or its time
// lies before 1970.
std::optional<std::string> store_file_stamp(const std::filesystem::path& store);

}  // namespace talvora
