/*
 * Chooses the data folder from two optional strings, XDG first and then home, as a function
 * without side effects; default_app_data_dir only feeds it the process environment, so the rule
 * can be tried with any values.
 */
#include "archive/app_data_dir.h"

#include <cstdlib>

namespace talvora {

namespace {
std::optional<std::string> env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  // Copied, because a later setenv may invalidate the pointer from getenv.
  return std::string(value);
}
}  // namespace

Result<std::filesystem::path> resolve_app_data_dir(const std::optional<std::string>& xdg_data_home,
                                                   const std::optional<std::string>& home) {
  if (xdg_data_home && std::filesystem::path(*xdg_data_home).is_absolute()) {
    return std::filesystem::path(*xdg_data_home) / kAppIdentifier;
  }
  if (home && std::filesystem::path(*home).is_absolute()) {
    return std::filesystem::path(*home) / ".local" / "share" / kAppIdentifier;
  }
  return Error{"cannot find the application data folder: neither XDG_DATA_HOME nor HOME is an "
               "absolute path"};
}

Result<std::filesystem::path> default_app_data_dir() {
  return resolve_app_data_dir(env("XDG_DATA_HOME"), env("HOME"));
}

}  // namespace talvora
