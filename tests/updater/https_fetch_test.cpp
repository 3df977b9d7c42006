/*
 * Downloads from a local HTTPS server through fetch_https and checks the body, the callbacks and
 * the error texts. The fixture starts a server for each test and serves one large body; each test
 * takes the options from trusting(), which accept that server's certificate, and then sets what it
 * examines. Failures are told apart by their error text, so rewording a message in the fetcher
 * breaks tests here.
 */
#include "shell/updater/https_fetch.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "updater_test_support.h"

namespace talvora::updater {
namespace {

using talvora::testing::HttpsServer;
using ::testing::HasSubstr;
using ::testing::StartsWith;

class HttpsFetch : public ::testing::Test {
 protected:
  // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs against a server
  // without a port.
  void SetUp() override {
    ASSERT_TRUE(server_.ok()) << "the local HTTPS server did not start (python3, openssl, TALVORA_SOURCE_DIR)";
    server_.serve("talvora", body_);
  }
  // Returned by value, so a test can change its copy without affecting a later call.
  FetchOptions trusting() const {
    FetchOptions options;
    options.ca_file = server_.ca_file();
    options.timeout = std::chrono::seconds(20);
    return options;
  }

  HttpsServer server_;
  // 300,003 bytes: far above the 1,000-byte cap tested below, and worth about 300 seconds of
  // allowance at a minimum rate of 1,000 bytes a second.
  const std::string body_ = std::string(300000, 'b') + "end";
};

TEST_F(HttpsFetch, DownloadsAndReportsStartAndChunks) {
  for (const char* path : {"/files/talvora", "/unsized/talvora"}) {
    FetchOptions options = trusting();
    int starts = 0;
    std::optional<std::uint64_t> length;
    std::uint64_t received = 0;
    options.on_started = [&](std::optional<std::uint64_t> size) {
      ++starts;
      length = size;
      // Still zero here, which proves that the start is reported before the first chunk.
      EXPECT_EQ(received, 0u);
    };
    options.on_chunk = [&](std::uint64_t chunk) { received += chunk; };
    auto result = fetch_https(server_.url(path), options);
    ASSERT_TRUE(result.ok()) << path << ": " << result.error();
    EXPECT_EQ(result.value(), body_) << path;
    EXPECT_EQ(starts, 1) << path;
    EXPECT_EQ(received, body_.size()) << path;
    // Both paths must deliver the same bytes; they differ only in whether a length is announced.
    if (std::string(path) == "/files/talvora") {
      EXPECT_EQ(length, body_.size());
    } else {
      EXPECT_FALSE(length);  // no Content-Length: the page shows 0 % until the end
    }
  }
}

TEST_F(HttpsFetch, FollowsAnHttpsRedirect) {
  auto result =
      fetch_https(server_.url("/redirect?to=" + server_.url("/files/talvora")), trusting());
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(result.value(), body_);
}

TEST_F(HttpsFetch, RefusesEverythingButHttps) {
  const std::string plain = "http://127.0.0.1:" + server_.port() + "/files/talvora";
  for (const std::string& url : {plain, std::string("ftp://127.0.0.1/x"),
                                 std::string("file:///etc/passwd"), std::string("127.0.0.1/x")}) {
    // None of these may get as far as a connection error: the exact text shows that the address
    // itself was refused, also when it has no scheme at all.
    auto result = fetch_https(url, trusting());
    ASSERT_FALSE(result.ok()) << url;
    EXPECT_EQ(result.error(), "cannot download " + url + ": only https addresses are allowed");
  }
  // The first address is valid https here, so the refusal has to come from the redirect target.
  // The redirect answer must not count as a start either.
  for (const std::string& target : {plain, std::string("file:///etc/passwd")}) {
    bool started = false;
    FetchOptions options = trusting();
    options.on_started = [&](std::optional<std::uint64_t>) { started = true; };
    auto redirected = fetch_https(server_.url("/redirect?to=" + target), options);
    ASSERT_FALSE(redirected.ok()) << target;
    EXPECT_THAT(redirected.error(),
                HasSubstr("refused a redirect to an address that is not https"));
    EXPECT_FALSE(started);
  }
}

TEST_F(HttpsFetch, RefusesAServerItDoesNotTrust) {
  FetchOptions options = trusting();
  options.ca_file.reset();  // the system's bundle does not know the test's certificate
  auto result = fetch_https(server_.url("/files/talvora"), options);
  ASSERT_FALSE(result.ok());
  EXPECT_THAT(result.error(),
              StartsWith("cannot download " + server_.url("/files/talvora") + ": "));
  // The certificate is for 127.0.0.1 only: another name for the same server is refused too.
  auto renamed = fetch_https("https://localhost:" + server_.port() + "/files/talvora", trusting());
  EXPECT_FALSE(renamed.ok());
}

TEST_F(HttpsFetch, GivesUpOnATimeout) {
  FetchOptions options = trusting();
  options.timeout = std::chrono::milliseconds(500);
  auto start = std::chrono::steady_clock::now();
  auto result = fetch_https(server_.url("/slow"), options);
  auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(result.ok());
  // The text matters as much as the clock: a fetch that failed at once for another reason would
  // also pass the time limit below.
  EXPECT_THAT(result.error(), HasSubstr("timed out"));
  EXPECT_LT(took, std::chrono::seconds(8));  // well before the server's ten-second answer
}

TEST_F(HttpsFetch, AMinimumAverageRateBoundsTheWholeTransferByItsLength) {
  FetchOptions options = trusting();
  options.timeout = std::chrono::milliseconds(500);
  options.min_average_rate = 1000;
  // The announced 300,003 bytes extend the 0.5 s to about 300.5 s, so a healthy download is not
  // cut off at half a second.
  auto whole = fetch_https(server_.url("/files/talvora"), options);
  ASSERT_TRUE(whole.ok()) << whole.error();
  EXPECT_EQ(whole.value(), body_);
  // 1,000 bytes at 2.5 bytes a second. With their length announced they may take 0.5 s plus
  // 1 s at 1,000 bytes a second; without it only 0.5 s plus what has come so far.
  struct Case {
    const char* path;
    std::chrono::milliseconds allowed;
  };
  for (const Case& c : {Case{"/drip", std::chrono::milliseconds(1500)},
                        Case{"/drip-unsized", std::chrono::milliseconds(500)}}) {
    auto started = std::chrono::steady_clock::now();
    auto trickle = fetch_https(server_.url(c.path), options);
    auto took = std::chrono::steady_clock::now() - started;
    ASSERT_FALSE(trickle.ok()) << c.path;
    EXPECT_THAT(trickle.error(), HasSubstr("the download timed out after ")) << c.path;
    // The lower bound proves that the extra time was granted: a fetch that ignored the announced
    // length would give up on /drip after about 0.5 s, not 1.5 s.
    EXPECT_GE(took, c.allowed) << c.path;
    // libcurl looks at the clock when bytes arrive, and about once a second when none do.
    EXPECT_LT(took, c.allowed + std::chrono::milliseconds(2000)) << c.path;
  }
}

TEST_F(HttpsFetch, RefusesErrorAnswersAndOversizedBodies) {
  for (const char* code : {"404", "500", "204"}) {
    auto result = fetch_https(server_.url(std::string("/status/") + code), trusting());
    if (std::string(code) == "204") {
      ASSERT_TRUE(result.ok()) << result.error();  // success with an empty body
      EXPECT_EQ(result.value(), "");
      continue;
    }
    ASSERT_FALSE(result.ok()) << code;
    EXPECT_THAT(result.error(), HasSubstr(std::string("the server answered HTTP ") + code));
  }
  FetchOptions capped = trusting();
  capped.max_bytes = 1000;
  for (const char* path : {"/files/talvora", "/unsized/talvora", "/huge"}) {
    std::uint64_t received = 0;
    // Set anew in each round, because the previous callback refers to a counter that no longer
    // exists.
    capped.on_chunk = [&](std::uint64_t chunk) { received += chunk; };
    auto result = fetch_https(server_.url(path), capped);
    ASSERT_FALSE(result.ok()) << path;
    EXPECT_THAT(result.error(), HasSubstr("the file is larger than 1000 bytes")) << path;
    // Bytes beyond the cap must not be reported as progress, even when a chunk crosses it.
    EXPECT_LE(received, 1000u) << path;
  }
}

}  // namespace
}  // namespace talvora::updater
