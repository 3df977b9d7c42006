#include "archive/index_text.h"

#include <gtest/gtest.h>

namespace talvora {
namespace {

// "|" in an expected text stands for U+200B, which is unreadable in a test.
std::string breaks(std::string_view marked) {
  std::string out;
  for (char c : marked) {
    if (c == '|') {
      out += kWordBreak;
    } else {
      out += c;
    }
  }
  return out;
}

TEST(InsertWordBreaks, SplitsCamelCaseAndCjkRuns) {
  struct Case {
    const char* input;
    const char* expected;
  };
  const Case cases[] = {
      {"", ""},
      {"a", "a"},
      {"camelCase", "camel|Case"},
      {"ABc", "A|Bc"},
      {"ABC", "ABC"},
      {"abc", "abc"},
      {"HTMLParser", "HTML|Parser"},
      {"parseHTML", "parse|HTML"},
      {"parseHTML2", "parse|HTML2"},
      {"HTML.parse", "HTML.parse"},
      {"model3D", "model3|D"},
      {"abc3def", "abc3def"},
      {"parseJsonFile", "parse|Json|File"},
      {"中文搜索", "中|文|搜|索"},
      {"한국어", "한|국|어"},
      {"ひらがなカタカナ", "ひ|ら|が|な|カ|タ|カ|ナ"},
      {"使用React", "使|用React"},
      {"React使用", "React使|用"},
      {"中 文", "中 文"},
      {"𠀀𠀁", "𠀀|𠀁"},           // supplementary ideographs
      {"приветМир", "привет|Мир"},  // the case rules hold for every script
      {"αβΓδ", "αβ|Γδ"},
      {"éÉ", "é|É"},
      {"\xE2\x80\x8B", "\xE2\x80\x8B"},  // a lone U+200B stays as it is
      {"a\xE2\x80\x8B" "B", "a\xE2\x80\x8B" "B"},  // no rule fires across it
      {"snake_case_Name", "snake_case_Name"},
  };
  for (const auto& c : cases) EXPECT_EQ(insert_word_breaks(c.input), breaks(c.expected)) << c.input;
}

TEST(InsertWordBreaks, KeepsIllFormedBytes) {
  const std::string input = "ab\xFF" "Cd\xC3";
  EXPECT_EQ(insert_word_breaks(input), input);
  EXPECT_EQ(insert_word_breaks("a\xFF" "中文"), breaks("a\xFF" "中|文"));
}

// A buffer reused from text to text holds only the last text's result, whatever came before.
TEST(InsertWordBreaks, IntoAReusedBufferReplacesItsContents) {
  std::string out = "left over from a much longer earlier text";
  insert_word_breaks_into("camelCase", out);
  EXPECT_EQ(out, breaks("camel|Case"));
  insert_word_breaks_into("x", out);
  EXPECT_EQ(out, "x");
  insert_word_breaks_into("", out);
  EXPECT_EQ(out, "");
  insert_word_breaks_into("中文", out);
  EXPECT_EQ(out, breaks("中|文"));
}

TEST(TruncateChars, CountsCharactersNotBytes) {
  EXPECT_EQ(truncate_chars("hello", 5), "hello");
  EXPECT_EQ(truncate_chars("hello!", 5), "hello");
  EXPECT_EQ(truncate_chars("", 0), "");
  EXPECT_EQ(truncate_chars("abc", 0), "");
  EXPECT_EQ(truncate_chars("中文搜索", 2), "中文");
  EXPECT_EQ(truncate_chars("é😀x", 2), "é😀");
  EXPECT_EQ(truncate_chars("中文", 2), "中文");
  std::string long_text;
  for (int i = 0; i < 300; ++i) long_text += "ж";
  EXPECT_EQ(truncate_chars(long_text, kTitleCharLimit).size(), 2 * kTitleCharLimit);
  EXPECT_EQ(truncate_chars(long_text, 299), long_text.substr(0, 2 * 299));
}

TEST(TruncateChars, ThenBreaksCanAlmostDoubleATitle) {
  std::string title;
  for (int i = 0; i < 300; ++i) title += "中";
  std::string stored = insert_word_breaks(truncate_chars(title, kTitleCharLimit));
  // 240 ideographs and 239 breaks, each three bytes.
  EXPECT_EQ(stored.size(), 3u * (240 + 239));
}

TEST(TrimWhiteSpace, TrimsUnicodeWhiteSpaceOnly) {
  EXPECT_EQ(trim_white_space(" \t\n x y \r\n"), "x y");
  EXPECT_EQ(trim_white_space("\xC2\xA0\xE3\x80\x80x\xE2\x80\xA8"), "x");  // NBSP, ideographic space, LS
  EXPECT_EQ(trim_white_space(" \t\n\xC2\x85 "), "");
  EXPECT_EQ(trim_white_space("\xE2\x80\x8B"), "\xE2\x80\x8B");  // U+200B is not white space
  EXPECT_EQ(trim_white_space(""), "");
}

}  // namespace
}  // namespace talvora
