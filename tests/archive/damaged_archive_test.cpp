// A damaged archive file: garbage, cut short, or with one page overwritten. The archive is a
// cache, so the file is moved aside (kept byte for byte) and a fresh archive takes its place;
// writing every source again lists every session.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <set>
#include <thread>

#include "archive/archive_db.h"
#include "archive/cache_writer.h"
#include "archive/search.h"
#include "archive/snapshot.h"
#include "archive_fixture.h"
#include "support/child_process.h"

namespace talvora {
namespace {

namespace fs = std::filesystem;
using testing::ArchiveFolder;
using testing::RawDb;

constexpr int kSessions = 30;

// Every source of the archive, each with messages long enough to spread the tables over many
// pages.
std::vector<CacheWrite> all_writes() {
  std::vector<CacheWrite> writes;
  for (int i = 0; i < kSessions; ++i) {
    std::vector<CachedMessage> messages;
    for (int m = 0; m < 6; ++m) {
      std::string text = "session " + std::to_string(i) + " message " + std::to_string(m) + " about parsers";
      for (int word = 0; word < 60; ++word) text += " word" + std::to_string((i * 7 + m * 13 + word) % 97);
      messages.push_back(testing::message("m" + std::to_string(m), m, m % 2 == 0 ? "user" : "assistant", text));
    }
    auto write = testing::write_with_session("/logs/" + std::to_string(i) + ".jsonl", "s" + std::to_string(i),
                                             std::move(messages), "Session " + std::to_string(i));
    write.session->updated_at = "2025-01-01T00:00:" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".000Z";
    writes.push_back(std::move(write));
  }
  return writes;
}

// A full archive with its write-ahead log folded in, so that the damage below reaches rows.
void fill_archive(const ArchiveFolder& folder) {
  auto written = apply_cache_writes(folder.app(), all_writes());
  ASSERT_TRUE(written.ok()) << written.error();
  RawDb db(folder.db_path());
  db.exec("PRAGMA wal_checkpoint(TRUNCATE)");
}

// The files moved aside; with `companions`, their -wal and -shm files too.
std::vector<fs::path> set_aside(const ArchiveFolder& folder, bool companions = false) {
  std::vector<fs::path> found;
  for (const auto& entry : fs::directory_iterator(folder.dir())) {
    const auto name = entry.path().filename().string();
    if (!name.starts_with("talvora.db.damaged-")) continue;
    if (companions || !(name.ends_with("-wal") || name.ends_with("-shm"))) found.push_back(entry.path());
  }
  std::sort(found.begin(), found.end());
  return found;
}

void overwrite(const fs::path& path, std::int64_t offset, std::size_t length) {
  std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
  file.seekp(offset);
  std::string garbage(length, '\0');
  for (std::size_t i = 0; i < length; ++i) garbage[i] = static_cast<char>(0x5A ^ (i * 31));
  file.write(garbage.data(), static_cast<std::streamsize>(length));
}

// Overwrites the first page of `table`'s tree.
void damage_root_page(const ArchiveFolder& folder, const std::string& table) {
  std::int64_t page_size = 0, root = 0;
  {
    RawDb db(folder.db_path());
    page_size = db.scalar("PRAGMA page_size");
    root = db.scalar("SELECT rootpage FROM sqlite_master WHERE name = '" + table + "'");
  }
  ASSERT_GT(root, 1);
  overwrite(folder.db_path(), (root - 1) * page_size, static_cast<std::size_t>(page_size));
}

std::set<std::string> listed_sessions(const CacheSnapshot& snapshot) {
  std::set<std::string> ids;
  for (const auto& summary : snapshot.summaries) ids.insert(summary.id);
  return ids;
}

std::set<std::string> every_session() {
  std::set<std::string> ids;
  for (int i = 0; i < kSessions; ++i) ids.insert("s" + std::to_string(i));
  return ids;
}

struct Damage {
  const char* name;
  std::function<void(const ArchiveFolder&)> apply;
};

// After the damage: the next start's snapshot works and says the archive was rebuilt, the
// damaged bytes lie aside unchanged, and writing every source again lists every session.
void expect_recovery(const Damage& damage) {
  SCOPED_TRACE(damage.name);
  ArchiveFolder folder;
  fill_archive(folder);
  damage.apply(folder);
  const std::string damaged = testing::read_file(folder.db_path());

  auto first = read_cache_snapshot(folder.app());
  ASSERT_TRUE(first.ok()) << first.error();
  EXPECT_TRUE(first.value().archive_rebuilt);
  EXPECT_TRUE(first.value().summaries.empty());
  EXPECT_TRUE(first.value().sources.empty());
  auto aside = set_aside(folder);
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(testing::read_file(aside[0]), damaged);

  auto rescan = apply_cache_writes(folder.app(), all_writes());
  ASSERT_TRUE(rescan.ok()) << rescan.error();
  auto after = read_cache_snapshot(folder.app());
  ASSERT_TRUE(after.ok()) << after.error();
  EXPECT_FALSE(after.value().archive_rebuilt) << "the notice is given once";
  EXPECT_EQ(listed_sessions(after.value()), every_session());
  EXPECT_EQ(after.value().sources.size(), static_cast<std::size_t>(kSessions));
  auto hits = search_message_index(folder.app(), "parsers", 500);
  ASSERT_TRUE(hits.ok()) << hits.error();
  EXPECT_EQ(hits.value().size(), static_cast<std::size_t>(kSessions * 6));
  RawDb fresh(folder.db_path());
  EXPECT_EQ(fresh.column("PRAGMA integrity_check"), std::vector<std::string>{"ok"});
  EXPECT_EQ(set_aside(folder), aside);
}

TEST(DamagedArchive, IsSetAsideAndEverySessionComesBack) {
  const Damage damages[] = {
      {"overwritten with garbage",
       [](const ArchiveFolder& folder) {
         const auto size = fs::file_size(folder.db_path());
         overwrite(folder.db_path(), 0, static_cast<std::size_t>(size));
       }},
      {"truncated to half",
       [](const ArchiveFolder& folder) { fs::resize_file(folder.db_path(), fs::file_size(folder.db_path()) / 2); }},
      {"a damaged page of the summaries", [](const ArchiveFolder& folder) { damage_root_page(folder, "session_cache"); }},
      {"a damaged page of the source states",
       [](const ArchiveFolder& folder) { damage_root_page(folder, "source_state"); }},
  };
  for (const auto& damage : damages) expect_recovery(damage);
}

// Damage that the snapshot does not read is found by the task that reads it.
TEST(DamagedArchive, FoundByASearchOrABatchReplacesTheArchiveThere) {
  for (bool by_search : {true, false}) {
    SCOPED_TRACE(by_search ? "search" : "batch");
    ArchiveFolder folder;
    fill_archive(folder);
    damage_root_page(folder, "messages");
    auto snapshot = read_cache_snapshot(folder.app());
    ASSERT_TRUE(snapshot.ok()) << snapshot.error();
    EXPECT_EQ(listed_sessions(snapshot.value()), every_session());
    EXPECT_FALSE(snapshot.value().archive_rebuilt);

    if (by_search) {
      auto hits = search_message_index(folder.app(), "parsers", 500);
      ASSERT_TRUE(hits.ok()) << hits.error();
      EXPECT_TRUE(hits.value().empty());
    } else {
      // The batch fails inside its transaction, is rolled back, and runs again on the fresh file.
      auto written = apply_cache_writes(folder.app(), {all_writes()[3]});
      ASSERT_TRUE(written.ok()) << written.error();
      EXPECT_EQ(written.value(), 7u);
    }
    EXPECT_EQ(set_aside(folder).size(), 1u);
    auto next = read_cache_snapshot(folder.app());
    ASSERT_TRUE(next.ok()) << next.error();
    EXPECT_TRUE(next.value().archive_rebuilt);
    EXPECT_EQ(listed_sessions(next.value()),
              by_search ? std::set<std::string>{} : std::set<std::string>{"s3"});
  }
}

// Every task of a start may meet the damage at once; the file is moved aside once, and no task
// moves the fresh archive that another has just made.
TEST(DamagedArchive, TasksThatFindItTogetherReplaceItOnce) {
  for (int round = 0; round < 6; ++round) {
    ArchiveFolder folder;
    // Garbage, or a real archive in WAL mode whose summaries' page is damaged.
    if (round % 2 == 0) {
      fs::create_directories(folder.dir());
      folder.temp().write(folder.db_path().lexically_relative(folder.temp().path()), std::string(8192, 'j'));
    } else {
      fill_archive(folder);
      damage_root_page(folder, "session_cache");
    }
    const std::string junk = testing::read_file(folder.db_path());
    const auto writes = all_writes();
    constexpr int kTasks = 8;
    std::vector<std::string> failures(kTasks);
    std::vector<std::thread> threads;
    for (int i = 0; i < kTasks; ++i) {
      threads.emplace_back([&, i] {
        std::string& failure = failures[static_cast<std::size_t>(i)];
        if (i % 2 == 0) {
          auto written = apply_cache_writes(folder.app(), {writes[static_cast<std::size_t>(i)]});
          if (!written.ok()) failure = written.error();
        } else {
          auto snapshot = read_cache_snapshot(folder.app());
          if (!snapshot.ok()) failure = snapshot.error();
        }
      });
    }
    for (auto& thread : threads) thread.join();
    for (const auto& failure : failures) {
      // Writers that meet another's fresh file mid-rebuild may wait past the busy timeout.
      if (!failure.empty()) EXPECT_EQ(failure, "database is locked");
    }
    auto aside = set_aside(folder);
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(testing::read_file(aside[0]), junk);
    RawDb fresh(folder.db_path());
    EXPECT_EQ(fresh.column("PRAGMA integrity_check"), std::vector<std::string>{"ok"});
    std::int64_t stored = 0;
    for (int i = 0; i < kTasks; i += 2) stored += failures[static_cast<std::size_t>(i)].empty() ? 1 : 0;
    EXPECT_EQ(fresh.scalar("SELECT count(*) FROM session_cache"), stored);
  }
}

TEST(DamagedArchive, ItsWriteAheadLogAndIndexGoAsideWithIt) {
  ArchiveFolder folder;
  fs::create_directories(folder.dir());
  folder.temp().write(folder.db_path().lexically_relative(folder.temp().path()), std::string(4096, 'x'));
  const auto wal = fs::path(folder.db_path().string() + "-wal");
  const auto shm = fs::path(folder.db_path().string() + "-shm");
  std::ofstream(wal, std::ios::binary) << std::string(1000, 'w');
  std::ofstream(shm, std::ios::binary) << std::string(32768, '\0');

  ASSERT_TRUE(open_archive_db(folder.app()).ok());
  auto aside = set_aside(folder, /*companions=*/true);
  ASSERT_EQ(aside.size(), 3u);
  EXPECT_EQ(testing::read_file(aside[0]), std::string(4096, 'x'));
  EXPECT_EQ(aside[1], fs::path(aside[0].string() + "-shm"));
  EXPECT_EQ(aside[2], fs::path(aside[0].string() + "-wal"));
  EXPECT_EQ(testing::read_file(aside[2]), std::string(1000, 'w'));

  // A second damaged file in the same second goes under a name of its own.
  { ArchiveDb keep = std::move(open_archive_db(folder.app())).value(); }
  fs::resize_file(folder.db_path(), 0);
  overwrite(folder.db_path(), 0, 4096);
  ASSERT_TRUE(open_archive_db(folder.app()).ok());
  EXPECT_EQ(set_aside(folder).size(), 2u);
  EXPECT_EQ(testing::read_file(aside[0]), std::string(4096, 'x'));
}

TEST(DamagedArchive, AFolderThatAllowsNoMoveReportsItAndKeepsTheFile) {
  ArchiveFolder folder;
  fs::create_directories(folder.dir());
  const std::string junk(4096, 'x');
  folder.temp().write(folder.db_path().lexically_relative(folder.temp().path()), junk);
  fs::permissions(folder.db_path(), fs::perms::all);
  for (fs::path dir = folder.dir(); dir != folder.temp().path().parent_path(); dir = dir.parent_path()) {
    fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                             fs::perms::others_read | fs::perms::others_exec);
  }
  auto outcome = testing::run_in_child(
      [&] {
        auto db = open_archive_db(folder.app());
        return db.ok() ? std::string("opened") : db.error();
      },
      /*drop_root=*/true);
  EXPECT_EQ(outcome.output, "cannot move " + folder.db_path().string() + " aside: Permission denied (os error 13)");
  EXPECT_EQ(testing::read_file(folder.db_path()), junk);
  EXPECT_TRUE(set_aside(folder).empty());
}

}  // namespace
}  // namespace talvora
