// The opener's scheme rule, apart from GTK so that it is tested without a display.
#include "platform/opener_rule.h"

#include <array>

namespace talvora::platform {

namespace {
constexpr std::array<std::string_view, 4> kOpenableSchemes = {"http", "https", "mailto", "tel"};

// Folds only `text`, so `lower` must already be lower case. Only ASCII letters change, whatever
// the locale.
bool equals_ascii_lower(std::string_view text, std::string_view lower) {
  if (text.size() != lower.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower[i]) return false;
  }
  return true;
}
}  // namespace

bool is_openable_url(std::string_view url) {
  // Unsigned matters: as a signed char, the UTF-8 byte 0xC3 would be negative and refused as a
  // control character.
  for (unsigned char c : url) {
    if (c <= 0x20 || c == 0x7f) return false;
  }
  size_t colon = url.find(':');
  if (colon == std::string_view::npos) return false;
  std::string_view scheme = url.substr(0, colon);
  for (std::string_view allowed : kOpenableSchemes) {
    // Something must follow the colon: "tel:" has its colon at 3, and 4 < 4 fails.
    if (equals_ascii_lower(scheme, allowed)) return colon + 1 < url.size();
  }
  return false;
}

}  // namespace talvora::platform
