// The folders write_export may write into. The page asks for a folder in the system's folder
// dialog before every export; only a folder that dialog returned in this run is written into,
// so a script that got into the page cannot name ~/.ssh or ~/.config/autostart itself.
#pragma once

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "records/os_error.h"
#include "records/result.h"

namespace talvora {

// Resolved folders (links and "." / ".." taken out), each one permitted as it stands.
using PermittedExportFolders = std::vector<std::filesystem::path>;

// `folder` with links resolved, or the system's error text. Defined here for the same reason
// as ExportFolderMemory::remember.
inline Result<std::filesystem::path> resolve_export_folder(const std::string& folder) {
  std::error_code ec;
  auto resolved = std::filesystem::canonical(folder, ec);
  if (ec) return Error{os_error_text(ec)};
  return resolved;
}

// Refuses `dir` unless it resolves to one of `permitted`; the file then goes directly into that
// folder, never into one below it. A folder that cannot be resolved (missing, unreadable) is
// refused too. The text names the folder as the page sent it.
Status check_export_folder(const std::string& dir, const PermittedExportFolders& permitted);

// The folders that the folder dialog returned, in the order chosen. Copy-on-write: readers hold
// the list they were given while a later choice makes a new one, so a task on the blocking pool
// never sees the list change. Used from one thread (the shell's main thread).
class ExportFolderMemory {
 public:
  ExportFolderMemory() : permitted_(std::make_shared<const PermittedExportFolders>()) {}

  // Remembers `folder` resolved; a folder that cannot be resolved is not remembered. Defined
  // here, so that the shell built without the command layer links as well.
  void remember(const std::string& folder) {
    auto resolved = resolve_export_folder(folder);
    if (!resolved || std::find(permitted_->begin(), permitted_->end(), resolved.value()) != permitted_->end()) {
      return;
    }
    auto next = std::make_shared<PermittedExportFolders>(*permitted_);
    next->push_back(std::move(resolved).value());
    permitted_ = std::move(next);
  }
  std::shared_ptr<const PermittedExportFolders> permitted() const { return permitted_; }

 private:
  std::shared_ptr<const PermittedExportFolders> permitted_;
};

}  // namespace talvora
