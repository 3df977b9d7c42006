// Semantic versions (MAJOR.MINOR.PATCH, an optional pre-release after "-" and build metadata
// after "+") and their precedence: the updater offers an update only when the manifest's
// version takes precedence over the running one.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talvora::updater {

struct SemanticVersion {
  unsigned long long major = 0;
  unsigned long long minor = 0;
  unsigned long long patch = 0;
  std::vector<std::string> pre_release;  // the dot-separated identifiers; empty for a release
};

// The version that `text` spells, or nullopt when it is not a semantic version (a leading "v",
// a missing part, a leading zero, an empty identifier…). Build metadata is checked and dropped.
std::optional<SemanticVersion> parse_version(std::string_view text);

// Negative, zero or positive as `a` has lower, the same or higher precedence than `b`.
int compare_versions(const SemanticVersion& a, const SemanticVersion& b);

}  // namespace talvora::updater
