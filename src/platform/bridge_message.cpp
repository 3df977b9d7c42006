/*
 * Turns one JSON text from the page into a command name and an argument object, and tells shell
 * operations apart by their prefix. Checks run from outermost to innermost and stop at the first
 * failure.
 */
#include "platform/bridge_message.h"

namespace talvora::platform {

namespace {
Error malformed(std::string_view reason) {
  return Error{"malformed bridge message: " + std::string(reason)};
}
}  // namespace

Result<BridgeMessage> parse_bridge_message(std::string_view text) {
  nlohmann::json message = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  // With exceptions off, a parse failure comes back as a discarded value.
  if (message.is_discarded()) return malformed("not JSON");
  if (!message.is_object()) return malformed("not a JSON object");
  auto command = message.find("command");
  if (command == message.end() || !command->is_string()) {
    return malformed("\"command\" must be a string");
  }
  BridgeMessage result;
  result.command = command->get<std::string>();
  if (result.command.empty()) return malformed("\"command\" is empty");
  auto args = message.find("args");
  // Both a missing and a null "args" keep the default {}, so handlers receive an object.
  if (args != message.end() && !args->is_null()) {
    if (!args->is_object()) return malformed("\"args\" must be an object");
    result.args = std::move(*args);
  }
  return result;
}

bool is_shell_operation(std::string_view command) {
  return command.starts_with(kShellOperationPrefix);
}

}  // namespace talvora::platform
