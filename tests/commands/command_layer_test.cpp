// The eight commands end to end through invoke_handler, with real log files in a temporary
// home folder and a real archive in a temporary data folder.
#include "shell/commands/command_layer.h"

#include <algorithm>
#include <barrier>
#include <latch>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "command_test_support.h"
#include "shell/commands/command_bodies.h"

namespace talvora::testing {
namespace {

using nlohmann::json;

// For answers that must be a success. A plain failure text is no JSON, so json::parse then throws
// and ends the test.
json parse(const Answer& answer) {
  EXPECT_TRUE(answer.ok) << answer.text;
  return json::parse(answer.text);
}

TEST_F(CommandTest, ListLogFilesAnswersTheEntriesWithoutWitness) {
  // b is written before a, so the expected order a, b does not come from the order of creation.
  auto b = write_home_file(".claude/projects/demo/b.jsonl", "{}\n");
  auto a = write_home_file(".claude/projects/demo/a.jsonl", "{\"x\":1}\n");
  write_home_file(".claude/projects/demo/notes.txt", "not a log");

  auto answer = invoke("list_log_files");
  auto stamp_a = parse(answer)[0]["stamp"].get<std::string>();
  // A stamp starts with "f:" and ends with the size in bytes: {"x":1} and its newline make 8. The
  // part between differs from run to run, so the stamps are taken from the answer itself.
  EXPECT_EQ(stamp_a.rfind("f:", 0), 0u);
  EXPECT_EQ(stamp_a.substr(stamp_a.rfind(':')), ":8");
  // Builds the expected entry as text, not as a json object, so that the order of the fields
  // counts and one field too many fails the comparison.
  auto entry = [](const std::string& path, const std::string& stamp) {
    return R"({"agent":"claude-code","path":)" + json(path).dump() + R"(,"stamp":")" + stamp + "\"}";
  };
  auto stamp_b = parse(answer)[1]["stamp"].get<std::string>();
  EXPECT_EQ(answer.text, "[" + entry(a, stamp_a) + "," + entry(b, stamp_b) + "]");
}

TEST_F(CommandTest, ReadLogFileAnswersTheTextOrTheReadersError) {
  // Holds quotes, a backslash followed by t, and a three-byte UTF-8 character. The answer is the
  // text as one JSON string, so quotes and backslashes are escaped once more while the multi-byte
  // character stays as it is.
  const std::string text = "{\"type\":\"user\",\"text\":\"tab\\there \xE4\xB8\xAD\"}\n";
  auto path = write_home_file(".claude/projects/demo/s.jsonl", text);
  EXPECT_EQ(invoke("read_log_file", {{"path", path}}), (Answer{true, json(text).dump()}));

  // Below the home folder but not in an agent's log folder: the extension alone does not make a
  // file readable.
  auto outside = write_home_file("notes/s.jsonl", "secret");
  auto refused = invoke("read_log_file", {{"path", outside}});
  EXPECT_EQ(refused, (Answer{false, "refusing to read file outside the known agent log locations: " +
                                        outside}));
}

TEST_F(CommandTest, CacheSnapshotSearchAndPruneWorkOnARealArchive) {
  // The blank text of m3 and the empty title of s2 give no index rows, and the write with a null
  // session adds none either, so the count is 3 + 1 + 0 = 4.
  json writes = json::array({
      cache_write("/k/one.jsonl", "s1", "Refactor the parser",
                  {cached_message("m1", 0, "user", "please refactor parseJsonFile"),
                   cached_message("m2", 1, "assistant", "done <b>now</b>"),
                   cached_message("m3", 2, "tool", "   ")}),
      cache_write("/k/two.jsonl", "s2", "", {cached_message("m1", 0, "user", "unrelated")}),
      {{"sourceKey", "/k/three.jsonl"}, {"sourceStamp", "f:0:0"}, {"parserVersion", 2},
       {"ok", true}, {"session", nullptr}},
  });
  // One title row and two message rows for the first write, one message row for the second.
  EXPECT_EQ(invoke("cache_sessions", {{"writes", writes}}), (Answer{true, "4"}));

  auto snapshot = invoke("load_cache_snapshot");
  auto parsed = parse(snapshot);
  // The null session leaves a state but no summary: two summaries, three sources.
  ASSERT_EQ(parsed["summaries"].size(), 2u);
  EXPECT_EQ(parsed["sources"].size(), 3u);
  EXPECT_EQ(snapshot.text.rfind(R"({"summaries":[{"sourceKey":")", 0), 0u);
  // Compared as text to fix the order of the fields. messageCount is the 3 that the session
  // states, although only two of its messages were indexed.
  EXPECT_NE(snapshot.text.find(
                R"({"sourceKey":"/k/one.jsonl","id":"s1","agent":"claude-code",)"
                R"("title":"Refactor the parser","project":"demo","cwd":"/work/demo",)"
                R"("startedAt":"2025-01-02T08:00:00.000Z","updatedAt":"2025-01-02T09:00:00.000Z",)"
                R"("messageCount":3,"userMessageCount":1,"codeBlockCount":0,)"
                R"("filePath":"/k/one.jsonl","sourceStamp":"f:1:2","parserVersion":2})"),
            std::string::npos)
      << snapshot.text;
  // The write sent no skippedLines; it is answered as 0.
  EXPECT_NE(snapshot.text.find(R"({"sourceKey":"/k/three.jsonl","sourceStamp":"f:0:0",)"
                               R"("parserVersion":2,"ok":true,"skippedLines":0,"updatedAt":")"),
            std::string::npos);

  // A query word matches the start of a longer one: parseJson finds parseJsonFile.
  auto search = invoke("search_messages", {{"query", "parseJson"}, {"limit", 10}});
  auto hits = parse(search);
  ASSERT_EQ(hits.size(), 1u) << search.text;
  EXPECT_EQ(hits[0]["sessionId"], "s1");
  EXPECT_EQ(hits[0]["messageId"], "m1");
  EXPECT_EQ(hits[0]["title"], "Refactor the parser");
  EXPECT_TRUE(hits[0]["score"].is_number_float());
  EXPECT_EQ(search.text.rfind(R"([{"sessionId":"s1","messageId":"m1","messageIndex":0,"score":)", 0),
            0u);
  EXPECT_NE(search.text.find(R"(,"snippet":"please refactor <mark>parseJson)"), std::string::npos)
      << search.text;
  // Blanks and a lone quote leave no word to search for; that gives an empty list, not an error.
  EXPECT_EQ(invoke("search_messages", {{"query", "  \"  "}}), (Answer{true, "[]"}));

  // Keeping only the first source removes the second's summary and the third's state.
  EXPECT_EQ(invoke("prune_cache", {{"keepSourceKeys", {"/k/one.jsonl", "/k/one.jsonl"}}}),
            (Answer{true, "1"}));
  // The answer 1 counted the removed summary alone; the states of the second and third source went
  // as well without being added to it.
  EXPECT_EQ(count_rows("source_state"), 1);
  // The title row and two message rows of the first session.
  EXPECT_EQ(count_rows("messages"), 3);
  EXPECT_EQ(invoke("prune_cache", {{"keepSourceKeys", json::array()}}), (Answer{true, "1"}));
  EXPECT_EQ(count_rows("session_cache"), 0);
}

TEST_F(CommandTest, ADamagedArchiveIsSetAsideAndTheNextScanFillsAFreshOne) {
  json writes = json::array();
  // Each write gives a title row and a message row, so the five of them are answered with 10 when
  // they are sent again below.
  for (int i = 0; i < 5; ++i) {
    writes.push_back(cache_write("/k/" + std::to_string(i) + ".jsonl", "s" + std::to_string(i), "Session",
                                 {cached_message("m1", 0, "user", "hello archive")}));
  }
  ASSERT_TRUE(invoke("cache_sessions", {{"writes", writes}}).ok);
  // An answer can arrive before its task has ended. Draining the pool makes sure that no worker is
  // still busy with the archive when its file is overwritten.
  drain_pool();
  // Someone's file in the archive's place, as after a crash of the disk or a copy gone wrong.
  const std::string junk(20000, '#');
  root_.write("data/talvora.db", junk);

  auto snapshot = invoke("load_cache_snapshot");
  // Damage is no failure for the page: it gets empty lists and a flag that tells it why they are
  // empty.
  EXPECT_EQ(snapshot, (Answer{true, R"({"summaries":[],"sources":[],"archiveRebuilt":true})"}));
  int kept = 0;
  for (const auto& entry : std::filesystem::directory_iterator(data_dir())) {
    const auto name = entry.path().filename().string();
    // The -wal and -shm companions may be set aside under the same prefix. They are skipped, so
    // that kept counts main files only.
    if (name.starts_with("talvora.db.damaged-") && !name.ends_with("-wal") && !name.ends_with("-shm")) {
      EXPECT_EQ(read_file(entry.path()), junk);
      ++kept;
    }
  }
  EXPECT_EQ(kept, 1);

  // The page's scan finds nothing cached and writes every source again.
  EXPECT_EQ(invoke("cache_sessions", {{"writes", writes}}), (Answer{true, "10"}));
  auto after = parse(invoke("load_cache_snapshot"));
  EXPECT_EQ(after["summaries"].size(), 5u);
  EXPECT_EQ(after["sources"].size(), 5u);
  // The flag belongs to the one answer that found the damage. Later answers leave the key out
  // altogether instead of sending false.
  EXPECT_FALSE(after.contains("archiveRebuilt"));
  EXPECT_EQ(parse(invoke("search_messages", {{"query", "archive"}})).size(), 5u);
}

TEST_F(CommandTest, WriteExportAnswersThePathOrTheWritersTextUnprefixed) {
  // Neither folder exists yet; the export makes both. export_folders keeps its default in this
  // test, and no choice of folder is asked for.
  const auto dir = (home() / "exports" / "deep").string();
  EXPECT_EQ(invoke("write_export", {{"dir", dir}, {"filename", "a.md"}, {"content", "# A\n"}}),
            (Answer{true, json(dir + "/a.md").dump()}));
  EXPECT_EQ(read_file(dir + "/a.md"), "# A\n");
  EXPECT_EQ(invoke("write_export", {{"dir", ""}, {"filename", "a.md"}, {"content", ""}}),
            (Answer{false, "invalid export folder"}));
  EXPECT_EQ(invoke("write_export", {{"dir", dir}, {"filename", "..md"}, {"content", ""}}),
            (Answer{false, "invalid filename"}));
}

TEST_F(CommandTest, WriteExportWritesOnlyDirectlyIntoAChosenFolder) {
  const auto chosen = home() / "exports";
  std::filesystem::create_directories(chosen / "below");
  std::filesystem::create_directories(home() / ".ssh");
  // One link leads from outside to the chosen folder, the other from inside it to .ssh. The first
  // must be accepted and the second refused, so paths have to be compared after links are
  // resolved.
  std::filesystem::create_directory_symlink(chosen, home() / "link-to-exports");
  std::filesystem::create_directory_symlink(home() / ".ssh", chosen / "ssh");
  ExportFolderMemory memory;
  // With nothing remembered, permitted() still switches the check on: it refuses every folder,
  // unlike the default used in the test above.
  context_.export_folders = memory.permitted();
  auto export_into = [&](const std::string& dir, const std::string& name = "a.md") {
    return invoke("write_export", {{"dir", dir}, {"filename", name}, {"content", "# A\n"}});
  };
  auto refusal = [](const std::string& dir) {
    return Answer{false, "refusing to export into a folder not chosen in the folder dialog: " + dir};
  };

  // Before any choice, no folder is permitted, and nothing is made.
  EXPECT_EQ(export_into(chosen.string()), refusal(chosen.string()));
  const auto fresh = (home() / "new" / "deep").string();
  EXPECT_EQ(export_into(fresh), refusal(fresh));
  EXPECT_FALSE(std::filesystem::exists(home() / "new"));

  // The dialog's answer, named through a link: the folder itself is what is remembered.
  memory.remember((home() / "link-to-exports").string());
  // Remembered after the real folder, and the exports below show that a missing one does not push
  // it out.
  memory.remember((home() / "missing").string());
  context_.export_folders = memory.permitted();
  // Four spellings of one folder: plain, with a trailing slash, through the link, and down into
  // below and up again. Each answer keeps the spelling of its request, so the link gives
  // link-to-exports/a.md.
  for (const auto& dir : {chosen.string(), chosen.string() + "/", (home() / "link-to-exports").string(),
                          (chosen / "below" / "..").string()}) {
    EXPECT_EQ(export_into(dir), (Answer{true, json(dir + (dir.back() == '/' ? "" : "/") + "a.md").dump()}))
        << dir;
  }
  // All four exports went to this one file, so a name that is already taken was no reason to
  // refuse.
  EXPECT_EQ(read_file(chosen / "a.md"), "# A\n");

  // Only directly into it: not below it, not through a link inside it, not beside it.
  for (const auto& dir : {(chosen / "below").string(), (chosen / "ssh").string(), (chosen / "later").string(),
                          home().string(), chosen.string() + std::string("\0", 1)}) {
    // The last name is the chosen path plus a NUL byte. Cut off at the NUL, as a C string would
    // be, it would name the permitted folder itself, so the refusal shows that the full length is
    // looked at.
    EXPECT_EQ(export_into(dir), refusal(dir)) << dir;
  }
  // The refusal text alone does not prove that nothing was written, so the folders themselves are
  // checked.
  EXPECT_TRUE(std::filesystem::is_empty(chosen / "below"));
  EXPECT_TRUE(std::filesystem::is_empty(home() / ".ssh"));
  EXPECT_FALSE(std::filesystem::exists(chosen / "later"));

  // The writer's own refusals keep their texts and come first.
  EXPECT_EQ(export_into("  "), (Answer{false, "invalid export folder"}));
  // Both the folder and the filename are unacceptable here, and the filename's text is the one
  // answered.
  EXPECT_EQ(export_into(home().string(), "..md"), (Answer{false, "invalid filename"}));
}

TEST_F(CommandTest, NamesInOtherLetterCaseAreNotFound) {
  // Besides letter case, a trailing blank, a trailing newline, the empty name and a camel-case
  // form must all miss: names are compared byte for byte.
  for (const char* name : {"List_log_files", "LIST_LOG_FILES", "Set_tray_locale",
                           "search_messages ", "", "searchMessages", "write_export\n"}) {
    std::shared_ptr<RecordingResponder> responder;
    EXPECT_FALSE(start(name, json::object(), &responder).has_value()) << name;
    // A name that is not taken leaves its responder unused, so answering is left to the caller of
    // invoke_handler.
    EXPECT_EQ(responder->calls(), 0);
  }
  EXPECT_EQ(command_not_found_message("List_log_files"), "command List_log_files not found");
}

// Records the locale before it decides on the result, so a failing call shows in the list too.
// thread holds the thread of the latest call only.
class FakeTray final : public TrayLocaleSink {
 public:
  Status set_tray_locale(const std::string& locale) override {
    locales.push_back(locale);
    thread = std::this_thread::get_id();
    if (locale == "fail") return Error{"cannot set menu text"};
    return ok_status();
  }
  std::vector<std::string> locales;
  std::thread::id thread;
};

TEST_F(CommandTest, SetTrayLocaleRunsInlineAndAnswersNull) {
  std::shared_ptr<RecordingResponder> responder;
  auto answer = start("set_tray_locale", {{"locale", "zh"}}, &responder);
  ASSERT_TRUE(answer);
  // Answered before invoke_handler returned: there is no tray, and that is no failure.
  EXPECT_EQ(responder->calls(), 1);
  EXPECT_EQ(answer->get(), (Answer{true, "null"}));

  FakeTray tray;
  context_.tray = &tray;
  // The locale reaches the tray in upper case, just as it was sent.
  EXPECT_EQ(invoke("set_tray_locale", {{"locale", "ZH"}}), (Answer{true, "null"}));
  // The call ran on the thread of the caller, not on a pool worker.
  EXPECT_EQ(tray.thread, std::this_thread::get_id());
  // The tray's own text is answered without a prefix, unlike the failures of pool tasks below.
  EXPECT_EQ(invoke("set_tray_locale", {{"locale", "fail"}}),
            (Answer{false, "cannot set menu text"}));
  EXPECT_EQ(tray.locales, (std::vector<std::string>{"ZH", "fail"}));
}

// Bodies that throw, standing in for a blocking task that ends abnormally.
CommandBodies throwing_bodies() {
  // Takes any arguments, so it fits write_export_file without repeating its parameters. The return
  // type has to be written out, since a lambda that only throws would deduce void.
  auto boom = [](auto&&...) -> Result<std::string> { throw std::runtime_error("disk on fire"); };
  // Designated initialisers must keep the order in which CommandBodies declares its members.
  // read_log_source throws an int, which carries no message, to reach the fallback text "the task
  // ended abnormally".
  return CommandBodies{
      .discover_log_sources = []() -> std::vector<LogFileEntry> { throw std::bad_alloc(); },
      .read_cache_snapshot = [](const AppHandle&) -> Result<CacheSnapshot> {
        throw std::runtime_error("disk on fire");
      },
      .apply_cache_writes = [](const AppHandle&, const std::vector<CacheWrite>&)
          -> Result<std::uint64_t> { throw std::runtime_error("disk on fire"); },
      .prune_cache_rows = [](const AppHandle&, const std::vector<std::string>&)
          -> Result<std::uint64_t> { throw std::runtime_error("disk on fire"); },
      .search_message_index = [](const AppHandle&, const std::string&, std::optional<std::int64_t>)
          -> Result<std::vector<SearchHit>> { throw std::runtime_error("disk on fire"); },
      .write_export_file = boom,
      .read_log_source = [](const std::string&) -> Result<std::string> { throw 42; },
  };
}

TEST_F(CommandTest, ATaskThatFailsAsAWholeAnswersWithItsPrefix) {
  auto bodies = throwing_bodies();
  // The context holds only a pointer, so bodies must live until the last answer is in; invoke
  // waits for each one.
  context_.bodies = &bodies;
  struct Case {
    const char* command;
    json args;
    Answer answer;
  };
  // list_log_files is the exception: even a bad_alloc gives a successful empty list. The other
  // commands answer with the prefix of their kind of task, followed by the exception's message if
  // it has one.
  const Case cases[] = {
      {"list_log_files", json::object(), {true, "[]"}},
      {"load_cache_snapshot", json::object(), {false, "cache task failed: disk on fire"}},
      {"cache_sessions", {{"writes", json::array()}}, {false, "cache task failed: disk on fire"}},
      {"prune_cache", {{"keepSourceKeys", json::array()}}, {false, "cache task failed: disk on fire"}},
      {"search_messages", {{"query", "x"}}, {false, "search task failed: disk on fire"}},
      {"write_export", {{"dir", "d"}, {"filename", "f"}, {"content", ""}},
       {false, "export task failed: disk on fire"}},
      {"read_log_file", {{"path", "p"}}, {false, "read task failed: the task ended abnormally"}},
  };
  for (const auto& c : cases) EXPECT_EQ(invoke(c.command, c.args), c.answer) << c.command;
  // The pool survived every failure.
  context_.bodies = nullptr;
  // This empty list comes from the real body again, which finds no logs in the fresh home folder.
  EXPECT_EQ(invoke("list_log_files"), (Answer{true, "[]"}));
}

TEST_F(CommandTest, ReadsAreAnsweredInTheOrderTheyFinish) {
  auto slow = write_home_file(".claude/projects/demo/slow.jsonl", "slow text\n");
  auto fast = write_home_file(".claude/projects/demo/fast.jsonl", "fast text\n");
  // The slow read waits until the fast one has been answered.
  std::latch fast_answered(1);
  CommandBodies bodies = real_command_bodies();
  // Blocks one worker until the other read is answered, so the test needs a pool of at least two
  // workers; with one, the fast read would never start.
  bodies.read_log_source = [&, slow](const std::string& path) {
    if (path == slow) fast_answered.wait();
    return real_command_bodies().read_log_source(path);
  };
  context_.bodies = &bodies;

  std::mutex mutex;
  std::vector<std::string> order;
  // Appends to a list shared by both requests, under the mutex because the answers come from
  // different workers.
  class OrderResponder final : public Responder {
   public:
    OrderResponder(std::mutex& m, std::vector<std::string>& o, std::latch* done)
        : mutex_(m), order_(o), done_(done) {}
    void succeed(std::string json) override {
      {
        std::lock_guard lock(mutex_);
        order_.push_back(std::move(json));
      }
      // Counted down only after the text is in the list. The other way round, the slow read could
      // wake up and record itself first.
      if (done_ != nullptr) done_->count_down();
    }
    // Goes through succeed so that a failed read also releases the waiting one; otherwise the test
    // would hang instead of showing the error.
    void fail(std::string error) override { succeed("failed: " + error); }

   private:
    std::mutex& mutex_;
    std::vector<std::string>& order_;
    std::latch* done_;
  };
  ASSERT_TRUE(invoke_handler(context_, {"read_log_file", {{"path", slow}},
                                        std::make_shared<OrderResponder>(mutex, order, nullptr)}));
  ASSERT_TRUE(invoke_handler(context_, {"read_log_file", {{"path", fast}},
                                        std::make_shared<OrderResponder>(mutex, order, &fast_answered)}));
  // There are no futures to wait for here. Draining ends both tasks before order is read without
  // the lock, and before the latch, mutex and bodies they refer to go out of scope.
  drain_pool();
  EXPECT_EQ(order, (std::vector<std::string>{R"("fast text\n")", R"("slow text\n")"}));
}

TEST_F(CommandTest, ConcurrentRequestsAreEachAnsweredOnce) {
  // Every client mixes batches of writes with reads, searches and snapshots; concurrent
  // batches wait for each other inside SQLite instead of failing.
  auto log = write_home_file(".claude/projects/demo/log.jsonl", "log\n");
  constexpr int kClients = 8;
  constexpr int kPerClient = 30;
  // Sized in full beforehand, 8 * 30 = 240 slots. Each thread writes only its own slots and the
  // vector never grows, so no lock is needed.
  std::vector<std::shared_ptr<RecordingResponder>> responders(kClients * kPerClient);
  std::vector<std::thread> clients;
  std::atomic<int> failures{0};
  for (int c = 0; c < kClients; ++c) {
    clients.emplace_back([&, c] {
      for (int i = 0; i < kPerClient; ++i) {
        // A number unique over all clients: request 5 of client 2 is 2 * 30 + 5 = 65. It keeps
        // source keys and session ids apart, so no write replaces another.
        const int n = c * kPerClient + i;
        std::string command = "read_log_file";
        json args = {{"path", log}};
        std::string expected = R"("log\n")";
        // The remainder picks the command: 0 writes, 1 searches, 2 takes a snapshot, and 3 keeps
        // the file read set up above.
        if (i % 4 == 0) {
          command = "cache_sessions";
          args = {{"writes", {cache_write("/k/" + std::to_string(n), "s" + std::to_string(n), "t",
                                          {cached_message("m", 0, "user", "word")})}}};
          // One row for the title and one for the message.
          expected = "2";
        } else if (i % 4 == 1) {
          command = "search_messages";
          args = {{"query", "word"}};
          // What a search or a snapshot finds depends on how far the other clients have got, so an
          // empty expected means that only success is checked.
          expected.clear();
        } else if (i % 4 == 2) {
          command = "load_cache_snapshot";
          args = json::object();
          expected.clear();
        }
        responders[n] = std::make_shared<RecordingResponder>();
        auto future = responders[n]->answer();
        EXPECT_TRUE(invoke_handler(context_, {command, args, responders[n]}));
        auto answer = wait(future);
        if (!answer.ok || (!expected.empty() && answer.text != expected)) {
          ++failures;
          ADD_FAILURE() << command << ": " << answer;
        }
      }
    });
  }
  for (auto& client : clients) client.join();
  drain_pool();
  EXPECT_EQ(failures, 0);
  // Checked after the pool is drained, when a late second answer would have been counted as well.
  for (const auto& responder : responders) EXPECT_EQ(responder->calls(), 1);
  // Rounds up, because i = 0 is a write: i = 0, 4, ..., 28 gives (30 + 3) / 4 = 8 writes per
  // client, 64 in all.
  const int writes = kClients * ((kPerClient + 3) / 4);
  EXPECT_EQ(count_rows("session_cache"), writes);
  EXPECT_EQ(count_rows("messages"), 2 * writes);
}

TEST_F(CommandTest, TheFirstRequestsOnANewArchiveAllSucceed) {
  // The first connections to a new archive file all switch it to the WAL journal at once;
  // each has to wait for the others, as it does for any other lock, instead of failing with
  // "database is locked". The bodies start together so that the opens really overlap.
  const auto at_once = static_cast<std::ptrdiff_t>(std::min<std::size_t>(8, pool_.size()));
  // An archive is new only once, so each round gets one chance at the overlap; many rounds make it
  // likely to occur.
  constexpr int kRounds = 40;
  for (int round = 0; round < kRounds; ++round) {
    // The barrier opens when at_once bodies have arrived, and each of them holds a worker
    // meanwhile. That is why at_once is capped by the pool's size: with more bodies than workers,
    // the last ones could never start.
    std::barrier start_together(at_once);
    CommandBodies bodies = real_command_bodies();
    bodies.apply_cache_writes = [&](const AppHandle& app, const std::vector<CacheWrite>& writes) {
      start_together.arrive_and_wait();
      return real_command_bodies().apply_cache_writes(app, writes);
    };
    bodies.read_cache_snapshot = [&](const AppHandle& app) {
      start_together.arrive_and_wait();
      return real_command_bodies().read_cache_snapshot(app);
    };
    // A folder of its own, new-0 to new-39, so that every round begins without an archive file.
    FixedAppHandle app(root_.path() / ("new-" + std::to_string(round)));
    CommandContext context{app, nullptr, pool_, &bodies};
    std::vector<std::future<Answer>> answers;
    for (std::ptrdiff_t i = 0; i < at_once; ++i) {
      auto responder = std::make_shared<RecordingResponder>();
      answers.push_back(responder->answer());
      // Writers and readers alternate, so both kinds of first access meet on the new file: with
      // eight requests, four of each.
      const bool write = i % 2 == 0;
      json args = write ? json{{"writes", {cache_write("/k/" + std::to_string(i), "s", "t")}}}
                        : json::object();
      ASSERT_TRUE(invoke_handler(context, {write ? "cache_sessions" : "load_cache_snapshot",
                                           std::move(args), responder}));
    }
    for (auto& answer : answers) {
      const Answer got = wait(answer);
      EXPECT_TRUE(got.ok) << "round " << round << ": " << got.text;
    }
    // The tasks use the barrier, bodies and app of this round by reference. An answer may come
    // before its task has returned, so the pool is drained before these are destroyed.
    drain_pool();
  }
}

}  // namespace
}  // namespace talvora::testing
