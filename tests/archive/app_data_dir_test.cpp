/*
 * Runs resolve_app_data_dir over pairs of XDG and home values: an absolute XDG folder wins, and an
 * empty, relative or absent one gives way to .local/share under home.
 */
#include "archive/app_data_dir.h"

#include <gtest/gtest.h>

namespace talvora {
namespace {

TEST(AppDataDir, FollowsXdgRules) {
  struct Case {
    std::optional<std::string> xdg, home;
    std::string expected;  // empty: an error
  };
  const Case cases[] = {
      {"/data", "/home/u", "/data/dev.talvora.app"},
      {std::nullopt, "/home/u", "/home/u/.local/share/dev.talvora.app"},
      {"relative/data", "/home/u", "/home/u/.local/share/dev.talvora.app"},
      {"", "/home/u", "/home/u/.local/share/dev.talvora.app"},
      {std::nullopt, std::nullopt, ""},
      {"rel", ".", ""},
  };
  // With home absent or relative as well, no path can be built.
  for (const auto& c : cases) {
    auto dir = resolve_app_data_dir(c.xdg, c.home);
    if (c.expected.empty()) {
      EXPECT_FALSE(dir.ok());
    } else {
      ASSERT_TRUE(dir.ok()) << dir.error();
      EXPECT_EQ(dir.value(), c.expected);
    }
  }
}

}  // namespace
}  // namespace talvora
