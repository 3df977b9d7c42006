#include "sources/store_readers.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "deadline.h"
#include "source_home.h"

namespace talvora {
namespace {

using testing::Blob;
using testing::SourceHomeTest;
using testing::TestStore;

// Holds the two store paths, the row helpers and the before-and-after folder check shared by the
// tests below.
class StoreReadersTest : public SourceHomeTest {
 protected:
  std::filesystem::path opencode_file() const { return home() / ".local/share/opencode/opencode.db"; }
  std::filesystem::path copilot_file() const { return home() / ".copilot/session-store.db"; }

  // The text of a successful read, or the error prefixed with "error: ".
  static std::string text_of(const Result<std::string>& result) {
    // Folding both outcomes into one string lets a single EXPECT_EQ cover them, and a failed
    // comparison shows the error text.
    return result ? result.value() : "error: " + result.error();
  }

  // Data is a SqlValue and not a string, so that tests can also store a blob or NULL where the
  // reader expects text.
  void add_message(TestStore& store, const std::string& id, std::int64_t time, testing::SqlValue data,
                   const std::string& session = "ses_1") {
    store.run("INSERT INTO message (id, session_id, time_created, data) VALUES (?, ?, ?, ?)",
              {id, session, time, std::move(data)});
  }
  void add_part(TestStore& store, const std::string& id, const std::string& message, std::int64_t time,
                testing::SqlValue data) {
    store.run("INSERT INTO part (id, message_id, time_created, data) VALUES (?, ?, ?, ?)",
              {id, message, time, std::move(data)});
  }

  // Every test checks at its end that reading left the store folders as they were.
  void SetUp() override {
    // Both folders are made even for tests that fill one store, since seal() takes a digest of
    // each.
    std::filesystem::create_directories(opencode_file().parent_path());
    std::filesystem::create_directories(copilot_file().parent_path());
  }
  // Call it after the last write and once the TestStore objects that wrote are gone, or their
  // later changes would count as changes made by reading.
  void seal() {
    opencode_before_ = testing::folder_digest(opencode_file().parent_path());
    copilot_before_ = testing::folder_digest(copilot_file().parent_path());
  }
  void TearDown() override {
    // seal() sets both digests together, so testing one is enough. A test that never calls it gets
    // no folder check here.
    if (!opencode_before_) return;
    testing::expect_store_folder_unchanged(*opencode_before_, opencode_file().parent_path());
    testing::expect_store_folder_unchanged(*copilot_before_, copilot_file().parent_path());
  }

 private:
  // Empty until seal() runs, which is how TearDown() tells whether there is anything to compare.
  std::optional<std::map<std::string, std::string>> opencode_before_, copilot_before_;
};

TEST_F(StoreReadersTest, OpenCodeSessionIsOneCompactTextWithSortedKeys) {
  {
    TestStore store(opencode_file());
    store.exec(testing::OPENCODE_SCHEMA);
    store.run("INSERT INTO session (id, title, directory, time_created, time_updated, slug)"
              " VALUES ('ses_1', 'Fix \"it\"', '/w', 1, 2, 'x')", {});
    // m2 goes in before m1 with the same time, so the expected order m1, m2 shows that ties are
    // settled by id. The numbers are the largest unsigned and smallest signed 64-bit integers,
    // which a double would round. Of the repeated key "dup" the last value stays.
    add_message(store, "m2", 5, std::string(R"({"s":"tab\tq\"b\\ \u0001 /é","n":18446744073709551615,)"
                                            R"("neg":-9223372036854775808,"f":2.5,"dup":1,"dup":2})"));
    // White space around the value, line breaks included, is allowed and does not reach the
    // output.
    add_message(store, "m1", 5, std::string("\r\n {\"role\":\"user\"}\n\t"));
    // Data that does not parse keeps its message and becomes null, unlike the blob of m4, which
    // costs the whole row. m3 also gives null, because it holds two values.
    add_message(store, "m0", 1, std::string("not json"));
    add_message(store, "m3", 9, std::string(R"({"a":1} {"b":2})"));
    add_message(store, "m4", 9, Blob{"{}"});            // not text: the row is left out
    add_message(store, "other", 3, std::string("{}"), "ses_2");
    // Parts sort by time and then id: p_c (1), p_null (2), p_a and p_b (3). Text that is not JSON
    // holds its place as null while a NULL column adds nothing, hence "text", null, object.
    add_part(store, "p_b", "m1", 3, std::string(R"({"z":1,"a":{"d":1,"c":2}})"));
    add_part(store, "p_a", "m1", 3, std::string("oops"));
    add_part(store, "p_null", "m1", 2, nullptr);        // adds nothing
    add_part(store, "p_c", "m1", 1, std::string(R"("text")"));
    // Belongs to a message of ses_2, so neither it nor its message may show up in ses_1.
    add_part(store, "p_x", "other", 1, std::string("{}"));
  }
  seal();
  EXPECT_EQ(text_of(read_opencode_session("ses_1")),
            R"({"messages":[)"
            R"({"data":null,"id":"m0","parts":[],"time_created":1},)"
            R"({"data":{"role":"user"},"id":"m1","parts":["text",null,{"a":{"c":2,"d":1},"z":1}],"time_created":5},)"
            R"({"data":{"dup":2,"f":2.5,"n":18446744073709551615,"neg":-9223372036854775808,)"
            R"("s":"tab\tq\"b\\ \u0001 /é"},"id":"m2","parts":[],"time_created":5},)"
            R"({"data":null,"id":"m3","parts":[],"time_created":9}],)"
            R"("session":{"directory":"/w","id":"ses_1","time_created":1,"time_updated":2,"title":"Fix \"it\""}})");
}

TEST_F(StoreReadersTest, OpenCodeDataIsJsonOnlyWhenItIsOneValueNestedAtMost127Deep) {
  // These two sit on either side of the limit: 127 nested arrays are accepted and 128 give null.
  const std::string deepest = std::string(127, '[') + std::string(127, ']');
  const std::string too_deep = std::string(128, '[') + std::string(128, ']');
  // Brackets inside a string are no nesting, so 200 of them must pass. A check that merely counted
  // brackets would refuse this text.
  const std::string in_text = "\"" + std::string(200, '[') + "\"";
  {
    TestStore store(opencode_file());
    store.exec(testing::OPENCODE_SCHEMA);
    store.exec("INSERT INTO session (id, title, directory, time_created, time_updated) VALUES ('s', 't', 'd', 0, 0)");
    // After the depth cases come a number too large for a double, a byte order mark before the
    // value, an exponent that makes a whole number, a trailing comma and text after a complete
    // value. Only the exponent case is valid, and it is written back as 100.0.
    const std::string datas[] = {deepest, too_deep, in_text, "1e400", "\xEF\xBB\xBF{}", "1E2", "[1,]", "{}garbage"};
    for (std::size_t i = 0; i < std::size(datas); ++i) {
      // The index serves as both id and time, so the messages come out in the order of the array.
      add_message(store, "m" + std::to_string(i), static_cast<std::int64_t>(i), datas[i], "s");
    }
  }
  seal();
  const std::string text = text_of(read_opencode_session("s"));
  // Cuts the data of message `index` out of the text by finding its id and going back to the
  // nearest {"data": before it. That opening is 8 characters long, and the 9 also takes off the
  // comma before "id". For {"data":null,"id":"m1" the id starts 13 after the brace, and 13 - 9
  // leaves the 4 characters of null.
  auto data_of = [&](int index) {
    const std::string key = "\"id\":\"m" + std::to_string(index) + "\"";
    const std::size_t end = text.find(key);
    const std::size_t start = text.rfind("{\"data\":", end);
    return text.substr(start + 8, end - start - 9);
  };
  EXPECT_EQ(data_of(0), deepest);
  EXPECT_EQ(data_of(1), "null");
  EXPECT_EQ(data_of(2), in_text);
  EXPECT_EQ(data_of(3), "null");
  EXPECT_EQ(data_of(4), "null");
  EXPECT_EQ(data_of(5), "100.0");
  EXPECT_EQ(data_of(6), "null");
  EXPECT_EQ(data_of(7), "null");
}

TEST_F(StoreReadersTest, OpenCodeKeepsTheEarliest2000MessagesAnd200PartsEach) {
  {
    TestStore store(opencode_file());
    store.exec(testing::OPENCODE_SCHEMA);
    // Times fall as i grows, so the rows are inserted latest first and the limits must follow
    // time, not insertion order. Message 2001 has time 999 and leads; its part 201 has time 299
    // and leads the parts. One row more than each limit is stored.
    store.exec(
        "INSERT INTO session (id, title, directory, time_created, time_updated) VALUES ('s', 't', 'd', 0, 0);"
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2001)"
        " INSERT INTO message (id, session_id, time_created, data)"
        "  SELECT printf('m%05d', i), 's', 3000 - i, '{}' FROM n;"
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 201)"
        " INSERT INTO part (id, message_id, time_created, data)"
        "  SELECT printf('p%05d', i), 'm02001', 500 - i, i FROM n;");
  }
  seal();
  const std::string text = text_of(read_opencode_session("s"));
  // The latest message (m00001, time 2999) is the one left out; the earliest has the parts.
  EXPECT_EQ(text.find("\"m00001\""), std::string::npos);
  // With time 2998 this is the last message still inside the limit.
  EXPECT_NE(text.find("\"m00002\""), std::string::npos);
  EXPECT_EQ(text.find("\"m02000\""), text.rfind("\"m02000\""));
  const std::string first = R"({"data":{},"id":"m02001","parts":[201,200,)";
  // Position 0 means the text starts with the earliest message. A failure prints just the first 80
  // characters, because the whole text is very long.
  EXPECT_EQ(text.find(R"({"messages":[)" + first), 0u) << text.substr(0, 80);
  EXPECT_NE(text.find(",3,2],\"time_created\":999}"), std::string::npos);  // part 1 is the 201st
  std::size_t messages = 0;
  // The session id is "s" and parts are written without their ids, so each match is one message.
  // Moving `at` on by one keeps find() from returning the same match again.
  for (std::size_t at = 0; (at = text.find("\"id\":\"m", at)) != std::string::npos; ++at) ++messages;
  EXPECT_EQ(messages, 2000u);
}

TEST_F(StoreReadersTest, OpenCodeSessionRowMustHaveTheRightTypes) {
  {
    TestStore store(opencode_file());
    store.exec(testing::OPENCODE_SCHEMA);
    // 'soon' stays text even in an integer column because SQLite cannot convert it. The cast makes
    // a value of type text whose single byte is not valid UTF-8, so it passes a type check and has
    // to fail on its content.
    store.exec(
        "INSERT INTO session (id, title, directory, time_created, time_updated) VALUES"
        " ('null_title', NULL, 'd', 1, 2), ('text_time', 't', 'd', 1, 'soon'), ('null_time', 't', 'd', 1, NULL),"
        " ('blob_dir', 't', X'00', 1, 2), ('bad_utf8', CAST(X'ff' AS TEXT), 'd', 1, 2);");
  }
  seal();
  struct Case {
    const char* id;
    const char* error;
  };
  // The index counts the columns of the reader's query from 0: title is 1, directory 2 and
  // time_updated 4. Wrong types here fail the whole session; a NULL title is not replaced by an
  // empty text.
  const Case cases[] = {
      {"null_title", "Invalid column type Null at index: 1, name: title"},
      {"text_time", "Invalid column type Text at index: 4, name: time_updated"},
      {"null_time", "Invalid column type Null at index: 4, name: time_updated"},
      {"blob_dir", "Invalid column type Blob at index: 2, name: directory"},
      {"bad_utf8", "invalid UTF-8 text at index: 1, name: title"},
      {"missing", "Query returned no rows"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(text_of(read_opencode_session(c.id)),
              std::string("error: cannot read OpenCode session ") + c.id + ": " + c.error);
  }
}

TEST_F(StoreReadersTest, OpenCodeStoreWithoutItsTablesGivesTheDatabaseText) {
  {
    TestStore store(opencode_file());
    // The part table is absent and message has no rows, so the read must fail even though there is
    // no message whose parts could be looked up.
    store.exec("CREATE TABLE session (id TEXT, title TEXT, directory TEXT, time_created INTEGER, time_updated INTEGER);"
               "INSERT INTO session VALUES ('s', 't', 'd', 1, 2);"
               "CREATE TABLE message (id TEXT, session_id TEXT, time_created INTEGER, data TEXT);");
  }
  seal();
  // The session row was found, so the database text comes without the "cannot read OpenCode
  // session" prefix that failures on that row carry.
  EXPECT_EQ(text_of(read_opencode_session("s")), "error: no such table: part");
}

TEST_F(StoreReadersTest, OpenCodeStoreThatIsNoDatabaseCannotBeRead) {
  write(".local/share/opencode/opencode.db", "some text, not a database file at all......");
  seal();
  // SQLite looks at the file's content on first use and not on opening, so the failure appears as
  // one of reading the session.
  EXPECT_EQ(text_of(read_opencode_session("s")),
            "error: cannot read OpenCode session s: file is not a database");
  std::filesystem::remove(opencode_file());
  EXPECT_EQ(text_of(read_opencode_session("s")), "error: OpenCode database not found");
  // Puts the same content back, because TearDown() compares the folder with what seal() saw before
  // the removal.
  write(".local/share/opencode/opencode.db", "some text, not a database file at all......");
}

// SQLite would wait for good in its open of a FIFO, be it the store or a file beside it.
TEST_F(StoreReadersTest, AStoreOrAFileBesideItThatIsNotARegularFileIsRefusedAtOnce) {
  for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
    for (const auto& store : {opencode_file(), copilot_file()}) {
      std::filesystem::remove(store);
      if (*suffix != '\0') testing::exec_sql(store, "CREATE TABLE t (x)");
      ASSERT_EQ(::mkfifo((store.native() + suffix).c_str(), 0600), 0);
    }
    const auto answers = testing::answer_within(std::chrono::seconds(1), [] {
      return text_of(read_opencode_session("ses_1")) + "\n" + text_of(read_copilot_session("c-1"));
    });
    ASSERT_TRUE(answers) << "with a FIFO at the store" << suffix << ": no answer within a second";
    EXPECT_EQ(*answers, "error: OpenCode database not found\nerror: cannot open Copilot database: " +
                            copilot_file().native() + suffix + " is not a regular file");
    for (const auto& store : {opencode_file(), copilot_file()}) {
      std::filesystem::remove(store.native() + suffix);
    }
  }
}

TEST_F(StoreReadersTest, RefusesIdsOutsideTheIdAlphabetBeforeLookingForAStore) {
  {
    // Both stores exist and have their tables, so an id that slipped past the check would give a
    // "no rows" text instead of the expected one.
    TestStore store(opencode_file());
    store.exec(testing::OPENCODE_SCHEMA);
    TestStore copilot(copilot_file());
    copilot.exec(testing::COPILOT_SCHEMA);
  }
  seal();
  // Covers the empty id, punctuation, white space, a non-ASCII letter, quotes, path separators and
  // the LIKE wildcard. The error repeats the id unchanged, even with a line break in it.
  for (const std::string id : {"", "a.b", "a b", "caf\xC3\xA9", "x'", "x' OR '1'='1", "a/b", "../x", "a\\b",
                               "a%", "a\nb"}) {
    EXPECT_EQ(text_of(read_opencode_session(id)), "error: invalid OpenCode session id: " + id);
    EXPECT_EQ(text_of(read_copilot_session(id)), "error: invalid Copilot session id: " + id);
  }
  EXPECT_TRUE(is_valid_store_session_id("ses_AZaz09-_"));
}

TEST_F(StoreReadersTest, CopilotSessionIsOneCompactTextWithTurnsInOrder) {
  {
    TestStore store(copilot_file());
    store.exec(testing::COPILOT_SCHEMA);
    // The NULL branch and summary must come out as empty texts, where the OpenCode reader refuses
    // a NULL title. The repository column is not part of the output.
    store.exec("INSERT INTO sessions (id, cwd, branch, summary, created_at, updated_at, repository)"
               " VALUES ('c-1', '/w', NULL, NULL, 'a', 'b', 'r')");
    const std::string insert =
        "INSERT INTO turns (session_id, turn_index, user_message, assistant_response, timestamp) VALUES (?, ?, ?, ?, ?)";
    // Turns are inserted as 2, 1, NULL, 3 and must come out by index. NULL sorts first in SQLite
    // and is written as 0; turn 3 is skipped because its user message is a blob.
    store.run(insert, {std::string("c-1"), std::int64_t{2}, std::string("second \"q\""), std::string("r2"), std::string("t2")});
    store.run(insert, {std::string("c-1"), std::int64_t{1}, std::string("first"), nullptr, nullptr});
    store.run(insert, {std::string("c-1"), nullptr, std::string("zero"), std::string("r0"), std::string("t0")});
    store.run(insert, {std::string("c-1"), std::int64_t{3}, Blob{"x"}, std::string("r3"), std::string("t3")});
    store.run(insert, {std::string("c-2"), std::int64_t{1}, std::string("other"), nullptr, nullptr});
  }
  seal();
  EXPECT_EQ(text_of(read_copilot_session("c-1")),
            R"({"session":{"branch":"","created_at":"a","cwd":"/w","id":"c-1","summary":"","updated_at":"b"},)"
            R"("turns":[{"assistant_response":"r0","timestamp":"t0","turn_index":0,"user_message":"zero"},)"
            R"({"assistant_response":"","timestamp":"","turn_index":1,"user_message":"first"},)"
            R"({"assistant_response":"r2","timestamp":"t2","turn_index":2,"user_message":"second \"q\""}]})");
  EXPECT_EQ(text_of(read_copilot_session("c-9")), "error: cannot read Copilot session c-9: Query returned no rows");
}

TEST_F(StoreReadersTest, CopilotColumnsOfTheWrongTypeFailTheSessionOrSkipTheTurn) {
  {
    TestStore store(copilot_file());
    // Columns without a declared type keep values as given, so 5 and 7 stay integers. A wrong type
    // in the session row fails the read, while one in a turn drops just that turn: of four turns,
    // 1 and 4 remain.
    store.exec("CREATE TABLE sessions (id, cwd, branch, summary, created_at, updated_at);"
               "CREATE TABLE turns (session_id, user_message, assistant_response, timestamp, turn_index);"
               "INSERT INTO sessions VALUES ('ok', 'c', 'b', 's', 'x', 'y'), ('int_created', 'c', 'b', 's', 5, 'y');"
               "INSERT INTO turns VALUES ('ok', 'u1', 'a1', 't1', 1), ('ok', 7, 'a2', 't2', 2),"
               " ('ok', 'u3', 'a3', 't3', 'three'), ('ok', 'u4', 'a4', 't4', 4);");
  }
  seal();
  EXPECT_EQ(text_of(read_copilot_session("int_created")),
            "error: cannot read Copilot session int_created: Invalid column type Integer at index: 4, name: created_at");
  EXPECT_EQ(text_of(read_copilot_session("ok")),
            R"({"session":{"branch":"b","created_at":"x","cwd":"c","id":"ok","summary":"s","updated_at":"y"},)"
            R"("turns":[{"assistant_response":"a1","timestamp":"t1","turn_index":1,"user_message":"u1"},)"
            R"({"assistant_response":"a4","timestamp":"t4","turn_index":4,"user_message":"u4"}]})");
}

TEST_F(StoreReadersTest, CopilotKeepsThe5000LowestTurns) {
  {
    TestStore store(copilot_file());
    store.exec(testing::COPILOT_SCHEMA);
    // Turn indexes run from 5001 down to 1 in insertion order, so a limit applied before sorting
    // would keep the wrong ones. Turn 5001 is the one cut off.
    store.exec("INSERT INTO sessions (id) VALUES ('c');"
               "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5001)"
               " INSERT INTO turns (session_id, turn_index, user_message) SELECT 'c', 5002 - i, 'u' FROM n;");
  }
  seal();
  const std::string text = text_of(read_copilot_session("c"));
  // The comma ends the number; without it this search would also match 10 or 1000.
  EXPECT_NE(text.find("\"turn_index\":1,"), std::string::npos);
  EXPECT_NE(text.find("\"turn_index\":5000,"), std::string::npos);
  EXPECT_EQ(text.find("\"turn_index\":5001,"), std::string::npos);
}

TEST_F(StoreReadersTest, CopilotStoreWithoutTurnsGivesTheDatabaseText) {
  {
    TestStore store(copilot_file());
    store.exec("CREATE TABLE sessions (id TEXT, cwd TEXT, branch TEXT, summary TEXT, created_at TEXT, updated_at TEXT);"
               "INSERT INTO sessions (id) VALUES ('c');");
  }
  seal();
  // As with OpenCode, a missing second table gives the bare SQLite text although the session row
  // itself could be read.
  EXPECT_EQ(text_of(read_copilot_session("c")), "error: no such table: turns");
}

TEST_F(StoreReadersTest, ReadsAWalStoreWhileItsAgentHasItOpen) {
  // The connection stays open during the read, so the new rows can still be in the -wal file and a
  // reader that looked at the main file alone could miss them. seal() is not used; the test
  // compares the main file and the -wal file itself, as readers may update the shared-memory file.
  TestStore agent(opencode_file());
  agent.exec("PRAGMA journal_mode=WAL;");
  agent.exec(testing::OPENCODE_SCHEMA);
  agent.exec("INSERT INTO session (id, title, directory, time_created, time_updated) VALUES ('s', 't', 'd', 1, 2);"
             "INSERT INTO message (id, session_id, time_created, data) VALUES ('m', 's', 1, '{}');");
  const std::string db_before = testing::read_file(opencode_file());
  const std::string wal_before = testing::read_file(opencode_file().string() + "-wal");
  EXPECT_EQ(text_of(read_opencode_session("s")),
            R"({"messages":[{"data":{},"id":"m","parts":[],"time_created":1}],)"
            R"("session":{"directory":"d","id":"s","time_created":1,"time_updated":2,"title":"t"}})");
  EXPECT_EQ(testing::read_file(opencode_file()), db_before);
  EXPECT_EQ(testing::read_file(opencode_file().string() + "-wal"), wal_before);
}

TEST_F(StoreReadersTest, ReadsAWalStoreThatNoAgentHasOpen) {
  {
    TestStore agent(opencode_file());
    // WAL mode is stored in the database file and outlasts the connection, while closing the last
    // connection normally removes the -wal and -shm files. Opening such a store can create them
    // again, so the folder check after seal() matters here.
    agent.exec("PRAGMA journal_mode=WAL;");
    agent.exec(testing::OPENCODE_SCHEMA);
    agent.exec("INSERT INTO session (id, title, directory, time_created, time_updated) VALUES ('s', 't', 'd', 1, 2);");
  }
  seal();
  EXPECT_EQ(text_of(read_opencode_session("s")),
            R"({"messages":[],"session":{"directory":"d","id":"s","time_created":1,"time_updated":2,"title":"t"}})");
}

TEST_F(StoreReadersTest, AStoreLockedByAWriterFailsAfterTheBusyTimeout) {
  {
    TestStore store(copilot_file());
    store.exec(testing::COPILOT_SCHEMA);
    store.exec("INSERT INTO sessions (id) VALUES ('c');");
  }
  seal();
  TestStore writer(copilot_file());
  // The lock is held by this same thread, so it cannot be released while the read waits. The
  // reader has to give up by itself and report the lock, not hang or return an empty session.
  writer.exec("BEGIN EXCLUSIVE");
  EXPECT_EQ(text_of(read_copilot_session("c")), "error: cannot read Copilot session c: database is locked");
  // Nothing was written in the transaction, so ending it leaves the store as seal() recorded it.
  writer.exec("COMMIT");
}

}  // namespace
}  // namespace talvora
