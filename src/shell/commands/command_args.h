// Reading a command's arguments from the request's JSON object, by key and exactly as sent:
// keys are compared case for case, keys a command does not take are ignored, nothing is
// trimmed or converted. Every refusal is the shell's argument error, which names the key and
// the command: "invalid args `KEY` for command `COMMAND`: " and the reason.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "records/records.h"
#include "records/result.h"

namespace talvora {

// One command's argument object, as the readers see it.
class CommandArgs {
 public:
  CommandArgs(std::string_view command, const nlohmann::json& args)
      : command_(command), args_(args) {}

  // A JSON string; anything else, null included, is refused.
  Result<std::string> string(std::string_view key) const;
  // Absent or null gives none; otherwise a JSON integer in the signed 64-bit range (100.0, 1e2
  // and integers above the range are refused).
  Result<std::optional<std::int64_t>> optional_int64(std::string_view key) const;
  // A JSON array whose elements are all strings, possibly empty.
  Result<std::vector<std::string>> string_list(std::string_view key) const;
  // An array of CacheWrite records, read whole before anything is stored.
  Result<std::vector<CacheWrite>> cache_writes(std::string_view key) const;

 private:
  // The value under `key`, or null when the key is absent.
  const nlohmann::json* find(std::string_view key) const;
  Error missing(std::string_view key) const;
  Error invalid(std::string_view key, const std::string& reason) const;

  std::string_view command_;
  const nlohmann::json& args_;
};

std::string argument_error(std::string_view command, std::string_view key,
                           std::string_view reason);

}  // namespace talvora
