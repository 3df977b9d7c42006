// Parses a JSON text that a test writes out by hand; a text that does not parse fails the test.
#pragma once

#include <gtest/gtest.h>

#include <string_view>

#include "records/json_values.h"

namespace talvora::testing {

inline nlohmann::json parse_or_fail(std::string_view text) {
  auto value = parse_json_text(text);
  EXPECT_TRUE(value.ok()) << value.error();
  return value.ok() ? value.value() : nlohmann::json();
}

}  // namespace talvora::testing
