/*
 * Pins down how JSON text becomes values and how single values are then read. The first tests
 * cover parse_json_text: repeated keys, number kinds, refused text and depth. The later ones hand
 * values to the strict scalar readers, which convert nothing and name both what they found and
 * what they expected. The number kinds link the two halves, because read_json_int64 judges a
 * number by the kind the parser gave it.
 */
#include "records/json_values.h"

#include <gtest/gtest.h>

#include <limits>

#include "records/parse_or_fail.h"

namespace talvora {
namespace {

using nlohmann::json;

using testing::parse_or_fail;

TEST(ParseJsonText, RepeatedKeyKeepsItsLastValue) {
  json value = parse_or_fail(R"({"a": 1, "b": true, "a": "last"})");
  EXPECT_EQ(value.size(), 2u);
  EXPECT_EQ(value["a"], "last");
  // The second "o" replaces the first as a whole, and the same rule then picks 3 over 2 inside it.
  json nested = parse_or_fail(R"({"o": {"k": 1}, "o": {"k": 2, "k": 3}})");
  EXPECT_EQ(nested["o"]["k"], 3);
}

// The record readers depend on the parser keeping integers, unsigned integers beyond the
// signed range and numbers written with a fraction or an exponent apart.
TEST(ParseJsonText, KeepsTheKindOfEveryNumber) {
  struct Case {
    const char* text;
    json::value_t kind;
  };
  // The sign decides between the integer kinds: 0 is unsigned even though it would fit a signed
  // integer, and -1 is signed. One step past either end, 18446744073709551616 or
  // -9223372036854775809, the parser falls back to a float.
  const Case cases[] = {
      {"0", json::value_t::number_unsigned},
      {"-1", json::value_t::number_integer},
      {"9223372036854775807", json::value_t::number_unsigned},
      {"-9223372036854775808", json::value_t::number_integer},
      {"18446744073709551615", json::value_t::number_unsigned},
      {"2.0", json::value_t::number_float},
      {"1e2", json::value_t::number_float},
      {"-0.0", json::value_t::number_float},
      {"18446744073709551616", json::value_t::number_float},
      {"-9223372036854775809", json::value_t::number_float},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_or_fail(c.text).type(), c.kind) << c.text;
}

TEST(ParseJsonText, RefusesTextThatIsNotJson) {
  // Besides broken syntax, the list holds an invalid UTF-8 byte inside a string and a complete
  // object followed by extra text; both must be refused.
  for (std::string_view text : {"", "{", "{\"a\":}", "[1,]", "nul", "\"\xff\"", "{\"a\":1} x", "NaN"}) {
    auto value = parse_json_text(text);
    ASSERT_FALSE(value.ok()) << text;
    EXPECT_NE(value.error().find("invalid JSON"), std::string::npos) << value.error();
  }
}

TEST(ParseJsonText, SurvivesDeepNesting) {
  // At 200000 levels, using a stack frame per level could exhaust the stack, both while parsing
  // and while the value is destroyed.
  std::string text(200000, '[');
  text.append(200000, ']');
  auto value = parse_json_text(text);
  EXPECT_TRUE(value.ok());
}

TEST(ReadJsonInt64, AcceptsOnlyIntegersInTheSignedRange) {
  struct Case {
    const char* text;
    std::optional<std::int64_t> expected;  // none: refused
    const char* error_part = "";
  };
  // One past the signed maximum is still an integer to the parser, so it is an "invalid value".
  // One below the minimum has already become a float, so it is an "invalid type". 1e2 is refused
  // although it equals 100, because its spelling made it a float.
  const Case cases[] = {
      {"0", 0},
      {"-1", -1},
      {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
      {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
      {"9223372036854775808", std::nullopt, "invalid value: integer 9223372036854775808"},
      {"18446744073709551615", std::nullopt, "invalid value: integer 18446744073709551615"},
      {"2.0", std::nullopt, "invalid type: floating point number 2.0"},
      {"1e2", std::nullopt, "invalid type: floating point number"},
      {"-9223372036854775809", std::nullopt, "invalid type: floating point number"},
      {"\"5\"", std::nullopt, "invalid type: string \"5\""},
      {"true", std::nullopt, "invalid type: boolean true"},
      {"null", std::nullopt, "invalid type: null"},
      {"[1]", std::nullopt, "invalid type: an array"},
      {"{}", std::nullopt, "invalid type: an object"},
  };
  for (const auto& c : cases) {
    auto number = read_json_int64(parse_or_fail(c.text));
    if (c.expected) {
      ASSERT_TRUE(number.ok()) << c.text << ": " << number.error();
      EXPECT_EQ(number.value(), *c.expected);
    } else {
      ASSERT_FALSE(number.ok()) << c.text;
      EXPECT_NE(number.error().find(c.error_part), std::string::npos) << number.error();
      // Each refusal has two parts, what was found and what was wanted, and they are checked
      // separately.
      EXPECT_NE(number.error().find("expected a signed 64-bit integer"), std::string::npos) << number.error();
    }
  }
}

TEST(ReadJsonScalars, RefuseEveryOtherType) {
  EXPECT_EQ(read_json_string(json("héllo")).value(), "héllo");
  EXPECT_EQ(read_json_string(json("")).value(), "");
  EXPECT_TRUE(read_json_bool(json(true)).value());
  EXPECT_FALSE(read_json_bool(json(false)).value());
  for (const char* text : {"1", "null", "[]", "{}", "true"}) {
    auto value = read_json_string(parse_or_fail(text));
    ASSERT_FALSE(value.ok()) << text;
    EXPECT_NE(value.error().find("expected a string"), std::string::npos) << value.error();
  }
  // Neither 0 and 1 nor the string "true" is converted to a boolean.
  for (const char* text : {"1", "0", "null", "\"true\"", "[]"}) {
    auto value = read_json_bool(parse_or_fail(text));
    ASSERT_FALSE(value.ok()) << text;
    EXPECT_NE(value.error().find("expected a boolean"), std::string::npos) << value.error();
  }
}

TEST(DescribeJsonValue, ShortensLongStrings) {
  // A long string is described by its byte count, which keeps its content out of the error
  // message; a short one is quoted with JSON escapes.
  EXPECT_EQ(describe_json_value(json(std::string(500, 'x'))), "a string of 500 bytes");
  EXPECT_EQ(describe_json_value(json("a\"b")), "string \"a\\\"b\"");
}

}  // namespace
}  // namespace talvora
