/*
 * Checks what read_cache_snapshot gives back for archives in known states. Each test makes its own
 * ArchiveFolder, and all but the empty-archive one first run apply_cache_writes on it, which also
 * puts the tables in place. Some then alter rows or tables with raw SQL in an inner scope, so that
 * the RawDb is gone before the snapshot is read. Short source keys name the rows, which lets the
 * expected lists be spelt out.
 */
#include "archive/snapshot.h"

#include <gtest/gtest.h>

#include "archive/cache_writer.h"
#include "archive_fixture.h"

namespace talvora {
namespace {

using testing::ArchiveFolder;
using testing::RawDb;
using testing::write_with_session;
using testing::write_without_session;

// An EXPECT does not end the calling test, so a failed read is reported here and the test goes on
// with an empty snapshot.
CacheSnapshot snapshot_of(const ArchiveFolder& folder) {
  auto snapshot = read_cache_snapshot(folder.app());
  EXPECT_TRUE(snapshot.ok()) << snapshot.error();
  return snapshot.ok() ? snapshot.value() : CacheSnapshot{};
}

std::vector<std::string> summary_keys(const CacheSnapshot& snapshot) {
  std::vector<std::string> keys;
  for (const auto& s : snapshot.summaries) keys.push_back(s.source_key);
  return keys;
}

// The key also forms the session id: key "new" gives "session-new".
CacheWrite write_updated_at(std::string key, std::string updated_at) {
  auto w = write_with_session(key, "session-" + key);
  w.session->updated_at = std::move(updated_at);
  return w;
}

TEST(ReadCacheSnapshot, EmptyArchiveGivesTwoEmptyLists) {
  ArchiveFolder folder;
  auto snapshot = snapshot_of(folder);
  EXPECT_TRUE(snapshot.summaries.empty());
  EXPECT_TRUE(snapshot.sources.empty());
}

TEST(ReadCacheSnapshot, ReturnsEveryFieldNewestFirst) {
  ArchiveFolder folder;
  // Written as old, new, mid, so neither this order nor its reverse gives the expected new, mid,
  // old.
  auto written = apply_cache_writes(folder.app(), {write_updated_at("old", "2024-12-31T23:00:00.000Z"),
                                                   write_updated_at("new", "2025-01-02T08:00:00.000Z"),
                                                   write_updated_at("mid", "2025-01-01T00:00:00.000Z"),
                                                   write_without_session("failed")});
  ASSERT_TRUE(written.ok()) << written.error();
  auto snapshot = snapshot_of(folder);
  EXPECT_EQ(summary_keys(snapshot), (std::vector<std::string>{"new", "mid", "old"}));

  const SessionSummary& s = snapshot.summaries[0];
  EXPECT_EQ(s.id, "session-new");
  EXPECT_EQ(s.agent, "codex");
  EXPECT_EQ(s.title, "A title");
  EXPECT_EQ(s.project, "talvora");
  EXPECT_EQ(s.cwd, "/home/u/talvora");
  EXPECT_EQ(s.started_at, "2024-12-31T00:00:00.000Z");
  EXPECT_EQ(s.updated_at, "2025-01-02T08:00:00.000Z");
  EXPECT_EQ(s.message_count, 2);
  EXPECT_EQ(s.user_message_count, 1);
  EXPECT_EQ(s.code_block_count, 1);
  EXPECT_EQ(s.file_path, "/home/u/.codex/sessions/x.jsonl");
  EXPECT_EQ(s.source_stamp, "f:1700000000000:100");
  EXPECT_EQ(s.parser_version, 2);

  // The source without a session has no summary but still has its state, hence four states against
  // three summaries.
  ASSERT_EQ(snapshot.sources.size(), 4u);
  for (const auto& state : snapshot.sources) {
    EXPECT_EQ(state.ok, state.source_key != "failed") << state.source_key;
    EXPECT_EQ(state.skipped_lines, state.source_key == "failed" ? 3 : 0);
    EXPECT_FALSE(state.updated_at.empty());
  }
}

TEST(ReadCacheSnapshot, LeavesOutRowsThatDoNotConvert) {
  ArchiveFolder folder;
  auto written = apply_cache_writes(folder.app(), {write_updated_at("a", "1"), write_updated_at("b", "2"),
                                                   write_updated_at("c", "3"), write_updated_at("d", "4")});
  ASSERT_TRUE(written.ok()) << written.error();
  {
    // Only a file changed by hand can hold these.
    RawDb db(folder.db_path());
    db.exec("UPDATE session_cache SET message_count = 'lots' WHERE source_key = 'b'");
    db.exec("UPDATE session_cache SET cwd = x'00ff' WHERE source_key = 'c'");
    // Only a's state is spoilt here, not its summary, so a stays among the summaries and is
    // missing from the states.
    db.exec("UPDATE source_state SET parser_version = 'two' WHERE source_key = 'a'");
    // Neither 0 nor 1, yet it converts and reads as true: d is expected as "d+".
    db.exec("UPDATE source_state SET ok = 5 WHERE source_key = 'd'");
  }
  auto snapshot = snapshot_of(folder);
  EXPECT_EQ(summary_keys(snapshot), (std::vector<std::string>{"d", "a"}));
  // b and c have summaries that could not be read: without a state they are parsed again.
  std::vector<std::string> states;
  for (const auto& s : snapshot.sources) states.push_back(s.source_key + (s.ok ? "+" : "-"));
  std::sort(states.begin(), states.end());
  EXPECT_EQ(states, (std::vector<std::string>{"d+"}));
}

TEST(ReadCacheSnapshot, KeepsTheStateOfASourceWithoutSession) {
  ArchiveFolder folder;
  ASSERT_TRUE(apply_cache_writes(folder.app(), {write_updated_at("a", "1"), write_without_session("none")}).ok());
  {
    RawDb db(folder.db_path());
    // Spoils the summary of a, which takes its state along; none never had a summary, so its state
    // must stay.
    db.exec("UPDATE session_cache SET title = x'01' WHERE source_key = 'a'");
  }
  auto snapshot = snapshot_of(folder);
  EXPECT_TRUE(snapshot.summaries.empty());
  ASSERT_EQ(snapshot.sources.size(), 1u);
  EXPECT_EQ(snapshot.sources[0].source_key, "none");
  EXPECT_FALSE(snapshot.archive_rebuilt);
}

TEST(ReadCacheSnapshot, FailsOnlyWhenTheArchiveOrAQueryCannotBeHad) {
  EXPECT_FALSE(read_cache_snapshot(testing::FailingAppHandle()).ok());
  ArchiveFolder folder;
  // An empty batch writes no rows but creates the archive, so there is a table to drop.
  ASSERT_TRUE(apply_cache_writes(folder.app(), {}).ok());
  {
    RawDb db(folder.db_path());
    // session_cache stays intact: one failing query is enough to fail the whole snapshot.
    db.exec("DROP TABLE source_state");
  }
  auto snapshot = read_cache_snapshot(folder.app());
  ASSERT_FALSE(snapshot.ok());
  EXPECT_EQ(snapshot.error(), "no such table: source_state");
}

}  // namespace
}  // namespace talvora
