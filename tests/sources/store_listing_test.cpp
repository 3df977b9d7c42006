#include "sources/store_listing.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <chrono>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "deadline.h"
#include "sources/discovery.h"
#include "source_home.h"

namespace talvora {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;
using testing::SourceHomeTest;

// "path stamp" of each entry, to compare listings in one line each.
std::vector<std::string> path_stamps(const std::vector<LogFileEntry>& entries) {
  std::vector<std::string> out;
  // Keeps the order of the entries, so ElementsAre on the result also checks sorting. Agent and
  // witness are dropped here and need checks of their own.
  for (const auto& entry : entries) out.push_back(entry.path + " " + entry.stamp);
  return out;
}

class StoreListingTest : public SourceHomeTest {};

TEST_F(StoreListingTest, OpenCodeListsSessionsThatAreNotArchivedWithTheirUpdateTime) {
  // The order is descending on the stored value, and SQLite ranks NULL below numbers: 100, -7,
  // NULL. Sorting by the printed stamp would put ses_3, shown as 0, before ses_2. The archived
  // row, the text and real times and the blob id are left out.
  const auto store = opencode_store(
      "INSERT INTO session (id, time_updated, time_archived) VALUES"
      " ('ses_1', 100, NULL), ('ses_2', -7, NULL), ('ses_3', NULL, NULL), ('ses_old', 50, 40),"
      " ('ses_text', 'soon', NULL), ('ses_real', 1.5, NULL), (X'00ff', 5, NULL);");
  // Set after the rows are written, since another write would move the time that the witness is
  // expected to start with.
  testing::set_mtime_millis(store, 1700000005000);
  const auto before = testing::folder_digest(store.parent_path());
  const auto entries = list_opencode_sessions();
  EXPECT_THAT(path_stamps(entries), ElementsAre("opencode://ses_1 v:100", "opencode://ses_2 v:-7",
                                                "opencode://ses_3 v:0"));
  for (const auto& entry : entries) {
    EXPECT_EQ(entry.agent, "opencode");
    // The witness describes the store file, as modification time in milliseconds and size, so
    // sessions of one store share it.
    EXPECT_EQ(entry.witness, "1700000005000:" + std::to_string(std::filesystem::file_size(store)));
  }
  testing::expect_store_folder_unchanged(before, store.parent_path());
}

TEST_F(StoreListingTest, OpenCodeWithoutAnArchiveColumnListsEverySession) {
  const auto store = home() / ".local/share/opencode/opencode.db";
  std::filesystem::create_directories(store.parent_path());
  // There is no time_archived column here, so a query that names it unconditionally would fail and
  // list nothing.
  testing::exec_sql(store,
                    "CREATE TABLE session (id TEXT, time_updated INTEGER);"
                    "INSERT INTO session VALUES ('a', 1), ('b', 2);");
  EXPECT_THAT(path_stamps(list_opencode_sessions()),
              ElementsAre("opencode://b v:2", "opencode://a v:1"));
}

TEST_F(StoreListingTest, OpenCodeStoreUnderXdgDataHomeComesFirst) {
  // Both stores hold a session, which shows that the first store found is used alone and the two
  // are not merged.
  opencode_store("INSERT INTO session (id, time_updated) VALUES ('home_one', 1);");
  const auto xdg = home() / "xdg";
  std::filesystem::create_directories(xdg / "opencode");
  testing::exec_sql(xdg / "opencode/opencode.db",
                    std::string(testing::OPENCODE_SCHEMA) +
                        "INSERT INTO session (id, time_updated) VALUES ('xdg_one', 2);");
  ::setenv("XDG_DATA_HOME", xdg.c_str(), 1);
  EXPECT_EQ(opencode_store_path(), xdg / "opencode/opencode.db");
  EXPECT_THAT(path_stamps(list_opencode_sessions()), ElementsAre("opencode://xdg_one v:2"));

  // Set but without a store there: the home folder's locations are looked at next.
  ::setenv("XDG_DATA_HOME", (home() / "empty").c_str(), 1);
  EXPECT_THAT(path_stamps(list_opencode_sessions()), ElementsAre("opencode://home_one v:1"));
}

TEST_F(StoreListingTest, OpenCodeStoreIsFoundInEachHomeLocationInTurn) {
  EXPECT_EQ(opencode_store_path(), std::nullopt);
  // Earlier stores stay in place while the next is added, and the newest one must win each time.
  // The loop therefore runs from the lowest priority to the highest: .local/share beats
  // AppData/Local, which beats Library.
  for (const char* folder : {"Library/Application Support/opencode", "AppData/Local/opencode",
                             ".local/share/opencode"}) {
    std::filesystem::create_directories(home() / folder);
    testing::exec_sql(home() / folder / "opencode.db", testing::OPENCODE_SCHEMA);
    EXPECT_EQ(opencode_store_path(), home() / folder / "opencode.db");
  }
  // A folder in the store's place is no store.
  std::filesystem::create_directories(home() / "xdg/opencode/opencode.db");
  ::setenv("XDG_DATA_HOME", (home() / "xdg").c_str(), 1);
  EXPECT_EQ(opencode_store_path(), home() / ".local/share/opencode/opencode.db");
}

TEST_F(StoreListingTest, CopilotListsEachSessionWithItsUpdateOrCreationText) {
  // c-1 has an update time, c-2 falls back to its creation time, and c-3 has neither and keeps an
  // empty stamp. c-4 also falls back, but finds a blob there and is skipped.
  const auto store = copilot_store(
      "INSERT INTO sessions (id, created_at, updated_at) VALUES"
      " ('c-1', '2025-01-01', '2025-01-03'), ('c-2', '2025-01-02', NULL), ('c-3', NULL, NULL),"
      " ('c-4', X'41', NULL);");
  const auto before = testing::folder_digest(store.parent_path());
  const auto entries = list_copilot_sessions();
  EXPECT_THAT(path_stamps(entries),
              UnorderedElementsAre("copilot://c-1 v:2025-01-03", "copilot://c-2 v:2025-01-02",
                                   "copilot://c-3 v:"));
  for (const auto& entry : entries) EXPECT_EQ(entry.agent, "copilot");
  testing::expect_store_folder_unchanged(before, store.parent_path());
}

TEST_F(StoreListingTest, CopilotRowWithAnIntegerTimeIsSkipped) {
  const auto store = home() / ".copilot/session-store.db";
  std::filesystem::create_directories(store.parent_path());
  // The id column has no declared type, so 7 stays an integer and its row is skipped. The INTEGER
  // columns keep 'x' and 'y' as text because SQLite cannot convert them, so that row is still
  // listed.
  testing::exec_sql(store,
                    "CREATE TABLE sessions (id, created_at INTEGER, updated_at INTEGER);"
                    "INSERT INTO sessions VALUES ('int', 1, 2), ('text', 'x', 'y'), (7, 'a', 'b');");
  EXPECT_THAT(path_stamps(list_copilot_sessions()), ElementsAre("copilot://text v:y"));
}

TEST_F(StoreListingTest, MissingOrBrokenStoresListNothing) {
  EXPECT_THAT(list_copilot_sessions(), IsEmpty());
  EXPECT_THAT(list_opencode_sessions(), IsEmpty());
  write(".copilot/session-store.db", "not a database at all, just some text");
  // SQLite takes an empty file for a valid database without tables, so this store fails at the
  // query and not as a damaged file.
  write(".local/share/opencode/opencode.db", "");
  EXPECT_THAT(list_copilot_sessions(), IsEmpty());
  EXPECT_THAT(list_opencode_sessions(), IsEmpty());
  // Nothing is created or changed in the agents' folders.
  EXPECT_EQ(testing::read_file(home() / ".local/share/opencode/opencode.db"), "");
  // The one entry is the store itself; a journal or other side file left by the listing would
  // raise the count.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(home() / ".copilot"), {}), 1);
}

TEST_F(StoreListingTest, AStoreThatIsAFifoListsNothingAndHoldsUpNoScan) {
  write(".claude/projects/p/a.jsonl");
  std::filesystem::create_directories(home() / ".copilot");
  ASSERT_EQ(::mkfifo((home() / ".copilot/session-store.db").c_str(), 0600), 0);
  // An OpenCode store whose rollback journal is a FIFO: SQLite looks at it while it opens.
  opencode_store("INSERT INTO session (id, time_updated) VALUES ('ses_1', 5);");
  ASSERT_EQ(::mkfifo((home() / ".local/share/opencode/opencode.db-journal").c_str(), 0600), 0);
  const auto listed = testing::answer_within(std::chrono::seconds(1), [] {
    return path_stamps(discover_log_sources());
  });
  ASSERT_TRUE(listed) << "the listing did not answer within a second";
  EXPECT_THAT(*listed, ElementsAre((home() / ".claude/projects/p/a.jsonl").string() + " " + stamp_of()));
}

TEST_F(StoreListingTest, ListingWaitsForAWritersLock) {
  const auto store = copilot_store("INSERT INTO sessions (id, updated_at) VALUES ('c-1', 'u');");
  sqlite3* writer = nullptr;
  ASSERT_EQ(sqlite3_open(store.c_str(), &writer), SQLITE_OK);
  // In rollback-journal mode an exclusive transaction also blocks readers, so the listing must
  // keep trying until the thread commits about 300 ms later.
  ASSERT_EQ(sqlite3_exec(writer, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
  std::thread release([writer] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    sqlite3_exec(writer, "COMMIT", nullptr, nullptr, nullptr);
  });
  const auto entries = list_copilot_sessions();
  // The connection is used by the thread until its COMMIT, so it may be closed only after the
  // join.
  release.join();
  sqlite3_close(writer);
  EXPECT_THAT(path_stamps(entries), ElementsAre("copilot://c-1 v:u"));
}

TEST_F(StoreListingTest, AStorePathThatLooksLikeAUriIsStillAPlainName) {
  ::setenv("USERPROFILE", "file:home", 1);
  // The home is given as a relative path because only then does the store path begin with "file:".
  // Read as a URI, it would lose that prefix and point to home/.copilot, which this test does not
  // create.
  ASSERT_EQ(::chdir(home().c_str()), 0);
  std::filesystem::create_directories(home() / "file:home/.copilot");
  testing::exec_sql(home() / "file:home/.copilot/session-store.db",
                    std::string(testing::COPILOT_SCHEMA) + "INSERT INTO sessions (id, updated_at) VALUES ('c-1', 'u');");
  EXPECT_THAT(path_stamps(list_copilot_sessions()), ElementsAre("copilot://c-1 v:u"));
}

}  // namespace
}  // namespace talvora
