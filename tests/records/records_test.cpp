/*
 * Checks how the JSON list of cache writes becomes typed records, or one refusal text for the
 * whole list. A write, its session and its messages can each come as an object with keys or as an
 * array in fixed order, and the tests cover both forms, the defaults and the order in which faults
 * are reported. Most inputs start from minimal_write and full_session and change one thing, and
 * refusal collects the error text. The last tests call the decoders for the session and the
 * messages directly.
 */
#include "records/records.h"

#include <gtest/gtest.h>

#include "records/json_values.h"
#include "records/parse_or_fail.h"

namespace talvora {
namespace {

using nlohmann::json;

using testing::parse_or_fail;

// Holds just the four required keys, so a test can add or spoil one thing at a time. The version
// comes from a C++ int and is stored as a signed number, while a 2 parsed from text is unsigned;
// the reader has to accept both.
json minimal_write() {
  return json{{"sourceKey", "/home/u/.codex/a.jsonl"}, {"sourceStamp", "f:1:2"}, {"parserVersion", 2}, {"ok", true}};
}

// Has all eleven session keys, including codeBlockCount, which may be left out. The empty cwd is
// intended: an empty string is a value, not a missing field.
json full_session() {
  return json{{"sessionId", "s1"},     {"agent", "codex"},        {"title", "Fix it"},
              {"project", "talvora"},  {"cwd", ""},               {"startedAt", "2025-01-01T00:00:00.000Z"},
              {"updatedAt", "2025-01-02T00:00:00.000Z"},          {"messageCount", 3},
              {"userMessageCount", 1}, {"codeBlockCount", 4},     {"filePath", "/home/u/.codex/a.jsonl"}};
}

// Uses EXPECT because ASSERT cannot be used in a function that returns a value. If the list is
// wrongly accepted, the empty result also makes the caller's search for an error part fail.
std::string refusal(const json& writes) {
  auto result = read_cache_writes(writes);
  EXPECT_FALSE(result.ok());
  return result.ok() ? std::string() : result.error();
}

TEST(ReadCacheWrites, MinimalObjectTakesTheDefaults) {
  auto writes = read_cache_writes(json::array({minimal_write()}));
  ASSERT_TRUE(writes.ok()) << writes.error();
  ASSERT_EQ(writes.value().size(), 1u);
  const CacheWrite& w = writes.value()[0];
  EXPECT_EQ(w.source_key, "/home/u/.codex/a.jsonl");
  EXPECT_EQ(w.source_stamp, "f:1:2");
  EXPECT_EQ(w.parser_version, 2);
  EXPECT_TRUE(w.ok);
  // This and the two checks below cover the optional keys: no skipped lines, no session and no
  // messages.
  EXPECT_EQ(w.skipped_lines, 0);
  EXPECT_FALSE(w.session.has_value());
  EXPECT_TRUE(w.messages.empty());
}

TEST(ReadCacheWrites, ReadsEveryFieldOfTheObjectForm) {
  json write = minimal_write();
  write["ok"] = false;
  write["skippedLines"] = 7;
  write["session"] = full_session();
  // The second message carries a negative index, an unknown role and empty text to show that only
  // types are checked here.
  write["messages"] = json::array({json{{"messageId", "m0"}, {"messageIndex", 0}, {"role", "user"}, {"text", "hi"}},
                                   json{{"messageId", "m1"}, {"messageIndex", -3}, {"role", "odd"}, {"text", ""}}});
  auto writes = read_cache_writes(json::array({write}));
  ASSERT_TRUE(writes.ok()) << writes.error();
  const CacheWrite& w = writes.value()[0];
  EXPECT_FALSE(w.ok);
  EXPECT_EQ(w.skipped_lines, 7);
  ASSERT_TRUE(w.session.has_value());
  const CacheSession& s = *w.session;
  EXPECT_EQ(s.session_id, "s1");
  EXPECT_EQ(s.agent, "codex");
  EXPECT_EQ(s.title, "Fix it");
  EXPECT_EQ(s.project, "talvora");
  EXPECT_EQ(s.cwd, "");
  EXPECT_EQ(s.started_at, "2025-01-01T00:00:00.000Z");
  EXPECT_EQ(s.updated_at, "2025-01-02T00:00:00.000Z");
  EXPECT_EQ(s.message_count, 3);
  EXPECT_EQ(s.user_message_count, 1);
  EXPECT_EQ(s.code_block_count, 4);
  EXPECT_EQ(s.file_path, "/home/u/.codex/a.jsonl");
  ASSERT_EQ(w.messages.size(), 2u);
  EXPECT_EQ(w.messages[0].message_id, "m0");
  EXPECT_EQ(w.messages[0].role, "user");
  EXPECT_EQ(w.messages[0].text, "hi");
  // Values are passed on, not judged.
  EXPECT_EQ(w.messages[1].message_index, -3);
  EXPECT_EQ(w.messages[1].role, "odd");
}

TEST(ReadCacheWrites, ReadsTheArrayForm) {
  // Array elements follow the declared field order: the three numbers are the message, user
  // message and code block counts, and the file path comes last.
  json session = json::array({"s1", "codex", "T", "p", "/w", "a", "b", 2, 1, 0, "/f"});
  json message = json::array({"m0", 0, "user", "hello"});
  auto writes = read_cache_writes(json::array({
      json::array({"k1", "f:1:1", 2, true, 0, nullptr}),
      json::array({"k2", "f:2:2", 2, true, 3, session, json::array({message})}),
  }));
  ASSERT_TRUE(writes.ok()) << writes.error();
  ASSERT_EQ(writes.value().size(), 2u);
  // The first write has six elements, so its messages are left off and must default to an empty
  // list; its null in the sixth place means no session.
  EXPECT_FALSE(writes.value()[0].session.has_value());
  EXPECT_TRUE(writes.value()[0].messages.empty());
  const CacheWrite& second = writes.value()[1];
  EXPECT_EQ(second.skipped_lines, 3);
  ASSERT_TRUE(second.session.has_value());
  EXPECT_EQ(second.session->cwd, "/w");
  EXPECT_EQ(second.session->file_path, "/f");
  ASSERT_EQ(second.messages.size(), 1u);
  EXPECT_EQ(second.messages[0].text, "hello");
}

TEST(ReadCacheWrites, SessionAndMessagesDefaults) {
  json with_null = minimal_write();
  // For the session, an explicit null means the same as leaving the key out.
  with_null["session"] = nullptr;
  auto read = read_cache_writes(json::array({with_null}));
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_FALSE(read.value()[0].session.has_value());

  json no_code_blocks = minimal_write();
  no_code_blocks["session"] = full_session();
  // Only codeBlockCount is taken away; it must then read as 0 and not as a missing field.
  no_code_blocks["session"].erase("codeBlockCount");
  read = read_cache_writes(json::array({no_code_blocks}));
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(read.value()[0].session->code_block_count, 0);

  json null_messages = minimal_write();
  // Unlike the session, messages may be absent but not null.
  null_messages["messages"] = nullptr;
  EXPECT_NE(refusal(json::array({null_messages})).find("`messages`"), std::string::npos);
}

TEST(ReadCacheWrites, UnknownKeysAreIgnoredInEveryRecord) {
  json write = minimal_write();
  // Each of the three record kinds gets one unknown key, with a nested, a null and an array value,
  // to show that such values are not inspected.
  write["extra"] = json{{"nested", json::array({1, 2})}};
  write["SourceKey"] = 5;  // keys are compared byte for byte: this is not sourceKey
  write["session"] = full_session();
  write["session"]["whatever"] = nullptr;
  write["messages"] = json::array({json{{"messageId", "m"}, {"messageIndex", 0}, {"role", "user"}, {"text", "t"},
                                        {"images", json::array()}}});
  auto read = read_cache_writes(json::array({write}));
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(read.value()[0].source_key, "/home/u/.codex/a.jsonl");
}

TEST(ReadCacheWrites, RepeatedKeyInTheRequestTextReadsTheLastValue) {
  // The first parserVersion is a string and would be refused by itself. The parser keeps only the
  // last value of a repeated key, so the reader never sees it.
  auto writes = parse_or_fail(R"([{"sourceKey":"a","sourceStamp":"s","parserVersion":"x","parserVersion":2,"ok":true,"sourceKey":"b"}])");
  auto read = read_cache_writes(writes);
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(read.value()[0].source_key, "b");
  EXPECT_EQ(read.value()[0].parser_version, 2);
}

// Each case: a JSON text for `writes` and a part of the expected refusal.
TEST(ReadCacheWrites, RefusalsNameTheFirstFault) {
  struct Case {
    const char* writes;
    const char* error_part;
  };
  // The json type keeps object keys sorted, so the written order is lost before the reader runs:
  // with "skippedLines" and "ok" both wrong, "ok" is reported. In arrays position decides, so
  // ["k","s",2.5,true] is refused for its third element although it is also too short. With
  // several keys missing, the first in declared order is named: without sourceStamp and ok, it is
  // sourceStamp.
  const Case cases[] = {
      // Missing fields in declared order, after all present keys.
      {R"([{"sourceKey":"k","sourceStamp":"s","parserVersion":2}])", "missing field `ok`"},
      {R"([{"sourceKey":"k","parserVersion":2}])", "missing field `sourceStamp`"},
      {R"([{}])", "missing field `sourceKey`"},
      // A wrong type among the present keys comes before any missing field...
      {R"([{"skippedLines":1.5}])", "field `skippedLines`: invalid type: floating point number 1.5"},
      // ...and present keys are examined in ascending byte order, not in the order written.
      {R"([{"skippedLines":"x","ok":"x"}])", "field `ok`: invalid type: string \"x\", expected a boolean"},
      {R"([{"sourceKey":"k","sourceStamp":"s","parserVersion":2.0,"ok":true}])",
       "field `parserVersion`: invalid type: floating point number 2.0"},
      {R"([{"sourceKey":"k","sourceStamp":"s","parserVersion":18446744073709551615,"ok":true}])",
       "field `parserVersion`: invalid value: integer 18446744073709551615"},
      {R"([{"sourceKey":"k","sourceStamp":"s","parserVersion":2,"ok":1}])", "field `ok`: invalid type: integer 1"},
      {R"([{"sourceKey":7,"sourceStamp":"s","parserVersion":2,"ok":true}])", "field `sourceKey`: invalid type"},
      {R"([{"sourceKey":"k","sourceStamp":"s","parserVersion":2,"ok":true,"session":"s"}])",
       "field `session`: invalid type: string \"s\", expected CacheSession"},
      {R"([{"sourceKey":"k","sourceStamp":"s","parserVersion":2,"ok":true,"messages":{}}])",
       "field `messages`: invalid type: an object"},
      // A nested record's own fault is passed on unchanged.
      {R"([{"sourceKey":"k","sourceStamp":"s","parserVersion":2,"ok":true,"session":{"sessionId":"s",
           "agent":"a","title":"t","project":"p","cwd":"","startedAt":"","updatedAt":"","messageCount":0,
           "userMessageCount":0}}])",
       "missing field `filePath`"},
      {R"([{"sourceKey":"k","sourceStamp":"s","parserVersion":2,"ok":true,"messages":[
           {"messageId":"m","messageIndex":0,"role":"user","text":"t"},{"messageId":"m","role":"user","text":"t"}]}])",
       "missing field `messageIndex`"},
      {R"([{"sourceKey":"k","sourceStamp":"s","parserVersion":2,"ok":true,"messages":["m"]}])",
       "invalid type: string \"m\", expected CachedMessage as an object or an array"},
      // Arrays: elements in order, then the length.
      {R"([["k","s",2,true]])", "invalid length 4, expected CacheWrite as an array of 6 or 7 elements"},
      {R"([["k","s",2,true,0,null,[],1]])", "invalid length 8, CacheWrite as an array is too long"},
      {R"([["k","s",2.5,true]])", "field `parserVersion`: invalid type"},
      {R"([["k","s",2,true,0,null,[["m",0,"user","t","x"]]]])",
       "invalid length 5, CachedMessage as an array is too long (4 elements expected)"},
      {R"([["k","s",2,true,0,["s","a","t","p","c","x","y",1,1,0]]])",
       "invalid length 10, expected CacheSession as an array of 11 elements"},
      // The list itself and its elements.
      {R"({"sourceKey":"k"})", "invalid type: an object, expected an array of CacheWrite"},
      {R"(null)", "invalid type: null, expected an array of CacheWrite"},
      {R"(["write"])", "invalid type: string \"write\", expected CacheWrite as an object or an array"},
  };
  for (const auto& c : cases) {
    std::string error = refusal(parse_or_fail(c.writes));
    // Only a part of the text is compared, and the whole input is printed on failure because the
    // cases have no names.
    EXPECT_NE(error.find(c.error_part), std::string::npos) << c.writes << "\n  gave: " << error;
  }
}

TEST(ReadCacheWrites, NegativeIntegersAreAccepted) {
  json write = minimal_write();
  write["parserVersion"] = -1;
  // The smallest 64-bit value must pass too: the reader sets no lower bound on counts or versions.
  write["skippedLines"] = std::numeric_limits<std::int64_t>::min();
  auto read = read_cache_writes(json::array({write}));
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(read.value()[0].parser_version, -1);
}

TEST(ReadCacheWrites, OneBadElementRefusesTheWholeList) {
  json writes = json::array();
  // Distinct keys make 300 separate valid writes, so the spoiled element comes after 299 good
  // ones.
  for (int i = 0; i < 300; ++i) {
    json write = minimal_write();
    write["sourceKey"] = "k" + std::to_string(i);
    writes.push_back(write);
  }
  // The untouched list is accepted first, which ties the later refusal to the single change in the
  // last element.
  ASSERT_TRUE(read_cache_writes(writes).ok());
  writes[299]["ok"] = "yes";
  EXPECT_NE(refusal(writes).find("field `ok`"), std::string::npos);
}

TEST(DecodeCacheSession, NullIsNoSession) {
  // Null is a successful read that holds an empty optional, so callers must check both the result
  // and the optional inside it.
  auto session = decode_cache_session(json(nullptr));
  ASSERT_TRUE(session.ok());
  EXPECT_FALSE(session.value().has_value());
  auto present = decode_cache_session(full_session());
  ASSERT_TRUE(present.ok()) << present.error();
  EXPECT_EQ(present.value()->session_id, "s1");
}

TEST(DecodeCachedMessages, EmptyListAndArrayElements) {
  auto empty = decode_cached_messages(json::array());
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty.value().empty());
  // One list may mix both forms, and the object's keys may come in any order; the second message
  // is written back to front.
  auto read = decode_cached_messages(parse_or_fail(R"([["m0",0,"user","a"],{"text":"b","role":"tool","messageIndex":1,"messageId":"m1"}])"));
  ASSERT_TRUE(read.ok()) << read.error();
  ASSERT_EQ(read.value().size(), 2u);
  EXPECT_EQ(read.value()[1].role, "tool");
  // Null is not an empty list here either, which matches the refusal of null messages inside a
  // write.
  EXPECT_FALSE(decode_cached_messages(json(nullptr)).ok());
}

}  // namespace
}  // namespace talvora
