// The argument rules of every command, checked through invoke_handler with bodies that record
// what reached them: each refusal names the key and the command, and no body runs.
#include <gtest/gtest.h>

#include "command_test_support.h"
#include "shell/commands/command_bodies.h"

namespace talvora::testing {
namespace {

// Bodies that remember their arguments and answer with fixed values.
struct SeenArguments {
  // Held only while the call count goes up. The other fields are written after it is released, so
  // a test reads them only once invoke has returned the answer.
  std::mutex mutex;
  int calls = 0;
  std::string query;
  std::optional<std::int64_t> limit;
  std::vector<std::string> keep;
  // Only the size of the batch is kept, not the writes themselves.
  std::size_t writes = 0;
  // Folder, filename and content, in the order in which the body receives them.
  std::vector<std::string> export_args;
  std::string path;
};

// The bodies keep a reference to seen, so it must outlive every copy of the returned value.
CommandBodies recording_bodies(SeenArguments& seen) {
  // Each body below holds its own copy of this lambda, but all the copies count in the same seen.
  auto note = [&seen] {
    std::lock_guard lock(seen.mutex);
    ++seen.calls;
  };
  // Designated initializers must follow the order in which CommandBodies declares its members, so
  // a new body has to be added at its matching place.
  return CommandBodies{
      .discover_log_sources = [note] { note(); return std::vector<LogFileEntry>{}; },
      .read_cache_snapshot = [note](const AppHandle&) -> Result<CacheSnapshot> {
        note();
        return CacheSnapshot{};
      },
      .apply_cache_writes = [note, &seen](const AppHandle&, const std::vector<CacheWrite>& w)
          -> Result<std::uint64_t> {
        note();
        seen.writes = w.size();
        return std::uint64_t{0};
      },
      .prune_cache_rows = [note, &seen](const AppHandle&, const std::vector<std::string>& keep)
          -> Result<std::uint64_t> {
        note();
        seen.keep = keep;
        return std::uint64_t{0};
      },
      .search_message_index = [note, &seen](const AppHandle&, const std::string& query,
                                            std::optional<std::int64_t> limit)
          -> Result<std::vector<SearchHit>> {
        note();
        seen.query = query;
        seen.limit = limit;
        return std::vector<SearchHit>{};
      },
      .write_export_file = [note, &seen](const std::string& dir, const std::string& name,
                                         const std::string& content) -> Result<std::string> {
        note();
        seen.export_args = {dir, name, content};
        return std::string("/written");
      },
      .read_log_source = [note, &seen](const std::string& path) -> Result<std::string> {
        note();
        seen.path = path;
        return std::string("text");
      },
  };
}

// Runs each request against the recording bodies instead of the real ones. The context holds only
// a pointer to bodies_, so a test must have all its answers before it ends and the member goes
// away.
class CommandArgsTest : public CommandTest {
 protected:
  // By the time this body runs, the base class has built context_ and both members below are
  // initialized.
  CommandArgsTest() { context_.bodies = &bodies_; }
  // Must stay declared before bodies_, whose initializer takes a reference to it.
  SeenArguments seen_;
  CommandBodies bodies_ = recording_bodies(seen_);
};

struct Refusal {
  const char* command;
  const char* args;
  const char* key;     // the argument the error must name
  const char* reason;  // a part of the reason, or "" to skip that check
};

// Sends each bad request and checks the start of the error, the reason where one is given, and at
// the end that no body was called.
TEST_F(CommandArgsTest, RefusalsNameTheArgumentAndTheCommand) {
  // Several rows sit on a boundary. 100.0 and 1e2 are whole numbers but are written as floats, and
  // 9223372036854775808 is one more than INT64_MAX. "element 1" counts from zero, so in ["a",1] it
  // means the second entry. With three bad values for write_export the error names dir, so the
  // command's own order of arguments decides, not the alphabetical order of the keys.
  const Refusal refusals[] = {
      {"search_messages", "{}", "query", "missing required key query"},
      {"search_messages", R"({"Query":"x"})", "query", "missing required key query"},
      {"search_messages", R"({"query":null})", "query", ""},
      {"search_messages", R"({"query":5})", "query", ""},
      {"search_messages", R"({"query":true})", "query", ""},
      {"search_messages", R"({"query":["x"]})", "query", ""},
      {"search_messages", R"({"query":{"x":1}})", "query", ""},
      // The first unreadable argument decides; limit is not looked at.
      {"search_messages", R"({"limit":1.5})", "query", ""},
      {"search_messages", R"({"query":"x","limit":100.0})", "limit", ""},
      {"search_messages", R"({"query":"x","limit":1e2})", "limit", ""},
      {"search_messages", R"({"query":"x","limit":"100"})", "limit", ""},
      {"search_messages", R"({"query":"x","limit":9223372036854775808})", "limit", ""},
      {"search_messages", R"({"query":"x","limit":18446744073709551616})", "limit", ""},
      {"search_messages", R"({"query":"x","limit":true})", "limit", ""},
      {"search_messages", R"({"query":"x","limit":[1]})", "limit", ""},
      {"prune_cache", "{}", "keepSourceKeys", "missing required key keepSourceKeys"},
      {"prune_cache", R"({"keepsourcekeys":[]})", "keepSourceKeys", "missing"},
      {"prune_cache", R"({"keepSourceKeys":null})", "keepSourceKeys", ""},
      {"prune_cache", R"({"keepSourceKeys":"a"})", "keepSourceKeys", ""},
      {"prune_cache", R"({"keepSourceKeys":{"a":1}})", "keepSourceKeys", ""},
      {"prune_cache", R"({"keepSourceKeys":["a",1]})", "keepSourceKeys", "element 1"},
      {"prune_cache", R"({"keepSourceKeys":["a",null]})", "keepSourceKeys", "element 1"},
      {"cache_sessions", "{}", "writes", "missing required key writes"},
      {"cache_sessions", R"({"writes":null})", "writes", ""},
      {"cache_sessions", R"({"writes":{}})", "writes", ""},
      {"cache_sessions", R"({"writes":["x"]})", "writes", ""},
      {"cache_sessions", R"({"writes":[{"sourceKey":"k","sourceStamp":"s","parserVersion":2.0,"ok":true}]})",
       "writes", ""},
      {"cache_sessions", R"({"writes":[{"sourceKey":"k","sourceStamp":"s","parserVersion":2}]})",
       "writes", "ok"},
      {"write_export", R"({"filename":"a.md","content":""})", "dir", "missing"},
      {"write_export", R"({"dir":"/x","content":""})", "filename", "missing"},
      {"write_export", R"({"dir":"/x","filename":"a.md"})", "content", "missing"},
      {"write_export", "{}", "dir", "missing"},
      {"write_export", R"({"dir":"/x","filename":"a.md","content":5})", "content", ""},
      {"write_export", R"({"dir":1,"filename":2,"content":3})", "dir", ""},
      {"read_log_file", "{}", "path", "missing required key path"},
      {"read_log_file", R"({"Path":"/x"})", "path", "missing"},
      {"read_log_file", R"({"path":null})", "path", ""},
      {"read_log_file", R"({"path":42})", "path", ""},
      {"set_tray_locale", "{}", "locale", "missing required key locale"},
      {"set_tray_locale", R"({"locale":1})", "locale", ""},
  };
  for (const auto& refusal : refusals) {
    // Adds the command and its arguments to any failure below, since all rows share the same
    // checks.
    SCOPED_TRACE(std::string(refusal.command) + " " + refusal.args);
    auto answer = invoke(refusal.command, json_args(refusal.args));
    EXPECT_FALSE(answer.ok);
    // For the first row this gives "invalid args `query` for command `search_messages`: ".
    const auto prefix = std::string("invalid args `") + refusal.key + "` for command `" +
                        refusal.command + "`: ";
    // Searching backwards from position 0 can match only there, so this tests that the text starts
    // with the prefix.
    EXPECT_EQ(answer.text.rfind(prefix, 0), 0u) << answer.text;
    // An empty reason is found at position 0 of any text, so those rows pass here without a
    // special case.
    EXPECT_NE(answer.text.find(refusal.reason), std::string::npos) << answer.text;
  }
  // One check after the loop covers all the rows, because invoke waited for every answer.
  EXPECT_EQ(seen_.calls, 0) << "no body may run after an argument error";
}

// Spaces in the query survive, a null limit equals a missing one, and unknown keys such as "Limit"
// are ignored. Zero, negative numbers and both ends of the 64-bit range reach the body unclamped,
// and of two equal keys the last one wins.
TEST_F(CommandArgsTest, SearchPassesQueryAndLimitExactly) {
  struct Case {
    const char* args;
    std::string query;
    std::optional<std::int64_t> limit;
  };
  const Case cases[] = {
      {R"({"query":"  foo  "})", "  foo  ", std::nullopt},
      {R"({"query":"","limit":null})", "", std::nullopt},
      {R"({"query":"x","Limit":5,"extra":[1,2]})", "x", std::nullopt},
      {R"({"query":"x","limit":0})", "x", 0},
      {R"({"query":"x","limit":-5})", "x", -5},
      {R"({"query":"x","limit":100})", "x", 100},
      {R"({"query":"x","limit":9223372036854775807})", "x", INT64_MAX},
      {R"({"query":"x","limit":-9223372036854775808})", "x", INT64_MIN},
      {R"({"query":"a","query":"b"})", "b", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    EXPECT_EQ(invoke("search_messages", json_args(c.args)), (Answer{true, "[]"}));
    EXPECT_EQ(seen_.query, c.query);
    // seen_ is shared by all the cases. The last one expects no limit right after INT64_MIN was
    // stored, so a leftover value would show.
    EXPECT_EQ(seen_.limit, c.limit);
  }
}

// The numbers and texts in these answers are the fixed results of the recording bodies; what
// matters is what seen_ holds afterwards.
TEST_F(CommandArgsTest, OtherCommandsPassTheirArgumentsAsReceived) {
  EXPECT_EQ(invoke("prune_cache", json_args(R"({"keepSourceKeys":[]})")), (Answer{true, "0"}));
  EXPECT_TRUE(seen_.keep.empty());
  EXPECT_EQ(invoke("prune_cache", json_args(R"({"keepSourceKeys":["a","A","a"]})")),
            (Answer{true, "0"}));
  // Repeated keys, letter case and order all stay as sent; the command layer does not tidy the
  // list.
  EXPECT_EQ(seen_.keep, (std::vector<std::string>{"a", "A", "a"}));

  EXPECT_EQ(invoke("cache_sessions", json_args(R"({"writes":[]})")), (Answer{true, "0"}));
  EXPECT_EQ(seen_.writes, 0u);

  // The keys are sent in another order than the body takes them, which shows that they are matched
  // by name. Spaces around the names and the final newline are kept.
  EXPECT_EQ(invoke("write_export", json_args(R"({"content":"c\n","filename":" f ","dir":" d "})")),
            (Answer{true, R"("/written")"}));
  EXPECT_EQ(seen_.export_args, (std::vector<std::string>{" d ", " f ", "c\n"}));

  // An empty path is a valid argument as far as this layer goes. The answer is JSON, so the text
  // carries its quotes.
  EXPECT_EQ(invoke("read_log_file", json_args(R"({"path":""})")), (Answer{true, R"("text")"}));
  EXPECT_EQ(seen_.path, "");

  // Commands without arguments ignore whatever they are given.
  EXPECT_EQ(invoke("list_log_files", json_args(R"({"x":1})")), (Answer{true, "[]"}));
  // The arguments need not even be an object for a command that takes none.
  EXPECT_EQ(invoke("load_cache_snapshot", json_args("[1]")),
            (Answer{true, R"({"summaries":[],"sources":[]})"}));
}

TEST_F(CommandArgsTest, RefusedArgumentsOpenNoArchive) {
  // Without bodies of its own the context uses the real ones, so an archive opened too early would
  // leave a file that the last check finds.
  context_.bodies = nullptr;
  auto answer = invoke("search_messages", json_args(R"({"query":"x","limit":100.0})"));
  EXPECT_FALSE(answer.ok);
  // The 300th of 300 writes is bad: the whole batch is refused before the archive is touched.
  nlohmann::json writes = nlohmann::json::array();
  // Gives k0 to k298, all complete; the entry added after the loop has a key and nothing else.
  for (int i = 0; i < 299; ++i) writes.push_back(cache_write("k" + std::to_string(i), "s", "t"));
  writes.push_back({{"sourceKey", "bad"}});
  answer = invoke("cache_sessions", {{"writes", writes}});
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.text.rfind("invalid args `writes` for command `cache_sessions`: ", 0), 0u);
  // The data folder is new for this test, so the missing file shows that neither request got as
  // far as opening the archive.
  EXPECT_FALSE(std::filesystem::exists(db_path()));
}

}  // namespace
}  // namespace talvora::testing
