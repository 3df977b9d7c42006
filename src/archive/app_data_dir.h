// Where the application's data lives on this platform, by the XDG base-directory rules.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "records/result.h"

namespace talvora {

inline constexpr const char* kAppIdentifier = "dev.talvora.app";

// `$XDG_DATA_HOME/dev.talvora.app` when XDG_DATA_HOME is an absolute path, else
// `$HOME/.local/share/dev.talvora.app` (a relative XDG_DATA_HOME is ignored, as the rules say).
// Fails only when neither variable gives an absolute folder.
Result<std::filesystem::path> resolve_app_data_dir(const std::optional<std::string>& xdg_data_home,
                                                   const std::optional<std::string>& home);

// The same, from this process's environment.
Result<std::filesystem::path> default_app_data_dir();

}  // namespace talvora
