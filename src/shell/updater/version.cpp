/*
 * Turns version text into its parts and ranks two parsed versions. The parser cuts from the end
 * inwards: build metadata first, then the pre-release, and what remains must be exactly three
 * numbers. Versions that differ only in build metadata compare equal, since the parser does not
 * keep it. The comparison relies on the parser having refused numeric identifiers with leading
 * zeros.
 */
#include "shell/updater/version.h"

#include <algorithm>
#include <charconv>

namespace talvora::updater {

namespace {

bool all_digits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_identifier(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
  });
}

// Takes "0" but refuses "01", and gives nullopt for a number that does not fit the type.
std::optional<unsigned long long> numeric_part(std::string_view text) {
  if (!all_digits(text) || (text.size() > 1 && text[0] == '0')) return std::nullopt;
  unsigned long long value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Keeps empty parts, so "1..2" gives "1", "" and "2" and the callers can refuse the gap. The parts
// are views into the caller's text.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (;;) {
    std::size_t at = text.find(separator);
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + 1);
  }
}

}  // namespace

std::optional<SemanticVersion> parse_version(std::string_view text) {
  // Build metadata may hold a "-" itself, so it has to go before the search for the dash:
  // "1.0.0+a-b" has no pre-release.
  std::size_t plus = text.find('+');
  if (plus != std::string_view::npos) {
    for (std::string_view part : split(text.substr(plus + 1), '.')) {
      if (!is_identifier(part)) return std::nullopt;
    }
    text = text.substr(0, plus);
  }
  SemanticVersion version;
  std::size_t dash = text.find('-');
  if (dash != std::string_view::npos) {
    for (std::string_view part : split(text.substr(dash + 1), '.')) {
      if (!is_identifier(part)) return std::nullopt;
      // "1.0.0-01" is refused here, while "1.0.0-0a" passes because it is not all digits.
      if (all_digits(part) && !numeric_part(part)) return std::nullopt;
      version.pre_release.emplace_back(part);
    }
    text = text.substr(0, dash);
  }
  auto core = split(text, '.');
  if (core.size() != 3) return std::nullopt;
  auto major = numeric_part(core[0]);
  auto minor = numeric_part(core[1]);
  auto patch = numeric_part(core[2]);
  if (!major || !minor || !patch) return std::nullopt;
  version.major = *major;
  version.minor = *minor;
  version.patch = *patch;
  return version;
}

int compare_versions(const SemanticVersion& a, const SemanticVersion& b) {
  auto three_way = [](auto x, auto y) { return x < y ? -1 : (x > y ? 1 : 0); };
  if (int c = three_way(a.major, b.major)) return c;
  if (int c = three_way(a.minor, b.minor)) return c;
  if (int c = three_way(a.patch, b.patch)) return c;
  // A pre-release comes before its release.
  if (a.pre_release.empty() != b.pre_release.empty()) return a.pre_release.empty() ? 1 : -1;
  std::size_t shared = std::min(a.pre_release.size(), b.pre_release.size());
  // The first differing identifier decides: "1.0.0-2" comes before "1.0.0-10" because one digit is
  // shorter than two.
  for (std::size_t i = 0; i < shared; ++i) {
    const std::string& x = a.pre_release[i];
    const std::string& y = b.pre_release[i];
    bool x_numeric = all_digits(x);
    bool y_numeric = all_digits(y);
    if (x_numeric && y_numeric) {
      // Without leading zeros the longer number is the larger one, whatever its size.
      if (int c = three_way(x.size(), y.size())) return c;
      if (int c = three_way(x.compare(y), 0)) return c;
    } else if (x_numeric != y_numeric) {
      return x_numeric ? -1 : 1;  // numeric identifiers sort before alphanumeric ones
    } else if (int c = three_way(x.compare(y), 0)) {
      return c;
    }
  }
  // With all shared identifiers equal, the longer list wins: "1.0.0-alpha" comes before
  // "1.0.0-alpha.1".
  return three_way(a.pre_release.size(), b.pre_release.size());
}

}  // namespace talvora::updater
