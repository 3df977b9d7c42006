#include "shell/commands/json_text.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>

#include <nlohmann/json.hpp>

namespace talvora {

namespace {

std::string dump_string(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

std::string json_string(std::string_view text) {
  return dump_string(nlohmann::json(std::string(text)));
}

std::string json_string(std::string&& text) {
  return dump_string(nlohmann::json(std::move(text)));
}

std::string json_float(double value) {
  if (!std::isfinite(value)) return "null";
  // std::to_chars gives the shortest digits that read back exactly (the JSON library's own
  // serializer does not always find the shortest ones). They are laid out as JavaScript
  // writes numbers, so the page sees the text its own JSON.stringify would give.
  char buffer[64];
  auto end = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific).ptr;
  std::string_view scientific(buffer, static_cast<std::size_t>(end - buffer));
  auto e = scientific.find('e');
  std::string text;
  std::string_view mantissa = scientific.substr(0, e);
  if (mantissa.front() == '-') {
    text += '-';
    mantissa.remove_prefix(1);
  }
  std::string digits;
  for (char c : mantissa) {
    if (c != '.') digits += c;
  }
  // value = 0.DIGITS x 10^point
  const int point = std::stoi(std::string(scientific.substr(e + 1))) + 1;
  const int count = static_cast<int>(digits.size());
  if (point >= count && point <= 21) {
    text += digits;
    text.append(static_cast<std::size_t>(point - count), '0');
    text += ".0";
  } else if (point > 0 && point <= 21) {
    text += digits.substr(0, static_cast<std::size_t>(point));
    text += '.';
    text += digits.substr(static_cast<std::size_t>(point));
  } else if (point > -6 && point <= 0) {
    text += "0.";
    text.append(static_cast<std::size_t>(-point), '0');
    text += digits;
  } else {
    text += digits.substr(0, 1);
    if (count > 1) {
      text += '.';
      text += digits.substr(1);
    }
    text += point - 1 < 0 ? "e-" : "e+";
    text += std::to_string(std::abs(point - 1));
  }
  return text;
}

JsonObject& JsonObject::add(std::string_view key, std::string_view value) {
  if (text_.size() > 1) text_ += ',';
  text_ += '"';
  text_ += key;
  text_ += "\":";
  text_ += value;
  return *this;
}

std::string JsonObject::finish() && {
  text_ += '}';
  return std::move(text_);
}

}  // namespace talvora
