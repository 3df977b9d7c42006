/*
 * Turns the capability JSON into a set of full operation names and answers requests against that
 * set. read_capability joins each module with its operations, and check_capability later compares
 * the requested name with the joined text as a whole. Reading stops at the first fault and returns
 * only its error.
 */
#include "shell/capability.h"

#include <algorithm>

namespace talvora {

namespace {

Error bad(std::string_view what) { return Error{"invalid capability: " + std::string(what)}; }

// If separators were let through, module "a|b" with operation "c" and module "a" with operation
// "b|c" would both become "plugin:a|b|c".
bool is_name(const std::string& text) {
  // Module and operation names end up inside "plugin:<module>|<operation>": no separators.
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
  });
}

}  // namespace

Result<Capability> read_capability(const nlohmann::json& json) {
  if (!json.is_object()) return bad("not a JSON object");
  Capability capability;
  auto identifier = json.find("identifier");
  if (identifier == json.end() || !identifier->is_string()) {
    return bad("\"identifier\" must be a string");
  }
  capability.identifier = identifier->get<std::string>();
  auto windows = json.find("windows");
  if (windows == json.end() || !windows->is_array()) return bad("\"windows\" must be an array");
  for (const auto& label : *windows) {
    if (!label.is_string()) return bad("\"windows\" must hold strings");
    capability.windows.push_back(label.get<std::string>());
  }
  auto operations = json.find("operations");
  if (operations == json.end() || !operations->is_object()) {
    return bad("\"operations\" must be an object");
  }
  for (const auto& [module, names] : operations->items()) {
    if (!is_name(module) || !names.is_array()) {
      return bad("module \"" + module + "\" must name an array of operations");
    }
    for (const auto& name : names) {
      if (!name.is_string() || !is_name(name.get<std::string>())) {
        return bad("module \"" + module + "\" holds an invalid operation name");
      }
      // The set folds an operation listed twice into one entry. A module with an empty array adds
      // nothing and is still accepted.
      capability.operations.insert("plugin:" + module + "|" + name.get<std::string>());
    }
  }
  return capability;
}

Status check_capability(const Capability& capability, std::string_view window,
                        std::string_view operation) {
  // Labels are compared exactly, with no patterns: "*" would match only a window labelled "*", and
  // an empty list refuses every window.
  bool for_window = std::find(capability.windows.begin(), capability.windows.end(), window) !=
                    capability.windows.end();
  if (for_window && capability.operations.contains(operation)) return ok_status();
  return Error{std::string(operation) + " not allowed for window " + std::string(window) +
               ": the capability does not grant it"};
}

}  // namespace talvora
