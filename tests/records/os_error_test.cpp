#include "records/os_error.h"

#include <cerrno>
#include <filesystem>

#include <gtest/gtest.h>

namespace talvora {
namespace {

TEST(OsErrorText, IsTheSystemsMessageAndTheNumber) {
  EXPECT_EQ(os_error_text(ENOENT), "No such file or directory (os error 2)");
  EXPECT_EQ(os_error_text(EACCES), "Permission denied (os error 13)");
  // The filesystem library reports errno values under either category; both read the same.
  EXPECT_EQ(os_error_text(std::make_error_code(std::errc::not_a_directory)), "Not a directory (os error 20)");
  EXPECT_EQ(os_error_text(std::error_code(EISDIR, std::system_category())), "Is a directory (os error 21)");

  std::error_code missing;
  EXPECT_FALSE(std::filesystem::create_directory("/nonexistent-folder-of-the-test/x", missing));
  EXPECT_EQ(os_error_text(missing), os_error_text(ENOENT));
}

}  // namespace
}  // namespace talvora
