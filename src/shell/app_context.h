// The application context: the configuration the program is built with (config/talvora.json),
// the capability (config/capability.json), the default window icon and the table of the
// page's files. Nothing of it is read from disk at run time and nothing changes while the
// program runs.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/page_files.h"
#include "records/result.h"
#include "shell/capability.h"

namespace talvora {

struct MainWindowConfig {
  std::string label;  // "main"
  std::string page;   // "index.html"
  int width = 0;      // inner size, logical pixels
  int height = 0;
  int min_width = 0;
  int min_height = 0;
  bool decorations = false;
  bool resizable = true;
};

struct UpdaterConfig {
  std::vector<std::string> endpoints;  // HTTPS addresses of latest.json, tried in order
  std::string pubkey;  // Base64 of a minisign public-key file; a public key, not a secret
};

struct AppContext {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::string package_name;
  std::string description;
  MainWindowConfig main_window;
  std::string policy;  // the page's content security policy before the scripts' digests
  Capability capability;
  UpdaterConfig updater;
  std::string_view icon_png;  // the default window icon
  const platform::PageFileTable* page_files = nullptr;
};

// The context from the embedded configuration and `page_files`. Fails, naming the key, only if
// the embedded configuration is damaged.
Result<AppContext> generate_app_context(const platform::PageFileTable& page_files);

// The same from given configuration texts; generate_app_context uses the embedded ones.
Result<AppContext> read_app_context(std::string_view config_json,
                                    std::string_view capability_json,
                                    const platform::PageFileTable& page_files);

}  // namespace talvora
