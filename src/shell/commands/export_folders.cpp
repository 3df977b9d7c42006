#include "shell/commands/export_folders.h"

#include <algorithm>

namespace talvora {

Status check_export_folder(const std::string& dir, const PermittedExportFolders& permitted) {
  // A NUL would end the name early at the system: such a path names no chosen folder.
  if (dir.find('\0') == std::string::npos) {
    auto resolved = resolve_export_folder(dir);
    if (resolved && std::find(permitted.begin(), permitted.end(), resolved.value()) != permitted.end()) {
      return ok_status();
    }
  }
  return Error{"refusing to export into a folder not chosen in the folder dialog: " + dir};
}

}  // namespace talvora
