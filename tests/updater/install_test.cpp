/*
 * Checks how a program file is replaced on disk and how the running program finds its own path.
 * replace_executable must switch the target to the new bytes in one step, keep or add execute
 * permission, and leave neither a changed target nor a stray temporary file after a failure. The
 * tests therefore look at the content, the mode and the folder listing together.
 * executable_from_link covers the case where an earlier install has already replaced the file the
 * process was started from.
 */
#include "shell/updater/install.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>

#include "records/os_error.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace talvora::updater {
namespace {

using talvora::testing::read_file;
using talvora::testing::TempDir;
namespace fs = std::filesystem;

// Lists direct entries only. Comparing the whole set, and not just looking for the target, is what
// exposes a leftover temporary file.
std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename());
  return names;
}

// The mask drops the file type but keeps the set-user, set-group and sticky bits, so a test
// notices when one of them survives.
mode_t mode_of(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0);
  return info.st_mode & 07777;
}

TEST(ReplaceExecutable, PutsTheNewFileInPlaceAndKeepsItsModeExecutable) {
  TempDir temp;
  auto target = temp.write("bin/talvora", "old program");
  // 0750 differs from the 0755 a new file gets, so the later check can tell a kept mode from the
  // default.
  fs::permissions(target, static_cast<fs::perms>(0750));
  // The running process holds the old file open; it keeps reading the old bytes.
  FILE* running = std::fopen(target.c_str(), "rb");
  ASSERT_NE(running, nullptr);

  Status result = replace_executable("new program", target);
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(read_file(target), "new program");
  EXPECT_EQ(mode_of(target), 0750u);
  EXPECT_EQ(names_in(temp.path() / "bin"), std::set<std::string>{"talvora"});
  // Eleven characters of "old program" plus the terminating zero. "new program" is just as long,
  // so only the text tells whether the open file was overwritten in place.
  char old[12] = {};
  EXPECT_EQ(std::fread(old, 1, 11, running), 11u);
  EXPECT_STREQ(old, "old program");
  std::fclose(running);
}

TEST(ReplaceExecutable, MakesANewOrNonExecutableTargetExecutable) {
  TempDir temp;
  auto fresh = temp.path() / "fresh";
  ASSERT_TRUE(replace_executable("x", fresh).ok());
  EXPECT_EQ(mode_of(fresh), 0755u);

  auto plain = temp.write("plain", "old");
  ::chmod(plain.c_str(), 06644);  // set-user and set-group id must not carry over
  ASSERT_TRUE(replace_executable("x", plain).ok());
  // 06644 loses its two id bits and gains execute for the owner only: 0644 | 0100 = 0744.
  EXPECT_EQ(mode_of(plain), 0744u);
}

TEST(ReplaceExecutable, AFailureLeavesTheTargetAndTheFolderAsTheyWere) {
  TempDir temp;
  // Renaming a file over a folder fails after the temporary file was written.
  auto folder = temp.path() / "talvora";
  fs::create_directory(folder);
  temp.write("talvora/inside", "kept");
  Status onto_folder = replace_executable("new", folder);
  ASSERT_FALSE(onto_folder.ok());
  EXPECT_EQ(onto_folder.error(),
            "cannot install the update as " + folder.string() + ": " + os_error_text(EISDIR));
  // The folder is the sole entry, so the temporary file was removed after the failed rename.
  EXPECT_EQ(names_in(temp.path()), std::set<std::string>{"talvora"});
  EXPECT_EQ(read_file(folder / "inside"), "kept");

  auto missing = temp.path() / "no such folder" / "talvora";
  Status nowhere = replace_executable("new", missing);
  ASSERT_FALSE(nowhere.ok());
  EXPECT_EQ(nowhere.error(),
            "cannot install the update as " + missing.string() + ": " + os_error_text(ENOENT));
}

// Root ignores permission bits, so the write is tried as nobody when the tests run as root.
TEST(ReplaceExecutable, AFolderThatCannotBeWrittenFailsWithTheSystemsText) {
  TempDir temp;
  auto target = temp.write("bin/talvora", "old program");
  // Another user must be able to pass through the temporary folder, or the failure would come from
  // here and not from bin.
  fs::permissions(temp.path(), fs::perms::all, fs::perm_options::add);
  // 0555 allows listing and entering bin but not creating or renaming files in it.
  fs::permissions(temp.path() / "bin", static_cast<fs::perms>(0555));
  fs::permissions(target, static_cast<fs::perms>(0755));
  const std::string error = testing::run_in_child(
      [&] {
        Status result = replace_executable("new program", target);
        return result.ok() ? std::string() : result.error();
      },
      /*drop_root=*/true).output;
  // The child hands back an empty string on success, so an unexpected success fails this
  // comparison too.
  EXPECT_EQ(error,
            "cannot install the update as " + target.string() + ": " + os_error_text(EACCES));
  EXPECT_EQ(read_file(target), "old program");
  EXPECT_EQ(names_in(temp.path() / "bin"), std::set<std::string>{"talvora"});
}

TEST(RunningExecutable, IsThisTestProgram) {
  auto self = running_executable();
  ASSERT_TRUE(self.ok()) << self.error();
  // The expected name is that of the test binary, so renaming the build target means changing this
  // line.
  EXPECT_EQ(self.value().filename(), "updater_tests");
}

TEST(RunningExecutable, AfterAnEarlierInstallIsStillTheProgramsPlace) {
  TempDir temp;
  std::string place = (temp.path() / "talvora").string();
  EXPECT_EQ(executable_from_link(place), place);
  // Linux adds this suffix to the /proc/self/exe link once the file it was started from has been
  // unlinked or replaced. Nothing by the suffixed name exists here, so the suffix is cut off.
  EXPECT_EQ(executable_from_link(place + " (deleted)"), place);
  // A file that really has that name is the program itself.
  auto odd = temp.write("talvora (deleted)", "x");
  EXPECT_EQ(executable_from_link(odd.string()), odd);
}

}  // namespace
}  // namespace talvora::updater
