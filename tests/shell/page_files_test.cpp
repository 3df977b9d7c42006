// The embedded page as the custom scheme serves it: the six files, their digests and the
// policy that carries them, and the refusal of every other path.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "embed/sha256_base64.h"
#include "platform/brotli_text.h"
#include "platform/page_server.h"

namespace talvora::platform {
namespace {

// It has no script-src of its own; page_policy appends one with the digests.
constexpr std::string_view kBasePolicy =
    "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'";

using embed::sha256_base64;

// A failed decompression is recorded and gives an empty string, so the comparisons in the caller
// fail as well.
std::string plain(const PageFile& file) {
  auto bytes = brotli_decompress(file.compressed, file.plain_size);
  EXPECT_TRUE(bytes.ok()) << file.path;
  return bytes ? bytes.value() : std::string();
}

// The assets carry a hash in their names that changes with the page's content, so they are found
// by what surrounds it; an empty suffix matches any ending. The first match wins. A reference must
// refer to something, so a miss records a failure and returns the first file, which requires a
// table that is not empty.
const PageFile& file_at(std::string_view prefix, std::string_view suffix) {
  for (const PageFile& file : embedded_page_files().files) {
    if (file.path.starts_with(prefix) && file.path.ends_with(suffix)) return file;
  }
  ADD_FAILURE() << "no embedded file " << prefix << "*" << suffix;
  return embedded_page_files().files.front();
}

TEST(PageFilesTest, HoldsExactlyTheSixFilesOfThePage) {
  const PageFileTable& table = embedded_page_files();
  ASSERT_EQ(table.files.size(), 6u);
  std::set<std::string_view> paths;
  for (const PageFile& file : table.files) paths.insert(file.path);
  // The set drops duplicates, so six rows with six distinct paths rule out a path embedded twice.
  EXPECT_EQ(paths.size(), 6u);
  EXPECT_TRUE(paths.contains("/index.html"));
  EXPECT_TRUE(paths.contains("/theme-init.js"));
  EXPECT_TRUE(paths.contains("/logo.png"));
  EXPECT_EQ(file_at("/assets/index-", ".css").mime, "text/css; charset=utf-8");
  EXPECT_EQ(file_at("/assets/index-", ".js").mime, "text/javascript; charset=utf-8");
  EXPECT_EQ(file_at("/assets/parser.worker-", ".js").mime, "text/javascript; charset=utf-8");
  EXPECT_EQ(file_at("/logo.png", "").mime, "image/png");
  EXPECT_EQ(file_at("/index.html", "").mime, "text/html; charset=utf-8");
}

TEST(PageFilesTest, DigestIsSha256InBase64) {
  // These are the known SHA-256 digests of "abc" and of empty input. The 32 bytes become 44 base64
  // characters, the last one padding, which is the form a content security policy expects after
  // "sha256-".
  EXPECT_EQ(sha256_base64("abc"), "ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0=");
  EXPECT_EQ(sha256_base64(""), "47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU=");
}

TEST(PageFilesTest, DigestsAreThoseOfTheBytesServed) {
  const PageFileTable& table = embedded_page_files();
  for (const PageFile& file : table.files) {
    // The digest covers the decompressed bytes, because a browser hashes the script it receives
    // and would block one whose digest differs from the policy's.
    std::string bytes = plain(file);
    EXPECT_EQ(bytes.size(), file.plain_size) << file.path;
    EXPECT_EQ(sha256_base64(bytes), file.sha256) << file.path;
  }
  // The policy's order: the theme script, the worker script, the main script.
  EXPECT_EQ(table.script_digests[0], file_at("/theme-init.js", "").sha256);
  EXPECT_EQ(table.script_digests[1], file_at("/assets/parser.worker-", ".js").sha256);
  EXPECT_EQ(table.script_digests[2], file_at("/assets/index-", ".js").sha256);
}

TEST(PageFilesTest, DocumentRefersToTheEmbeddedAssets) {
  std::string document = plain(file_at("/index.html", ""));
  // The leading slash is dropped before the search, so both "/assets/..." and "./assets/..." in
  // the document match.
  for (std::string_view path :
       {file_at("/assets/index-", ".js").path, file_at("/assets/index-", ".css").path}) {
    EXPECT_NE(document.find(std::string(path.substr(1))), std::string::npos) << path;
  }
  // The main script refers to the worker by its hashed name, or the worker would not load.
  std::string main_script = plain(file_at("/assets/index-", ".js"));
  // Only the file name is searched for, without "/assets/", so the script may refer to the worker
  // relative to its own folder.
  std::string_view worker = file_at("/assets/parser.worker-", ".js").path;
  EXPECT_NE(main_script.find(std::string(worker.substr(std::string("/assets/").size()))),
            std::string::npos);
}

TEST(PageServerTest, ServesEachFileWithItsTypeAndOnlyTheDocumentWithThePolicy) {
  const PageFileTable& table = embedded_page_files();
  std::string policy = page_policy(kBasePolicy, table);
  for (const PageFile& file : table.files) {
    PageResponse response = serve_page_file(table, file.path, policy);
    EXPECT_EQ(response.status, 200) << file.path;
    EXPECT_EQ(response.mime, file.mime);
    EXPECT_EQ(response.body, plain(file));
    // The flag is compared for all six files, so the test fails both when the document lacks the
    // policy and when another file carries it.
    bool has_policy = false;
    for (const auto& [name, value] : response.headers) {
      if (name == "Content-Security-Policy") {
        has_policy = true;
        EXPECT_EQ(value, policy);
      }
    }
    EXPECT_EQ(has_policy, file.path == "/index.html") << file.path;
  }
}

TEST(PageServerTest, PolicyAddsTheScriptDigestsInOrder) {
  // Short made-up digests and an empty file list show that the policy is built from the digests
  // alone, in the table's order.
  PageFileTable table{{}, {"T", "W", "M"}};
  EXPECT_EQ(page_policy(kBasePolicy, table),
            std::string(kBasePolicy) + "; script-src 'self' 'sha256-T' 'sha256-W' 'sha256-M'");
}

TEST(PageServerTest, RefusesEveryOtherPath) {
  const PageFileTable& table = embedded_page_files();
  // Paths are compared as they stand: "/" does not stand for the document, dot segments and double
  // slashes are not resolved, letter case counts and "%00" is not decoded.
  for (std::string_view path :
       {"", "/", "/index.htm", "/INDEX.HTML", "/index.html/", "//index.html", "/./index.html",
        "/assets/../index.html", "/assets/", "/assets/index-x.js", "index.html",
        "/theme-init.js.map", "/logo.png%00", "/ui/dist/index.html"}) {
    PageResponse response = serve_page_file(table, path, "policy");
    EXPECT_EQ(response.status, 404) << path;
    EXPECT_EQ(response.body, "not found: " + std::string(path));
    for (const auto& header : response.headers) EXPECT_NE(header.first, "Content-Security-Policy");
  }
}

TEST(BrotliTest, RefusesDamagedDataAndAWrongSize) {
  const PageFile& logo = file_at("/logo.png", "");
  // The size must be exact: one more leaves the output short, one less leaves it no room.
  EXPECT_FALSE(brotli_decompress(logo.compressed, logo.plain_size + 1).ok());
  EXPECT_FALSE(brotli_decompress(logo.compressed, logo.plain_size - 1).ok());
  // The first half of the stream begins correctly but never reaches its end, so decompression must
  // notice the missing rest and not return partial data.
  std::vector<unsigned char> cut(logo.compressed.begin(),
                                 logo.compressed.begin() + logo.compressed.size() / 2);
  EXPECT_FALSE(brotli_decompress(cut, logo.plain_size).ok());
  std::vector<unsigned char> noise(64, 0xA5);
  EXPECT_FALSE(brotli_decompress(noise, 64).ok());
}

}  // namespace
}  // namespace talvora::platform
