// The web engine's context shared by every window: its own data folders under the program's
// data folder, the custom scheme that serves the embedded page, and (only when asked for on
// the command line) WebDriver automation.
#pragma once

#include <webkit2/webkit2.h>

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "platform/page_server.h"

namespace talvora::platform {

struct WebContextSettings {
  std::string scheme;  // e.g. "app": pages live at "app://localhost/…"
  std::filesystem::path data_dir;   // local storage, IndexedDB, cookies
  std::filesystem::path cache_dir;  // the engine's caches
  bool automation = false;
  // In automation mode, the view that a WebDriver session drives (the main window's).
  std::function<WebKitWebView*()> automation_view;
};

// Answers a request of the custom scheme from its path. Runs on the main thread.
using SchemeHandler = std::function<PageResponse(std::string_view path)>;

// A new context (the caller owns the reference) with the scheme registered as secure and
// CORS-enabled, so module scripts and workers load from it.
WebKitWebContext* create_web_context(const WebContextSettings& settings, SchemeHandler handler);

// The origin that pages of `scheme` have, e.g. "app://localhost".
std::string scheme_origin(std::string_view scheme);

}  // namespace talvora::platform
