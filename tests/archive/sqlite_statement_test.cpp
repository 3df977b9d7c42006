#include "archive/sqlite_statement.h"

#include <gtest/gtest.h>

#include "archive_fixture.h"

namespace talvora {
namespace {

using testing::RawDb;

// Texts are bound by length, so every one of them is stored as text, byte for byte: an empty
// view (whatever its pointer) is the empty text and never NULL, and a NUL byte does not end it.
TEST(Statement, BindsEveryTextAsTextByteForByte) {
  testing::TempDir temp;
  RawDb db(temp.path() / "t.db");
  db.exec("CREATE TABLE t (x TEXT NOT NULL)");
  const std::string with_nul("a\0b", 3);
  struct Case {
    const char* name;
    std::string_view text;
  };
  const Case cases[] = {
      {"default view", std::string_view{}},
      {"empty literal", ""},
      {"empty part of a text", std::string_view("abc").substr(3)},
      {"with a NUL byte", with_nul},
      {"multi-byte", "中文 é"},
  };
  for (const auto& c : cases) {
    db.exec("DELETE FROM t");
    auto insert = Statement::prepare(db.get(), "INSERT INTO t (x) VALUES (?1)");
    ASSERT_TRUE(insert.ok()) << insert.error();
    auto status = insert.value().bind(1, c.text).run();
    ASSERT_TRUE(status.ok()) << c.name << ": " << status.error();
    EXPECT_EQ(db.column("SELECT typeof(x) FROM t"), std::vector<std::string>{"text"}) << c.name;
    EXPECT_EQ(db.column("SELECT x FROM t"), std::vector<std::string>{std::string(c.text)}) << c.name;
  }
}

// A statement moved into another's place takes over: the one it replaces is finalised (the
// connection then closes without a statement left open), the moved one runs as itself.
TEST(Statement, AMovedStatementReplacesTheOneInItsPlace) {
  testing::TempDir temp;
  RawDb db(temp.path() / "t.db");
  db.exec("CREATE TABLE t (x TEXT)");
  auto statement = Statement::prepare(db.get(), "SELECT x FROM no_such_table");
  ASSERT_FALSE(statement.ok());
  EXPECT_EQ(statement.error(), "no such table: no_such_table");
  statement = Statement::prepare(db.get(), "SELECT count(*) FROM t");
  ASSERT_TRUE(statement.ok()) << statement.error();
  auto replaced = Statement::prepare(db.get(), "INSERT INTO t (x) VALUES (?1)");
  ASSERT_TRUE(replaced.ok());
  statement = std::move(replaced);
  ASSERT_TRUE(statement.value().bind(1, "a").run().ok());
  statement = Statement::prepare(db.get(), "SELECT x FROM t");
  auto row = statement.value().step();
  ASSERT_TRUE(row.ok() && row.value());
  EXPECT_EQ(statement.value().column_text(0), "a");
  // Only the statement in `statement` is still open; the moved-from one holds none.
  sqlite3_stmt* open = sqlite3_next_stmt(db.get(), nullptr);
  ASSERT_NE(open, nullptr);
  EXPECT_EQ(sqlite3_next_stmt(db.get(), open), nullptr);
}

}  // namespace
}  // namespace talvora
