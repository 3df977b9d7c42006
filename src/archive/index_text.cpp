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

// ASCII answers first: most indexed text is ASCII, and there the properties are just the letters.
bool is_lowercase(UChar32 c) {
  if (c < 0x80) return c >= 'a' && c <= 'z';
  return u_hasBinaryProperty(c, UCHAR_LOWERCASE) != 0;
}

bool is_uppercase(UChar32 c) {
  if (c < 0x80) return c >= 'A' && c <= 'Z';
  return u_hasBinaryProperty(c, UCHAR_UPPERCASE) != 0;
}

bool is_ascii_digit(UChar32 c) { return c >= '0' && c <= '9'; }

bool is_white_space(UChar32 c) {
  if (c < 0x80) return c == ' ' || (c >= 0x09 && c <= 0x0D);
  return u_isUWhiteSpace(c) != 0;
}

// The properties the break rules look at, computed once per character.
struct Classified {
  Char c;
  bool cjk = false, lower = false, upper = false, digit = false;
};

Classified classify(Char c) {
  Classified out{c};
  if (c.cp < 0) return out;
  out.cjk = is_cjk(c.cp);
  out.lower = is_lowercase(c.cp);
  out.upper = is_uppercase(c.cp);
  out.digit = is_ascii_digit(c.cp);
  return out;
}

bool break_between(const Classified& p, const Classified& c, const Classified* next) {
  if (p.cjk && c.cjk) return true;
  if ((p.lower || p.digit) && c.upper) return true;
  return p.upper && c.upper && next != nullptr && next->lower;
}

}  // namespace

std::string truncate_chars(std::string_view text, std::size_t limit) {
  Decoder decoder(text);
  std::size_t end = 0;
  for (std::size_t count = 0; count < limit && !decoder.done(); ++count) end = decoder.next().end;
  if (decoder.done()) return std::string(text);
  return std::string(text.substr(0, end));
}

std::string insert_word_breaks(std::string_view text) {
  std::string out;
  if (text.empty()) return out;
  out.reserve(text.size() + text.size() / 4);
  Decoder decoder(text);
  Classified prev = classify(decoder.next());
  out.append(text.substr(prev.c.start, prev.c.end - prev.c.start));
  if (decoder.done()) return out;
  Classified cur = classify(decoder.next());
  for (;;) {
    const bool has_next = !decoder.done();
    Classified next = has_next ? classify(decoder.next()) : Classified{};
    if (break_between(prev, cur, has_next ? &next : nullptr)) out.append(kWordBreak);
    out.append(text.substr(cur.c.start, cur.c.end - cur.c.start));
    if (!has_next) break;
    prev = cur;
    cur = next;
  }
  return out;
}

std::string_view trim_white_space(std::string_view text) {
  Decoder decoder(text);
  std::size_t begin = text.size();
  std::size_t end = 0;
  while (!decoder.done()) {
    Char c = decoder.next();
    if (c.cp >= 0 && is_white_space(c.cp)) continue;
    if (begin == text.size()) begin = c.start;
    end = c.end;
  }
  if (begin == text.size()) return {};
  return text.substr(begin, end - begin);
}

}  // namespace talvora
