/*
 * Turns typed text into an FTS5 match expression, runs one ranked query and converts each row into
 * a hit with an HTML snippet. A query flows through splitting, cleaning and word breaking into a
 * bound expression; the snippets come back through snippet_to_html. Terms must get the same
 * insert_word_breaks as the stored text, or their tokens stop lining up. Likewise the marker bytes
 * bound into the query must stay the ones that snippet_to_html tests for.
 */
#include "archive/search.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>

#include "archive/archive_db.h"
#include "archive/index_text.h"
#include "archive/sqlite_statement.h"

namespace talvora {

namespace {

// bm25 is lower for better matches; a user prompt moves ahead of rows up to 0.75 better.
// The match expression and the markers are bound, never written into the SQL.
constexpr const char* kSearchSql =
    "SELECT m.session_id, m.message_id, m.message_index, bm25(messages_fts) AS score, "
    "snippet(messages_fts, 0, ?2, ?3, '\xE2\x80\xA6', 48) AS snip, "
    "COALESCE(s.title, ''), COALESCE(s.agent, '') "
    "FROM messages_fts "
    "JOIN messages m ON m.rowid = messages_fts.rowid "
    "LEFT JOIN session_cache s ON s.session_id = m.session_id "
    "WHERE messages_fts MATCH ?1 "
    "ORDER BY bm25(messages_fts) + CASE m.role WHEN 'user' THEN -0.75 ELSE 0 END "
    "LIMIT ?4";

// Markers that snippet() puts around each match; snippet_to_html turns them into <mark>.
constexpr std::string_view kMarkStart = "\x1F";
constexpr std::string_view kMarkEnd = "\x1E";

// The lower bound of zero matters: an ill-formed sequence decodes to a negative value and must not
// count as a control, so its bytes survive the cleaning.
bool is_control(UChar32 c) { return (c >= 0 && c <= 0x1F) || (c >= 0x7F && c <= 0x9F); }

// Splits at Unicode white space; ill-formed bytes are kept inside their term.
std::vector<std::string_view> split_terms(std::string_view query) {
  // The views point into `query`, which has to outlive them.
  std::vector<std::string_view> terms;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(query.data());
  const auto length = static_cast<std::int64_t>(query.size());
  std::int64_t i = 0;
  // Byte offset of the open term, -1 between terms. With two spaces in "ab  cd", a term opens at 0
  // and is pushed at offset 2, the second space does nothing, and the term opened at 4 is pushed
  // after the loop.
  std::int64_t term_start = -1;
  while (i < length) {
    const std::int64_t start = i;
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    const bool space = c >= 0 && u_isUWhiteSpace(c);
    if (space && term_start >= 0) {
      terms.push_back(query.substr(term_start, start - term_start));
      term_start = -1;
    } else if (!space && term_start < 0) {
      term_start = start;
    }
  }
  if (term_start >= 0) terms.push_back(query.substr(term_start));
  return terms;
}

// Characters are dropped, not replaced by a space, so a"b stays one term, ab.
std::string without_controls_and_quotes(std::string_view term) {
  std::string out;
  out.reserve(term.size());
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(term.data());
  const auto length = static_cast<std::int64_t>(term.size());
  std::int64_t i = 0;
  while (i < length) {
    const std::int64_t start = i;
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    if (c == '"' || is_control(c)) continue;
    out.append(term.substr(start, i - start));
  }
  return out;
}

// U+200B is not Unicode white space, so a typed one passes both split_terms and trim_white_space.
// A term made of nothing else becomes empty here and is then skipped.
std::string_view trim_word_breaks(std::string_view text) {
  while (text.starts_with(kWordBreak)) text.remove_prefix(kWordBreak.size());
  while (text.ends_with(kWordBreak)) text.remove_suffix(kWordBreak.size());
  return text;
}

// SQLite reads a negative LIMIT as no limit at all, so the lower bound matters as much as the
// upper: -5 gives 1, 9999 gives 500.
std::int64_t clamp_limit(std::optional<std::int64_t> limit) {
  if (!limit) return kDefaultSearchLimit;
  return std::clamp(*limit, kMinSearchLimit, kMaxSearchLimit);
}

Error column_type_error(const Statement& row, int column, const char* expected) {
  return Error{"invalid column type at index " + std::to_string(column) + " (" + row.column_name(column) +
               "): expected " + expected};
}

// Types are checked before any value is read, because SQLite's column accessors convert silently.
// Title and agent pass as text even without a summary row, since the query coalesces them to ''.
Result<SearchHit> hit_from_row(const Statement& row) {
  for (int column : {0, 1, 4, 5, 6}) {
    if (row.column_type(column) != SQLITE_TEXT) return column_type_error(row, column, "text");
  }
  if (row.column_type(2) != SQLITE_INTEGER) return column_type_error(row, 2, "an integer");
  const int score_type = row.column_type(3);
  if (score_type != SQLITE_FLOAT && score_type != SQLITE_INTEGER) return column_type_error(row, 3, "a number");
  SearchHit hit;
  hit.session_id = row.column_text(0);
  hit.message_id = row.column_text(1);
  hit.message_index = row.column_int64(2);
  hit.score = row.column_double(3);
  hit.snippet = snippet_to_html(row.column_text(4));
  hit.title = row.column_text(5);
  hit.agent = row.column_text(6);
  return hit;
}

}  // namespace

std::optional<std::string> build_match_expression(std::string_view query) {
  std::string expression;
  for (std::string_view term : split_terms(query)) {
    // Cleaning comes before breaking: in a"B the two letters become neighbours only once the quote
    // is gone, and the break belongs between them. `broken` must stay a named variable because
    // `cleaned` is a view into it.
    std::string broken = insert_word_breaks(without_controls_and_quotes(term));
    std::string_view cleaned = trim_white_space(trim_word_breaks(broken));
    if (cleaned.empty()) continue;
    if (!expression.empty()) expression += " OR ";
    // Quoted with every double quote removed: the term is always one phrase, never syntax.
    expression += '"';
    // The tokenizer splits at U+200B, so fooBar becomes a phrase of foo followed by a token
    // starting with bar; the star applies to the phrase's last token only.
    expression += cleaned;
    expression += "\"*";
  }
  if (expression.empty()) return std::nullopt;
  return expression;
}

std::string snippet_to_html(std::string_view snippet) {
  std::string out;
  out.reserve(snippet.size() + snippet.size() / 8);
  // Works on bytes: every byte of a multi-byte UTF-8 character is 0x80 or above, so it cannot
  // match an ASCII case. `continue` inside the switch moves on to the next byte.
  for (std::size_t i = 0; i < snippet.size(); ++i) {
    const auto byte = static_cast<unsigned char>(snippet[i]);
    switch (byte) {
      case 0x1F: out += "<mark>"; continue;
      case 0x1E: out += "</mark>"; continue;
      case '&': out += "&amp;"; continue;
      case '<': out += "&lt;"; continue;
      case '>': out += "&gt;"; continue;
      case '"': out += "&quot;"; continue;
      case '\'': out += "&#39;"; continue;
      default: break;
    }
    // The two markers were consumed above; tabs and line breaks do end up here and become spaces.
    if (byte < 0x20 || byte == 0x7F) {
      out += ' ';
    } else if (byte == 0xC2 && i + 1 < snippet.size() && static_cast<unsigned char>(snippet[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(snippet[i + 1]) <= 0x9F) {
      out += ' ';  // C1 control characters, U+0080 to U+009F
      ++i;
    } else if (snippet.substr(i, kWordBreak.size()) == kWordBreak) {
      // Skips two bytes here, and the loop's own increment skips the third.
      i += kWordBreak.size() - 1;  // the archive's own word breaks never reach the reader
    } else {
      out += static_cast<char>(byte);
    }
  }
  return out;
}

namespace {

Result<std::vector<SearchHit>> search_rows(sqlite3* db, const std::string& query,
                                           std::optional<std::int64_t> limit) {
  auto expression = build_match_expression(query);
  // No usable term is an empty result, not an error; nothing is prepared.
  if (!expression) return std::vector<SearchHit>{};
  auto statement = Statement::prepare(db, kSearchSql);
  if (!statement) return Error{statement.error()};
  auto& search = statement.value();
  // A failed bind shows up as an error of the first step().
  search.bind(1, *expression).bind(2, kMarkStart).bind(3, kMarkEnd).bind(4, clamp_limit(limit));
  std::vector<SearchHit> hits;
  for (;;) {
    auto step = search.step();
    if (!step) return Error{step.error()};
    if (!step.value()) break;
    auto hit = hit_from_row(search);
    // One row of the wrong type fails the whole search and discards the hits collected so far.
    if (!hit) return Error{hit.error()};
    hits.push_back(std::move(hit).value());
  }
  return hits;
}

}  // namespace

Result<std::vector<SearchHit>> search_message_index(const AppHandle& app, const std::string& query,
                                                    std::optional<std::int64_t> limit) {
  // The statement is local to search_rows, so it is finalised before the callback returns and does
  // not outlive its use of the connection.
  return with_archive(app, [&](sqlite3* db) { return search_rows(db, query, limit); });
}

}  // namespace talvora
