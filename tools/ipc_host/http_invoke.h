// One command request over HTTP: the body is the JSON argument object, the answer is the
// command's JSON answer (200), its failure text as a JSON string (500), the not-found text for
// a name that is none of the commands (404), or a refusal of a body that is no argument object
// (400).
#pragma once

#include <string>

#include "shell/commands/command_layer.h"

namespace talvora::ipc_host {

struct HttpAnswer {
  int status = 200;
  std::string json;
};

// Runs `command` through the dispatcher and waits for its one answer. Blocks the calling
// thread only; other requests go on on the pool meanwhile.
HttpAnswer invoke_over_http(CommandContext& context, const std::string& command,
                            const std::string& body);

}  // namespace talvora::ipc_host
