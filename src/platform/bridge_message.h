// The bridge's message format, independent of the web view. The page's bridge script sends one
// JSON text per call:
//
//   {"command": "<name>", "args": {...}}     args may be left out and then means {}
//
// A name that starts with "plugin:" is one of the shell's own operations (checked against the
// capability); every other name is one of the program's commands.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "records/result.h"

namespace talvora::platform {

inline constexpr std::string_view kShellOperationPrefix = "plugin:";

struct BridgeMessage {
  std::string command;
  nlohmann::json args = nlohmann::json::object();
};

// The message, or "malformed bridge message: " and the reason.
Result<BridgeMessage> parse_bridge_message(std::string_view text);

bool is_shell_operation(std::string_view command);

}  // namespace talvora::platform
