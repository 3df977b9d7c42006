// Text normalisation for the full-text index. FTS5's unicode61 tokenizer splits only at
// characters that are neither letters nor digits, so runs of CJK ideographs and camel-case
// identifiers would come out as single long tokens. Every stored text and every search term
// goes through insert_word_breaks, so that stored tokens and query tokens line up.
//
// Characters are Unicode scalar values decoded from UTF-8; every count below counts them.
// A byte that does not start a well-formed sequence counts as one character and is copied
// unchanged. All functions are pure.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace talvora {

// Characters kept of a session title and of a message text before they are indexed.
inline constexpr std::size_t kTitleCharLimit = 240;
inline constexpr std::size_t kMessageCharLimit = 16000;

// U+200B ZERO WIDTH SPACE: a separator for the tokenizer, invisible to the reader.
inline constexpr std::string_view kWordBreak = "\xE2\x80\x8B";

// The first `limit` characters of `text`, or `text` itself when it is no longer. Never cuts a
// character in half.
std::string truncate_chars(std::string_view text, std::size_t limit);
// The same cut as a view into `text`, for a caller that copies the text anyway.
std::string_view truncate_chars_view(std::string_view text, std::size_t limit);

// `text` with U+200B inserted between two adjacent CJK characters and at camel-case
// boundaries (lower-case or ASCII digit before upper-case; the last capital of a run of
// capitals before a lower-case letter). Nothing else changes.
std::string insert_word_breaks(std::string_view text);
// The same text written into `out`, which is replaced; lets a caller that normalises many
// texts reuse one buffer. `text` must not point into `out`.
void insert_word_breaks_into(std::string_view text, std::string& out);

// `text` without the Unicode White_Space characters at either end.
std::string_view trim_white_space(std::string_view text);

}  // namespace talvora
