// The answers' JSON forms: string escapes, float texts and the records' key order.
#include "shell/commands/json_text.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>

#include <gtest/gtest.h>

#include "shell/commands/record_json.h"

namespace talvora {
namespace {

TEST(JsonText, EscapesOnlyWhatTheAnswerRulesEscape) {
  struct Case {
    std::string text;
    std::string json;
  };
  // The NUL entry passes its length because a bare literal would give an empty string. The invalid
  // byte's literal is split before "b", which would otherwise be read as one more hex digit.
  const Case cases[] = {
      {"plain", "\"plain\""},
      {"\"", R"("\"")"},
      {"\\", R"("\\")"},
      {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
      {std::string("\0", 1), R"("\u0000")"},
      {"\x01\x0b\x0e\x1a\x1f", R"("\u0001\u000b\u000e\u001a\u001f")"},
      {"/", "\"/\""},
      {"\x7f", "\"\x7f\""},
      {"é中\u2028\u2029😀", "\"é中\u2028\u2029😀\""},
      {"<mark>&</mark>", "\"<mark>&</mark>\""},
      // Not UTF-8: written as U+FFFD so the answer stays valid JSON.
      {"a\xff" "b", "\"a\xEF\xBF\xBD" "b\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(json_string(c.text), c.json) << c.json;
    // The same text passed as a temporary must give the same answer as the named string.
    EXPECT_EQ(json_string(std::string(c.text)), c.json) << c.json;
  }
}

// Plain notation runs from 0.000001 up to 1e20 and gets ".0" when there is no fraction, so -2
// becomes "-2.0". Outside that range, as with 1e-7 and 1e21, the exponent form is used and no ".0"
// is added. Infinities and NaN have no JSON number and become null.
TEST(JsonText, FloatsAreShortestRoundTripWithAFraction) {
  struct Case {
    double value;
    const char* json;
  };
  // Neighbouring doubles near 8.5e18 are 1024 apart, so literals that differ by 1000 can name the
  // same value; the answer must use the one with fewer digits.
  const Case cases[] = {
      {0.0, "0.0"},
      {-2.0, "-2.0"},
      {1.5, "1.5"},
      {-7.25, "-7.25"},
      {0.1, "0.1"},
      {123456789.0, "123456789.0"},
      {-1.0000000000000002, "-1.0000000000000002"},
      {0.000001, "0.000001"},
      {-1.25e-6, "-0.00000125"},
      {1e-7, "1e-7"},
      {-3.5e-9, "-3.5e-9"},
      {1e20, "100000000000000000000.0"},
      {1e21, "1e+21"},
      {1.5e300, "1.5e+300"},
      {5e-324, "5e-324"},
      // The JSON library's own serializer writes these with a digit too many.
      {-8.481620698703041e+18, "-8481620698703040000.0"},
      {4.1752050594835004e+78, "4.1752050594835e+78"},
      {std::numeric_limits<double>::infinity(), "null"},
      {-std::numeric_limits<double>::infinity(), "null"},
      {std::numeric_limits<double>::quiet_NaN(), "null"},
  };
  for (const auto& c : cases) EXPECT_EQ(json_float(c.value), c.json) << c.json;
}

TEST(JsonText, EveryFiniteFloatReadsBackAsItself) {
  // The fixed seed yields the same bit patterns on every run, so a failure can be repeated.
  std::mt19937_64 random(7);
  for (int i = 0; i < 200000; ++i) {
    // Random bits, unlike random values from a range, spread over all exponents, very small and
    // very large numbers included.
    auto bits = random();
    double value;
    std::memcpy(&value, &bits, sizeof value);
    // Patterns for infinity and NaN are left out: they are written as null and cannot be read
    // back.
    if (!std::isfinite(value)) continue;
    auto text = json_float(value);
    ASSERT_EQ(std::strtod(text.c_str(), nullptr), value) << text;
    // Without a dot or an exponent a JSON reader would take the number for an integer.
    ASSERT_NE(text.find_first_of(".e"), std::string::npos) << text;
    // No more significant digits than the shortest form.
    char shortest[64];
    // Without a precision, to_chars writes the fewest digits that still read back exactly. It adds
    // no closing NUL, so the length comes from the end pointer.
    auto end = std::to_chars(shortest, shortest + sizeof shortest, value, std::chars_format::scientific).ptr;
    // Counts from the first to the last nonzero digit, skipping the dot and the exponent, so both
    // notations compare equal: "0.00000125" and "1.25e-6" each give 3, and
    // "100000000000000000000.0" gives 1.
    auto count_digits = [](std::string_view t) {
      t = t.substr(0, t.find('e'));
      auto first = t.find_first_of("123456789");
      auto last = t.find_last_of("123456789");
      // Zero has no nonzero digit and counts as 0 in either notation.
      if (first == std::string_view::npos) return std::size_t{0};
      std::size_t n = 0;
      for (auto i = first; i <= last; ++i) n += t[i] != '.';
      return n;
    };
    ASSERT_EQ(count_digits(text), count_digits(std::string_view(shortest, end - shortest))) << text;
  }
}

TEST(RecordJson, LogFileEntryLeavesOutAnAbsentWitness) {
  LogFileEntry file{"claude-code", "/h/.claude/projects/a.jsonl", "f:12:34", std::nullopt};
  // A missing witness drops the key altogether; it is not written as null.
  EXPECT_EQ(to_json(file),
            R"({"agent":"claude-code","path":"/h/.claude/projects/a.jsonl","stamp":"f:12:34"})");
  LogFileEntry store{"opencode", "opencode://ses_1", "v:99", "1700000000000:4096"};
  EXPECT_EQ(to_json(std::vector{file, store}),
            R"([{"agent":"claude-code","path":"/h/.claude/projects/a.jsonl","stamp":"f:12:34"},)"
            R"({"agent":"opencode","path":"opencode://ses_1","stamp":"v:99","witness":"1700000000000:4096"}])");
  EXPECT_EQ(to_json(std::vector<LogFileEntry>{}), "[]");
}

TEST(RecordJson, SnapshotKeysComeInThePagesOrder) {
  SessionSummary summary{"k", "s1", "codex", "T \"q\"", "p", "/c", "2025-01-01", "2025-01-02",
                         3, -1, 0, "/f", "f:1:2", 2};
  // The last value is a string made of digits and has to keep its quotes in the answer.
  SourceState state{"k", "f:1:2", 2, false, 7, "1735689600000"};
  EXPECT_EQ(to_json(CacheSnapshot{{summary}, {state}}),
            R"({"summaries":[{"sourceKey":"k","id":"s1","agent":"codex","title":"T \"q\"",)"
            R"("project":"p","cwd":"/c","startedAt":"2025-01-01","updatedAt":"2025-01-02",)"
            R"("messageCount":3,"userMessageCount":-1,"codeBlockCount":0,"filePath":"/f",)"
            R"("sourceStamp":"f:1:2","parserVersion":2}],)"
            R"("sources":[{"sourceKey":"k","sourceStamp":"f:1:2","parserVersion":2,"ok":false,)"
            R"("skippedLines":7,"updatedAt":"1735689600000"}]})");
  // An empty snapshot still has both keys, each with an empty array.
  EXPECT_EQ(to_json(CacheSnapshot{}), R"({"summaries":[],"sources":[]})");
}

TEST(RecordJson, SearchHitWritesScoreAsFloatOrNull) {
  SearchHit title_hit{"s1", "", -1, -2.0, "<mark>Fix</mark> it", "Fix it", "codex"};
  // The index is the largest signed 64-bit integer. Passing it through a double would round it up
  // to 9223372036854775808, so the expected text also shows that integers are written as integers.
  SearchHit odd_hit{"s2", "m9", 9223372036854775807, std::nan(""), "x", "", ""};
  EXPECT_EQ(to_json(std::vector{title_hit, odd_hit}),
            R"([{"sessionId":"s1","messageId":"","messageIndex":-1,"score":-2.0,)"
            R"("snippet":"<mark>Fix</mark> it","title":"Fix it","agent":"codex"},)"
            R"({"sessionId":"s2","messageId":"m9","messageIndex":9223372036854775807,)"
            R"("score":null,"snippet":"x","title":"","agent":""}])");
}

}  // namespace
}  // namespace talvora
