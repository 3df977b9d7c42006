/*
 * Reads single JSON values by their exact type and words the error when the type or range is
 * wrong. The readers test the stored type before they fetch anything, so the library's own
 * conversions never come into play. Their errors share one description of the value found, which
 * shortens long strings.
 */
#include "records/json_values.h"

#include <limits>

namespace talvora {

namespace {

constexpr std::size_t kShownStringBytes = 60;

Error wrong_type(const nlohmann::json& value, const char* expected) {
  return Error{"invalid type: " + describe_json_value(value) + ", expected " + expected};
}

}  // namespace

std::string describe_json_value(const nlohmann::json& value) {
  using Type = nlohmann::json::value_t;
  switch (value.type()) {
    case Type::null:
      return "null";
    case Type::boolean:
      return std::string("boolean ") + (value.get<bool>() ? "true" : "false");
    case Type::number_integer:
    case Type::number_unsigned:
      return "integer " + value.dump();
    case Type::number_float:
      return "floating point number " + value.dump();
    case Type::string: {
      const auto& text = value.get_ref<const std::string&>();
      // A long text would only bury the message; its type is what matters.
      if (text.size() > kShownStringBytes) return "a string of " + std::to_string(text.size()) + " bytes";
      // Dumping adds the quotes and escapes; invalid UTF-8 is replaced, so describing a bad value
      // cannot throw.
      return "string " + value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    }
    case Type::array:
      return "an array";
    case Type::object:
      return "an object";
    default:
      return "an unsupported value";
  }
}

Result<std::int64_t> read_json_int64(const nlohmann::json& value) {
  constexpr const char* kExpected = "a signed 64-bit integer";
  // Must come before the general integer test, which accepts unsigned values too:
  // 18446744073709551615 would pass there and turn into -1.
  if (value.is_number_unsigned()) {
    auto number = value.get<std::uint64_t>();
    if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return Error{"invalid value: " + describe_json_value(value) + ", expected " + kExpected};
    }
    return static_cast<std::int64_t>(number);
  }
  // A negative integer below the range is stored by the parser as a float, and is refused as one.
  if (value.is_number_integer()) return value.get<std::int64_t>();
  return wrong_type(value, kExpected);
}

Result<std::string> read_json_string(const nlohmann::json& value) {
  if (!value.is_string()) return wrong_type(value, "a string");
  return value.get<std::string>();
}

Result<bool> read_json_bool(const nlohmann::json& value) {
  if (!value.is_boolean()) return wrong_type(value, "a boolean");
  return value.get<bool>();
}

Result<nlohmann::json> parse_json_text(std::string_view text) {
  try {
    return nlohmann::json::parse(text.begin(), text.end());
  } catch (const nlohmann::json::exception& e) {
    // The base exception type also covers numbers too large for a double, such as 1e999, which are
    // not reported as syntax errors.
    return Error{std::string("invalid JSON: ") + e.what()};
  }
}

}  // namespace talvora
