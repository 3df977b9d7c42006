/*
 * Tests the text rules that decide which log paths may be read: lexical normalization, and the
 * guard that judges a path by home folder, agent folder and file name. The cases are tables of
 * paths and expected answers, and the guard tables run through one helper. No file is created
 * here, so the answers rest on the path text. Many refused paths differ from an accepted one in a
 * single detail, which shows where a rule ends.
 */
#include <gtest/gtest.h>

#include "sources/source_reader.h"

namespace talvora {
namespace {

// A ".." at the root is dropped, but a relative path keeps those it cannot resolve: in a/../../b
// the first removes a and the second stays, giving ../b. A path that cancels out becomes empty,
// not a dot.
TEST(NormalizePathLexically, ResolvesDotsAndSeparatorsByTextAlone) {
  struct Case {
    const char* path;
    const char* normal;
  };
  const Case cases[] = {
      {"/a/./b/../c", "/a/c"},      {"a\\b\\..\\c", "a/c"},       {"//a///b//", "/a/b"},
      {"\\a\\b", "/a/b"},           {"/..", "/"},                 {"/../a", "/a"},
      {"../a", "../a"},             {"a/../../b", "../b"},        {"../../a/..", "../.."},
      {"", ""},                     {".", ""},                    {"./", ""},
      {"a/.", "a"},                 {"/a/b/../../..", "/"},       {"a/b\\../c", "a/c"},
  };
  // Compares native strings, because path equality works by components and would not notice a
  // doubled separator.
  for (const Case& c : cases) EXPECT_EQ(normalize_path_lexically(c.path).native(), c.normal) << c.path;
}

struct GuardCase {
  const char* path;
  bool allowed;
};

// The message names home and path, since a failure is reported at this line and not at the table
// row.
void expect_guard(const char* home, std::initializer_list<GuardCase> cases) {
  for (const GuardCase& c : cases) {
    EXPECT_EQ(is_allowed_log_path(home, c.path), c.allowed) << "home " << home << ", path " << c.path;
  }
}

// Dots are resolved before the path is judged: .claude/../Documents leaves the agent folder and is
// refused, while projects/../projects comes back and passes. The agent folder must sit directly
// under the home, and /home/u1x shows that the home is matched by whole components, not as a
// string prefix.
TEST(IsAllowedLogPath, AdmitsOnlyLogNamesInsideTheAgentFoldersOfTheHome) {
  expect_guard("/home/u1", {
      {"/home/u1/.claude/projects/p/a.jsonl", true},
      {"/HOME/U1/.claude/projects/p/a.jsonl", false},  // the home's letter case counts
      {"/home/U1/.claude/projects/p/a.jsonl", false},
      {"/home/u1/.CLAUDE/x/A.JSONL", true},            // first folder and name do not
      {"/home/u1/.claude/../Documents/a.jsonl", false},
      {"/home/u1/.claude/../../u2/.claude/a.jsonl", false},
      {"/home/u1/.claude/projects/../projects/a.jsonl", true},
      {"/home/u1/./.claude//projects/./a.jsonl", true},
      {"//home///u1/.claude/a.jsonl", true},
      {"/../home/u1/.claude/a.jsonl", true},           // ".." at the root stays at the root
      {"/home/u1/.claude/a.jsonl/", true},
      {"/home/u1/.claude/a.jsonl/..", false},
      {"\\home\\u1\\.claude\\projects\\p\\a.jsonl", true},
      {"/home/u1\\.claude\\..\\Documents\\a.jsonl", false},
      {"/home/u1/.claude/..\\..\\u2/.claude/a.jsonl", false},
      {"/home/u1", false},
      {"/home/u1/", false},
      {"/home/u1/.claude", false},
      {"/home/u1/a.jsonl", false},
      {"/home/u1/.kimi-x.jsonl", false},               // directly under the home folder
      {"/home/u1/Documents/.claude/a.jsonl", false},
      {"/home/u1/.claude/a.json", false},
      {"/home/u1/.claude/a.jsonl.bak", false},
      {"/home/u1/.claude/a.txt", false},
      {"/home/u1x/.claude/a.jsonl", false},
      {"/home/.claude/a.jsonl", false},
      {".claude/a.jsonl", false},                      // relative against an absolute home
      {"", false},
  });
}

// .kimi, .openclaw, .workbuddy and .codebuddy also accept a suffix that starts with a hyphen, even
// a bare one as in .codebuddy-. The same suffix on .codex or .claude is refused, and so is a byte
// that is not valid UTF-8.
TEST(IsAllowedLogPath, KnowsEachAgentFolderAndPrefix) {
  expect_guard("/home/u1", {
      {"/home/u1/.dsh/a.jsonl", true},           {"/home/u1/.kimi/a.jsonl", true},
      {"/home/u1/.codex/a.jsonl", true},         {"/home/u1/.cursor/a.jsonl", true},
      {"/home/u1/.gemini/a.jsonl", true},        {"/home/u1/.copilot/a.jsonl", true},
      {"/home/u1/.openclaw/a.jsonl", true},      {"/home/u1/.workbuddy/a.jsonl", true},
      {"/home/u1/.codebuddy/a.jsonl", true},
      {"/home/u1/.kimi-code/sessions/s/agents/main/wire.jsonl", true},
      {"/home/u1/.workbuddy-work/projects/a.jsonl", true},
      {"/home/u1/.openclaw-work/agents/a.jsonl", true},
      {"/home/u1/.codebuddy-/a.jsonl", true},    {"/home/u1/.Kimi-Code/a.jsonl", true},
      {"/home/u1/.workbuddy2/projects/a.jsonl", false},
      {"/home/u1/.openclaw_old/agents/a.jsonl", false},
      {"/home/u1/.kimicode/a.jsonl", false},     {"/home/u1/.codex-x/a.jsonl", false},
      {"/home/u1/.claude-x/a.jsonl", false},     {"/home/u1/claude/a.jsonl", false},
      {"/home/u1/.ssh/a.jsonl", false},          {"/home/u1/.claude\xff/a.jsonl", false},
      {"/home/u1/.claude/\xff.jsonl", false},
  });
}

// A .json name passes only under .gemini, with the session- prefix and a chats component somewhere
// above it. The .db ending is tied to one name under .copilot, and .zstd needs .jsonl before it
// and .dsh as the agent folder.
TEST(IsAllowedLogPath, AppliesTheGeminiCopilotAndDshNameRules) {
  expect_guard("/home/u1", {
      {"/home/u1/.gemini/tmp/h/chats/session-1.json", true},
      {"/home/u1/.gemini/tmp/h/session-1.json", false},
      {"/home/u1/.gemini/tmp/h/CHATS/Session-1.JSON", true},
      {"/home/u1/.gemini/chats/x/session-1.jsonl", true},
      {"/home/u1/.gemini/tmp/h/chats/session-.json", true},
      {"/home/u1/.gemini/tmp/h/chats/notes.json", false},
      {"/home/u1/.gemini/x/notes.json", false},
      {"/home/u1/.claude/chats/session-1.json", false},
      {"/home/u1/.copilot/session-store.db", true},
      {"/home/u1/.copilot/x/Session-Store.db", true},
      {"/home/u1/.copilot/other.db", false},
      {"/home/u1/.claude/session-store.db", false},
      {"/home/u1/.dsh/sessions/a/session.v2.jsonl.zstd", true},
      {"/home/u1/.dsh/sessions/a/session.v2.JSONL.ZSTD", true},
      {"/home/u1/.claude/a.jsonl.zstd", false},
      {"/home/u1/.dsh/a.zstd", false},
  });
  // A "chats" component of the home folder itself counts.
  expect_guard("/home/chats", {{"/home/chats/.gemini/tmp/session-1.json", true}});
}

TEST(IsAllowedLogPath, AnEmptyHomeHoldsOnlyRelativePathsThatStayInside) {
  // These homes all normalize to an empty path, so there is no prefix to compare. An absolute path
  // is refused, and so is one that still starts with ".." once resolved, as
  // x/../../.claude/a.jsonl does.
  for (const char* home : {".", "", "./"}) {
    expect_guard(home, {
        {".claude/projects/a.jsonl", true},
        {"./.claude/projects/a.jsonl", true},
        {".claude\\projects\\a.jsonl", true},
        {"/home/u1/.claude/a.jsonl", false},
        {"../.claude/a.jsonl", false},
        {"x/../../.claude/a.jsonl", false},
        {".claude/../../u2/.claude/a.jsonl", false},
        {"a.jsonl", false},
    });
  }
  // The leading ".." of a home is compared like other components, so ../../h already differs at
  // the second one.
  expect_guard("../h", {
      {"../h/.claude/a.jsonl", true},
      {"../../h/.claude/a.jsonl", false},
      {"h/.claude/a.jsonl", false},
  });
}

}  // namespace
}  // namespace talvora
