// ".dsh" keeps every version of a session's file side by side in the session's folder; only
// the newest one is a source. The Gemini CLI's chats are plain files in "chats" folders.
#include "sources/session_files.h"

#include <charconv>
#include <map>

#include "sources/file_system.h"
#include "sources/utf8_text.h"

namespace talvora {
namespace {

// Removes the suffix as often as it repeats. The suffix must not be empty: every name ends with an
// empty one, so the loop would not stop.
void strip_suffixes(std::string& name, std::string_view suffix) {
  while (name.ends_with(suffix)) name.resize(name.size() - suffix.size());
}

// The number after "session.v": an optional "+" and decimal digits that fit in 32 bits.
std::uint32_t session_version(std::string name) {
  // The compression suffix is outermost and has to go first: "session.v3.jsonl.zstd" becomes
  // "session.v3.jsonl" and then "session.v3".
  strip_suffixes(name, ".zstd");
  strip_suffixes(name, ".jsonl");
  constexpr std::string_view lead = "session.v";
  if (!name.starts_with(lead)) return 0;
  std::string_view digits = std::string_view(name).substr(lead.size());
  if (digits.starts_with('+')) digits.remove_prefix(1);
  // One "+" has been dropped by now, so "session.v+3" gives 3, while "session.v++3" and
  // "session.v-3" give 0.
  if (digits.empty() || digits.front() == '+' || digits.front() == '-') return 0;
  std::uint32_t version = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), version);
  // The digits must reach the end of the name and fit the type: "session.v3a" and
  // "session.v4294967296" both count as version 0, the same as a name without a version.
  if (error != std::errc() || end != digits.data() + digits.size()) return 0;
  return version;
}

// Broader than the version pattern: "session.jsonl" is also a session file and takes part in the
// ranking with version 0.
bool is_dsh_session_name(const std::filesystem::path& file) {
  auto name = name_text(file);
  return name && name->starts_with("session") &&
         (name->ends_with(".jsonl") || name->ends_with(".jsonl.zstd"));
}

bool earlier(const std::timespec& a, const std::timespec& b) {
  return a.tv_sec != b.tv_sec ? a.tv_sec < b.tv_sec : a.tv_nsec < b.tv_nsec;
}

// Whether `a` ranks below `b`: version, then a known and later time, then compression.
bool ranks_below(const SessionFileProbe& a, const SessionFileProbe& b) {
  if (a.version != b.version) return a.version < b.version;
  // Reached only with equal versions. A file whose time is unknown ranks below one whose time is
  // known; if both are unknown, compression decides.
  if (a.modified.has_value() != b.modified.has_value()) return !a.modified.has_value();
  if (a.modified && earlier(*a.modified, *b.modified)) return true;
  if (a.modified && earlier(*b.modified, *a.modified)) return false;
  // Equal probes give false in both directions, which is what pick_session_files uses to recognise
  // a tie.
  return !a.compressed && b.compressed;
}

bool is_gemini_chat(const std::filesystem::path& file) {
  // Only the folder directly above the file counts, so a chat in a subfolder of "chats" is not
  // matched.
  auto folder = name_text(file.parent_path());
  auto name = name_text(file);
  return folder && equals_ignoring_ascii_case(*folder, "chats") && name &&
         name->starts_with("session-") && (name->ends_with(".json") || name->ends_with(".jsonl"));
}

}  // namespace

SessionFileProbe probe_session_file(const std::filesystem::path& file) {
  SessionFileProbe probe;
  probe.path = file;
  // If no name text is available, the probe falls back to version 0 and uncompressed, so the file
  // can still be chosen when it is alone in its group.
  const std::string name = name_text(file).value_or("");
  probe.version = session_version(name);
  if (auto info = stat_following(file)) probe.modified = info->st_mtim;
  probe.compressed = name.ends_with(".zstd");
  return probe;
}

std::vector<std::filesystem::path> pick_session_files(
    const std::vector<std::vector<std::filesystem::path>>& groups) {
  std::vector<std::filesystem::path> chosen;
  for (const auto& group : groups) {
    if (group.empty()) continue;
    // The best file so far is replaced unless the new one ranks below it. Versions compare as
    // numbers, so with "session.v2.jsonl" and "session.v10.jsonl" the second wins in either order,
    // even if it was written earlier.
    SessionFileProbe best = probe_session_file(group.front());
    for (std::size_t i = 1; i < group.size(); ++i) {
      SessionFileProbe probe = probe_session_file(group[i]);
      // On a full tie the later file wins.
      if (!ranks_below(probe, best)) best = std::move(probe);
    }
    chosen.push_back(std::move(best.path));
  }
  return chosen;
}

std::vector<LogFileEntry> list_dsh_sessions() {
  const std::filesystem::path root = home_dir() / ".dsh" / "sessions";
  if (!is_existing_folder(root)) return {};
  std::vector<std::vector<std::filesystem::path>> groups;
  std::map<std::filesystem::path, std::size_t> group_of_folder;
  // Files are grouped by the folder that directly holds them, and groups keep the order in which
  // the walk first meets each folder.
  for (auto& file : walk_log_folder(root)) {
    if (!is_dsh_session_name(file)) continue;
    // The map stores an index into the groups. For a new folder that index is the current group
    // count, so the empty group must be added before the slot is used. The parent path is taken
    // before the file is moved away.
    auto [slot, added] = group_of_folder.try_emplace(file.parent_path(), groups.size());
    if (added) groups.emplace_back();
    groups[slot->second].push_back(std::move(file));
  }
  std::vector<LogFileEntry> entries;
  for (const auto& file : pick_session_files(groups)) entries.push_back(make_file_entry("dsh", file));
  return entries;
}

std::vector<std::filesystem::path> walk_gemini_chats(const std::filesystem::path& root) {
  std::vector<std::filesystem::path> chats;
  for (auto& file : walk_log_folder(root)) {
    if (is_gemini_chat(file)) chats.push_back(std::move(file));
  }
  return chats;
}

// Walks the folder that the "antigravity" root leaves out, so a chat there is listed once, under
// "gemini". A missing folder gives an empty list.
std::vector<LogFileEntry> list_gemini_chats() {
  const std::filesystem::path root = home_dir() / ".gemini" / "tmp";
  if (!is_existing_folder(root)) return {};
  std::vector<LogFileEntry> entries;
  for (const auto& file : walk_gemini_chats(root)) entries.push_back(make_file_entry("gemini", file));
  return entries;
}

}  // namespace talvora
