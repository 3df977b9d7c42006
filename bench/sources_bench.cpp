// Measures source discovery and the guarded reader against the floor of doing the same work
// with nothing but the standard library: a home of 20,000 agent logs and two stores of 2,000
// sessions each, then a 40 MB plain log and a 40 MB (unpacked) zstd log. Prints figures only.
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>
#include <zstd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "sources/discovery.h"
#include "sources/source_reader.h"

namespace fs = std::filesystem;
using talvora::discover_log_sources;
using talvora::read_log_source;

namespace {

constexpr int RUNS = 5;
constexpr int LOG_FILES = 20000;
// Used only for the printed line. The SQL in build_home has its own 2000 in both stores, so the
// three must change together.
constexpr int STORE_SESSIONS = 2000;
constexpr std::size_t BIG_LOG_BYTES = 40'000'000;

// The best of several runs, in milliseconds: the figure least disturbed by other work.
double best_millis(const std::function<void()>& work) {
  // Starts above any real duration, so the first run always replaces it. Later runs find the file
  // system cache warm, and the minimum usually reflects that state.
  double best = 1e300;
  for (int run = 0; run < RUNS; ++run) {
    const auto start = std::chrono::steady_clock::now();
    work();
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    best = std::min(best, took.count());
  }
  return best;
}

void write_file(const fs::path& file, const std::string& content) {
  fs::create_directories(file.parent_path());
  // The temporary stream closes at the end of the statement, so the file is complete on disk for
  // whoever opens it next.
  std::ofstream(file, std::ios::binary) << content;
}

// Where the i-th log file of the home goes; every agent gets a share, in a tree shaped like
// the agent's own.
fs::path log_path(const fs::path& home, int i) {
  const std::string n = std::to_string(i);
  const std::string group = std::to_string(i % 97);
  // i % 10 gives each of the ten layouts 2,000 of the 20,000 files. As 10 and 97 share no factor,
  // each layout spreads over all 97 groups: i = 1230 lands in
  // .claude/projects/-work-p66/1230.jsonl. Cases 7 and 8 use a fixed file name, so there the
  // number must be in the folder.
  switch (i % 10) {
    case 0: return home / ".claude/projects" / ("-work-p" + group) / (n + ".jsonl");
    case 1: return home / ".codex/sessions/2025/06" / group / ("rollout-" + n + ".jsonl");
    case 2: return home / ".cursor/projects" / group / "agent-transcripts" / (n + ".jsonl");
    case 3: return home / ".gemini/antigravity" / group / (n + ".jsonl");
    case 4: return home / ".workbuddy/projects" / group / (n + ".jsonl");
    case 5: return home / ".openclaw/agents" / group / "sessions" / (n + ".jsonl");
    case 6: return home / ".codebuddy/projects" / group / (n + ".jsonl");
    case 7: return home / ".kimi-code/sessions" / n / "agents/main/wire.jsonl";
    case 8: return home / ".dsh/sessions" / n / "session.v1.jsonl";
    default: return home / ".gemini/tmp" / group / "chats" / ("session-" + n + ".json");
  }
}

void exec(sqlite3* db, const char* sql) {
  char* message = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
    std::fprintf(stderr, "SQL failed: %s\n", message ? message : "?");
    std::exit(1);
  }
}

// sqlite3_exec runs all statements in the string in turn, so one string can create the table and
// fill it.
void make_store(const fs::path& file, const char* schema_and_rows) {
  fs::create_directories(file.parent_path());
  sqlite3* db = nullptr;
  if (sqlite3_open(file.c_str(), &db) != SQLITE_OK) std::exit(1);
  exec(db, schema_and_rows);
  sqlite3_close(db);
}

void build_home(const fs::path& home) {
  // Every log holds this same short line, so the home tests the number of files and folders rather
  // than their size.
  const std::string line = "{\"type\":\"user\",\"message\":{\"role\":\"user\",\"content\":\"hello\"}}\n";
  for (int i = 0; i < LOG_FILES; ++i) write_file(log_path(home, i), line);
  // The recursive query counts i from 1 to 2000 and makes one row of each: i = 7 gives ses_00007
  // with time_updated 70. No two sessions share an update time.
  make_store(home / ".local/share/opencode/opencode.db",
             "CREATE TABLE session (id TEXT PRIMARY KEY, directory TEXT, title TEXT,"
             " time_created INTEGER, time_updated INTEGER, time_archived INTEGER);"
             "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000)"
             " INSERT INTO session SELECT printf('ses_%05d', i), '/w', 't', i, i * 10, NULL FROM n;");
  // The zero-padded number in updated_at makes text order follow i, again without ties.
  make_store(home / ".copilot/session-store.db",
             "CREATE TABLE sessions (id TEXT PRIMARY KEY, cwd TEXT, branch TEXT, summary TEXT,"
             " created_at TEXT, updated_at TEXT);"
             "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000)"
             " INSERT INTO sessions SELECT printf('c-%05d', i), '/w', 'main', 's',"
             " '2025-01-01T00:00:00Z', printf('2025-02-01T00:00:%05dZ', i) FROM n;");
}

// The floor of discovery: every entry of the tree visited and every file's metadata read.
std::size_t bare_walk(const fs::path& home) {
  std::size_t files = 0;
  std::error_code error;
  // The error_code forms keep an unreadable entry from throwing; the plain ++ of the iterator
  // would throw.
  for (fs::recursive_directory_iterator it(home, error), end; it != end; it.increment(error)) {
    if (it->is_regular_file(error)) {
      (void)fs::last_write_time(it->path(), error);
      (void)fs::file_size(it->path(), error);
      // For the home as built this comes to 20,002: the logs and the two store files.
      ++files;
    }
  }
  return files;
}

// Lines of varied JSON, so that the compressed log is as hard to unpack as a real one.
std::string log_text(std::size_t bytes) {
  // mt19937 is fully specified by the standard, and the numbers are taken with % instead of a
  // distribution, so the text is the same with every library.
  std::mt19937 random(7);
  std::string text;
  // A line is under 200 bytes, so the last one, which may pass the target, still fits without a
  // reallocation.
  text.reserve(bytes + 256);
  for (int i = 0; text.size() < bytes; ++i) {
    text += "{\"type\":\"assistant\",\"index\":" + std::to_string(i) + ",\"text\":\"";
    for (int w = 0; w < 24; ++w) text += std::to_string(random() % 100000) + ' ';
    text += "\"}\n";
  }
  // Cuts to one byte less and then ends the line, so the result is exactly bytes long and closes
  // with a newline. The last line is usually broken JSON as a result.
  text.resize(bytes - 1);
  text += '\n';
  return text;
}

std::string compressed(const std::string& text) {
  // The bound is the worst case for this input size, so a single call cannot run out of room; the
  // string is then cut to the real size.
  std::string frame(ZSTD_compressBound(text.size()), '\0');
  const std::size_t size = ZSTD_compress(frame.data(), frame.size(), text.data(), text.size(), 3);
  if (ZSTD_isError(size)) std::exit(1);
  frame.resize(size);
  return frame;
}

// The floor of reading: the file's bytes into memory with read(2), nothing else.
std::size_t plain_read(const fs::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY);
  std::string bytes(fs::file_size(file), '\0');
  std::size_t filled = 0;
  // read may return less than asked, so it repeats until the buffer is full. End of file (0) or an
  // error (-1) ends the loop early.
  for (ssize_t got; filled < bytes.size() && (got = ::read(fd, bytes.data() + filled, bytes.size() - filled)) > 0;) {
    filled += static_cast<std::size_t>(got);
  }
  ::close(fd);
  return filled;
}

// Decimal megabytes: 40,000,000 bytes in 20 ms are 2,000 MB/s.
double megabytes_per_second(std::size_t bytes, double millis) { return bytes / 1e6 / (millis / 1000.0); }

// The two rates have different bases: unpacked text for the reader, bytes on disk for the plain
// read. For the zstd log the floor does no unpacking, so the ratio, which compares times, includes
// the cost of decompression.
void measure_read(const char* label, const fs::path& file, std::size_t text_bytes) {
  std::size_t returned = 0;
  const double reader = best_millis([&] {
    auto text = read_log_source(file.string());
    if (!text) {
      std::fprintf(stderr, "%s\n", text.error().c_str());
      std::exit(1);
    }
    returned = text.value().size();
  });
  const double floor = best_millis([&] { (void)plain_read(file); });
  const std::size_t file_bytes = fs::file_size(file);
  std::printf("%-6s log: %zu bytes on disk, %zu bytes of text\n", label, file_bytes, returned);
  std::printf("  read_log_source  %8.2f ms  %8.1f MB/s of text\n", reader, megabytes_per_second(text_bytes, reader));
  std::printf("  plain read       %8.2f ms  %8.1f MB/s of file\n", floor, megabytes_per_second(file_bytes, floor));
  std::printf("  ratio            %8.2f\n", reader / floor);
}

}  // namespace

int main() {
  // HOME is pointed at this folder before the first discovery, and the other two variables are
  // cleared so that the user's own settings play no part.
  const fs::path home = fs::temp_directory_path() / ("talvora-sources-bench-" + std::to_string(::getpid()));
  fs::create_directories(home);
  ::setenv("HOME", home.c_str(), 1);
  ::unsetenv("USERPROFILE");
  ::unsetenv("XDG_DATA_HOME");

  std::printf("building a home of %d log files and two stores of %d sessions in %s\n", LOG_FILES,
              STORE_SESSIONS, home.c_str());
  build_home(home);

  std::size_t listed = 0, walked = 0;
  const double discovery = best_millis([&] { listed = discover_log_sources().size(); });
  const double floor = best_millis([&] { walked = bare_walk(home); });
  std::printf("discover_log_sources  %8.2f ms  (%zu entries)\n", discovery, listed);
  std::printf("bare filesystem walk  %8.2f ms  (%zu files)\n", floor, walked);
  std::printf("ratio                 %8.2f\n\n", discovery / floor);

  // The big logs are written only after both discovery timings, so they do not affect those
  // counts.
  const std::string text = log_text(BIG_LOG_BYTES);
  const fs::path plain = home / ".claude/projects/big/big.jsonl";
  const fs::path packed = home / ".dsh/sessions/big/session.jsonl.zstd";
  write_file(plain, text);
  write_file(packed, compressed(text));
  measure_read("plain", plain, text.size());
  measure_read("zstd", packed, text.size());

  std::error_code error;
  // With the error_code form a failed clean-up does not throw after the figures are out.
  fs::remove_all(home, error);
  return 0;
}
