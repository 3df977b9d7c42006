// Strict readers of single JSON values, shared by the record readers and the command layer's
// argument readers. Each returns the value or an error text that says what was found and what
// was expected; none of them converts between JSON types.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "records/result.h"

namespace talvora {

// A JSON integer within the signed 64-bit range. A number written with a fraction or an
// exponent is refused even when its value is whole (2.0, 1e2), and so is an integer beyond the
// range (18446744073709551615).
Result<std::int64_t> read_json_int64(const nlohmann::json& value);

// A JSON string, as its UTF-8 text.
Result<std::string> read_json_string(const nlohmann::json& value);

// true or false; nothing else counts as a boolean.
Result<bool> read_json_bool(const nlohmann::json& value);

// Parses a request text. An object keeps one value per key, the last one written, so a
// repeated key is not an error. Text that is not JSON, or not valid UTF-8, gives the parser's
// message.
Result<nlohmann::json> parse_json_text(std::string_view text);

// Describes a value for an error text: its JSON type and, for scalars, the value itself
// ("floating point number 2.0", "string \"x\"", "an object").
std::string describe_json_value(const nlohmann::json& value);

}  // namespace talvora
