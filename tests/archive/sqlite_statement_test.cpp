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

}  // namespace
}  // namespace talvora
