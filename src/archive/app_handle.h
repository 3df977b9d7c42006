// The archive reaches the application's data folder only through this interface: the desktop
// shell implements it over the platform's folder rules, tests and the loopback host hand in a
// folder of their own.
#pragma once

#include <filesystem>

#include "records/result.h"

namespace talvora {

class AppHandle {
 public:
  virtual ~AppHandle() = default;
  // The folder that holds talvora.db; it need not exist yet.
  virtual Result<std::filesystem::path> app_data_dir() const = 0;
};

class FixedAppHandle final : public AppHandle {
 public:
  explicit FixedAppHandle(std::filesystem::path dir) : dir_(std::move(dir)) {}
  Result<std::filesystem::path> app_data_dir() const override { return dir_; }

 private:
  std::filesystem::path dir_;
};

}  // namespace talvora
