/*
 * Builds small home folders on disk and checks which log files and store sessions the discovery
 * lists, in which order and with which stamps. Most tests write files, links or stores through the
 * fixture, run the real listing and compare the complete result, so an extra, missing or misplaced
 * entry fails. The listing takes no arguments: it finds the home through environment variables and
 * sometimes the current folder, so these must be set before it runs. The later tests call the
 * profile roots, path rules and stamp functions directly.
 */
#include "sources/discovery.h"

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "source_home.h"
#include "support/child_process.h"

namespace talvora {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::SourceHomeTest;

// The witness comes last so that Listed{agent, path, stamp} leaves it empty, as expected for plain
// files. The defaulted comparison covers all four fields.
struct Listed {
  std::string agent;
  std::string path;
  std::string stamp;
  std::optional<std::string> witness;
  bool operator==(const Listed&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Listed;
// failed list comparisons then show readable entries, with "-" for no witness.
void PrintTo(const Listed& entry, std::ostream* out) {
  *out << "{" << entry.agent << ", " << entry.path << ", " << entry.stamp << ", "
       << entry.witness.value_or("-") << "}";
}

class DiscoveryTest : public SourceHomeTest {
 protected:
  // The listing with paths made relative to the home folder, to keep expectations short.
  std::vector<Listed> listed() const {
    std::vector<Listed> out;
    const std::string prefix = home().string() + "/";
    for (auto& entry : discover_log_sources()) {
      std::string path = entry.path;
      if (path.starts_with(prefix)) path = "~/" + path.substr(prefix.size());
      out.push_back({entry.agent, path, entry.stamp, entry.witness});
    }
    return out;
  }

  // The expected entry for a file written with the fixture's default content and time: the default
  // stamp and no witness.
  Listed file(std::string agent, std::string relative) const {
    return {std::move(agent), "~/" + relative, stamp_of(), std::nullopt};
  }
};

TEST_F(DiscoveryTest, ListsEveryAgentsFilesThatPassTheirFilters) {
  // Several names sit close to a refused one: "Build" is walked although "build" is skipped, and
  // "TMP" counts as different from "tmp". For codex, "rollout-" may stand in a folder's name
  // instead of the file's.
  const char* const listed_files[] = {
      ".claude/projects/p/a.jsonl",
      ".claude/projects/p/a.b.jsonl",
      ".claude/projects/p/Build/y.jsonl",
      ".codex/sessions/2025/01/rollout-1.jsonl",
      ".codex/sessions/rollout-dir/x.jsonl",
      ".cursor/projects/p/agent-transcripts/t.jsonl",
      ".gemini/antigravity/conv.jsonl",
      ".gemini/TMP/y.jsonl",
      ".workbuddy/projects/w.jsonl",
      ".workbuddy2/projects/w2.jsonl",
      ".workbuddy-work/projects/ww.jsonl",
      ".openclaw/agents/a/sessions/s.jsonl",
      ".openclaw-work/agents/b/sessions/s.jsonl",
      ".codebuddy/projects/c.jsonl",
      ".codebuddy-x/projects/c.jsonl",
      ".kimi-code/sessions/s/agents/main/wire.jsonl",
  };
  // These are near misses, so each guards a filter: the ending is case-sensitive and needs a name
  // before it, a folder name ending in "subagents" is enough to refuse, and build or dependency
  // folders are skipped at any depth. Others lie in the wrong subfolder, in a backup or fallback
  // copy of a profile, or outside the roots.
  const char* const refused_files[] = {
      ".claude/projects/p/old-subagents/b.jsonl",
      ".claude/projects/p/subagents/c.jsonl",
      ".claude/projects/p/notes.JSONL",
      ".claude/projects/p/.jsonl",
      ".claude/projects/p/readme.txt",
      ".claude/projects/p/a.jsonl.bak",
      ".claude/projects/p/node_modules/x.jsonl",
      ".claude/projects/p/deep/.git/x.jsonl",
      ".claude/projects/p/dist/x.jsonl",
      ".claude/projects/p/build/x.jsonl",
      ".claude/projects/target/x.jsonl",
      ".claude/other/x.jsonl",
      ".codex/sessions/other.jsonl",
      ".cursor/projects/p/other/t.jsonl",
      ".gemini/tmp/h/x.jsonl",
      ".gemini/x/chats/z.jsonl",
      ".workbuddy-backup/projects/b.jsonl",
      ".workbuddy3/other/w.jsonl",
      ".openclaw/agents/a/other.jsonl",
      ".openclaw_fallback/agents/x/sessions/s.jsonl",
      ".kimi-code/sessions/s/agents/sub/wire.jsonl",
      ".kimi-code/sessions/s/agents/main/other.jsonl",
      ".kimi-code/sessions/s/agents/main/x/wire.jsonl",
      "top.jsonl",
  };
  for (const char* relative : listed_files) write(relative);
  for (const char* relative : refused_files) write(relative);

  // The entries are in byte order of their paths, not grouped by the order of the roots. '-'
  // (0x2D) sorts before '/' (0x2F), so ".codebuddy-x/" precedes ".codebuddy/", while '2' (0x32)
  // puts ".workbuddy2/" after ".workbuddy/". Capitals precede small letters, so "Build" comes
  // before "a.b.jsonl".
  EXPECT_THAT(listed(),
              ElementsAre(file("claude-code", ".claude/projects/p/Build/y.jsonl"),
                          file("claude-code", ".claude/projects/p/a.b.jsonl"),
                          file("claude-code", ".claude/projects/p/a.jsonl"),
                          file("codebuddy", ".codebuddy-x/projects/c.jsonl"),
                          file("codebuddy", ".codebuddy/projects/c.jsonl"),
                          file("codex", ".codex/sessions/2025/01/rollout-1.jsonl"),
                          file("codex", ".codex/sessions/rollout-dir/x.jsonl"),
                          file("cursor", ".cursor/projects/p/agent-transcripts/t.jsonl"),
                          file("antigravity", ".gemini/TMP/y.jsonl"),
                          file("antigravity", ".gemini/antigravity/conv.jsonl"),
                          file("kimi", ".kimi-code/sessions/s/agents/main/wire.jsonl"),
                          file("openclaw", ".openclaw-work/agents/b/sessions/s.jsonl"),
                          file("openclaw", ".openclaw/agents/a/sessions/s.jsonl"),
                          file("workbuddy", ".workbuddy-work/projects/ww.jsonl"),
                          file("workbuddy", ".workbuddy/projects/w.jsonl"),
                          file("workbuddy", ".workbuddy2/projects/w2.jsonl")));
}

TEST_F(DiscoveryTest, StampsCarryTheTimeAndLengthOfEachFile) {
  // The time in a stamp cannot go below 0: -1500 ms with one byte of content gives "f:0:1".
  write(".claude/projects/p/old.jsonl", "x", -1500);  // before 1970
  write(".claude/projects/p/epoch.jsonl", "", 0);
  // Milliseconds are kept in full, and the ten characters give the length at the end:
  // "f:1700000000999:10".
  write(".claude/projects/p/new.jsonl", "0123456789", 1700000000999);
  EXPECT_THAT(listed(), ElementsAre(Listed{"claude-code", "~/.claude/projects/p/epoch.jsonl", "f:0:0"},
                                    Listed{"claude-code", "~/.claude/projects/p/new.jsonl",
                                           "f:1700000000999:10"},
                                    Listed{"claude-code", "~/.claude/projects/p/old.jsonl", "f:0:1"}));
}

TEST_F(DiscoveryTest, WalksDoNotFollowLinksBelowTheRootButEnterALinkedRoot) {
  write(".claude/projects/p/a.jsonl");
  write("outside/z.jsonl");
  // Following this link would find a.jsonl again and again under ever longer paths.
  link("..", ".claude/projects/p/loop");                      // a loop back up the tree
  link(home() / "outside", ".claude/projects/p/out");         // a folder out of the tree
  // Links to files are left out too; otherwise the same log would be listed under two names.
  link(home() / ".claude/projects/p/a.jsonl", ".claude/projects/p/link.jsonl");
  link(home() / "nowhere", ".claude/projects/p/dangling.jsonl");
  write("cursor-store/p/agent-transcripts/l.jsonl");
  link(home() / "cursor-store", ".cursor/projects");          // the root itself is a link
  // Opening this root fails because the link never resolves. It must count as an empty root and
  // not end the whole listing.
  link(home() / ".codex/sessions", ".codex/sessions");        // a root that loops onto itself

  EXPECT_THAT(listed(), ElementsAre(file("claude-code", ".claude/projects/p/a.jsonl"),
                                    file("cursor", ".cursor/projects/p/agent-transcripts/l.jsonl")));
}

TEST_F(DiscoveryTest, NamesThatAreNotUtf8AreShownReplacedAndNeverPassANameTest) {
  // An invalid byte in a folder name above the file is no obstacle here: the file is listed, with
  // the byte shown as U+FFFD, which is EF BF BD in UTF-8.
  write(".claude/projects/\xff/d.jsonl");
  // Here the invalid byte is in a name that a rule must test. The file name fails the test for its
  // ending although it does end in ".jsonl", and below "main\xff" is not taken for "main".
  write(".claude/projects/p/\xfe.jsonl");
  write(".kimi-code/sessions/s/agents/main\xff/wire.jsonl");
  EXPECT_THAT(listed(), ElementsAre(file("claude-code", ".claude/projects/\xEF\xBF\xBD/d.jsonl")));
}

// Text after the last line break is dropped, which suits listing_text, as it ends each path with
// one: "a\nb\n" gives two lines and an empty listing gives none.
std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  return lines;
}

// The listing is turned into text because a child process can hand back its output but not its
// objects.
std::string listing_text() {
  std::string text;
  for (const auto& entry : discover_log_sources()) text += entry.path + "\n";
  return text;
}

// A separate exit code lets the caller tell an unreachable folder, which skips the test, from a
// failed listing, which must fail it.
constexpr int HOME_OUT_OF_REACH = 4;

// The listed paths as an unprivileged user sees them. Root reads every folder whatever its
// mode, so as root the listing runs in a child process that gives up root first; none when
// that user cannot reach the temporary folder at all.
std::optional<std::vector<std::string>> paths_listed_unprivileged(const std::filesystem::path& home) {
  // Without root the file modes already apply to this process, so no child is needed.
  if (::geteuid() != 0) return split_lines(listing_text());
  auto child = testing::run_in_child(
      [&] {
        // This runs after root is given up. Reading is needed to list the folder and execute
        // permission to enter it. _exit ends the child at once, without running the exit handlers
        // it inherited from the test process.
        if (::access(home.c_str(), R_OK | X_OK) != 0) ::_exit(HOME_OUT_OF_REACH);
        return listing_text();
      },
      /*drop_root=*/true);
  if (child.exit_code == HOME_OUT_OF_REACH) return std::nullopt;
  // An entry that matches no expected path makes the comparison fail with a readable message,
  // where nullopt would skip the test and hide the failure.
  if (child.exit_code != 0) return std::vector<std::string>{"the unprivileged listing failed"};
  return split_lines(child.output);
}

TEST_F(DiscoveryTest, AnUnreadableFolderOrRootLeavesOutOnlyItsOwnContents) {
  write(".claude/projects/p/a.jsonl");
  write(".claude/projects/locked/b.jsonl");
  write(".claude/projects/z/c.jsonl");
  write(".codex/sessions/rollout-1.jsonl");  // under a root that cannot be listed
  // The unprivileged user may not own these files, so a strict umask could hide more than the two
  // folders meant to be locked. This has to run before they are locked, since the iterator must
  // still enter them.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(home())) {
    ::chmod(entry.path().c_str(), entry.is_directory() ? 0755 : 0644);  // whatever the umask
  }
  ::chmod(home().c_str(), 0755);
  // Mode 0 takes away both listing and entering. The file in "z" shows that the walk goes on after
  // the folder it could not read.
  ASSERT_EQ(::chmod((home() / ".claude/projects/locked").c_str(), 0), 0);
  ASSERT_EQ(::chmod((home() / ".codex/sessions").c_str(), 0), 0);
  const auto paths = paths_listed_unprivileged(home());
  if (!paths) GTEST_SKIP() << "an unprivileged user cannot reach " << home();
  // These are full paths, because this route does not go through listed(), which shortens them.
  EXPECT_THAT(*paths,
              ElementsAre((home() / ".claude/projects/p/a.jsonl").string(),
                          (home() / ".claude/projects/z/c.jsonl").string()));
}

TEST_F(DiscoveryTest, AMissingHomeListsNothing) {
  ::setenv("HOME", (home() / "missing").c_str(), 1);
  // Roots that do not exist give an empty list, not an error.
  EXPECT_THAT(discover_log_sources(), IsEmpty());
}

TEST_F(DiscoveryTest, ABrokenStoreIsLeftOutAndEverythingElseIsListed) {
  write(".claude/projects/p/a.jsonl");
  // One store is not a database at all, the other opens but has no tables to query. Both must be
  // dropped without affecting the plain file.
  write(".local/share/opencode/opencode.db", "this is not a database");
  write(".copilot/session-store.db", "");  // an empty file is a database without tables
  EXPECT_THAT(listed(), ElementsAre(file("claude-code", ".claude/projects/p/a.jsonl")));
}

TEST_F(DiscoveryTest, ListsStoreSessionsAndSessionFilesAfterTheFilesInByteOrder) {
  write(".claude/projects/p/a.jsonl");
  write(".dsh/sessions/s1/session.jsonl");
  write(".gemini/tmp/h/chats/session-1.json");
  // The rows are inserted with ses_b first, so finding ses_A first in the result shows that the
  // order does not come from the inserts. The session's stamp is "v:" with time_updated, giving
  // "v:10" and "v:20".
  const auto opencode = opencode_store(
      "INSERT INTO session (id, directory, title, time_created, time_updated)"
      " VALUES ('ses_b', '/w', 't', 1, 20), ('ses_A', '/w', 't', 1, 10);");
  const auto copilot = copilot_store(
      "INSERT INTO sessions (id, created_at, updated_at) VALUES ('c-1', 'a', '2025-01-02');");
  // The times are set after the stores are filled, because writing to a file changes its
  // modification time.
  testing::set_mtime_millis(opencode, 1700000001000);
  testing::set_mtime_millis(copilot, 1700000002000);
  // The witness describes the whole store file, as time and length, while the stamp describes one
  // session. The length is read from disk since SQLite decides how large the file is. Both
  // opencode sessions share one witness because they come from the same file.
  const std::string opencode_witness = "1700000001000:" + std::to_string(std::filesystem::file_size(opencode));
  const std::string copilot_witness = "1700000002000:" + std::to_string(std::filesystem::file_size(copilot));

  EXPECT_THAT(listed(),
              ElementsAre(file("claude-code", ".claude/projects/p/a.jsonl"),
                          file("dsh", ".dsh/sessions/s1/session.jsonl"),
                          file("gemini", ".gemini/tmp/h/chats/session-1.json"),
                          Listed{"copilot", "copilot://c-1", "v:2025-01-02", copilot_witness},
                          Listed{"opencode", "opencode://ses_A", "v:10", opencode_witness},
                          Listed{"opencode", "opencode://ses_b", "v:20", opencode_witness}));
}

// Each test below sets the home variables itself; the current folder is put back afterwards.
TEST_F(DiscoveryTest, WithoutAnyHomeVariableTheHomeIsTheCurrentFolder) {
  ::unsetenv("HOME");
  // With "." as the home, the listed paths begin with "./" and listed() leaves them alone, as its
  // prefix is the absolute folder.
  EXPECT_EQ(home_dir(), std::filesystem::path("."));
  write(".claude/projects/a.jsonl");
  ASSERT_EQ(::chdir(home().c_str()), 0);
  EXPECT_THAT(listed(), ElementsAre(Listed{"claude-code", "./.claude/projects/a.jsonl", stamp_of()}));
}

TEST_F(DiscoveryTest, AnEmptyUserProfileIsTheHomeAndHomeIsNotConsulted) {
  ::setenv("USERPROFILE", "", 1);
  // A variable that is set but empty still counts as set. The home is then an empty path, so the
  // listed paths are relative and have no "./" in front.
  EXPECT_EQ(home_dir(), std::filesystem::path(""));
  write(".claude/projects/a.jsonl");
  ASSERT_EQ(::chdir(home().c_str()), 0);
  EXPECT_THAT(listed(), ElementsAre(Listed{"claude-code", ".claude/projects/a.jsonl", stamp_of()}));
}

TEST_F(DiscoveryTest, UserProfileComesBeforeHome) {
  ::setenv("USERPROFILE", (home() / "profile").c_str(), 1);
  // Both homes hold a matching file, so the single result shows which one was used. The expected
  // path still starts at the fixture's folder, hence "profile/" in it.
  write("profile/.codebuddy/projects/a.jsonl");
  write(".codebuddy/projects/b.jsonl");
  EXPECT_THAT(listed(), ElementsAre(file("codebuddy", "profile/.codebuddy/projects/a.jsonl")));
}

TEST(ProfileRoots, AddEachQualifyingCopyOnceAndSkipBackups) {
  testing::TempDir home;
  // Besides the root already present, ".workbuddy2" alone qualifies. The others are a backup, a
  // fallback, a copy without "projects", a name in other letter case and one without the leading
  // dot.
  for (const char* folder : {".workbuddy/projects", ".workbuddy2/projects", ".workbuddy-backup/projects",
                             ".workbuddyfallback/projects", ".workbuddy3", ".Workbuddy9/projects",
                             "workbuddy/projects"}) {
    std::filesystem::create_directories(home.path() / folder);
  }
  // "projects" must be a folder; a file of that name does not make a root.
  home.write(".workbuddy4/projects", "a file, not a folder");
  // The normal folder is already in the list, and the scan of the home meets it again, so a total
  // of two also proves that it was not added twice.
  std::vector<LogRoot> roots = {{"workbuddy", home.path() / ".workbuddy" / "projects"}};
  add_profile_roots(roots, home.path(), "workbuddy", ".workbuddy", "projects");
  ASSERT_EQ(roots.size(), 2u);
  EXPECT_EQ(roots[1].agent, "workbuddy");
  EXPECT_EQ(roots[1].folder, home.path() / ".workbuddy2" / "projects");
}

TEST(AcceptLogFile, AppliesEachAgentsPathRule) {
  struct Case {
    const char* agent;
    const char* path;
    bool accepted;
  };
  // None of these paths needs to exist, as the rule works on the text of the path. Folder names
  // are compared whole and by case, so "chats" is refused for antigravity while "chats-old" and
  // "Chats" pass. For kimi, "main" must be a folder in the path and the file must be wire.jsonl.
  // Workbuddy and codebuddy accept the path as it is, and an unknown agent is refused.
  const Case cases[] = {
      {"claude-code", "/h/.claude/projects/p/a.jsonl", true},
      {"claude-code", "/h/.claude/projects/p-subagents/a.jsonl", false},
      {"codex", "/h/.codex/sessions/rollout-x/a.jsonl", true},
      {"codex", "/h/.codex/sessions/Rollout-x.jsonl", false},
      {"cursor", "/h/.cursor/projects/agent-transcripts/a.jsonl", true},
      {"cursor", "/h/.cursor/projects/transcripts/a.jsonl", false},
      {"antigravity", "/h/.gemini/x/chats-old/a.jsonl", true},
      {"antigravity", "/h/.gemini/x/chats/a.jsonl", false},
      {"antigravity", "/h/.gemini/x/Chats/a.jsonl", true},
      {"workbuddy", "/h/anything.jsonl", true},
      {"openclaw", "/h/.openclaw/agents/a/sessions/s.jsonl", true},
      {"openclaw", "/h/.openclaw/agents/a/session/s.jsonl", false},
      {"codebuddy", "/h/anything.jsonl", true},
      {"kimi", "/h/.kimi-code/sessions/s/main/wire.jsonl", true},
      {"kimi", "/h/.kimi-code/sessions/s/Main/wire.jsonl", false},
      {"kimi", "/h/.kimi-code/sessions/s/main/Wire.jsonl", false},
      {"unknown-agent", "/h/anything.jsonl", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(accept_log_file(c.agent, c.path), c.accepted) << c.agent << " " << c.path;
  }
}

TEST(StoreFileStamp, IsTimeAndLengthWithoutPrefixAndAbsentBeforeTheEpoch) {
  testing::TempDir folder;
  const auto store = folder.write("store.db", "12345");
  testing::set_mtime_millis(store, 1700000000123);
  // Unlike the stamps of log files, this one has no "f:" in front, which is the form the listing
  // uses as a witness.
  EXPECT_EQ(store_file_stamp(store), "1700000000123:5");
  testing::set_mtime_millis(store, 0);
  EXPECT_EQ(store_file_stamp(store), "0:5");
  testing::set_mtime_millis(store, -1);
  // A time before 1970 gives no stamp here, whereas a log file's stamp falls back to 0. Time 0
  // itself is still valid, as the case above shows.
  EXPECT_EQ(store_file_stamp(store), std::nullopt);
  EXPECT_EQ(store_file_stamp(folder.path() / "missing.db"), std::nullopt);
}

TEST(MakeFileEntry, WithoutMetadataTheStampIsZero) {
  // A file whose metadata cannot be read still gets an entry. Its "f:0:0" equals the stamp of an
  // empty file dated 1970, so the stamp alone does not show that the file is missing.
  const LogFileEntry entry = make_file_entry("codex", "/nonexistent/rollout-1.jsonl");
  EXPECT_EQ(entry.agent, "codex");
  EXPECT_EQ(entry.path, "/nonexistent/rollout-1.jsonl");
  EXPECT_EQ(entry.stamp, "f:0:0");
  EXPECT_EQ(entry.witness, std::nullopt);
}

}  // namespace
}  // namespace talvora
