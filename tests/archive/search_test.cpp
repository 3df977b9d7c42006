/*
 * Checks full-text search over the archive at two levels. The pure helpers are compared against
 * tables: one turns a typed query into an FTS5 match expression, the other turns a raw snippet
 * into HTML. The fixture tests go end to end: they store messages through the cache writer, then
 * query through the same app handle and look at which hits return, in what order and with what
 * fields. Rows the writer would not produce are put in through a raw connection.
 */
#include "archive/search.h"

#include <gtest/gtest.h>

#include "archive/cache_writer.h"
#include "archive/index_text.h"
#include "archive_fixture.h"

namespace talvora {
namespace {

using testing::ArchiveFolder;
using testing::message;
using testing::RawDb;
using testing::write_with_session;

// GoogleTest builds a new fixture for each TEST_F, so every test starts with its own archive
// folder and sees only the rows it stored itself.
class SearchTest : public ::testing::Test {
 protected:
  // A failed ASSERT leaves only this helper, not the calling test, which then runs on against an
  // archive without those rows.
  void store(std::vector<CacheWrite> writes) {
    auto written = apply_cache_writes(folder_.app(), writes);
    ASSERT_TRUE(written.ok()) << written.error();
  }

  // A failed search is recorded as a test failure and then returned as an empty list, so a test
  // that expects no hits cannot pass because of an error.
  std::vector<SearchHit> search(const std::string& query, std::optional<std::int64_t> limit = std::nullopt) {
    auto hits = search_message_index(folder_.app(), query, limit);
    EXPECT_TRUE(hits.ok()) << query << ": " << hits.error();
    return hits.ok() ? hits.value() : std::vector<SearchHit>{};
  }

  // The message ids of the hits, in rank order.
  std::vector<std::string> ids(const std::string& query) {
    std::vector<std::string> out;
    for (const auto& hit : search(query)) out.push_back(hit.message_id);
    return out;
  }

  ArchiveFolder folder_;
};

// Quotes and control characters are dropped from a term, white space separates terms, and each
// remaining term is quoted so that FTS5 reads AND or NEAR( as text. A term gets the same word
// breaks as in insert_word_breaks, so parseJson becomes a phrase of parse and Json. Breaks at the
// edges are trimmed, and a query with nothing left gives nullopt, not an empty expression.
TEST(BuildMatchExpression, MakesOneQuotedPrefixPhrasePerTerm) {
  const std::string zw(kWordBreak);
  struct Case {
    std::string query;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"foo", "\"foo\"*"},
      {"foo bar", "\"foo\"* OR \"bar\"*"},
      {"  foo\t\nbar\xE3\x80\x80" "baz ", "\"foo\"* OR \"bar\"* OR \"baz\"*"},  // ideographic space splits too
      {"parseJson", "\"parse" + zw + "Json\"*"},
      {"中文", "\"中" + zw + "文\"*"},
      {"fo\"o", "\"foo\"*"},
      {"a\x01" "b\x7f", "\"ab\"*"},
      {"AND", "\"AND\"*"},
      {"NEAR(", "\"NEAR(\"*"},
      {"-x *", "\"-x\"* OR \"*\"*"},
      {zw + "Case" + zw, "\"Case\"*"},
      {"", std::nullopt},
      {" \t\n ", std::nullopt},
      {"\"\" \"", std::nullopt},
      {"\x01\x1f \xC2\x85\x7f", std::nullopt},
      {zw + zw, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(build_match_expression(c.query), c.expected) << c.query;
}

// The bytes 0x1F and 0x1E delimit a match and become the mark tags. Other control characters,
// U+0085 included, each turn into one space, whereas a query drops them. U+200B is removed, so a
// word split for the index reads whole again.
TEST(SnippetToHtml, EscapesEverythingButTheMarks) {
  struct Case {
    std::string snippet, html;
  };
  const Case cases[] = {
      {"plain", "plain"},
      {"\x1Fhit\x1E rest", "<mark>hit</mark> rest"},
      {"<b>&\"'", "&lt;b&gt;&amp;&quot;&#39;"},
      {"a\nb\tc\rd\x01" "e\x7f" "f\xC2\x85g", "a b c d e f g"},
      {"camel\xE2\x80\x8B" "Case", "camelCase"},
      {"é中😀…", "é中😀…"},
  };
  for (const auto& c : cases) EXPECT_EQ(snippet_to_html(c.snippet), c.html) << c.snippet;
}

TEST_F(SearchTest, BlankQueriesOpenTheArchiveAndFindNothing) {
  for (const char* query : {"", "   ", "\"\"\"", "\x01\x02\x1f", "\" \x7f \""}) {
    EXPECT_TRUE(search(query).empty()) << query;
  }
  // Nothing was stored here, so the file exists only because a blank search opened the archive.
  // For the same reason a handle that fails gives an error even for an empty query.
  EXPECT_TRUE(std::filesystem::exists(folder_.db_path()));
  EXPECT_FALSE(search_message_index(testing::FailingAppHandle(), "", std::nullopt).ok());
}

TEST_F(SearchTest, TermsArePrefixesJoinedByOr) {
  store({write_with_session("k", "s", {message("foo", 0, "assistant", "a foobar thing"),
                                       message("bar", 1, "assistant", "lifting a barbell"),
                                       message("none", 2, "assistant", "neither of them"),
                                       message("mid", 3, "assistant", "no xfoo inside words")},
                            "")});
  // Sorted because this test is about which messages match, not how they rank. "xfoo" stays out
  // since a prefix has to begin at the start of a token.
  auto found = ids("foo bar");
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (std::vector<std::string>{"bar", "foo"}));
}

TEST_F(SearchTest, CamelCaseCjkAndDiacriticsMatchInsideWords) {
  store({write_with_session("k", "s", {message("camel", 0, "assistant", "call parseJsonFile(path)"),
                                       message("cjk", 1, "assistant", "我们使用中文搜索功能"),
                                       message("accent", 2, "assistant", "un café crème"),
                                       message("stacked", 3, "assistant", "phở ở Việt Nam")},
                            "")});
  struct Case {
    const char* query;
    std::vector<std::string> expected;
  };
  // The parts of a term form a phrase, so they must be adjacent and in order: 文搜 matches inside
  // 中文搜索, while 中搜 skips a character and finds nothing. "jsonparse" has no case change to split at
  // and stays one token, which no indexed word starts with.
  const Case cases[] = {
      {"parseJson", {"camel"}},  {"JsonFile", {"camel"}}, {"file", {"camel"}}, {"parse_json", {"camel"}}, {"jsonparse", {}},
      {"中文", {"cjk"}},         {"文搜", {"cjk"}},       {"索功能", {"cjk"}},  {"中搜", {}},
      {"cafe", {"accent"}},      {"CRÈME", {"accent"}},   {"fo\"und", {}},
      // Letters carrying two marks in one code point lose both only with remove_diacritics 2.
      {"viet", {"stacked"}},     {"pho", {"stacked"}},
  };
  for (const auto& c : cases) EXPECT_EQ(ids(c.query), c.expected) << c.query;
}

TEST_F(SearchTest, QuoteInsideATermJoinsItsHalves) {
  store({write_with_session("k", "s", {message("m", 0, "assistant", "the word foo here")}, "")});
  EXPECT_EQ(ids("f\"oo"), std::vector<std::string>{"m"});
}

TEST_F(SearchTest, LimitIsClampedBetweenOneAndFiveHundred) {
  // 600 matching rows exceed the cap of 500, so the clamp shows in the count. Zero and negative
  // limits become 1; SQLite itself would take a negative LIMIT as no limit at all.
  std::vector<CachedMessage> messages;
  for (int i = 0; i < 600; ++i) messages.push_back(message("m" + std::to_string(i), i, "assistant", "common word"));
  store({write_with_session("k", "s", std::move(messages), "")});
  EXPECT_EQ(search("common", 0).size(), 1u);
  EXPECT_EQ(search("common", -5).size(), 1u);
  EXPECT_EQ(search("common", std::numeric_limits<std::int64_t>::min()).size(), 1u);
  EXPECT_EQ(search("common", 42).size(), 42u);
  EXPECT_EQ(search("common", 1000).size(), 500u);
  EXPECT_EQ(search("common", std::nullopt).size(), 100u);
}

TEST_F(SearchTest, UserPromptsComeFirstButScoresArePlainBm25) {
  // All three texts are identical, so their BM25 scores are equal and only the role can put the
  // prompt first. FTS5 scores are negative, with lower meaning better.
  store({write_with_session("k", "s", {message("reply", 0, "assistant", "rename the widget"),
                                       message("prompt", 1, "user", "rename the widget"),
                                       message("tool", 2, "tool", "rename the widget")},
                            "")});
  auto hits = search("widget");
  ASSERT_EQ(hits.size(), 3u);
  EXPECT_EQ(hits[0].message_id, "prompt");
  EXPECT_DOUBLE_EQ(hits[0].score, hits[1].score);
  EXPECT_LT(hits[0].score, 0.0);
  EXPECT_EQ(hits[0].message_index, 1);
  EXPECT_EQ(hits[0].session_id, "s");
  EXPECT_EQ(hits[0].title, "");  // the session's title is blank
  EXPECT_EQ(hits[0].agent, "codex");
}

TEST_F(SearchTest, TitleRowsAndSessionsWithoutSummary) {
  store({write_with_session("k", "s", {message("m", 0, "user", "body text")}, "Deploy the pipeline")});
  auto hits = search("deploy");
  // A title is indexed as a row of its own, recognisable by an empty message id and index -1.
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].message_id, "");
  EXPECT_EQ(hits[0].message_index, -1);
  EXPECT_EQ(hits[0].title, "Deploy the pipeline");
  EXPECT_EQ(hits[0].snippet, "<mark>Deploy</mark> the pipeline");
  {
    RawDb db(folder_.db_path());
    // No session_cache row exists for this source. The hit must still come back, with blank title
    // and agent, so the lookup of the summary may not filter out messages.
    db.exec("INSERT INTO messages (source_key, session_id, message_id, message_index, role, text) "
            "VALUES ('gone', 'ghost', 'g', 0, 'user', 'orphan row')");
  }
  hits = search("orphan");
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].session_id, "ghost");
  EXPECT_EQ(hits[0].title, "");
  EXPECT_EQ(hits[0].agent, "");
}

TEST_F(SearchTest, SnippetsAreSafeHtml) {
  // The literal is split after \x1F because the b of "by" would otherwise be read as another hex
  // digit.
  store({write_with_session("k", "s", {message("m", 0, "assistant", "see <script>alert('x')</script> & \"more\"\nline two")},
                            "Marked \x1F" "by hand\x1E" " title")});
  auto hits = search("alert");
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].snippet,
            "see &lt;script&gt;<mark>alert</mark>(&#39;x&#39;)&lt;/script&gt; &amp; &quot;more&quot; line two");
  // Markers already in a stored title are not escaped: they become marks.
  hits = search("title");
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].snippet, "Marked <mark>by hand</mark> <mark>title</mark>");
}

TEST_F(SearchTest, LongTextsAreCutWithAnEllipsis) {
  // The only match is the last word after 200 fillers, so the snippet is cut at the front and has
  // no ellipsis at the end.
  std::string text;
  for (int i = 0; i < 200; ++i) text += "filler" + std::to_string(i) + " ";
  text += "needle";
  store({write_with_session("k", "s", {message("m", 0, "assistant", text)}, "")});
  auto hits = search("needle");
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_TRUE(hits[0].snippet.starts_with("…")) << hits[0].snippet;
  EXPECT_TRUE(hits[0].snippet.ends_with("<mark>needle</mark>")) << hits[0].snippet;
}

TEST_F(SearchTest, QueryOperatorsAreSearchedAsText) {
  store({write_with_session("k", "s", {message("ops", 0, "assistant", "AND OR NOT near x minus"),
                                       message("other", 1, "assistant", "unrelated")},
                            "")});
  RawDb db(folder_.db_path());
  const auto before = db.scalar("SELECT total_changes()") + db.scalar("SELECT count(*) FROM messages");
  // Each query must run without a syntax error. Some match nothing, which is fine, but a hit may
  // only be "ops": no term here is a prefix of "unrelated", so that row would appear only if an
  // operator took effect.
  for (const char* query : {"AND", "OR", "NOT", "\"", "*", "NEAR(", "NEAR(a b", "-x", "(", ")", "((near)", "a:b",
                            "text:near", "^near", "{text}: x", "+", "near AND", "AND OR NOT", "\"near\" OR",
                            "x*y", "* * *", "NEAR(near, 1)", "\x1f" "near\x1e"}) {
    auto hits = search_message_index(folder_.app(), query, std::nullopt);
    ASSERT_TRUE(hits.ok()) << query << ": " << hits.error();
    for (const auto& hit : hits.value()) EXPECT_EQ(hit.message_id, "ops") << query;
  }
  EXPECT_EQ(ids("NOT"), std::vector<std::string>{"ops"});
  EXPECT_EQ(ids("-x"), std::vector<std::string>{"ops"});
  EXPECT_EQ(db.scalar("SELECT total_changes()") + db.scalar("SELECT count(*) FROM messages"), before);
}

}  // namespace
}  // namespace talvora
