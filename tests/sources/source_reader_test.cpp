#include "sources/source_reader.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>
#include <zstd.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "deadline.h"
#include "source_home.h"

namespace talvora {
namespace {

using testing::answer_within;
using testing::SourceHomeTest;
using testing::TempDir;

// Makes one complete zstd frame. ZSTD_compressBound gives the worst-case size, so a single call
// has room to finish, and the buffer is then cut to the bytes used. The context is freed before
// the error check so that the throw does not leak it.
std::string compress(std::string_view text, bool checksum = false) {
  ZSTD_CCtx* context = ZSTD_createCCtx();
  ZSTD_CCtx_setParameter(context, ZSTD_c_compressionLevel, 1);
  ZSTD_CCtx_setParameter(context, ZSTD_c_checksumFlag, checksum ? 1 : 0);
  std::string frame(ZSTD_compressBound(text.size()), '\0');
  const std::size_t size = ZSTD_compress2(context, frame.data(), frame.size(), text.data(), text.size());
  ZSTD_freeCCtx(context);
  if (ZSTD_isError(size)) throw std::runtime_error(ZSTD_getErrorName(size));
  frame.resize(size);
  return frame;
}

class SourceReaderTest : public SourceHomeTest {
 protected:
  std::string path_of(const char* relative) const { return (home() / relative).string(); }

  // The text of a successful read, or the error prefixed with "error: ".
  static std::string read(const std::string& path) {
    auto result = read_log_source(path);
    return result ? result.value() : "error: " + result.error();
  }
};

TEST_F(SourceReaderTest, ReturnsAPlainLogUnchanged) {
  // The byte order mark, the two-byte character and the CRLF must all survive the read.
  const std::string text = "\xEF\xBB\xBF{\"a\":\"\xC3\xA9\"}\r\n{}\n";
  write(".claude/projects/p/a.jsonl", text);
  write(".claude/projects/p/empty.jsonl", "");
  write(".copilot/session-store.db", "plain text in the store's place");
  EXPECT_EQ(read(path_of(".claude/projects/p/a.jsonl")), text);
  EXPECT_EQ(read(path_of(".claude/projects/p/empty.jsonl")), "");
  EXPECT_EQ(read(path_of(".claude/projects/p/../p/./a.jsonl")), text);
  EXPECT_EQ(read(path_of(".copilot/session-store.db")), "plain text in the store's place");
}

TEST_F(SourceReaderTest, RefusesPathsOutsideTheAgentLogsWithoutReadingThem) {
  write("Documents/a.jsonl", "secret");
  write(".claude/notes.txt", "secret");
  write(".claude/x.jsonl.zstd", compress("secret"));
  const std::string refused = "error: refusing to read file outside the known agent log locations: ";
  for (const std::string& path : {path_of(".claude/../Documents/a.jsonl"), path_of("Documents/a.jsonl"),
                                 path_of(".claude/notes.txt"), path_of(".claude/x.jsonl.zstd"),
                                 path_of(".claude"), home().string(), std::string(""),
                                 std::string("/etc/passwd"), std::string("OPENCODE://ses_1"),
                                 std::string("copilot:/c-1")}) {
    EXPECT_EQ(read(path), refused + path);
  }
}

TEST_F(SourceReaderTest, RefusesNamesThatTheSystemWouldResolveOtherwiseThanTheGuard) {
  // A NUL ends the name that the system opens, here "~/Documents/a.jsonl".
  write("Documents/a.jsonl", "secret");
  // By text the two ".." steps remove the name with the NUL and then Documents, leaving
  // .claude/a.jsonl below the home.
  const std::string cut = path_of("Documents/a.jsonl") + std::string(1, '\0') + "/../../.claude/a.jsonl";
  // To the system "\" is part of a name: this is a folder "x\..\.claude" under the home.
  write("x\\..\\.claude/a.jsonl", "secret");
  // With backslashes taken as separators this shortens to .claude/a.jsonl, although the file on
  // disk lies outside that folder.
  const std::string backslashed = path_of("x\\..\\.claude/a.jsonl");
  for (const std::string& path : {cut, backslashed}) {
    EXPECT_EQ(read(path), "error: refusing to read file outside the known agent log locations: " + path);
  }
  // A "\" inside a name within an agent folder is read as the name it is.
  write(".claude/projects/a\\b.jsonl", "{}");
  EXPECT_EQ(read(path_of(".claude/projects/a\\b.jsonl")), "{}");
}

TEST_F(SourceReaderTest, ReportsFilesThatCannotBeRead) {
  const std::string missing = path_of(".claude/projects/missing.jsonl");
  EXPECT_EQ(read(missing), "error: cannot stat " + missing + ": No such file or directory (os error 2)");
  mkdirs(".claude/projects/folder.jsonl");
  const std::string folder = path_of(".claude/projects/folder.jsonl");
  EXPECT_EQ(read(folder), "error: cannot read " + folder + ": Is a directory (os error 21)");
  // 0xE9 opens a three-byte UTF-8 sequence, but a newline follows, so the whole file is refused
  // rather than repaired.
  write(".claude/projects/latin1.jsonl", "caf\xE9\n");
  const std::string latin1 = path_of(".claude/projects/latin1.jsonl");
  EXPECT_EQ(read(latin1), "error: cannot read " + latin1 + ": stream did not contain valid UTF-8");
}

// Binds a listening Unix socket at `path`; the socket stays open as long as the result.
struct BoundSocket {
  explicit BoundSocket(const std::filesystem::path& path) : fd(::socket(AF_UNIX, SOCK_STREAM, 0)) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
      throw std::runtime_error("cannot bind a socket at " + path.string());
    }
  }
  ~BoundSocket() { ::close(fd); }
  int fd;
};

TEST_F(SourceReaderTest, RefusesAnythingButARegularFileAsTheLogAtOnce) {
  mkdirs(".ssh");
  write(".ssh/id_rsa", "-----BEGIN PRIVATE KEY-----\n");
  write("elsewhere/session.jsonl.zstd", compress("{}\n"));
  const std::string loop = "Too many levels of symbolic links (os error 40)";
  struct Case {
    const char* relative;
    std::function<void(const std::filesystem::path&)> make;
    std::string error;  // with PATH standing for the path
  };
  const auto fifo = [](const std::filesystem::path& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); };
  const auto link_to = [](std::filesystem::path target) {
    return [target](const std::filesystem::path& at) { std::filesystem::create_symlink(target, at); };
  };
  std::vector<Case> cases = {
      {".claude/projects/p/fifo.jsonl", fifo, "cannot read PATH: not a regular file"},
      {".dsh/sessions/f/session.jsonl.zstd", fifo, "cannot open PATH: not a regular file"},
      {".copilot/session-store.db", fifo, "cannot read PATH: not a regular file"},
      {".claude/projects/p/zero.jsonl", link_to("/dev/zero"), "cannot read PATH: " + loop},
      {".claude/projects/p/k.jsonl", link_to(home() / ".ssh/id_rsa"), "cannot read PATH: " + loop},
      {".dsh/sessions/l/session.jsonl.zstd", link_to(home() / "elsewhere/session.jsonl.zstd"),
       "cannot open PATH: " + loop},
  };
  // Only root may make a device node, and not in every container.
  mkdirs(".gemini/tmp/h/chats");
  const auto device = home() / ".gemini/tmp/h/chats/session-zero.json";
  if (::mknod(device.c_str(), S_IFCHR | 0600, ::makedev(1, 5)) == 0) {
    cases.push_back({".gemini/tmp/h/chats/session-zero.json", [](const auto&) {},
                     "cannot read PATH: not a regular file"});
  }
  for (const Case& c : cases) {
    const std::string path = path_of(c.relative);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    c.make(path);
    const auto answer = answer_within(std::chrono::seconds(1), [path] { return read(path); });
    ASSERT_TRUE(answer) << c.relative << " did not answer within a second";
    std::string expected = "error: " + c.error;
    expected.replace(expected.find("PATH"), 4, path);
    EXPECT_EQ(*answer, expected) << c.relative;
  }
  // A socket cannot be opened as a file at all, which the system says in its own words.
  const std::string socket_path = path_of(".codex/sessions/rollout-s.jsonl");
  mkdirs(".codex/sessions");
  BoundSocket socket(socket_path);
  EXPECT_EQ(read(socket_path),
            "error: cannot read " + socket_path + ": No such device or address (os error 6)");
}

TEST_F(SourceReaderTest, FollowsLinkedFoldersAboveTheFile) {
  // Users move an agent's folder, or one of its roots, to another disk and leave a link.
  TempDir other_disk;
  other_disk.write("claude/projects/p/a.jsonl", "{\"from\":\"claude\"}\n");
  other_disk.write("codex-sessions/2026/rollout-1.jsonl", "{\"from\":\"codex\"}\n");
  other_disk.write("dsh-sessions/a/session.v1.jsonl.zstd", compress("{\"from\":\"dsh\"}\n"));
  link(other_disk.path() / "claude", ".claude");
  link(other_disk.path() / "codex-sessions", ".codex/sessions");
  link(other_disk.path() / "dsh-sessions", ".dsh/sessions");
  EXPECT_EQ(read(path_of(".claude/projects/p/a.jsonl")), "{\"from\":\"claude\"}\n");
  EXPECT_EQ(read(path_of(".codex/sessions/2026/rollout-1.jsonl")), "{\"from\":\"codex\"}\n");
  EXPECT_EQ(read(path_of(".dsh/sessions/a/session.v1.jsonl.zstd")), "{\"from\":\"dsh\"}\n");
  // A home folder reached through a link reads the same.
  link(home(), "home-link");
  ::setenv("HOME", path_of("home-link").c_str(), 1);
  EXPECT_EQ(read(path_of("home-link/.claude/projects/p/a.jsonl")), "{\"from\":\"claude\"}\n");
}

TEST_F(SourceReaderTest, AFileThatGrowsPastTheLimitWhileItIsReadIsOverTheLimit) {
  // An agent may keep appending to its log while it is read; the read must still never hold
  // more than the limit, whatever the length was when the file was opened.
  const auto file = write(".claude/projects/p/growing.jsonl", "");
  std::filesystem::resize_file(file, MAX_SOURCE_BYTES - (8 << 20));
  std::atomic<bool> reading_done{false};
  std::atomic<std::uint64_t> appended{0};
  std::thread writer([&] {
    const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    const std::string chunk(1 << 16, 'x');
    while (!reading_done && appended < 2 * MAX_SOURCE_BYTES &&
           ::write(fd, chunk.data(), chunk.size()) == static_cast<ssize_t>(chunk.size())) {
      appended += chunk.size();
    }
    ::close(fd);
  });
  while (appended == 0) std::this_thread::yield();
  auto text = read_log_source(file.string());
  reading_done = true;
  writer.join();
  if (text) {
    EXPECT_LE(text.value().size(), MAX_SOURCE_BYTES);
  } else {
    EXPECT_EQ(text.error(), "file over 50 MB, skipped: " + file.string());
  }
}

TEST_F(SourceReaderTest, ReadsAPlainFileOfExactlyTheLimitAndRefusesOneByteMore) {
  const auto file = write(".codex/sessions/rollout-big.jsonl", "");
  std::filesystem::resize_file(file, MAX_SOURCE_BYTES);  // sparse: quick to make, zeros are UTF-8
  auto whole = read_log_source(file.string());
  ASSERT_TRUE(whole) << whole.error();
  EXPECT_EQ(whole.value().size(), MAX_SOURCE_BYTES);
  // A plain file over the limit is refused outright, unlike compressed text, which is cut at the
  // limit.
  std::filesystem::resize_file(file, MAX_SOURCE_BYTES + 1);
  EXPECT_EQ(read(file.string()), "error: file over 50 MB, skipped: " + file.string());
}

TEST_F(SourceReaderTest, UnpacksConsecutiveZstdFrames) {
  write(".dsh/sessions/a/session.v2.jsonl.zstd", compress("{\"n\":1}\n") + compress("{\"n\":2}\n", true));
  EXPECT_EQ(read(path_of(".dsh/sessions/a/session.v2.jsonl.zstd")), "{\"n\":1}\n{\"n\":2}\n");
}

// The path guard ignores the case of this ending, but unpacking needs it in lower case, so the
// bytes come back as they are.
TEST_F(SourceReaderTest, AnUpperCaseZstdEndingIsReadAsAPlainFile) {
  write(".dsh/sessions/a/session.v2.JSONL.ZSTD", "{\"plain\":true}\n");
  EXPECT_EQ(read(path_of(".dsh/sessions/a/session.v2.JSONL.ZSTD")), "{\"plain\":true}\n");
}

TEST_F(SourceReaderTest, ReportsBrokenZstdLogs) {
  const std::string frame = compress(std::string(1000, 'x'), /*checksum=*/true);
  std::string bad_checksum = frame;
  // The checksum is the last four bytes of the frame, so changing the final byte leaves the data
  // decodable and only the comparison fails.
  bad_checksum.back() = static_cast<char>(bad_checksum.back() ^ 0x55);
  struct Case {
    const char* name;
    std::string bytes;
    const char* cause;
  };
  // An empty compressed file is an error, while an empty plain log reads as empty text. In
  // second-truncated and trailing-garbage a good frame comes first, yet the read still fails as a
  // whole.
  const Case cases[] = {
      {"empty", "", "incomplete frame"},
      {"truncated", frame.substr(0, frame.size() - 3), "incomplete frame"},
      {"second-truncated", frame + frame.substr(0, 10), "incomplete frame"},
      {"not-zstd", "{\"plain\":\"text\"}\n", "Unknown frame descriptor"},
      {"trailing-garbage", frame + "garbage!", "Unknown frame descriptor"},
      {"checksum", bad_checksum, "Restored data doesn't match checksum"},
      {"latin1", compress("caf\xE9\n"), "stream did not contain valid UTF-8"},
  };
  for (const Case& c : cases) {
    const std::string relative = std::string(".dsh/sessions/") + c.name + "/session.jsonl.zstd";
    write(relative, c.bytes);
    EXPECT_EQ(read(path_of(relative.c_str())), "error: cannot read " + path_of(relative.c_str()) + ": " + c.cause)
        << c.name;
  }
  const std::string missing = path_of(".dsh/sessions/none/session.jsonl.zstd");
  // A missing compressed log fails on open, a missing plain one on stat, hence the different
  // wording.
  EXPECT_EQ(read(missing), "error: cannot open " + missing + ": No such file or directory (os error 2)");
}

TEST_F(SourceReaderTest, CutsAZstdBombAtTheLimitWithoutUnpackingTheRest) {
  // 256 frames of 64 MiB each: 16 GiB of text in a file of a few hundred kilobytes. Reading it
  // whole would not finish in the test's time, nor fit in its memory.
  const std::string frame = compress(std::string(64 << 20, 'a'));
  std::string bomb;
  for (int i = 0; i < 256; ++i) bomb += frame;
  write(".dsh/sessions/bomb/session.jsonl.zstd", bomb);
  auto text = read_log_source(path_of(".dsh/sessions/bomb/session.jsonl.zstd"));
  ASSERT_TRUE(text) << text.error();
  // Reaching the limit while unpacking counts as success: the text is cut and no error is
  // reported.
  EXPECT_EQ(text.value().size(), MAX_SOURCE_BYTES);
  EXPECT_EQ(text.value().find_first_not_of('a'), std::string::npos);
}

TEST_F(SourceReaderTest, ACutInsideACharacterIsNotUtf8) {
  std::string text(MAX_SOURCE_BYTES - 1, 'a');
  // The limit falls between the two bytes of this character: 0xC3 is the last byte kept and 0xA9
  // is lost, so the cut text ends in an incomplete sequence.
  text += "\xC3\xA9 and more";
  write(".dsh/sessions/cut/session.jsonl.zstd", compress(text));
  const std::string path = path_of(".dsh/sessions/cut/session.jsonl.zstd");
  EXPECT_EQ(read(path), "error: cannot read " + path + ": stream did not contain valid UTF-8");
}

// The home has no store, yet malformed ids get the id error, so the id is checked before the
// database is looked for.
TEST_F(SourceReaderTest, VirtualPathsGoToTheStoreReaders) {
  EXPECT_EQ(read("opencode://"), "error: invalid OpenCode session id: ");
  EXPECT_EQ(read("copilot://"), "error: invalid Copilot session id: ");
  EXPECT_EQ(read("opencode://a/../b"), "error: invalid OpenCode session id: a/../b");
  EXPECT_EQ(read("copilot://x' OR '1'='1"), "error: invalid Copilot session id: x' OR '1'='1");
  EXPECT_EQ(read("opencode://ses_1"), "error: OpenCode database not found");
  EXPECT_EQ(read("copilot://c-1"), "error: Copilot database not found");
}

// Without HOME the home is an empty path, so the same file is readable by its relative name and
// refused by its absolute one. The fixture restores the variable and the working folder
// afterwards.
TEST_F(SourceReaderTest, WithoutAHomeVariableRelativePathsAreReadFromTheCurrentFolder) {
  ::unsetenv("HOME");
  write(".claude/projects/a.jsonl", "{}\n");
  ASSERT_EQ(::chdir(home().c_str()), 0);
  EXPECT_EQ(read(".claude/projects/a.jsonl"), "{}\n");
  const std::string absolute = path_of(".claude/projects/a.jsonl");
  EXPECT_EQ(read(absolute), "error: refusing to read file outside the known agent log locations: " + absolute);
  EXPECT_EQ(read("../.claude/projects/a.jsonl"),
            "error: refusing to read file outside the known agent log locations: ../.claude/projects/a.jsonl");
}

}  // namespace
}  // namespace talvora
