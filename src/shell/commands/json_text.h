// Compact JSON text for the commands' answers. Objects are written field by field so the keys
// come out in the order the page expects (nlohmann's own object sorts them).
//
// Strings: quotation mark and backslash escaped, \b \t \n \f \r for those five controls, \u00xx
// (lower-case hex) for every other character below U+0020, everything else as its UTF-8 bytes;
// a byte sequence that is not UTF-8 is written as U+FFFD rather than failing the answer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace talvora {

std::string json_string(std::string_view text);
// Takes the text over, for the large answers (a whole log file) that need no second copy.
std::string json_string(std::string&& text);
inline std::string json_string(const char* text) { return json_string(std::string_view(text)); }

// The shortest decimal text that reads back as the same double, laid out as JavaScript does
// (plain digits from 1e-6 up to 1e21, an exponent outside) and with ".0" when it would
// otherwise look like an integer; null when the value is not finite.
std::string json_float(double value);

inline std::string json_int(std::int64_t value) { return std::to_string(value); }
inline std::string json_uint(std::uint64_t value) { return std::to_string(value); }
inline std::string json_bool(bool value) { return value ? "true" : "false"; }

// Builds one object: add() appends `"key":value` where `value` is already JSON text. Keys are
// the records' own camelCase names and are written as they are, unescaped.
class JsonObject {
 public:
  JsonObject& add(std::string_view key, std::string_view value);
  std::string finish() &&;

 private:
  std::string text_ = "{";
};

// Writes `[a,b,...]` from a list, with `write_item` turning one element into JSON text.
template <class List, class WriteItem>
std::string json_array(const List& items, WriteItem write_item) {
  std::string text = "[";
  bool first = true;
  for (const auto& item : items) {
    if (!first) text += ',';
    first = false;
    text += write_item(item);
  }
  text += ']';
  return text;
}

}  // namespace talvora
