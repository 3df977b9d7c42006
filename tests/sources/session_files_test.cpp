/*
 * Tests how dsh and Gemini session files are listed: which names and folders count, and which one
 * file stands for a group of several. The fixture tests write files below a temporary home and
 * compare the listed paths in no fixed order. Two plain tests call the name probe and the pick
 * between candidates directly. Modification times are set explicitly, because the pick depends on
 * them.
 */
#include "sources/session_files.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "source_home.h"

namespace talvora {
namespace {

using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;
using testing::SourceHomeTest;

class SessionFilesTest : public SourceHomeTest {
 protected:
  std::vector<std::string> dsh_paths() const { return paths_of(list_dsh_sessions(), "dsh"); }
  std::vector<std::string> gemini_paths() const { return paths_of(list_gemini_chats(), "gemini"); }

  // Also checks the agent label and the absent witness of each entry, so the path tests cover
  // those fields too.
  std::vector<std::string> paths_of(const std::vector<LogFileEntry>& entries, const char* agent) const {
    std::vector<std::string> paths;
    for (const auto& entry : entries) {
      EXPECT_EQ(entry.agent, agent);
      EXPECT_EQ(entry.witness, std::nullopt);
      paths.push_back(std::filesystem::path(entry.path).lexically_relative(home()).string());
    }
    return paths;
  }
};

// The version is compared first and as a number: v10 beats v2 in folder a, and in c the unnumbered
// file counts as 0 and loses to v1 although it is newer. Time comes next: in b the plain file is 1
// ms newer and wins. Compression only settles equal times, as in a.
TEST_F(SessionFilesTest, DshListsTheHighestVersionThenTheLatestThenTheCompressedFile) {
  write(".dsh/sessions/a/session.v2.jsonl");
  write(".dsh/sessions/a/session.v10.jsonl");
  write(".dsh/sessions/a/session.v10.jsonl.zstd");
  write(".dsh/sessions/b/session.v10.jsonl", "{}\n", testing::FIXED_MILLIS + 1);
  write(".dsh/sessions/b/session.v10.jsonl.zstd");
  write(".dsh/sessions/c/session.jsonl", "{}\n", testing::FIXED_MILLIS + 5000);
  write(".dsh/sessions/c/session.v1.jsonl");
  write(".dsh/sessions/d/notes.jsonl");
  write(".dsh/sessions/d/session.lock");
  write(".dsh/sessions/d/Session.jsonl");
  write(".dsh/sessions/e/deeper/session.jsonl");
  write(".dsh/sessions/node_modules/session.jsonl");
  EXPECT_THAT(dsh_paths(), UnorderedElementsAre(".dsh/sessions/a/session.v10.jsonl.zstd",
                                                ".dsh/sessions/b/session.v10.jsonl",
                                                ".dsh/sessions/c/session.v1.jsonl",
                                                ".dsh/sessions/e/deeper/session.jsonl"));
}

TEST_F(SessionFilesTest, DshEntriesCarryTheChosenFilesStamp) {
  write(".dsh/sessions/a/session.v1.jsonl", "one\n");
  write(".dsh/sessions/a/session.v2.jsonl", "second\n", 1600000000000);
  const auto entries = list_dsh_sessions();
  ASSERT_EQ(entries.size(), 1u);
  // The stamp holds time and byte count, here f:1600000000000:7. The v2 file wins on its version
  // although v1 is newer.
  EXPECT_EQ(entries[0].stamp, stamp_of("second\n", 1600000000000));
}

TEST_F(SessionFilesTest, DshWithoutItsSessionsFolderListsNothing) {
  write(".dsh/sessions", "a file, not a folder");
  EXPECT_THAT(list_dsh_sessions(), IsEmpty());
}

// The number must fit 32 unsigned bits: 4294967295 is kept, while 4294967296 falls back to 0, the
// value of a name without a version. One leading plus is accepted, a minus or a second plus is
// not.
TEST(ProbeSessionFile, ReadsTheVersionAfterSessionV) {
  struct Case {
    const char* name;
    std::uint32_t version;
    bool compressed;
  };
  const Case cases[] = {
      {"session.v3.jsonl", 3, false},
      {"session.v+3.jsonl", 3, false},
      {"session.v-3.jsonl", 0, false},
      {"session.v++3.jsonl", 0, false},
      {"session.v3.old.jsonl", 0, false},
      {"session.v99999999999.jsonl", 0, false},
      {"session.v4294967295.jsonl", 4294967295u, false},
      {"session.v4294967296.jsonl", 0, false},
      {"session.v.jsonl", 0, false},
      {"session.v7.jsonl.zstd", 7, true},
      {"session.v7.jsonl.zstd.zstd", 7, true},
      {"session.v7.jsonl.jsonl", 7, false},
      {"session.jsonl", 0, false},
      {"session.V7.jsonl", 0, false},
  };
  for (const Case& c : cases) {
    // The file does not exist, so version and compression must come from the name alone and the
    // time stays empty.
    const SessionFileProbe probe = probe_session_file(std::filesystem::path("/nowhere") / c.name);
    EXPECT_EQ(probe.version, c.version) << c.name;
    EXPECT_EQ(probe.compressed, c.compressed) << c.name;
    EXPECT_FALSE(probe.modified.has_value()) << c.name;
  }
}

TEST(PickSessionFiles, AFileWithoutMetadataLosesAndFullTiesGoToTheLaterFile) {
  testing::TempDir folder;
  const auto present = folder.write("session.jsonl", "");
  testing::set_mtime_millis(present, testing::FIXED_MILLIS);
  // Never created. Its compressed name would win a tie, so its loss in both orders comes from the
  // missing metadata.
  const auto missing = folder.path() / "session.jsonl.zstd";
  EXPECT_EQ(pick_session_files({{present, missing}}), std::vector{present});
  EXPECT_EQ(pick_session_files({{missing, present}}), std::vector{present});

  const auto twin = folder.write("sub/session.jsonl", "");
  testing::set_mtime_millis(twin, testing::FIXED_MILLIS);
  // Same name and same time leave only the position to decide, so swapping the two candidates
  // swaps the winner. Each group yields one file, in group order.
  EXPECT_EQ(pick_session_files({{present, twin}, {twin, present}}), (std::vector{twin, present}));
}

// The chats folder must be the direct parent and lie below .gemini/tmp. Its letter case is
// ignored, but that of the file name is not.
TEST_F(SessionFilesTest, GeminiListsSessionFilesInChatsFoldersOfAnyCase) {
  write(".gemini/tmp/h/chats/session-1.json");
  write(".gemini/tmp/h/chats/session-2.jsonl");
  write(".gemini/tmp/a/b/Chats/session-3.json");
  write(".gemini/tmp/h/chats/Session-4.json");
  write(".gemini/tmp/h/chats/session-5.JSON");
  write(".gemini/tmp/h/chats/log.json");
  write(".gemini/tmp/h/chats-old/session-6.json");
  write(".gemini/tmp/h/chats/sub/session-7.json");
  write(".gemini/tmp/h/chats/dist/session-8.json");
  write(".gemini/other/chats/session-9.json");
  EXPECT_THAT(gemini_paths(), UnorderedElementsAre(".gemini/tmp/h/chats/session-1.json",
                                                   ".gemini/tmp/h/chats/session-2.jsonl",
                                                   ".gemini/tmp/a/b/Chats/session-3.json"));
}

}  // namespace
}  // namespace talvora
