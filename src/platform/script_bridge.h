// The page's end of the bridge inside the web view: the bridge script injected at document
// start (bridge_script.js) and the script-message handler with reply that receives its calls.
// Answers may be given from any thread; they are carried to the main thread before they reach
// the page, because the engine's reply object may only be touched there.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "shell/commands/command_layer.h"

namespace talvora::platform {

// The name under which the bridge script posts (window.webkit.messageHandlers.<name>).
inline constexpr const char* kBridgeHandlerName = "talvora";

// Receives one call: its message text (nullopt when the page posted something other than a
// string) and the responder that settles the page's promise exactly once.
using BridgeCallback =
    std::function<void(std::optional<std::string> text, std::shared_ptr<Responder> reply)>;

// A content manager (the caller owns the reference) whose pages of `scheme` get `script` at
// document start, in the top frame only, and whose calls go to `callback` on the main thread.
WebKitUserContentManager* create_bridge_content_manager(std::string_view script,
                                                        std::string_view scheme,
                                                        BridgeCallback callback);

}  // namespace talvora::platform
