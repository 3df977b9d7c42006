// The folder walk shared by every listing: depth first in the order the system lists each
// folder, links below the root never followed, skipped folders never entered, and every
// entry that cannot be read dropped on its own so that the rest of the tree still comes out.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>

#include "sources/discovery.h"
#include "sources/file_system.h"

namespace talvora {
namespace {

bool is_skipped_name(std::string_view name) {
  return std::find(std::begin(SKIPPED_DIR_NAMES), std::end(SKIPPED_DIR_NAMES), name) !=
         std::end(SKIPPED_DIR_NAMES);
}

// The entry's own type, not that of a link's target.
unsigned char entry_type(const std::filesystem::path& path, unsigned char listed) {
  if (listed != DT_UNKNOWN) return listed;
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return DT_UNKNOWN;
  if (S_ISREG(info.st_mode)) return DT_REG;
  if (S_ISDIR(info.st_mode)) return DT_DIR;
  if (S_ISLNK(info.st_mode)) return DT_LNK;
  return DT_UNKNOWN;
}

// One folder being walked: its listing and how far the walk has got in it. Listings are read
// whole so that a deep tree holds no open folder handles.
struct Frame {
  std::filesystem::path folder;
  std::vector<FolderEntry> entries;
  std::size_t next = 0;
};

}  // namespace

std::vector<std::filesystem::path> walk_log_folder(
    const std::filesystem::path& root, const std::optional<std::filesystem::path>& excluded) {
  std::vector<std::filesystem::path> files;
  std::vector<Frame> stack;
  if (auto listing = list_folder(root)) stack.push_back({root, std::move(*listing)});
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.next == top.entries.size()) {
      stack.pop_back();
      continue;
    }
    const FolderEntry& entry = top.entries[top.next++];
    std::filesystem::path path = top.folder / entry.name;
    const unsigned char type = entry_type(path, entry.type);
    if (type == DT_REG) {
      files.push_back(std::move(path));
    } else if (type == DT_DIR) {
      if (is_skipped_name(entry.name) || (excluded && path == *excluded)) continue;
      // `top` may dangle once the stack grows; nothing below uses it.
      if (auto listing = list_folder(path)) stack.push_back({std::move(path), std::move(*listing)});
    }
  }
  return files;
}

}  // namespace talvora
