// The archive under conditions it does not control: another connection holding the write lock,
// a folder it may not write, a disk that fills up, and two writers at once. Each call gives an
// error text or a result, never a crash, and the archive stays as it was.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <thread>

#include "archive/archive_db.h"
#include "archive/cache_writer.h"
#include "archive/search.h"
#include "archive/snapshot.h"
#include "archive_fixture.h"
#include "support/child_process.h"

namespace talvora {
namespace {

using testing::ArchiveFolder;
using testing::message;
using testing::RawDb;
using testing::write_with_session;

// Runs `body` in a child process and returns what it printed. Root ignores file permissions,
// so when the tests run as root the child gives itself up to the unprivileged "nobody" first;
// `unprivileged` false keeps the caller's identity (for limits that apply to any user).
std::string in_child(const std::function<std::string()>& body, bool unprivileged) {
  auto child = testing::run_in_child(body, unprivileged);
  EXPECT_EQ(child.exit_code, 0) << "the child did not finish";
  return child.output;
}

template <class T>
std::string outcome(const Result<T>& result) {
  return result.ok() ? std::string("ok") : "error: " + result.error();
}

// Every table's rows as text, to compare an archive before and after a failed call.
std::vector<std::string> contents(const ArchiveFolder& folder) {
  RawDb db(folder.db_path());
  std::vector<std::string> rows;
  for (const char* sql : {"SELECT source_key || source_stamp || ok FROM source_state ORDER BY 1",
                          "SELECT source_key || session_id || title FROM session_cache ORDER BY 1",
                          "SELECT rowid || source_key || message_id || text FROM messages ORDER BY rowid"}) {
    for (auto& row : db.column(sql)) rows.push_back(std::move(row));
  }
  db.exec("INSERT INTO messages_fts(messages_fts) VALUES ('integrity-check')");
  return rows;
}

std::vector<CacheWrite> batch(const std::string& prefix, int sources, int messages_each, std::size_t text_bytes = 40) {
  std::vector<CacheWrite> writes;
  for (int s = 0; s < sources; ++s) {
    std::vector<CachedMessage> messages;
    for (int m = 0; m < messages_each; ++m) {
      std::string text = "message " + std::to_string(m) + " of " + prefix + " ";
      while (text.size() < text_bytes) text += "lorem ipsum dolor sit amet ";
      messages.push_back(message("m" + std::to_string(m), m, m % 2 ? "assistant" : "user", text));
    }
    writes.push_back(write_with_session(prefix + std::to_string(s), prefix + "-session-" + std::to_string(s),
                                        std::move(messages)));
  }
  return writes;
}

std::vector<std::string> keys_of(const std::vector<CacheWrite>& writes) {
  std::vector<std::string> keys;
  for (const auto& w : writes) keys.push_back(w.source_key);
  return keys;
}

TEST(ArchiveFailures, WriteLockHeldPastTheBusyTimeout) {
  ArchiveFolder folder;
  ASSERT_TRUE(apply_cache_writes(folder.app(), batch("old", 3, 2)).ok());
  const auto before = contents(folder);

  RawDb holder(folder.db_path());
  holder.exec("BEGIN IMMEDIATE");
  holder.exec("INSERT INTO source_state VALUES ('held', 's', 2, 1, 0, '0')");
  Result<std::uint64_t> written = Error{""}, pruned = Error{""};
  const auto start = std::chrono::steady_clock::now();
  std::thread writer([&] { written = apply_cache_writes(folder.app(), batch("new", 2, 2)); });
  std::thread pruner([&] { pruned = prune_cache_rows(folder.app(), {}); });
  // Readers are not held up by the writer under WAL.
  auto snapshot = read_cache_snapshot(folder.app());
  auto hits = search_message_index(folder.app(), "lorem", std::nullopt);
  writer.join();
  pruner.join();
  const auto waited = std::chrono::steady_clock::now() - start;
  holder.exec("ROLLBACK");

  ASSERT_TRUE(snapshot.ok()) << snapshot.error();
  EXPECT_EQ(snapshot.value().summaries.size(), 3u);
  ASSERT_TRUE(hits.ok()) << hits.error();
  EXPECT_EQ(hits.value().size(), 6u);
  EXPECT_EQ(outcome(written), "error: database is locked");
  EXPECT_EQ(outcome(pruned), "error: database is locked");
  EXPECT_GE(waited, std::chrono::milliseconds(kArchiveBusyTimeoutMs - 100));
  EXPECT_EQ(contents(folder), before);
}

TEST(ArchiveFailures, FolderThatCannotBeWritten) {
  ArchiveFolder folder;
  ASSERT_TRUE(apply_cache_writes(folder.app(), batch("old", 2, 2)).ok());
  const auto before = contents(folder);
  testing::TempDir empty_parent;
  const auto empty_dir = empty_parent.path() / "app";
  std::filesystem::create_directories(empty_dir);
  using std::filesystem::perms;
  std::filesystem::permissions(folder.dir(), perms::owner_read | perms::owner_exec | perms::group_read |
                                                 perms::group_exec | perms::others_read | perms::others_exec);
  std::filesystem::permissions(folder.db_path(), perms::owner_read | perms::group_read | perms::others_read);
  std::filesystem::permissions(empty_dir, perms::owner_read | perms::owner_exec | perms::others_read | perms::others_exec);

  std::string report = in_child(
      [&] {
        FixedAppHandle fresh(empty_dir);
        return "first start: " + outcome(open_archive_db(fresh)) +
               "\nwrite: " + outcome(apply_cache_writes(folder.app(), batch("new", 1, 1))) +
               "\nprune: " + outcome(prune_cache_rows(folder.app(), {})) +
               "\nsnapshot: " + outcome(read_cache_snapshot(folder.app())) + "\n";
      },
      /*unprivileged=*/true);
  // SQLite cannot create the file in the empty folder; in the other it cannot write the file,
  // which even a snapshot needs for the journal-mode setting of the open.
  EXPECT_EQ(report,
            "first start: error: unable to open database file\n"
            "write: error: attempt to write a readonly database\n"
            "prune: error: attempt to write a readonly database\n"
            "snapshot: error: attempt to write a readonly database\n");
  EXPECT_FALSE(std::filesystem::exists(empty_dir / "talvora.db"));
  std::filesystem::permissions(folder.dir(), perms::owner_all, std::filesystem::perm_options::add);
  std::filesystem::permissions(folder.db_path(), perms::owner_write, std::filesystem::perm_options::add);
  EXPECT_EQ(contents(folder), before);
}

TEST(ArchiveFailures, DiskFullInTheMiddleOfABatch) {
  ArchiveFolder folder;
  ASSERT_TRUE(apply_cache_writes(folder.app(), batch("old", 2, 2)).ok());
  const auto before = contents(folder);
  const auto db_size = std::filesystem::file_size(folder.db_path());

  std::string report = in_child(
      [&] {
        // A file-size limit stands in for a full disk: writes past it fail with EFBIG.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{};
        getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = db_size + 256 * 1024;
        setrlimit(RLIMIT_FSIZE, &limit);
        return outcome(apply_cache_writes(folder.app(), batch("big", 25, 40, 8000)));
      },
      /*unprivileged=*/false);
  EXPECT_TRUE(report.starts_with("error: ")) << report;
  EXPECT_EQ(contents(folder), before);
  // And the archive takes the next batch as usual.
  auto written = apply_cache_writes(folder.app(), batch("after", 1, 1));
  ASSERT_TRUE(written.ok()) << written.error();
  EXPECT_EQ(written.value(), 2u);
}

TEST(ArchiveFailures, BatchAndPruneFromTwoThreads) {
  ArchiveFolder folder;
  for (int round = 0; round < 8; ++round) {
    auto old = batch("old" + std::to_string(round) + "-", 10, 5);
    ASSERT_TRUE(apply_cache_writes(folder.app(), old).ok());
    auto fresh = batch("new" + std::to_string(round) + "-", 25, 30, 300);
    // Keep the new sources and half of the old ones.
    std::vector<std::string> keep = keys_of(fresh);
    for (int i = 0; i < 5; ++i) keep.push_back(old[static_cast<std::size_t>(i)].source_key);
    RawDb db(folder.db_path());
    db.exec("DELETE FROM messages WHERE source_key NOT LIKE 'old" + std::to_string(round) + "-%'");
    db.exec("DELETE FROM session_cache WHERE source_key NOT LIKE 'old" + std::to_string(round) + "-%'");
    db.exec("DELETE FROM source_state WHERE source_key NOT LIKE 'old" + std::to_string(round) + "-%'");

    Result<std::uint64_t> written = Error{""}, pruned = Error{""};
    std::thread writer([&] { written = apply_cache_writes(folder.app(), fresh); });
    std::thread pruner([&] { pruned = prune_cache_rows(folder.app(), keep); });
    writer.join();
    pruner.join();

    for (const auto* result : {&written, &pruned}) {
      if (!result->ok()) {
        EXPECT_EQ(result->error(), "database is locked");
      }
    }
    // Whole or nothing, for both.
    const auto new_states = db.scalar("SELECT count(*) FROM source_state WHERE source_key LIKE 'new%'");
    const auto new_rows = db.scalar("SELECT count(*) FROM messages WHERE source_key LIKE 'new%'");
    const auto old_states = db.scalar("SELECT count(*) FROM source_state WHERE source_key LIKE 'old%'");
    const auto old_summaries = db.scalar("SELECT count(*) FROM session_cache WHERE source_key LIKE 'old%'");
    EXPECT_EQ(new_states, written.ok() ? 25 : 0) << outcome(written);
    EXPECT_EQ(new_rows, written.ok() ? 25 * 31 : 0);
    EXPECT_EQ(old_states, pruned.ok() ? 5 : 10) << outcome(pruned);
    EXPECT_EQ(old_summaries, old_states);
    if (pruned.ok()) {
      EXPECT_EQ(pruned.value(), 5u);
    }
    // Every message row belongs to a summarised source.
    EXPECT_EQ(db.scalar("SELECT count(*) FROM messages WHERE source_key NOT IN (SELECT source_key FROM session_cache)"), 0);
    db.exec("INSERT INTO messages_fts(messages_fts) VALUES ('integrity-check')");
  }
}

}  // namespace
}  // namespace talvora
