#include "shell/commands/export_writer.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <set>
#include <system_error>

#include <gtest/gtest.h>

#include "support/child_process.h"
#include "support/temp_dir.h"

namespace talvora {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::read_file;

// Builds the expected text from the errno value instead of spelling it out, so os_text(EACCES)
// becomes the system's own message followed by " (os error 13)".
std::string os_text(int code) {
  return std::system_category().message(code) + " (os error " + std::to_string(code) + ")";
}

// Lists hidden entries and subfolders as well, but does not descend into them, so a leftover
// temporary file shows up whatever its name is.
std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename());
  return names;
}

TEST(ExportWriter, RefusesNamesThatCouldLeaveTheFolder) {
  TempDir temp;
  // The folder is deliberately not created, so its absence after the loop shows that a name is
  // refused before the disk is touched.
  const auto dir = (temp.path() / "out").string();
  // Two dots in a row are refused anywhere in a name, as "notes..md" and "x.." show. The last
  // entry passes its length, 6, because a plain literal would end at the NUL and test only the
  // name "a".
  const std::string refused[] = {
      "",           "a/b.md",  "a\\b.md", "c:d.md", "..",
      "notes..md",  "../x.md", "x..",     std::string("a\0b.md", 6),
  };
  for (const auto& name : refused) {
    auto result = write_export_file(dir, name, "text");
    ASSERT_FALSE(result.ok()) << name;
    EXPECT_EQ(result.error(), "invalid filename") << name;
  }
  EXPECT_FALSE(fs::exists(dir)) << "a refused name must not create the folder";
}

TEST(ExportWriter, WritesEveryOtherNameAsGiven) {
  TempDir temp;
  const auto dir = (temp.path() / "out").string();
  // The counterpart of the refusals: a single dot at either end, a leading dash, outer blanks, a
  // device name of another system and non-ASCII letters are all kept unchanged.
  const std::string accepted[] = {".md", "-leading.md", "my.notes.v2.md", " spaced name .md",
                                  "trailing.", "CON", "élan 中文.md"};
  for (const auto& name : accepted) {
    auto result = write_export_file(dir, name, "# " + name + "\n");
    ASSERT_TRUE(result.ok()) << name << ": " << result.error();
    EXPECT_EQ(result.value(), dir + "/" + name);
    EXPECT_EQ(read_file(result.value()), "# " + name + "\n");
  }
  // The names are distinct, so seven writes must leave exactly seven entries.
  EXPECT_EQ(names_in(dir).size(), std::size(accepted)) << "no temporary file may stay behind";
}

TEST(ExportWriter, AFolderOfWhiteSpaceIsRefusedBeforeTheName) {
  const std::string blank[] = {"", "   ", "\t\n\v\f\r", "\u0085\u00a0\u1680\u2000\u200a",
                               "\u2028\u2029\u202f\u205f\u3000 "};
  for (const auto& dir : blank) {
    // The name "a/b" is invalid as well, so receiving the folder's error proves that the folder is
    // examined first.
    auto result = write_export_file(dir, "a/b", "x");
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "invalid export folder");
  }
  // Zero-width space and a stray byte are not white space: the folder check passes.
  EXPECT_TRUE(check_export_target("\u200b", "a.md").ok());
  EXPECT_TRUE(check_export_target("\xff", "a.md").ok());
  // Blanks around other text do not make a folder blank. All three accepted folders are relative
  // paths, so a real write to them would land under the working directory.
  EXPECT_TRUE(check_export_target(" /tmp/out ", "a.md").ok());
}

TEST(ExportWriter, UsesTheFolderWithItsBlanksAndCreatesDeepParents) {
  TempDir temp;
  // The folder string ends in a blank. If it were trimmed, the file would go to " padded" and the
  // read below would not find it.
  const auto padded = (temp.path() / " padded ").string();
  auto written = write_export_file(padded, "a.md", "one");
  ASSERT_TRUE(written.ok()) << written.error();
  EXPECT_EQ(read_file(temp.path() / " padded " / "a.md"), "one");

  // None of x, y, z or w exists yet, so the write has to create the whole chain.
  const auto deep = (temp.path() / "x" / "y" / "z" / "w").string();
  written = write_export_file(deep, "b.md", "two");
  ASSERT_TRUE(written.ok()) << written.error();
  EXPECT_EQ(read_file(fs::path(deep) / "b.md"), "two");
}

TEST(ExportWriter, AFolderWithANulIsAnInvalidPathAndNothingIsMade) {
  TempDir temp;
  // The system would see only the text before the NUL, a folder "out" the user never chose.
  const std::string dir = (temp.path() / "out").string() + std::string(1, '\0') + "/elsewhere";
  auto result = write_export_file(dir, "a.md", "x");
  ASSERT_FALSE(result.ok());
  // The folder is not blank, so the error is the system's text for EINVAL and not "invalid export
  // folder".
  EXPECT_EQ(result.error(), os_text(EINVAL));
  EXPECT_TRUE(fs::is_empty(temp.path()));
}

TEST(ExportWriter, JoinsWithOneSlashAndKeepsBackslashAsAName) {
  TempDir temp;
  auto with_slash = write_export_file(temp.path().string() + "/", "a.md", "x");
  ASSERT_TRUE(with_slash.ok());
  // The folder already ends in a slash, and the result must not contain "//".
  EXPECT_EQ(with_slash.value(), temp.path().string() + "/a.md");
  // On this system "\" is an ordinary character of a folder name, not a separator.
  auto with_backslash = write_export_file(temp.path().string() + "/dir\\", "b.md", "y");
  ASSERT_TRUE(with_backslash.ok());
  EXPECT_EQ(with_backslash.value(), temp.path().string() + "/dir\\/b.md");
  EXPECT_EQ(read_file(temp.path() / "dir\\" / "b.md"), "y");
}

TEST(ExportWriter, ReplacesAnExportAndKeepsTheBytesAsSent) {
  TempDir temp;
  const auto dir = temp.path().string();
  ASSERT_TRUE(write_export_file(dir, "s.md", "first, longer content\n").ok());
  // Sets mode 0640 on the first export, so the check after the second write can tell whether a
  // replacement keeps the permissions of the file it replaces.
  fs::permissions(temp.path() / "s.md", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  // The 13 bytes are "second", CR, LF, a NUL, "end" and the literal's own closing NUL, so the
  // content has a NUL inside and another at its end.
  const std::string second("second\r\n\0end", 13);
  ASSERT_TRUE(write_export_file(dir, "s.md", second).ok());
  EXPECT_EQ(read_file(temp.path() / "s.md"), second);
  EXPECT_EQ(fs::status(temp.path() / "s.md").permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  // Empty text is a valid export: it must shrink the file to zero bytes, not be skipped.
  ASSERT_TRUE(write_export_file(dir, "s.md", "").ok());
  EXPECT_EQ(fs::file_size(temp.path() / "s.md"), 0u);
  EXPECT_EQ(names_in(dir), std::set<std::string>{"s.md"});
}

TEST(ExportWriter, AFileInTheWayOfTheFolderFailsWithTheSystemsText) {
  TempDir temp;
  temp.write("blocker", "keep");
  // The file first stands in for a parent of the folder, then for the folder itself; both must
  // give ENOTDIR and leave the file's content alone.
  auto below = write_export_file((temp.path() / "blocker" / "sub").string(), "a.md", "x");
  ASSERT_FALSE(below.ok());
  EXPECT_EQ(below.error(), os_text(ENOTDIR));
  auto itself = write_export_file((temp.path() / "blocker").string(), "a.md", "x");
  ASSERT_FALSE(itself.ok());
  EXPECT_EQ(itself.error(), os_text(ENOTDIR));
  EXPECT_EQ(read_file(temp.path() / "blocker"), "keep");

  fs::create_directory(temp.path() / "taken.md");
  auto onto_folder = write_export_file(temp.path().string(), "taken.md", "x");
  ASSERT_FALSE(onto_folder.ok());
  EXPECT_EQ(onto_folder.error(), os_text(EISDIR));
  // The parentheses around the set keep the macro from taking the comma between the names as an
  // argument separator.
  EXPECT_EQ(names_in(temp.path()), (std::set<std::string>{"blocker", "taken.md"}));
}

// A folder the child may read and enter but not create files in.
void lock_folder(const fs::path& dir) {
  fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                           fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
}

// Runs the writer as an unprivileged user when the tests run as root, because root ignores
// the folder's permission bits. Returns the error text, or "" when the file was written.
std::string export_without_privileges(const fs::path& dir, const std::string& name = "a.md",
                                      const std::string& content = "x") {
  return testing::run_in_child(
             [&] {
               auto result = write_export_file(dir.string(), name, content);
               if (!result.ok()) return result.error();
               return result.value() == (dir / name).string() ? std::string() : "path " + result.value();
             },
             /*drop_root=*/true)
      .output;
}

TEST(ExportWriter, AReadOnlyFolderFailsAndStaysEmpty) {
  TempDir temp;
  const auto dir = temp.path() / "locked";
  fs::create_directory(dir);
  fs::permissions(temp.path(), fs::perms::owner_all | fs::perms::others_exec | fs::perms::group_exec);
  lock_folder(dir);
  EXPECT_EQ(export_without_privileges(dir), os_text(EACCES));
  EXPECT_TRUE(fs::is_empty(dir));
}

TEST(ExportWriter, AWritableFileInALockedFolderIsWrittenInPlace) {
  TempDir temp;
  const auto dir = temp.path() / "shared";
  fs::create_directory(dir);
  fs::permissions(temp.path(), fs::perms::owner_all | fs::perms::others_exec | fs::perms::group_exec);
  temp.write("shared/s.md", "an older, longer export of the session\n");
  temp.write("shared/mine.md", "kept");
  temp.write("shared/theirs.md", "not ours to change");
  fs::permissions(dir / "s.md", fs::perms::all);
  fs::permissions(dir / "mine.md", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  fs::permissions(dir / "theirs.md", fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
  fs::create_symlink(dir / "s.md", dir / "link.md");
  ASSERT_EQ(::mkfifo((dir / "pipe.md").c_str(), 0666), 0);
  lock_folder(dir);

  EXPECT_EQ(export_without_privileges(dir, "s.md", "new\n"), "");
  EXPECT_EQ(read_file(dir / "s.md"), "new\n");
  EXPECT_EQ(export_without_privileges(dir, "s.md", ""), "");
  EXPECT_EQ(fs::file_size(dir / "s.md"), 0u);

  // Where no file may be written in place, the reason is still the folder's.
  for (const char* refused : {"missing.md", "theirs.md", "mine.md", "link.md", "pipe.md"}) {
    EXPECT_EQ(export_without_privileges(dir, refused, "x"), os_text(EACCES)) << refused;
  }
  EXPECT_EQ(read_file(dir / "theirs.md"), "not ours to change");
  EXPECT_EQ(read_file(dir / "mine.md"), "kept");
  EXPECT_EQ(names_in(dir), (std::set<std::string>{"link.md", "mine.md", "pipe.md", "s.md", "theirs.md"}));
}

TEST(ExportWriter, AWriteThatFailsHalfwayLeavesTheOldExportWhole) {
  TempDir temp;
  const auto dir = temp.path().string();
  ASSERT_TRUE(write_export_file(dir, "s.md", "the complete old export").ok());

  // A file-size limit makes the write stop after its first kilobyte, as a full disk would.
  rlimit old_limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  // The default action of SIGXFSZ ends the process. With the signal ignored, the write returns
  // EFBIG instead and the writer can report it.
  auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = old_limit;
  // Only the soft limit drops; the hard limit stays as it was, so the old value can be restored
  // without privileges.
  small.rlim_cur = 1024;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  auto result = write_export_file(dir, "s.md", std::string(1 << 20, 'x'));
  ::setrlimit(RLIMIT_FSIZE, &old_limit);
  std::signal(SIGXFSZ, old_handler);

  // The limit and the handler are restored before this line because a failing ASSERT leaves the
  // test at once, and the small limit would then hit later tests.
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), os_text(EFBIG));
  // The old text must survive in full, so the target may not be truncated or overwritten before
  // the new content is complete.
  EXPECT_EQ(read_file(temp.path() / "s.md"), "the complete old export");
  EXPECT_EQ(names_in(dir), std::set<std::string>{"s.md"});
}

}  // namespace
}  // namespace talvora
