#include "archive/archive_db.h"

#include <gtest/gtest.h>

#include <thread>

#include "archive/cache_writer.h"
#include "archive/search.h"
#include "archive_fixture.h"

namespace talvora {
namespace {

using testing::ArchiveFolder;
using testing::RawDb;

// Sorted by name in SQLite's default byte order, so a list compared with the result must be sorted
// the same way. Views are left out by the type filter.
std::vector<std::string> table_names(const RawDb& db) {
  return db.column("SELECT name FROM sqlite_master WHERE type IN ('table', 'index', 'trigger') ORDER BY name");
}

// The folder must be absent beforehand, or the test would not show that opening creates it.
TEST(OpenArchiveDb, FirstStartCreatesFolderFileAndSchema) {
  ArchiveFolder folder;
  ASSERT_FALSE(std::filesystem::exists(folder.dir()));
  {
    auto db = open_archive_db(folder.app());
    ASSERT_TRUE(db.ok()) << db.error();
    sqlite3* handle = db.value().get();
    // Opened while the archive's own connection is still alive, so the version is already visible
    // to a second connection and not just to the one that wrote it.
    RawDb same(folder.db_path());
    EXPECT_EQ(same.scalar("PRAGMA user_version"), 1);
    // Per-connection settings, read back on the archive's own connection.
    sqlite3_stmt* stmt = nullptr;
    // In SQLite's terms synchronous 1 is NORMAL, and the busy timeout is in milliseconds, so 5000
    // means a blocked connection waits up to five seconds before it reports a lock.
    for (auto [pragma, expected] : {std::pair{"PRAGMA synchronous", 1}, std::pair{"PRAGMA busy_timeout", 5000}}) {
      ASSERT_EQ(sqlite3_prepare_v2(handle, pragma, -1, &stmt, nullptr), SQLITE_OK);
      ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
      EXPECT_EQ(sqlite3_column_int(stmt, 0), expected) << pragma;
      sqlite3_finalize(stmt);
    }
  }
  EXPECT_TRUE(std::filesystem::is_regular_file(folder.db_path()));
  RawDb db(folder.db_path());
  // Unlike the two settings above, WAL mode is stored in the database file, so a fresh connection
  // reports it after the archive's connection has closed.
  EXPECT_EQ(db.column("PRAGMA journal_mode"), std::vector<std::string>{"wal"});
  // Must stay in name order. The messages_fts_ tables are made by FTS5 itself; there is no
  // messages_fts_content because the text stays in the messages table.
  const std::vector<std::string> expected{
      "idx_messages_session", "idx_messages_source", "idx_session_cache_agent", "idx_session_cache_updated",
      "messages", "messages_ad", "messages_ai", "messages_au", "messages_fts", "messages_fts_config",
      "messages_fts_data", "messages_fts_docsize", "messages_fts_idx", "session_cache", "source_state",
  };
  auto names = table_names(db);
  // SQLite adds its own automatic indexes and sqlite_sequence; only ours are compared.
  std::erase_if(names, [](const std::string& n) { return n.starts_with("sqlite_"); });
  EXPECT_EQ(names, expected);
}

// The schema is read by other builds of the program too, so its columns, constraints and
// indexes are checked as SQLite reports them, not as the creating text spells them.
TEST(OpenArchiveDb, SchemaHasTheArchiveLayout) {
  ArchiveFolder folder;
  { ASSERT_TRUE(open_archive_db(folder.app()).ok()); }
  RawDb db(folder.db_path());
  // Each column as "name type notnull default pk".
  auto columns = [&](const std::string& table) {
    // Example: "skipped_lines INTEGER 1 0 0" is a NOT NULL column with default 0 outside the
    // primary key. "source_key TEXT 0 - 1" has no default and is the first key column; SQLite
    // reports notnull 0 for a text primary key unless NOT NULL is spelled out.
    return db.column("SELECT name || ' ' || type || ' ' || \"notnull\" || ' ' || COALESCE(dflt_value, '-') || ' ' || pk "
                     "FROM pragma_table_xinfo('" + table + "') ORDER BY cid");
  };
  struct Table {
    const char* name;
    std::vector<std::string> columns;
  };
  const Table tables[] = {
      {"source_state",
       {"source_key TEXT 0 - 1", "source_stamp TEXT 1 - 0", "parser_version INTEGER 1 - 0", "ok INTEGER 1 - 0",
        "skipped_lines INTEGER 1 0 0", "updated_at TEXT 1 - 0"}},
      {"session_cache",
       {"source_key TEXT 0 - 1", "session_id TEXT 1 - 0", "agent TEXT 1 - 0", "title TEXT 1 - 0",
        "project TEXT 1 - 0", "cwd TEXT 1 - 0", "started_at TEXT 1 - 0", "updated_at TEXT 1 - 0",
        "message_count INTEGER 1 - 0", "user_message_count INTEGER 1 - 0", "code_block_count INTEGER 1 0 0",
        "file_path TEXT 1 - 0", "source_stamp TEXT 1 - 0", "parser_version INTEGER 1 - 0", "indexed_at TEXT 1 - 0"}},
      {"messages",
       {"rowid INTEGER 0 - 1", "source_key TEXT 1 - 0", "session_id TEXT 1 - 0", "message_id TEXT 1 - 0",
        "message_index INTEGER 1 - 0", "role TEXT 1 - 0", "text TEXT 1 - 0"}},
  };
  for (const auto& table : tables) EXPECT_EQ(columns(table.name), table.columns) << table.name;

  // Each index as "table name unique origin: column[ DESC], ...".
  const auto indexes = db.column(
      "SELECT m.name || ' ' || l.name || ' ' || l.\"unique\" || ' ' || l.origin || ':' || "
      "(SELECT group_concat(x.name || CASE x.\"desc\" WHEN 1 THEN ' DESC' ELSE '' END, ',') "
      " FROM pragma_index_xinfo(l.name) x WHERE x.key = 1) "
      "FROM sqlite_master m, pragma_index_list(m.name) l "
      "WHERE m.name IN ('source_state', 'session_cache', 'messages') ORDER BY 1");
  // The origin is c for CREATE INDEX, u for a UNIQUE constraint and pk for a primary key. messages
  // has no pk entry because its INTEGER PRIMARY KEY is the rowid itself and needs no index. The
  // filter on x.key drops the rowid that SQLite appends to index entries.
  EXPECT_EQ(indexes, (std::vector<std::string>{
                         "messages idx_messages_session 0 c:session_id",
                         "messages idx_messages_source 0 c:source_key",
                         "session_cache idx_session_cache_agent 0 c:agent",
                         "session_cache idx_session_cache_updated 0 c:updated_at DESC",
                         "session_cache sqlite_autoindex_session_cache_1 1 pk:source_key",
                         "session_cache sqlite_autoindex_session_cache_2 1 u:session_id",
                         "source_state sqlite_autoindex_source_state_1 1 pk:source_key",
                     }));

  // The full-text table: external content over messages, unicode61 without diacritics.
  const auto fts = db.column("SELECT sql FROM sqlite_master WHERE name = 'messages_fts'");
  // Must stop the test on failure, since fts[0] is read next.
  ASSERT_EQ(fts.size(), 1u);
  for (const char* option : {"fts5(", "content='messages'", "content_rowid='rowid'",
                             "tokenize='unicode61 remove_diacritics 2'"}) {
    EXPECT_NE(fts[0].find(option), std::string::npos) << option << " in " << fts[0];
  }
  EXPECT_EQ(db.column("SELECT name || ' ' || tbl_name FROM sqlite_master WHERE type = 'trigger' ORDER BY 1"),
            (std::vector<std::string>{"messages_ad messages", "messages_ai messages", "messages_au messages"}));
  for (const char* prefix : {"CREATE TRIGGER messages_ai AFTER INSERT ON messages",
                             "CREATE TRIGGER messages_ad AFTER DELETE ON messages",
                             "CREATE TRIGGER messages_au AFTER UPDATE ON messages"}) {
    // Only the beginning of each trigger's text is compared, so its body can change without
    // failing here; TriggersKeepTheIndexInStep checks what the bodies do.
    EXPECT_EQ(db.scalar(std::string("SELECT count(*) FROM sqlite_master WHERE sql LIKE '") + prefix + "%'"), 1)
        << prefix;
  }
}

// AUTOINCREMENT: the index addresses rows by rowid, so a rowid freed by a rewrite is never
// handed out again.
TEST(OpenArchiveDb, MessageRowIdsAreNeverReused) {
  ArchiveFolder folder;
  auto write = testing::write_with_session("k", "s", {testing::message("m", 0, "user", "first text")});
  ASSERT_TRUE(apply_cache_writes(folder.app(), {write}).ok());
  write.messages[0].text = "second text";
  // The same source key and session id as the first write, so this replaces the stored rows
  // instead of adding to them.
  ASSERT_TRUE(apply_cache_writes(folder.app(), {write}).ok());
  RawDb db(folder.db_path());
  // One message is stored as two rows here. The first write took rowids 1 and 2, and the rewrite
  // removed them and took 3 and 4. Without AUTOINCREMENT the emptied table would start again at 1.
  EXPECT_EQ(db.column("SELECT rowid FROM messages ORDER BY rowid"), (std::vector<std::string>{"3", "4"}));
}

// Each change made by hand below would be undone by one particular mistake: running the schema
// batch again, or dropping tables although the version matches.
TEST(OpenArchiveDb, VersionOneFileIsUsedUnchanged) {
  ArchiveFolder folder;
  { ASSERT_TRUE(open_archive_db(folder.app()).ok()); }
  {
    RawDb db(folder.db_path());
    db.exec("INSERT INTO source_state VALUES ('k', 's', 2, 1, 0, '5')");
    // A table the schema batch does not know: it would survive a rebuild too, but a dropped
    // and re-created source_state would not keep its row.
    db.exec("CREATE TABLE marker (x)");
    // Removed by hand: the schema batch (all IF NOT EXISTS) would bring them back if it ran.
    db.exec("DROP INDEX idx_messages_source");
    db.exec("DROP TRIGGER messages_au");
    // Tables of the earlier layout are only dropped by a rebuild.
    db.exec("CREATE TABLE sessions (id TEXT)");
    db.exec("INSERT INTO sessions VALUES ('old')");
  }
  { ASSERT_TRUE(open_archive_db(folder.app()).ok()); }
  RawDb db(folder.db_path());
  EXPECT_EQ(db.scalar("SELECT count(*) FROM source_state"), 1);
  EXPECT_EQ(db.scalar("PRAGMA user_version"), 1);
  EXPECT_EQ(db.scalar("SELECT count(*) FROM sessions"), 1);
  EXPECT_EQ(db.scalar("SELECT count(*) FROM sqlite_master WHERE name IN ('idx_messages_source', 'messages_au')"), 0);
}

TEST(OpenArchiveDb, AnyOtherVersionRebuildsFromScratch) {
  // 0 is what SQLite reports for a file whose version was never set; the others lie below and
  // above 1. A higher number is therefore rebuilt just like a lower one, and its data is dropped.
  for (int version : {0, 2, -1, 99}) {
    ArchiveFolder folder;
    {
      // Filled through the normal writer at version 1 first, so that the zero counts below prove
      // rows were removed and not merely never there.
      auto written = apply_cache_writes(folder.app(), {testing::write_with_session("k", "s", {testing::message("m", 0, "user", "hello")})});
      ASSERT_TRUE(written.ok()) << written.error();
      RawDb db(folder.db_path());
      // Tables of an earlier layout, and a foreign version number.
      db.exec("CREATE TABLE sessions (id TEXT, body TEXT)");
      db.exec("INSERT INTO sessions VALUES ('old', 'x')");
      db.exec("CREATE VIRTUAL TABLE sessions_fts USING fts5(body)");
      db.exec("PRAGMA user_version = " + std::to_string(version));
    }
    { ASSERT_TRUE(open_archive_db(folder.app()).ok()); }
    RawDb db(folder.db_path());
    EXPECT_EQ(db.scalar("PRAGMA user_version"), 1) << version;
    for (const char* table : {"source_state", "session_cache", "messages"}) {
      EXPECT_EQ(db.scalar(std::string("SELECT count(*) FROM ") + table), 0) << table << " at version " << version;
    }
    // The pattern also catches the tables FTS5 made for sessions_fts, but not session_cache, whose
    // eighth character is an underscore.
    EXPECT_EQ(db.scalar("SELECT count(*) FROM sqlite_master WHERE name LIKE 'sessions%'"), 0);
    // The index was emptied with its table.
    EXPECT_EQ(db.scalar("SELECT count(*) FROM messages_fts WHERE messages_fts MATCH 'hello'"), 0);
  }
}

TEST(OpenArchiveDb, RebuildThatFailsLeavesTheFileAsItWas) {
  ArchiveFolder folder;
  {
    ASSERT_TRUE(open_archive_db(folder.app()).ok());
    RawDb db(folder.db_path());
    db.exec("INSERT INTO source_state VALUES ('k', 's', 2, 1, 0, '5')");
    // A view where the drop batch expects a table of the earlier layout.
    db.exec("CREATE VIEW sessions AS SELECT 1");
    // Forces the next open into the rebuild; at version 1 the view would never be touched.
    db.exec("PRAGMA user_version = 2");
  }
  auto db = open_archive_db(folder.app());
  ASSERT_FALSE(db.ok());
  // SQLite's own text for DROP TABLE on a view, expected without any prefix.
  EXPECT_EQ(db.error(), "use DROP VIEW to delete view sessions");
  RawDb raw(folder.db_path());
  EXPECT_EQ(raw.scalar("PRAGMA user_version"), 2);
  // The row and the old version number must survive together: a rebuild that committed its steps
  // one by one could lose the row before the failing drop.
  EXPECT_EQ(raw.scalar("SELECT count(*) FROM source_state"), 1);
}

TEST(OpenArchiveDb, ConcurrentFirstOpensRebuildOnce) {
  // Writers that all find a new file: none may drop the tables another has already filled.
  for (int round = 0; round < 5; ++round) {
    ArchiveFolder folder;
    constexpr int kWriters = 6;
    // The error is a placeholder until a thread fills its slot. Each thread assigns only its own
    // element and the vector never grows meanwhile, so no lock is needed.
    std::vector<Result<std::uint64_t>> results(kWriters, Error{""});
    std::vector<std::thread> threads;
    for (int i = 0; i < kWriters; ++i) {
      // The index is captured by value because the loop changes it while earlier threads may still
      // be running.
      threads.emplace_back([&, i] {
        results[static_cast<std::size_t>(i)] = apply_cache_writes(
            folder.app(), {testing::write_with_session("k" + std::to_string(i), "s" + std::to_string(i),
                                                       {testing::message("m", 0, "user", "text")})});
      });
    }
    for (auto& t : threads) t.join();
    std::int64_t stored = 0;
    for (const auto& r : results) {
      if (r.ok()) {
        ++stored;
      } else {
        // Losing the race for the lock is an accepted outcome, so the number of successes is
        // counted instead of being fixed at six.
        EXPECT_EQ(r.error(), "database is locked");
      }
    }
    RawDb db(folder.db_path());
    // Keys and session ids differ per writer, so each success owns one row. If five writers
    // succeed, 5 sessions and 10 message rows must remain; a late rebuild that dropped filled
    // tables would leave fewer.
    EXPECT_EQ(db.scalar("SELECT count(*) FROM session_cache"), stored);
    EXPECT_EQ(db.scalar("SELECT count(*) FROM messages"), 2 * stored);
  }
}

TEST(OpenArchiveDb, FileThatIsNotADatabaseIsKeptAsideUnchanged) {
  ArchiveFolder folder;
  std::string junk(8192, '\0');
  // The repeating alphabet starts with "ABC", not with the header SQLite expects, and gives
  // content whose bytes can be compared afterwards.
  for (std::size_t i = 0; i < junk.size(); ++i) junk[i] = static_cast<char>('A' + i % 26);
  folder.temp().write(folder.db_path().lexically_relative(folder.temp().path()), junk);

  auto db = open_archive_db(folder.app());
  ASSERT_TRUE(db.ok()) << db.error();
  std::vector<std::filesystem::path> aside;
  for (const auto& entry : std::filesystem::directory_iterator(folder.dir())) {
    // Only the prefix is fixed here; the rest of the name is not checked.
    if (entry.path().filename().string().starts_with("talvora.db.damaged-")) aside.push_back(entry.path());
  }
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(testing::read_file(aside[0]), junk);
  RawDb fresh(folder.db_path());
  EXPECT_EQ(fresh.scalar("PRAGMA user_version"), 1);
}

TEST(OpenArchiveDb, ReportsWhereTheFolderCannotBeHad) {
  auto unresolved = open_archive_db(testing::FailingAppHandle());
  ASSERT_FALSE(unresolved.ok());
  EXPECT_EQ(unresolved.error(), "cannot resolve app data dir: no data folder here");

  // A file where a parent folder should be.
  testing::TempDir temp;
  temp.write("blocker", "x");
  // The blocker is a regular file, so no folder can be created beneath it; 20 is the system's
  // ENOTDIR.
  auto blocked = open_archive_db(FixedAppHandle(temp.path() / "blocker" / "dev.talvora.app"));
  ASSERT_FALSE(blocked.ok());
  EXPECT_EQ(blocked.error(), "Not a directory (os error 20)");

  // A folder where the database file should be.
  std::filesystem::create_directories(temp.path() / "app" / "talvora.db");
  // Unlike a damaged file, a folder at the database path is expected to end in an error, not in a
  // fresh archive.
  auto folder_in_place = open_archive_db(FixedAppHandle(temp.path() / "app"));
  ASSERT_FALSE(folder_in_place.ok());
  EXPECT_EQ(folder_in_place.error(), "unable to open database file");
}

TEST(OpenArchiveDb, FolderNamedLikeAUriIsAPlainFolder) {
  testing::TempDir temp;
  auto cwd = std::filesystem::current_path();
  std::filesystem::current_path(temp.path());
  // Relative on purpose: read as a URI, this would open an in-memory database.
  auto db = open_archive_db(FixedAppHandle("file:x?mode=memory"));
  // The working directory belongs to the whole process and must be restored before the assertion,
  // which leaves the test on failure and would strand later tests in the temporary folder.
  std::filesystem::current_path(cwd);
  ASSERT_TRUE(db.ok()) << db.error();
  EXPECT_TRUE(std::filesystem::is_regular_file(temp.path() / "file:x?mode=memory" / "talvora.db"));
}

TEST(OpenArchiveDb, TriggersKeepTheIndexInStep) {
  ArchiveFolder folder;
  auto written = apply_cache_writes(
      folder.app(), {testing::write_with_session("k", "s", {testing::message("m1", 0, "user", "alpha words"),
                                                            testing::message("m2", 1, "assistant", "beta words")})});
  ASSERT_TRUE(written.ok()) << written.error();
  // Uses EXPECT because gtest's ASSERT macros need a function returning void. A failed search is
  // recorded and then counted as 0.
  auto count = [&](const char* q) {
    auto hits = search_message_index(folder.app(), q, std::nullopt);
    EXPECT_TRUE(hits.ok()) << hits.error();
    return hits.ok() ? hits.value().size() : 0u;
  };
  ASSERT_EQ(count("alpha"), 1u);
  {
    RawDb db(folder.db_path());
    // Changed over a raw connection, bypassing the archive's writer, so only the triggers can
    // carry the delete and the update into the index.
    db.exec("DELETE FROM messages WHERE message_id = 'm1'");
    db.exec("UPDATE messages SET text = 'gamma words' WHERE message_id = 'm2'");
  }
  EXPECT_EQ(count("alpha"), 0u);
  // The update must take out the old words as well as add the new ones; otherwise "beta" would
  // still find the row.
  EXPECT_EQ(count("beta"), 0u);
  EXPECT_EQ(count("gamma"), 1u);
  RawDb db(folder.db_path());
  // An FTS5 command written as an insert: it stores no row, and the statement fails if the index
  // is inconsistent.
  db.exec("INSERT INTO messages_fts(messages_fts) VALUES ('integrity-check')");
}

}  // namespace
}  // namespace talvora
