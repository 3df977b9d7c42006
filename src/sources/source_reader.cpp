// The read guard and the reading of admitted files. The guard works on text alone: a path
// is admitted when, with "." and ".." resolved, it lies in one of the agents' own folders
// under the home folder and its name has the form of an agent log. A refused path is never
// looked up, so the guard itself cannot tell anyone what exists on the disk.
#include "sources/source_reader.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <vector>

#include "sources/discovery.h"
#include "sources/file_system.h"
#include "sources/store_readers.h"
#include "sources/utf8_text.h"
#include "sources/zstd_source.h"

namespace talvora {
namespace {

constexpr std::string_view OPENCODE_PREFIX = "opencode://";
constexpr std::string_view COPILOT_PREFIX = "copilot://";
constexpr std::string_view REFUSED = "refusing to read file outside the known agent log locations: ";
constexpr std::string_view NOT_UTF8 = "stream did not contain valid UTF-8";

constexpr std::array<std::string_view, 10> AGENT_DIR_NAMES = {
    ".dsh", ".kimi", ".codex", ".claude", ".cursor",
    ".gemini", ".copilot", ".openclaw", ".workbuddy", ".codebuddy"};
constexpr std::array<std::string_view, 4> AGENT_DIR_PREFIXES = {".kimi-", ".workbuddy-",
                                                                ".openclaw-", ".codebuddy-"};

// A path split by text: whether it starts at the root, and its names with "." and ".."
// already resolved. A relative path keeps the ".." that climb above its start, so that
// "../x" never passes for "x".
struct LexicalPath {
  bool rooted = false;
  std::vector<std::string> names;
};

LexicalPath split_lexically(std::string_view text, bool backslash_separates) {
  const auto is_separator = [&](char c) { return c == '/' || (backslash_separates && c == '\\'); };
  LexicalPath path;
  path.rooted = !text.empty() && is_separator(text.front());
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = at;
    while (end < text.size() && !is_separator(text[end])) ++end;
    const std::string_view name = text.substr(at, end - at);
    if (name == "..") {
      if (!path.names.empty() && path.names.back() != "..") {
        path.names.pop_back();
      } else if (!path.rooted) {
        path.names.emplace_back(name);
      }
      // At the root ".." has nowhere to go and is dropped.
    } else if (!name.empty() && name != ".") {
      path.names.emplace_back(name);
    }
    at = end + 1;
  }
  return path;
}

bool is_agent_folder(std::string_view first) {
  const std::string name = ascii_lowercase(utf8_lossy(first));
  return std::find(AGENT_DIR_NAMES.begin(), AGENT_DIR_NAMES.end(), name) != AGENT_DIR_NAMES.end() ||
         std::any_of(AGENT_DIR_PREFIXES.begin(), AGENT_DIR_PREFIXES.end(),
                     [&](std::string_view prefix) { return name.starts_with(prefix); });
}

bool is_gemini_chat_name(const LexicalPath& path, std::string_view name) {
  const bool in_chats = std::any_of(path.names.begin(), path.names.end(), [](const std::string& part) {
    return equals_ignoring_ascii_case(part, "chats");
  });
  return in_chats && name.size() >= 8 && name.starts_with("session-") &&
         (name.ends_with(".json") || name.ends_with(".jsonl"));
}

// The file-name rules of the agent folder `first` (both lower-cased already).
bool is_log_name(const LexicalPath& path, std::string_view first, std::string_view name) {
  return name.ends_with(".jsonl") || (first == ".gemini" && is_gemini_chat_name(path, name)) ||
         (first == ".copilot" && name == "session-store.db") ||
         (first == ".dsh" && name.ends_with(".jsonl.zstd"));
}

bool admits(std::string_view home_text, std::string_view path_text, bool backslash_separates) {
  const LexicalPath home = split_lexically(home_text, backslash_separates);
  const LexicalPath path = split_lexically(path_text, backslash_separates);
  // An empty home ("." or an empty USERPROFILE) holds every path, the root included as the
  // first component; otherwise both start at the root or neither does.
  const bool home_is_empty = !home.rooted && home.names.empty();
  if (!home_is_empty && home.rooted != path.rooted) return false;
  if (home_is_empty && path.rooted) return false;
  if (path.names.size() < home.names.size() ||
      !std::equal(home.names.begin(), home.names.end(), path.names.begin())) {
    return false;
  }
  // The remainder needs an agent folder and something inside it: a file directly under the
  // home folder is never a log, whatever its name.
  if (path.names.size() < home.names.size() + 2) return false;
  const std::string& first = path.names[home.names.size()];
  if (!is_agent_folder(first)) return false;
  const std::string& last = path.names.back();
  if (!is_valid_utf8(last)) return false;
  return is_log_name(path, ascii_lowercase(utf8_lossy(first)), ascii_lowercase(last));
}

Result<std::string> checked_text(const std::string& path, std::string bytes) {
  if (!is_valid_utf8(bytes)) return Error{"cannot read " + path + ": " + std::string(NOT_UTF8)};
  return bytes;
}

Result<std::string> read_plain_file(const std::string& path) {
  if (!stat_following(path)) return Error{"cannot stat " + path + ": " + os_error_text(errno)};
  InputFile file(path);
  if (!file.is_open()) return Error{"cannot read " + path + ": " + file.open_error()};
  const Error over_limit{"file over 50 MB, skipped: " + path};
  if (file.size() > MAX_SOURCE_BYTES) return over_limit;
  // Room for the length at the open; the file is still read to its end as it is now, but
  // never past one byte over the limit, so a writer that keeps appending cannot make the
  // read hold more than the limit allows.
  std::string bytes(static_cast<std::size_t>(file.size()), '\0');
  std::size_t filled = 0;
  for (;;) {
    if (filled == bytes.size()) {
      if (filled > MAX_SOURCE_BYTES) return over_limit;
      bytes.resize(std::min<std::uint64_t>(filled + 65536, MAX_SOURCE_BYTES + 1));
    }
    const ssize_t got = file.read_some(bytes.data() + filled, bytes.size() - filled);
    if (got < 0) return Error{"cannot read " + path + ": " + os_error_text(errno)};
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  bytes.resize(filled);
  return checked_text(path, std::move(bytes));
}

Result<std::string> read_file_source(const std::string& path) {
  // A NUL would cut the name that the system opens short of the name the guard checked, and
  // a "\" is a plain character of a name to the system: the path must pass the guard both as
  // the guard reads it and as the system will.
  const std::string home = home_dir().native();
  if (path.find('\0') != std::string::npos || !admits(home, path, true) || !admits(home, path, false)) {
    return Error{std::string(REFUSED) + path};
  }
  if (path.ends_with(".jsonl.zstd")) {
    auto unpacked = unpack_zstd_file(path, MAX_SOURCE_BYTES);
    if (!unpacked) return unpacked;
    return checked_text(path, std::move(unpacked).value());
  }
  return read_plain_file(path);
}

}  // namespace

std::filesystem::path normalize_path_lexically(const std::filesystem::path& path) {
  const LexicalPath parts = split_lexically(path.native(), true);
  std::string text = parts.rooted ? "/" : "";
  for (std::size_t i = 0; i < parts.names.size(); ++i) {
    if (i > 0) text += '/';
    text += parts.names[i];
  }
  return text;
}

bool is_allowed_log_path(const std::filesystem::path& home, const std::filesystem::path& path) {
  return admits(home.native(), path.native(), true);
}

Result<std::string> read_log_source(const std::string& path) {
  if (path.starts_with(OPENCODE_PREFIX)) {
    return read_opencode_session(path.substr(OPENCODE_PREFIX.size()));
  }
  if (path.starts_with(COPILOT_PREFIX)) {
    return read_copilot_session(path.substr(COPILOT_PREFIX.size()));
  }
  return read_file_source(path);
}

}  // namespace talvora
