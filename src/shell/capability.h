// The capability: which of the shell's own operations the page of a window may call. There is
// one, for the window labelled `main`, read from config/capability.json. The program's own
// commands are not shell operations and are not checked here.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "records/result.h"

namespace talvora {

struct Capability {
  std::string identifier;
  std::vector<std::string> windows;  // labels of the windows it applies to
  // Full operation names as the page sends them: "plugin:<module>|<operation>".
  std::set<std::string, std::less<>> operations;
};

// Reads {"identifier", "windows": [..], "operations": {module: [operation, ..]}}; refuses any
// other shape with a text naming the offending key.
Result<Capability> read_capability(const nlohmann::json& json);

// Success when `operation` is granted to the window labelled `window`; otherwise the refusal
// "<operation> not allowed for window <window>: the capability does not grant it".
Status check_capability(const Capability& capability, std::string_view window,
                        std::string_view operation);

}  // namespace talvora
