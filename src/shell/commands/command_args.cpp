/*
 * Looks up one command's arguments by key and turns each into a typed value or an error text. The
 * public readers share one path: find locates the value, a type check or record reader judges it,
 * and missing or invalid wraps the reason through argument_error. The command name and the JSON
 * object are borrowed, so both must outlive the reader.
 */
#include "shell/commands/command_args.h"

#include "records/json_values.h"

namespace talvora {

std::string argument_error(std::string_view command, std::string_view key,
                           std::string_view reason) {
  std::string text = "invalid args `";
  text.append(key).append("` for command `").append(command).append("`: ").append(reason);
  return text;
}

// Arguments that are not an object count as having no keys, so a required key is then reported as
// missing. The pointer refers into the request's JSON.
const nlohmann::json* CommandArgs::find(std::string_view key) const {
  if (!args_.is_object()) return nullptr;
  auto it = args_.find(key);
  return it == args_.end() ? nullptr : &*it;
}

// The command and key appear twice in the result: "invalid args `query` for command
// `search_messages`: command search_messages missing required key query".
Error CommandArgs::missing(std::string_view key) const {
  std::string reason = "command ";
  reason.append(command_).append(" missing required key ").append(key);
  return Error{argument_error(command_, key, reason)};
}

Error CommandArgs::invalid(std::string_view key, const std::string& reason) const {
  return Error{argument_error(command_, key, reason)};
}

Result<std::string> CommandArgs::string(std::string_view key) const {
  const auto* value = find(key);
  if (value == nullptr) return missing(key);
  auto text = read_json_string(*value);
  if (!text) return invalid(key, text.error());
  return std::move(text).value();
}

Result<std::optional<std::int64_t>> CommandArgs::optional_int64(std::string_view key) const {
  const auto* value = find(key);
  // An empty optional is a successful answer here, distinct from the Error returned for a value of
  // the wrong type.
  if (value == nullptr || value->is_null()) return std::optional<std::int64_t>{};
  auto number = read_json_int64(*value);
  if (!number) return invalid(key, number.error());
  return std::optional<std::int64_t>{number.value()};
}

Result<std::vector<std::string>> CommandArgs::string_list(std::string_view key) const {
  const auto* value = find(key);
  if (value == nullptr) return missing(key);
  if (!value->is_array()) {
    return invalid(key, "invalid type: " + describe_json_value(*value) + ", expected an array of strings");
  }
  std::vector<std::string> list;
  list.reserve(value->size());
  for (std::size_t i = 0; i < value->size(); ++i) {
    auto text = read_json_string((*value)[i]);
    // Positions count from 0, so ["a", 5] is refused with a reason that starts "element 1: ".
    if (!text) return invalid(key, "element " + std::to_string(i) + ": " + text.error());
    list.push_back(std::move(text).value());
  }
  return list;
}

Result<std::vector<CacheWrite>> CommandArgs::cache_writes(std::string_view key) const {
  const auto* value = find(key);
  if (value == nullptr) return missing(key);
  auto writes = read_cache_writes(*value);
  if (!writes) return invalid(key, writes.error());
  return std::move(writes).value();
}

}  // namespace talvora
