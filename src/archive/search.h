// Full-text search over the archive's messages and session titles.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "archive/app_handle.h"
#include "records/result.h"

namespace talvora {

inline constexpr std::int64_t kDefaultSearchLimit = 100;
inline constexpr std::int64_t kMinSearchLimit = 1;
inline constexpr std::int64_t kMaxSearchLimit = 500;

// One result row.
struct SearchHit {
  std::string session_id;
  std::string message_id;          // empty for a session's title row
  std::int64_t message_index = 0;  // -1 for a title row
  double score = 0;                // bm25, without the preference for user prompts; lower is better
  std::string snippet;             // HTML: the matches in <mark> elements, everything else escaped
  std::string title;               // the session's, empty when it has no summary row
  std::string agent;               // likewise
};

// Runs one ranked query for `query`, user prompts preferred, and returns at most `limit` hits
// (absent: 100; clamped to 1..500) in rank order. The archive is opened even for a query with
// no usable term, which gives an empty list. Errors: the open's text or SQLite's message; no
// partial list.
Result<std::vector<SearchHit>> search_message_index(const AppHandle& app, const std::string& query,
                                                    std::optional<std::int64_t> limit);

// One quoted prefix phrase per white-space separated term, joined with " OR ". Control
// characters and double quotes are removed from every term, so nothing typed reaches the FTS5
// query syntax as an operator. None when no term is left.
std::optional<std::string> build_match_expression(std::string_view query);

// Turns a snippet with the U+001F / U+001E markers into HTML: markers become <mark> and
// </mark>, & < > " ' are escaped, U+200B is dropped and other control characters become spaces.
std::string snippet_to_html(std::string_view snippet);

}  // namespace talvora
