// Measures the archive against the floor of a bare FTS5 table: a synthetic archive of realistic
// message texts (English prose, code, identifiers and paths, some CJK) is written through
// apply_cache_writes in batches of 25 sources, and the same texts are inserted straight into a
// bare FTS5 table with the same tokenizer. Then 20 fixed queries are timed at 100,000 and at
// 1,000,000 message rows. Prints figures only; asserts nothing.
//
//   archive_bench [--rows N] [--budget-seconds S] [--dir FOLDER]
//
// --rows sets the final size (default 1,000,000; the first measurement is at a tenth of it,
// at most 100,000). --budget-seconds bounds the whole write phase (default 300): when it runs
// out, the benchmark measures what it reached and says so. --dir keeps the files in FOLDER,
// else they go to a temporary folder that is removed at the end.
#include <sqlite3.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "archive/app_handle.h"
#include "archive/cache_writer.h"
#include "archive/search.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// One batch is one apply_cache_writes call and one transaction in the bare table. With 10 to 70
// messages a source it holds about 1,000 messages.
constexpr int kSourcesPerBatch = 25;
// With seven timings percentile takes the fourth smallest as p50 and the slowest as p95.
constexpr int kQueryRuns = 7;
constexpr double kQueryRunBudgetSeconds = 4.0;  // per query: stop repeating a slow one early

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// ---- Synthetic texts ---------------------------------------------------------------------

// Rare words are planted at a fixed rate so that the rare-term queries have a handful of hits.
const std::array<const char*, 4> kRareWords = {"xylophonic", "quixotry", "zanzibarite", "marmaladeish"};
// At 1,000,000 rows this gives about 25 hits per rare word, at 100,000 only two or three, so hit
// counts at the first size vary widely.
constexpr int kRareEvery = 40000;  // about one row in this many carries each rare word

// The order matters: zipf favours the front of the list, which makes "the" the most frequent word,
// and tool_call draws its script names from the first 20 entries.
const char* const kCommonWords[] = {
    "the", "a", "to", "of", "and", "in", "is", "it", "that", "for", "this", "with", "on", "be", "as",
    "we", "can", "not", "you", "are", "file", "function", "error", "value", "test", "change", "code",
    "should", "need", "use", "when", "if", "then", "now", "also", "here", "there", "will", "which",
    "so", "but", "by", "from", "an", "or", "add", "update", "fix", "check", "run", "build", "return",
    "data", "type", "list", "new", "make", "let", "me", "look", "see", "call", "set", "get", "one",
};
const char* const kTopicWords[] = {
    "database", "migration", "render", "loop", "cache", "invalidation", "unit", "component", "state",
    "request", "response", "handler", "schema", "index", "query", "parser", "token", "stream",
    "buffer", "thread", "lock", "timeout", "config", "session", "message", "archive", "search",
    "snippet", "layout", "window", "tray", "export", "import", "module", "package", "version",
    "release", "deploy", "pipeline", "container", "network", "socket", "server", "client", "browser",
    "worker", "queue", "event", "callback", "promise", "closure", "iterator", "pointer", "memory",
    "allocation", "benchmark", "latency", "throughput", "regression", "refactor", "interface",
};
const char* const kVerbs[] = {"get", "set", "parse", "handle", "fetch", "load", "save", "build", "render",
                              "update", "create", "delete", "read", "write", "use", "is", "has", "to"};
const char* const kNouns[] = {"User", "Json", "File", "Config", "Click", "Effect", "Session", "Message",
                              "Index", "Cache", "Request", "Token", "Stream", "Html", "Path", "State",
                              "Query", "Result", "Error", "Window", "Event", "Item", "List", "Data"};
const char* const kCjkPhrases[] = {"搜索", "数据", "文件", "测试", "我们", "使用", "功能", "问题", "代码",
                                   "修改", "错误", "运行", "配置", "缓存", "会话", "消息", "这个", "需要",
                                   "可以", "已经", "ファイル", "テスト", "설정", "검색"};

// All draws come from the one generator rng_, so each text depends on every draw before it: adding
// or removing a single pick changes all later texts. The distributions and the evaluation order of
// + are left to the implementation, so equal seeds give equal texts only with the same compiler
// and library.
class TextGenerator {
 public:
  explicit TextGenerator(std::uint64_t seed) : rng_(seed) {}

  std::string message_text() {
    std::string text;
    // The thresholds are cumulative: 55% prose, 25% prose with a code block, 13% tool calls and 7%
    // CJK.
    const int kind = pick(100);
    if (kind < 55) {
      text = prose(1 + pick(7));
    } else if (kind < 80) {
      text = prose(1) + "\n```ts\n" + code(3 + pick(20)) + "```\n";
    } else if (kind < 93) {
      text = tool_call();
    } else {
      text = cjk(1 + pick(4));
    }
    // Each rare word has its own draw, so one text can carry several. The leading space keeps the
    // word a token of its own after a text that ends in an identifier, as tool calls do.
    for (const char* rare : kRareWords) {
      if (pick(kRareEvery) == 0) text += std::string(" ") + rare;
    }
    return text;
  }

  // substr counts bytes, which is harmless here because prose is pure ASCII: the cut can fall
  // inside a word but not inside a UTF-8 character.
  std::string title() { return prose(1).substr(0, 80); }
  // Both bounds of the distribution are inclusive, hence n - 1; n must be at least 1.
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }

 private:
  // Word frequencies fall off roughly as in real text: a few words everywhere, a long tail of
  // generated words that each appear rarely.
  std::string word() {
    // 55% common words, 30% topic words, 15% generated ones.
    const int r = pick(100);
    if (r < 55) return kCommonWords[zipf(std::size(kCommonWords))];
    if (r < 85) return kTopicWords[pick(static_cast<int>(std::size(kTopicWords)))];
    return tail_word();
  }
  // Cubing a uniform u pushes the index towards 0. With 65 common words, u = 0.5 gives 65 * 0.125
  // = 8.1, so index 8 ("that"), and index 0 comes up in about a quarter of the draws. The min
  // keeps the index in range should rounding bring the product up to n.
  std::size_t zipf(std::size_t n) {
    double u = std::uniform_real_distribution<double>(0.0, 1.0)(rng_);
    return std::min(n - 1, static_cast<std::size_t>(static_cast<double>(n) * u * u * u));
  }
  std::string tail_word() {
    static const char* syllables[] = {"ka", "lo", "mi", "tor", "ven", "sa", "qui", "ber", "dun", "pe",
                                      "ral", "zo", "ny", "gre", "fal", "om", "tis", "ce", "wu", "har"};
    std::string w;
    // Two to four syllables allow 400 + 8,000 + 160,000 sequences, which is what makes the tail
    // long. The 20 below is the length of the syllable table and must change with it.
    const int parts = 2 + pick(3);
    for (int i = 0; i < parts; ++i) w += syllables[pick(20)];
    return w;
  }
  // A verb and one to three nouns, such as getUserToken. unicode61 does not split at capitals, so
  // this stays one token, and a search for getUser reaches it only as a prefix. The camel prefix
  // queries are built from words in these two tables.
  std::string identifier() {
    std::string id = kVerbs[pick(static_cast<int>(std::size(kVerbs)))];
    const int parts = 1 + pick(3);
    for (int i = 0; i < parts; ++i) id += kNouns[pick(static_cast<int>(std::size(kNouns)))];
    return id;
  }
  std::string prose(int sentences) {
    std::string out;
    for (int s = 0; s < sentences; ++s) {
      const int words = 6 + pick(16);
      for (int w = 0; w < words; ++w) {
        // About one word in twelve is an identifier in backticks, which puts code names into
        // ordinary prose as well.
        std::string next = pick(12) == 0 ? "`" + identifier() + "`" : word();
        // For a quoted identifier the first character is the backtick, which toupper leaves alone.
        // The cast is there because toupper is undefined for negative char values.
        if (w == 0) next[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(next[0])));
        out += next;
        out += w + 1 < words ? " " : ". ";
      }
    }
    return out;
  }
  std::string code(int lines) {
    std::string out;
    for (int l = 0; l < lines; ++l) {
      switch (pick(5)) {
        case 0: out += "const " + identifier() + " = await " + identifier() + "(" + identifier() + ");\n"; break;
        case 1: out += "if (!" + identifier() + ") throw new Error('" + word() + " " + word() + "');\n"; break;
        case 2: out += "  return " + identifier() + ".map((item) => item." + identifier() + ");\n"; break;
        // 24 is the length of kNouns; shortening that table without changing this number would
        // read past its end.
        case 3: out += "export function " + identifier() + "(path: string): " + kNouns[pick(24)] + " {\n"; break;
        default: out += "// " + prose(1) + "\n"; break;
      }
    }
    return out;
  }
  std::string tool_call() {
    std::string out = pick(2) ? "Bash\n" : "Read\n";
    out += "src/" + std::string(kTopicWords[pick(static_cast<int>(std::size(kTopicWords)))]) + "/" + identifier() + ".tsx";
    if (pick(2)) out += "\nnpm run " + std::string(kCommonWords[pick(20)]) + " -- --filter " + identifier();
    return out;
  }
  // Phrases follow one another without spaces, so unicode61 sees everything up to the next
  // punctuation mark as one long token, identifiers included. The two-character CJK queries
  // therefore look for text that mostly lies inside such runs.
  std::string cjk(int sentences) {
    std::string out;
    for (int s = 0; s < sentences; ++s) {
      const int phrases = 4 + pick(10);
      for (int p = 0; p < phrases; ++p) {
        out += kCjkPhrases[pick(static_cast<int>(std::size(kCjkPhrases)))];
        if (pick(8) == 0) out += identifier();
      }
      out += "。";
    }
    return out;
  }

  std::mt19937_64 rng_;
};

// Counts UTF-8 code points by skipping continuation bytes, those of the form 10xxxxxx: "搜索" is six
// bytes and counts as 2. Sizes per character thus stay comparable between ASCII and CJK texts.
std::size_t count_chars(const std::string& text) {
  std::size_t n = 0;
  for (unsigned char c : text) n += (c & 0xC0) != 0x80;
  return n;
}

// One batch of 25 sources, each one session with 10 to 70 messages.
std::vector<talvora::CacheWrite> make_batch(TextGenerator& gen, int& next_source) {
  std::vector<talvora::CacheWrite> batch;
  // next_source belongs to the caller and runs on across batches and both growth stages, so no
  // source key or session id repeats within a run. A repeated key would not stand for a new
  // source.
  for (int s = 0; s < kSourcesPerBatch; ++s, ++next_source) {
    talvora::CacheWrite w;
    w.source_key = "/home/bench/.codex/sessions/" + std::to_string(next_source) + ".jsonl";
    w.source_stamp = "f:1700000000000:" + std::to_string(next_source);
    w.parser_version = 2;
    w.ok = true;
    talvora::CacheSession session;
    session.session_id = "session-" + std::to_string(next_source);
    session.agent = "codex";
    session.title = gen.title();
    session.project = "bench";
    session.started_at = "2025-01-01T00:00:00.000Z";
    session.updated_at = "2025-01-01T00:00:00.000Z";
    session.file_path = w.source_key;
    // pick(61) yields 0 to 60, hence 10 to 70 messages.
    const int messages = 10 + gen.pick(61);
    for (int m = 0; m < messages; ++m) {
      // Ids and positions restart at 0 in each source, so a message is unique only together with
      // its source. Messages 0, 3, 6 and so on are the user's.
      w.messages.push_back({"m" + std::to_string(m), m, m % 3 == 0 ? "user" : "assistant", gen.message_text()});
    }
    session.message_count = messages;
    // The moves come last: session must be complete, message_count included, before it goes into
    // w, and w before it goes into the batch.
    w.session = std::move(session);
    batch.push_back(std::move(w));
  }
  return batch;
}

// ---- The bare FTS5 table -----------------------------------------------------------------

class BareIndex {
 public:
  explicit BareIndex(const fs::path& path) {
    sqlite3_open(path.c_str(), &db_);
    // The same journal and sync modes that open_archive_db sets, so the comparison does not
    // measure a difference in durability.
    exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;");
    exec("CREATE VIRTUAL TABLE IF NOT EXISTS bare USING fts5(text, tokenize='unicode61 remove_diacritics 2')");
    sqlite3_prepare_v2(db_, "INSERT INTO bare (text) VALUES (?1)", -1, &insert_, nullptr);
  }
  ~BareIndex() {
    // The statement goes first: sqlite3_close refuses to close a connection that still has
    // unfinalized statements.
    sqlite3_finalize(insert_);
    sqlite3_close(db_);
  }
  // The same texts as the archive got, titles included, in one transaction.
  void insert(const std::vector<talvora::CacheWrite>& batch) {
    // Without the explicit transaction each INSERT would commit on its own, and the floor would
    // measure commits rather than indexing.
    exec("BEGIN");
    for (const auto& w : batch) {
      // make_batch gives every write a session, so it can be dereferenced without a check.
      add(w.session->title);
      for (const auto& m : w.messages) add(m.text);
    }
    exec("COMMIT");
  }

 private:
  void add(const std::string& text) {
    // SQLITE_STATIC makes SQLite use the caller's bytes without a copy. That holds because text
    // outlives the step below, and the next add binds anew before it steps again.
    sqlite3_bind_text(insert_, 1, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
    if (sqlite3_step(insert_) != SQLITE_DONE) std::fprintf(stderr, "bare insert: %s\n", sqlite3_errmsg(db_));
    // A statement must be reset before it can be bound again; otherwise the next bind fails with
    // SQLITE_MISUSE.
    sqlite3_reset(insert_);
  }
  void exec(const char* sql) {
    char* message = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) != SQLITE_OK) std::fprintf(stderr, "%s: %s\n", sql, message);
    sqlite3_free(message);
  }
  sqlite3* db_ = nullptr;
  sqlite3_stmt* insert_ = nullptr;
};

// ---- Measurement -------------------------------------------------------------------------

struct Totals {
  std::uint64_t rows = 0;  // messages rows written, title rows included
  std::uint64_t chars = 0;
  double archive_seconds = 0;
  double bare_seconds = 0;
  int next_source = 0;
};

// Grows both stores to `target` rows (or until the budget runs out). Texts are generated
// outside the timed parts, the same batch going to both.
void grow(const talvora::AppHandle& app, BareIndex& bare, TextGenerator& gen, Totals& totals, std::uint64_t target,
          Clock::time_point deadline) {
  // The target is a total, not an increment. Both limits are checked only between batches, so a
  // stage can pass the target or the deadline by up to one batch. Generating texts is left out of
  // the timings but does use up the budget.
  while (totals.rows < target && Clock::now() < deadline) {
    auto batch = make_batch(gen, totals.next_source);
    for (const auto& w : batch) {
      totals.chars += count_chars(w.session->title);
      for (const auto& m : w.messages) totals.chars += count_chars(m.text);
    }
    auto start = Clock::now();
    auto written = talvora::apply_cache_writes(app, batch);
    totals.archive_seconds += seconds_since(start);
    if (!written) {
      std::fprintf(stderr, "apply_cache_writes failed: %s\n", written.error().c_str());
      std::exit(1);
    }
    // The archive's own row count also serves as the count for the bare table, which gets one row
    // per title and one per message.
    totals.rows += written.value();
    start = Clock::now();
    bare.insert(batch);
    totals.bare_seconds += seconds_since(start);
  }
}

// Under WAL, committed pages can still sit in the -wal file, so the main file alone would
// understate the size. A file that does not exist sets ec and adds nothing.
std::uintmax_t size_with_wal(const fs::path& db) {
  std::error_code ec;
  std::uintmax_t total = 0;
  for (const char* suffix : {"", "-wal"}) {
    auto size = fs::file_size(db.string() + suffix, ec);
    if (!ec) total += size;
  }
  return total;
}

struct Query {
  const char* kind;
  const char* text;
};
// The words come from the generator's tables, so a word removed there would leave its query with
// few hits or none. report recognises the "rare word" kind by its exact text.
const Query kQueries[] = {
    {"rare word", "xylophonic"},       {"rare word", "quixotry"},          {"rare word", "zanzibarite"},
    {"rare word", "marmaladeish"},     {"common word", "the"},             {"common word", "function"},
    {"common word", "error"},          {"common word", "file"},            {"two terms", "database migration"},
    {"two terms", "render loop"},      {"two terms", "cache invalidation"}, {"two terms", "unit test"},
    {"camel prefix", "parseJson"},     {"camel prefix", "getUser"},        {"camel prefix", "handleClick"},
    {"camel prefix", "useEffect"},     {"CJK pair", "搜索"},               {"CJK pair", "数据"},
    {"CJK pair", "文件"},              {"CJK pair", "测试"},
};

// Takes the nearest rank in a sorted copy, so the caller's order is kept. For seven values p95
// gives 0.95 * 6 + 0.5 = 6.2, index 6, the largest. The list must not be empty, since size() - 1
// would wrap around.
double percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  const auto index = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
  return values[std::min(index, values.size() - 1)];
}

void report(const char* label, const talvora::AppHandle& app, const fs::path& archive_db, const fs::path& bare_db,
            const Totals& totals) {
  const double archive_rate = static_cast<double>(totals.rows) / totals.archive_seconds;
  const double bare_rate = static_cast<double>(totals.rows) / totals.bare_seconds;
  const double mchars = static_cast<double>(totals.chars) / 1e6;
  std::printf("\n== %s: %llu message rows (%d sources, %.1f M characters)\n", label,
              static_cast<unsigned long long>(totals.rows), totals.next_source, mchars);
  std::printf("  write rate     cache writer %9.0f rows/s   bare FTS5 %9.0f rows/s   ratio %.2f\n", archive_rate,
              bare_rate, archive_rate / bare_rate);
  // Megabytes per million characters is the same as bytes per character: 300 MB for 100 M
  // characters prints as 3.0.
  std::printf("  file size      archive %7.1f MB per M chars   bare FTS5 %7.1f MB per M chars\n",
              static_cast<double>(size_with_wal(archive_db)) / 1e6 / mchars,
              static_cast<double>(size_with_wal(bare_db)) / 1e6 / mchars);
  std::printf("  %-13s %-20s %6s %10s %10s\n", "query", "", "hits", "p50 ms", "p95 ms");
  std::vector<double> rare_latencies;
  for (const auto& q : kQueries) {
    std::vector<double> ms;
    std::size_t hits = 0;
    const auto query_start = Clock::now();
    // The first run is unconditional, so percentile always has a value. After that a run starts
    // only within the budget: a query taking 1.5 s starts at 0, 1.5 and 3.0 s and stops after
    // three runs.
    for (int run = 0; run < kQueryRuns && (run == 0 || seconds_since(query_start) < kQueryRunBudgetSeconds); ++run) {
      const auto start = Clock::now();
      auto found = talvora::search_message_index(app, q.text, std::nullopt);
      // The time is stored before the result is checked, so a query that fails at once still
      // leaves one value for the percentiles below.
      ms.push_back(seconds_since(start) * 1000.0);
      if (!found) {
        std::printf("  %s: %s\n", q.text, found.error().c_str());
        break;
      }
      hits = found.value().size();
    }
    // Pools the single runs, not the per-query percentiles: four words with seven runs give 28
    // values, of which p95 is the second slowest.
    if (std::strcmp(q.kind, "rare word") == 0) rare_latencies.insert(rare_latencies.end(), ms.begin(), ms.end());
    std::printf("  %-13s %-20s %6zu %10.2f %10.2f%s\n", q.kind, q.text, hits, percentile(ms, 0.5),
                percentile(ms, 0.95), ms.size() < kQueryRuns ? "  (fewer runs: slow)" : "");
  }
  std::printf("  rare words over all runs: p50 %.2f ms, p95 %.2f ms\n", percentile(rare_latencies, 0.5),
              percentile(rare_latencies, 0.95));
}

// The first match wins. Stopping at i + 1 < argc means a flag given last, without a value, is
// ignored and the fallback applies. strtoull turns text that is not a number into 0.
std::uint64_t arg_number(int argc, char** argv, const char* name, std::uint64_t fallback) {
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], name) == 0) return std::strtoull(argv[i + 1], nullptr, 10);
  }
  return fallback;
}

const char* arg_text(int argc, char** argv, const char* name) {
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], name) == 0) return argv[i + 1];
  }
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);  // figures appear as they are measured, also in a log
  const std::uint64_t final_rows = arg_number(argc, argv, "--rows", 1000000);
  const std::uint64_t first_rows = std::min<std::uint64_t>(100000, final_rows / 10);
  const auto budget = std::chrono::seconds(arg_number(argc, argv, "--budget-seconds", 300));
  const char* dir_arg = arg_text(argc, argv, "--dir");
  // The process id keeps the folders of simultaneous runs apart.
  const fs::path dir = dir_arg ? fs::path(dir_arg)
                               : fs::temp_directory_path() / ("talvora-archive-bench-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path app_dir = dir / "app";
  const fs::path bare_path = dir / "bare.db";
  talvora::FixedAppHandle app(app_dir);

  std::printf("archive_bench: %llu rows in batches of %d sources, files in %s\n",
              static_cast<unsigned long long>(final_rows), kSourcesPerBatch, dir.c_str());
  // A fixed seed, so that repeated runs of the same build index the same texts.
  TextGenerator gen(20251221);
  BareIndex bare(bare_path);
  Totals totals;
  // Set once for both stages, so the queries of the first report also run against this clock.
  const auto deadline = Clock::now() + budget;

  grow(app, bare, gen, totals, first_rows, deadline);
  report("first size", app, app_dir / "talvora.db", bare_path, totals);
  // Only the difference is written: by default about 900,000 rows on top of the first 100,000.
  grow(app, bare, gen, totals, final_rows, deadline);
  // A failed write ends the process inside grow, so falling short here can only mean that the
  // deadline passed.
  if (totals.rows < final_rows) {
    std::printf("\nwrite budget of %llds used up at %llu of %llu rows; measuring what was reached\n",
                static_cast<long long>(budget.count()), static_cast<unsigned long long>(totals.rows),
                static_cast<unsigned long long>(final_rows));
  }
  report("final size", app, app_dir / "talvora.db", bare_path, totals);

  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  // Linux gives ru_maxrss in kilobytes. The peak covers the whole process, text generation and the
  // bare table included.
  std::printf("\npeak resident memory %.1f MB\n", static_cast<double>(usage.ru_maxrss) / 1024.0);
  // bare still has its database open here; Linux allows removing open files, and the destructor
  // closes the connection afterwards.
  if (!dir_arg) fs::remove_all(dir);
  return 0;
}
