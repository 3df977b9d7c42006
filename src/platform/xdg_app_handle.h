// The application handle of the desktop program: the data folder by the XDG rules,
// `$XDG_DATA_HOME/dev.talvora.app` or `~/.local/share/dev.talvora.app`.
#pragma once

#include "archive/app_handle.h"

namespace talvora::platform {

class XdgAppHandle final : public AppHandle {
 public:
  // Read from the environment once, at construction: the folder does not move while the
  // program runs.
  XdgAppHandle();
  Result<std::filesystem::path> app_data_dir() const override { return dir_; }

 private:
  Result<std::filesystem::path> dir_;
};

}  // namespace talvora::platform
