/*
 * Writes batches of sources through apply_cache_writes, removes sources through prune_cache_rows,
 * and reads the tables back with a plain SQLite connection. Each source has a state row and, if it
 * holds a session, a summary in session_cache and rows in messages, the title being one of them.
 * The tests pin down how these tables move together: which write wins when sources or session ids
 * collide, what is cut or skipped only in the index, and that a failing batch changes nothing. The
 * numbers both functions return are checked beside the rows, as they count different things.
 */
#include "archive/cache_writer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "archive/index_text.h"
#include "archive/snapshot.h"
#include "archive_fixture.h"

namespace talvora {
namespace {

using testing::ArchiveFolder;
using testing::message;
using testing::RawDb;
using testing::write_with_session;
using testing::write_without_session;

// For batches that must succeed. A failure is recorded without ending the test, because ASSERT
// cannot be used in a function that returns a value; tests that expect an error call
// apply_cache_writes themselves.
std::uint64_t apply(const ArchiveFolder& folder, const std::vector<CacheWrite>& writes) {
  auto written = apply_cache_writes(folder.app(), writes);
  EXPECT_TRUE(written.ok()) << written.error();
  return written.ok() ? written.value() : 0;
}

// Every messages row as "source|session|message|index|role|text", in insertion order.
std::vector<std::string> message_rows(const ArchiveFolder& folder) {
  // A new connection for each call, so the rows come from the file as committed. Ordering by rowid
  // gives insertion order because rowids only grow.
  RawDb db(folder.db_path());
  return db.column(
      "SELECT source_key || '|' || session_id || '|' || message_id || '|' || message_index || '|' || role || '|' || text "
      "FROM messages ORDER BY rowid");
}

// The table name is joined into the text since SQL parameters can stand for values but not for
// names.
std::int64_t count(const ArchiveFolder& folder, const char* table) {
  RawDb db(folder.db_path());
  return db.scalar(std::string("SELECT count(*) FROM ") + table);
}

TEST(ApplyCacheWrites, EmptyBatchOpensTheArchiveAndStoresNothing) {
  ArchiveFolder folder;
  EXPECT_EQ(apply(folder, {}), 0u);
  EXPECT_TRUE(std::filesystem::exists(folder.db_path()));
  EXPECT_EQ(count(folder, "source_state"), 0);
}

TEST(ApplyCacheWrites, StoresStateSummaryTitleAndMessages) {
  ArchiveFolder folder;
  // Taken before the write, as the lower bound for the batch time checked at the end.
  const auto before = std::chrono::system_clock::now();
  auto w = write_with_session("/src/a", "s1",
                              {message("m0", 0, "user", "Fix parseJson"), message("m1", 1, "assistant", "  done  ")},
                              "Fix it");
  w.skipped_lines = 4;
  EXPECT_EQ(apply(folder, {w}), 3u);  // title row and two messages

  // The title is stored as a message with an empty id, index -1 and role title, ahead of the real
  // messages. Its text and theirs get a break where a capital follows a small letter, as in
  // parseJson; the spaces around "done" stay.
  EXPECT_EQ(message_rows(folder), (std::vector<std::string>{
                                      "/src/a|s1||-1|title|Fix it",
                                      "/src/a|s1|m0|0|user|Fix parse" + std::string(kWordBreak) + "Json",
                                      "/src/a|s1|m1|1|assistant|  done  ",
                                  }));
  RawDb db(folder.db_path());
  EXPECT_EQ(db.column("SELECT source_key || '|' || source_stamp || '|' || parser_version || '|' || ok || '|' || "
                      "skipped_lines FROM source_state"),
            std::vector<std::string>{"/src/a|f:1700000000000:100|2|1|4"});
  EXPECT_EQ(db.column("SELECT session_id || '|' || agent || '|' || title || '|' || project || '|' || cwd || '|' || "
                      "started_at || '|' || updated_at || '|' || message_count || '|' || user_message_count || '|' || "
                      "code_block_count || '|' || file_path || '|' || source_stamp || '|' || parser_version "
                      "FROM session_cache"),
            std::vector<std::string>{"s1|codex|Fix it|talvora|/home/u/talvora|2024-12-31T00:00:00.000Z|"
                                     "2025-01-01T00:00:00.000Z|2|1|1|/home/u/.codex/sessions/x.jsonl|"
                                     "f:1700000000000:100|2"});
  // One batch time, epoch milliseconds as plain digits, for both bookkeeping columns.
  auto stamp = db.column("SELECT updated_at FROM source_state")[0];
  EXPECT_EQ(db.column("SELECT indexed_at FROM session_cache")[0], stamp);
  // An empty stamp would slip through the digit check, where find_first_not_of finds nothing to
  // object to, and then make stoll throw.
  ASSERT_FALSE(stamp.empty());
  EXPECT_EQ(stamp.find_first_not_of("0123456789"), std::string::npos) << stamp;
  auto ms = std::chrono::milliseconds(std::stoll(stamp));
  // Cut to whole milliseconds like the stamp. Left as it is, a start at 1000.7 ms would count as
  // later than a stamp of 1000 taken in the same millisecond.
  auto since_epoch = std::chrono::duration_cast<std::chrono::milliseconds>(before.time_since_epoch());
  EXPECT_GE(ms, since_epoch);
  EXPECT_LE(ms, since_epoch + std::chrono::minutes(1));
}

TEST(ApplyCacheWrites, RewritingASourceReplacesItsRows) {
  ArchiveFolder folder;
  apply(folder, {write_with_session("/src/a", "s1", {message("m0", 0, "user", "old text")}, "Old")});
  auto rewrite = write_with_session("/src/a", "s1", {message("m0", 0, "user", "new text")}, "New");
  // Changed so that a summary left over from the first write would show.
  rewrite.session->message_count = 9;
  // Only inserted rows count, the title and one message; the two rows they replace do not.
  EXPECT_EQ(apply(folder, {rewrite}), 2u);
  EXPECT_EQ(message_rows(folder), (std::vector<std::string>{"/src/a|s1||-1|title|New", "/src/a|s1|m0|0|user|new text"}));
  RawDb db(folder.db_path());
  EXPECT_EQ(db.scalar("SELECT message_count FROM session_cache"), 9);
  EXPECT_EQ(count(folder, "source_state"), 1);
}

TEST(ApplyCacheWrites, SourceWithoutSessionKeepsOnlyItsState) {
  ArchiveFolder folder;
  apply(folder, {write_with_session("/src/a", "s1", {message("m0", 0, "user", "hello")})});
  auto empty = write_without_session("/src/a");
  // Messages without a session have nothing to belong to. They are supplied here to show that the
  // missing session decides, not an empty list.
  empty.messages = {message("m9", 0, "user", "never stored")};
  EXPECT_EQ(apply(folder, {empty}), 0u);
  EXPECT_EQ(count(folder, "messages"), 0);
  EXPECT_EQ(count(folder, "session_cache"), 0);
  RawDb db(folder.db_path());
  // The state comes from the second write, with ok 0 and 3 skipped lines, so a source that stopped
  // yielding a session is still remembered with its new stamp.
  EXPECT_EQ(db.column("SELECT source_stamp || '|' || ok || '|' || skipped_lines FROM source_state"),
            std::vector<std::string>{"f:1:1|0|3"});
}

TEST(ApplyCacheWrites, BlankTextsAreSkippedAndOthersKeptWhole) {
  ArchiveFolder folder;
  // The last three bytes of the second text are U+3000, the ideographic space, so blank is judged
  // by more than ASCII white space.
  auto w = write_with_session("/src/a", "s1",
                              {message("empty", 0, "user", ""), message("blank", 1, "user", " \t\r\n\xE3\x80\x80"),
                               message("kept", 2, "tool", "\n  ls -la\n")},
                              " \t ");
  // Title and two messages are blank, which leaves one row. Its own line breaks and indentation
  // are not trimmed.
  EXPECT_EQ(apply(folder, {w}), 1u);
  EXPECT_EQ(message_rows(folder), std::vector<std::string>{"/src/a|s1|kept|2|tool|\n  ls -la\n"});
  // The blank title is stored in the summary all the same.
  RawDb db(folder.db_path());
  EXPECT_EQ(db.column("SELECT title FROM session_cache"), std::vector<std::string>{" \t "});
}

TEST(ApplyCacheWrites, CutsTitlesAndTextsOnlyInTheIndex) {
  ArchiveFolder folder;
  std::string title(300, 'x');
  std::string text;
  // Each é takes two bytes, which tells a limit in characters from one in bytes: 16000 bytes would
  // keep only 8000 of them.
  for (int i = 0; i < 16005; ++i) text += "é";
  apply(folder, {write_with_session("/src/a", "s1", {message("m0", 0, "user", text)}, title)});
  RawDb db(folder.db_path());
  EXPECT_EQ(db.column("SELECT title FROM session_cache"), std::vector<std::string>{title});
  // SQLite's length() counts characters for text, not bytes.
  EXPECT_EQ(db.scalar("SELECT length(text) FROM messages WHERE role = 'title'"), 240);
  EXPECT_EQ(db.scalar("SELECT length(text) FROM messages WHERE role = 'user'"), 16000);
}

// The title row is cut to 240 characters first and given its breaks after, so it may hold
// more characters than the cut; the summary keeps the title whole.
TEST(ApplyCacheWrites, TitleRowIsCutBeforeItsBreaksAreInserted) {
  auto repeat = [](std::string_view piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
  };
  struct Case {
    std::string title;
    std::int64_t stored_chars;  // of the title row, breaks included
  };
  // 240 ideographs have 239 gaps and a break goes into each, giving 479. 241 are cut to 240 first
  // and end up the same. 150 pairs of "aB" are cut to 120 pairs, each with one break, giving 360.
  // With the breaks put in before the cut, every row would come out at 240.
  const Case cases[] = {
      {repeat("x", 300), 240},
      {repeat("中", 240), 240 + 239},
      {repeat("中", 241), 240 + 239},
      {repeat("aB", 150), 240 + 120},  // a break before every capital that follows a small letter
      {repeat("é", 239) + "中文", 240},   // the second ideograph is cut, so no break is left
  };
  for (const auto& c : cases) {
    ArchiveFolder folder;
    // No messages are passed, so the title is the only row.
    apply(folder, {write_with_session("/src/a", "s1", {}, c.title)});
    RawDb db(folder.db_path());
    EXPECT_EQ(db.scalar("SELECT length(text) FROM messages WHERE role = 'title'"), c.stored_chars) << c.title;
    EXPECT_EQ(db.column("SELECT title FROM session_cache"), std::vector<std::string>{c.title});
  }
}

TEST(ApplyCacheWrites, SessionIdMovesToTheSourceWrittenLast) {
  ArchiveFolder folder;
  apply(folder, {write_with_session("/src/a", "S", {message("m0", 0, "user", "from a")})});
  // This connection stays open across the next write. That is harmless because each query finishes
  // its statement, holds no read lock afterwards and sees the latest commit when run again.
  RawDb db(folder.db_path());
  // Stamp and time are joined into one value, so a change to either shows in the comparison below.
  const auto a_state = db.column("SELECT source_stamp || updated_at FROM source_state WHERE source_key = '/src/a'");
  // Let the clock move on, so that a rewritten state row would show.
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  apply(folder, {write_with_session("/src/b", "S", {message("m0", 0, "user", "from b")})});

  // Session ids are unique in session_cache, so b's write has to clear a's summary and messages
  // before storing its own.
  EXPECT_EQ(message_rows(folder), (std::vector<std::string>{"/src/b|S||-1|title|A title", "/src/b|S|m0|0|user|from b"}));
  EXPECT_EQ(db.column("SELECT source_key FROM session_cache"), std::vector<std::string>{"/src/b"});
  EXPECT_EQ(db.column("SELECT source_stamp || updated_at FROM source_state WHERE source_key = '/src/a'"), a_state);

  auto snapshot = read_cache_snapshot(folder.app());
  ASSERT_TRUE(snapshot.ok()) << snapshot.error();
  ASSERT_EQ(snapshot.value().summaries.size(), 1u);
  EXPECT_EQ(snapshot.value().summaries[0].source_key, "/src/b");
  // Source a is still listed, with its state untouched, although it no longer has a summary. The
  // number of sources can therefore exceed the number of sessions.
  EXPECT_EQ(snapshot.value().sources.size(), 2u);
}

TEST(ApplyCacheWrites, WithinABatchTheLaterWriteWins) {
  ArchiveFolder folder;
  // Two sources with one session id, and one source written twice.
  EXPECT_EQ(apply(folder, {write_with_session("/src/a", "S", {message("m", 0, "user", "a")}),
                           write_with_session("/src/b", "S", {message("m", 0, "user", "b")}),
                           write_with_session("/src/c", "T", {message("m", 0, "user", "c1")}),
                           write_with_session("/src/c", "T", {message("m", 0, "user", "c2")})}),
            8u);
  // The 8 above counts two rows for each of the four writes, including those a later write in the
  // batch replaced; four rows are left.
  EXPECT_EQ(message_rows(folder), (std::vector<std::string>{"/src/b|S||-1|title|A title", "/src/b|S|m|0|user|b",
                                                            "/src/c|T||-1|title|A title", "/src/c|T|m|0|user|c2"}));
  // Two sessions, S and T, but three states: a lost its session to b and keeps its state.
  EXPECT_EQ(count(folder, "session_cache"), 2);
  EXPECT_EQ(count(folder, "source_state"), 3);
}

// The rows of a batch reach the table after the writes that follow them; a later write that
// takes over a source or a session must still find and remove them, and every row must get the
// row id it would have got had it been inserted at once (row ids are never reused).
TEST(ApplyCacheWrites, LaterWritesReplaceRowsOfEarlierWritesAtAnyDistance) {
  ArchiveFolder folder;
  // c takes a's session over; the last write rewrites d, with another write in between.
  EXPECT_EQ(apply(folder, {write_with_session("/src/a", "S", {message("m", 0, "user", "alpha")}),
                           write_with_session("/src/b", "T", {message("m", 0, "user", "beta")}),
                           write_with_session("/src/c", "S", {message("m", 0, "user", "gamma")}),
                           write_with_session("/src/d", "U", {message("m", 0, "user", "delta")}),
                           write_with_session("/src/e", "V", {message("m", 0, "user", "epsilon")}),
                           write_with_session("/src/d", "W", {message("m", 0, "user", "zeta")})}),
            12u);
  RawDb db(folder.db_path());
  // The writes take rowids 1-2, 3-4, 5-6, 7-8, 9-10 and 11-12 in turn. Write c removes a's 1 and
  // 2, the second write of d removes 7 and 8, and the gaps stay open.
  EXPECT_EQ(db.column("SELECT rowid || '|' || source_key || '|' || session_id || '|' || role FROM messages "
                      "ORDER BY rowid"),
            (std::vector<std::string>{"3|/src/b|T|title", "4|/src/b|T|user", "5|/src/c|S|title",
                                      "6|/src/c|S|user", "9|/src/e|V|title", "10|/src/e|V|user",
                                      "11|/src/d|W|title", "12|/src/d|W|user"}));
  // AUTOINCREMENT keeps the highest rowid given out in this table, so the next row would get 13.
  EXPECT_EQ(db.scalar("SELECT seq FROM sqlite_sequence WHERE name = 'messages'"), 12);
  db.exec("INSERT INTO messages_fts(messages_fts) VALUES ('integrity-check')");
  EXPECT_EQ(db.scalar("SELECT count(*) FROM messages_fts WHERE messages_fts MATCH 'alpha OR delta'"), 0);
  // A hit in the index carries the rowid of its row in messages. The title comes first in each
  // pair, so every message text sits at the even number.
  for (const auto& [word, rowid] : {std::pair{"beta", 4}, {"gamma", 6}, {"epsilon", 10}, {"zeta", 12}}) {
    EXPECT_EQ(db.column(std::string("SELECT rowid FROM messages_fts WHERE messages_fts MATCH '") + word + "'"),
              std::vector<std::string>{std::to_string(rowid)})
        << word;
  }
  // Six writes leave four summaries: a's session moved to c, and d's session U was replaced by W.
  EXPECT_EQ(db.column("SELECT source_key || '|' || session_id FROM session_cache ORDER BY 1"),
            (std::vector<std::string>{"/src/b|T", "/src/c|S", "/src/d|W", "/src/e|V"}));
}

TEST(ApplyCacheWrites, KeysDifferingInCaseAreDifferentSources) {
  ArchiveFolder folder;
  apply(folder, {write_with_session("/src/a", "s1"), write_with_session("/SRC/A", "s2")});
  // Would be 1 if keys were compared without regard to case.
  EXPECT_EQ(count(folder, "source_state"), 2);
  EXPECT_EQ(count(folder, "session_cache"), 2);
}

TEST(ApplyCacheWrites, AFailureInTheMiddleStoresNothing) {
  ArchiveFolder folder;
  apply(folder, {write_with_session("/src/keep", "K", {message("m", 0, "user", "kept")})});
  const auto before = message_rows(folder);
  {
    RawDb db(folder.db_path());
    // The trigger is stored in the file, so it fires on the archive's connection as well. ABORT
    // undoes just the failing statement and leaves the transaction open; the five writes before it
    // disappear only if the archive code rolls back.
    db.exec("CREATE TRIGGER fail_sixth BEFORE INSERT ON source_state WHEN new.source_key = '/src/5' "
            "BEGIN SELECT RAISE(ABORT, 'sixth write refused'); END");
  }
  std::vector<CacheWrite> batch;
  for (int i = 0; i < 10; ++i) {
    // Numbering starts at 0, which makes /src/5 the sixth write.
    batch.push_back(write_with_session("/src/" + std::to_string(i), "s" + std::to_string(i), {message("m", 0, "user", "t")}));
  }
  // The first write takes the kept session over; the rollback must give it back.
  batch[0].session->session_id = "K";
  auto written = apply_cache_writes(folder.app(), batch);
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error(), "sixth write refused");
  // Whole rows are compared, rowid order included, so a kept session that was deleted and not
  // restored would show.
  EXPECT_EQ(message_rows(folder), before);
  EXPECT_EQ(count(folder, "source_state"), 1);
  EXPECT_EQ(count(folder, "session_cache"), 1);
  RawDb db(folder.db_path());
  // The full-text index lives in the same database and is rolled back along with the table.
  EXPECT_EQ(db.scalar("SELECT count(*) FROM messages_fts WHERE messages_fts MATCH 'kept'"), 1);
}

TEST(PruneCacheRows, RemovesEverySourceNotKept) {
  ArchiveFolder folder;
  apply(folder, {write_with_session("P", "p", {message("m", 0, "user", "p")}),
                 write_with_session("Q", "q", {message("m", 0, "user", "q")}),
                 write_with_session("R", "r", {message("m", 0, "user", "r")}), write_without_session("S")});
  // A key listed twice must do no harm, and "s" must not save "S", since keys are compared
  // exactly.
  auto pruned = prune_cache_rows(folder.app(), {"P", "Q", "P", "s"});
  ASSERT_TRUE(pruned.ok()) << pruned.error();
  EXPECT_EQ(pruned.value(), 1u);  // R's summary; S had only a state row, and "s" is not "S"
  RawDb db(folder.db_path());
  EXPECT_EQ(db.column("SELECT source_key FROM source_state ORDER BY 1"), (std::vector<std::string>{"P", "Q"}));
  // DISTINCT because each source has a title row and a message row.
  EXPECT_EQ(db.column("SELECT DISTINCT source_key FROM messages ORDER BY 1"), (std::vector<std::string>{"P", "Q"}));
  EXPECT_EQ(db.column("SELECT source_key FROM session_cache ORDER BY 1"), (std::vector<std::string>{"P", "Q"}));
  // The text "r" is a whole word of its own, and the default title does not contain it, so only
  // R's row could match.
  EXPECT_EQ(db.scalar("SELECT count(*) FROM messages_fts WHERE messages_fts MATCH 'r'"), 0);

  // A source with only a state row counts nothing.
  apply(folder, {write_without_session("T")});
  pruned = prune_cache_rows(folder.app(), {"P", "Q"});
  ASSERT_TRUE(pruned.ok()) << pruned.error();
  EXPECT_EQ(pruned.value(), 0u);
  // T is gone although the returned number was 0: that number counts removed summaries, not
  // removed sources.
  EXPECT_EQ(count(folder, "source_state"), 2);
}

TEST(PruneCacheRows, EmptyKeepListEmptiesTheArchive) {
  ArchiveFolder folder;
  apply(folder, {write_with_session("P", "p", {message("m", 0, "user", "p")}), write_with_session("Q", "q"),
                 write_without_session("S")});
  // An empty list means that nothing is kept, not that there is no filter.
  auto pruned = prune_cache_rows(folder.app(), {});
  ASSERT_TRUE(pruned.ok()) << pruned.error();
  EXPECT_EQ(pruned.value(), 2u);
  for (const char* table : {"messages", "session_cache", "source_state"}) EXPECT_EQ(count(folder, table), 0) << table;
}

TEST(PruneCacheRows, AFailureDeletesNothing) {
  ArchiveFolder folder;
  apply(folder, {write_with_session("P", "p", {message("m", 0, "user", "p")}), write_with_session("Q", "q")});
  {
    RawDb db(folder.db_path());
    // P is on the keep list, so Q's state row is the one whose deletion the trigger stops.
    db.exec("CREATE TRIGGER keep_q BEFORE DELETE ON source_state WHEN old.source_key = 'Q' "
            "BEGIN SELECT RAISE(ABORT, 'Q is pinned'); END");
  }
  auto pruned = prune_cache_rows(folder.app(), {"P"});
  ASSERT_FALSE(pruned.ok());
  EXPECT_EQ(pruned.error(), "Q is pinned");
  EXPECT_EQ(count(folder, "session_cache"), 2);
  // Two rows for P and the title row for Q, which has no messages. Whatever was deleted before the
  // trigger fired has been brought back.
  EXPECT_EQ(count(folder, "messages"), 3);
}

}  // namespace
}  // namespace talvora
