#include "archive/index_text.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>

namespace talvora {

namespace {

// One decoded character: its code point (negative for an ill-formed byte sequence, which then
// has no properties at all) and where its bytes lie in the input.
struct Char {
  UChar32 cp = -1;
  std::size_t start = 0;
  std::size_t end = 0;
};

class Decoder {
 public:
  explicit Decoder(std::string_view text) : text_(text) {}
  bool done() const { return pos_ >= text_.size(); }
  Char next() {
    Char c;
    c.start = pos_;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text_.data());
    const auto length = static_cast<std::int64_t>(text_.size());
    std::int64_t i = static_cast<std::int64_t>(pos_);
    U8_NEXT(bytes, i, length, c.cp);
    pos_ = static_cast<std::size_t>(i);
    c.end = pos_;
    return c;
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

bool is_cjk(UChar32 c) {
  return (c >= 0x3040 && c <= 0x30FF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) ||
         (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0x20000 && c <= 0x2FA1F);
}

// The derived properties, for every script (Greek, Cyrillic and accented Latin letters too).
bool is_lowercase(UChar32 c) { return u_hasBinaryProperty(c, UCHAR_LOWERCASE) != 0; }
bool is_uppercase(UChar32 c) { return u_hasBinaryProperty(c, UCHAR_UPPERCASE) != 0; }

bool is_ascii_digit(UChar32 c) { return c >= '0' && c <= '9'; }

bool is_white_space(UChar32 c) {
  if (c < 0x80) return c == ' ' || (c >= 0x09 && c <= 0x0D);
  return u_isUWhiteSpace(c) != 0;
}

// The properties the break rules look at, computed once per character. Four flags, so the
// look-behind and look-ahead cost nothing to carry along.
struct Props {
  bool cjk = false, lower = false, upper = false, digit = false;
};

inline Props props_of(UChar32 cp) {
  Props out;
  if (cp < 0) return out;  // an ill-formed sequence has no properties
  if (cp < 0x80) {  // most indexed text: there the properties are just the letters
    out.lower = cp >= 'a' && cp <= 'z';
    out.upper = cp >= 'A' && cp <= 'Z';
    out.digit = is_ascii_digit(cp);
    return out;
  }
  // The ideographs and syllables of the CJK set have no case; skip the property look-ups.
  out.cjk = is_cjk(cp);
  if (out.cjk) return out;
  out.lower = is_lowercase(cp);
  out.upper = is_uppercase(cp);
  return out;
}

inline bool break_between(const Props& p, const Props& c, const Props* next) {
  if (p.cjk && c.cjk) return true;
  if ((p.lower || p.digit) && c.upper) return true;
  return p.upper && c.upper && next != nullptr && next->lower;
}

}  // namespace

std::string_view truncate_chars_view(std::string_view text, std::size_t limit) {
  // No more bytes than the limit means no more characters either: the common case.
  if (text.size() <= limit) return text;
  Decoder decoder(text);
  std::size_t end = 0;
  for (std::size_t count = 0; count < limit && !decoder.done(); ++count) end = decoder.next().end;
  if (decoder.done()) return text;
  return text.substr(0, end);
}

std::string truncate_chars(std::string_view text, std::size_t limit) {
  return std::string(truncate_chars_view(text, limit));
}

std::string insert_word_breaks(std::string_view text) {
  std::string out;
  insert_word_breaks_into(text, out);
  return out;
}

void insert_word_breaks_into(std::string_view text, std::string& out) {
  out.clear();
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int64_t>(text.size());
  if (length == 0) return;
  std::int64_t i = 0;
  UChar32 c;
  U8_NEXT(bytes, i, length, c);
  Props prev = props_of(c);
  if (i >= length) {
    out.assign(text);
    return;
  }
  std::int64_t cur_start = i;
  U8_NEXT(bytes, i, length, c);
  Props cur = props_of(c);
  out.reserve(text.size() + text.size() / 4);
  // Unchanged stretches are copied in one piece, when a break is written and at the end.
  std::size_t copied = 0;
  for (;;) {
    const bool has_next = i < length;
    const std::int64_t next_start = i;
    Props next;
    if (has_next) {
      U8_NEXT(bytes, i, length, c);
      next = props_of(c);
    }
    if (break_between(prev, cur, has_next ? &next : nullptr)) {
      const auto at = static_cast<std::size_t>(cur_start);
      out.append(text.substr(copied, at - copied));
      out.append(kWordBreak);
      copied = at;
    }
    if (!has_next) break;
    prev = cur;
    cur = next;
    cur_start = next_start;
  }
  out.append(text.substr(copied));
}

std::string_view trim_white_space(std::string_view text) {
  Decoder decoder(text);
  std::size_t begin = text.size();
  while (!decoder.done()) {
    Char c = decoder.next();
    if (c.cp < 0 || !is_white_space(c.cp)) {
      begin = c.start;
      break;
    }
  }
  if (begin == text.size()) return {};
  // From the end, backwards: step over continuation bytes to the start of the last character
  // and decode it forwards. White space is always a well-formed sequence that ends exactly at
  // `end`; anything else stops the trim.
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  std::size_t end = text.size();
  while (end > begin) {
    std::size_t start = end - 1;
    while (start > begin && end - start < 4 && (bytes[start] & 0xC0) == 0x80) --start;
    std::int64_t i = static_cast<std::int64_t>(start);
    UChar32 c;
    U8_NEXT(bytes, i, static_cast<std::int64_t>(end), c);
    if (static_cast<std::size_t>(i) != end || c < 0 || !is_white_space(c)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

}  // namespace talvora
