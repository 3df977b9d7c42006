// The list of every agent's sources: the fixed roots under the home folder and their profile
// copies, walked with the per-agent filters, then the sessions of the two stores, the ".dsh"
// session files and the Gemini chats, all sorted by path.
#include "sources/discovery.h"

#include <algorithm>
#include <cstdlib>

#include "sources/file_system.h"
#include "sources/session_files.h"
#include "sources/store_listing.h"
#include "sources/utf8_text.h"

namespace talvora {
namespace {

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// The agent names here are the keys that accept_log_file matches on. A root whose agent has no
// rule there would be walked without yielding a file.
std::vector<LogRoot> fixed_roots(const std::filesystem::path& home) {
  return {
      {"claude-code", home / ".claude" / "projects"},
      {"codex", home / ".codex" / "sessions"},
      {"cursor", home / ".cursor" / "projects"},
      {"antigravity", home / ".gemini"},
      {"workbuddy", home / ".workbuddy" / "projects"},
      {"openclaw", home / ".openclaw" / "agents"},
      {"codebuddy", home / ".codebuddy" / "projects"},
      {"kimi", home / ".kimi-code" / "sessions"},
  };
}

// The text after the last dot of the name; a name whose only dot leads it has none.
bool has_jsonl_extension(const std::filesystem::path& file) {
  // For "a.b.jsonl" the last dot counts, so it passes. ".jsonl" fails because its only dot is at
  // position 0. The comparison is case-sensitive.
  auto name = name_text(file);
  if (!name) return false;
  const auto dot = name->rfind('.');
  return dot != std::string::npos && dot != 0 && name->substr(dot + 1) == "jsonl";
}

// Compares whole components, so "chats" does not match a folder named "chats-old".
bool has_component(const std::filesystem::path& path, std::string_view component) {
  return std::any_of(path.begin(), path.end(),
                     [&](const std::filesystem::path& part) { return part.native() == component; });
}

void append_walked_files(std::vector<LogFileEntry>& entries, const LogRoot& root) {
  std::optional<std::filesystem::path> excluded;
  // The Gemini CLI's own chats live in ".gemini/tmp" and are listed separately.
  if (root.agent == "antigravity") excluded = root.folder / "tmp";
  // The extension is tested before the agent's own rule because accept_log_file does not check it
  // for every agent.
  for (const auto& file : walk_log_folder(root.folder, excluded)) {
    if (has_jsonl_extension(file) && accept_log_file(root.agent, file)) {
      entries.push_back(make_file_entry(root.agent, file));
    }
  }
}

// Takes the list by value, so its entries can be moved out without touching anything the caller
// still holds.
template <class List>
void append(std::vector<LogFileEntry>& entries, List list) {
  for (auto& entry : list) entries.push_back(std::move(entry));
}

}  // namespace

std::filesystem::path home_dir() {
  // A variable that is set but empty still wins here and gives an empty path, which makes the
  // roots relative to the working directory.
  if (const char* profile = std::getenv("USERPROFILE")) return profile;
  if (const char* home = std::getenv("HOME")) return home;
  return ".";
}

void add_profile_roots(std::vector<LogRoot>& roots, const std::filesystem::path& home,
                       std::string_view agent, std::string_view prefix,
                       std::string_view sub_folder) {
  auto listing = list_folder(home);
  if (!listing) return;
  for (const auto& entry : *listing) {
    // The lossy text serves only the name tests. The folder below is built from the raw name, so a
    // name that is not valid UTF-8 still leads to the real folder.
    const std::string name = utf8_lossy(entry.name);
    if (!name.starts_with(prefix) || contains(name, "backup") || contains(name, "fallback")) {
      continue;
    }
    std::filesystem::path folder = home / entry.name / sub_folder;
    // The agent's fixed folder starts with the prefix too: ".workbuddy" matches ".workbuddy" and
    // yields the fixed root again. Without this check its files would be listed twice.
    const bool known = std::any_of(roots.begin(), roots.end(),
                                   [&](const LogRoot& root) { return root.folder == folder; });
    if (!known && is_existing_folder(folder)) roots.push_back({std::string(agent), folder});
  }
}

bool accept_log_file(std::string_view agent, const std::filesystem::path& file) {
  // The substring rules below search the whole path, so a match in a folder name counts as much as
  // one in the file name.
  const std::string text = path_text(file);
  if (agent == "claude-code") return !contains(text, "subagents");
  if (agent == "codex") return contains(text, "rollout-");
  if (agent == "cursor") return contains(text, "agent-transcripts");
  if (agent == "antigravity") return !has_component(file, "chats");
  if (agent == "openclaw") return contains(text, "sessions");
  if (agent == "kimi") {
    // Both names must match exactly: ".../main/wire.jsonl" is accepted, but the same file name
    // under another parent folder is not.
    return file.filename().native() == "wire.jsonl" &&
           file.parent_path().filename().native() == "main";
  }
  // These two agents take every file they are asked about; an agent name unknown to this function
  // takes none.
  return agent == "workbuddy" || agent == "codebuddy";
}

std::vector<LogFileEntry> discover_log_sources() {
  const std::filesystem::path home = home_dir();
  std::vector<LogRoot> roots = fixed_roots(home);
  // The fixed roots must already be in the list, because add_profile_roots compares against it to
  // leave out folders that are present.
  add_profile_roots(roots, home, "workbuddy", ".workbuddy", "projects");
  add_profile_roots(roots, home, "openclaw", ".openclaw", "agents");
  add_profile_roots(roots, home, "codebuddy", ".codebuddy", "projects");

  std::vector<LogFileEntry> entries;
  for (const auto& root : roots) {
    if (is_existing_folder(root.folder)) append_walked_files(entries, root);
  }
  append(entries, list_opencode_sessions());
  append(entries, list_dsh_sessions());
  append(entries, list_gemini_chats());
  append(entries, list_copilot_sessions());
  // Sorting the combined list makes the order independent of how the system lists folders. Entries
  // with equal paths stay in the order in which they were appended.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const LogFileEntry& a, const LogFileEntry& b) { return a.path < b.path; });
  return entries;
}

}  // namespace talvora
