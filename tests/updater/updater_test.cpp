/*
 * Runs update checks and installs against a local HTTPS server, with signatures made by the
 * minisign tool. The fixture serves a made-up program and puts an old one into a temporary folder.
 * Tests either publish manifests for check_for_update to read, or build an offer by hand and pass
 * it to download_and_install. A successful install must leave the served bytes at the target, and
 * a failed one must leave the folder as it was.
 */
#include "shell/updater/updater.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

#include "shell/updater/progress_messages.h"
#include "updater_test_support.h"

namespace talvora::updater {
namespace {

using talvora::testing::HttpsServer;
using talvora::testing::MinisignSigner;
using talvora::testing::read_file;
using talvora::testing::TempDir;
using ::testing::HasSubstr;

// The page's timeout for a check.
constexpr std::chrono::milliseconds kCheckTimeout{30000};

// GoogleTest builds a new fixture for each test, so served files, keys and the installed program
// do not carry over from one test to the next.
class UpdateFlow : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.ok())
        << "the local HTTPS server did not start (python3, openssl, TALVORA_SOURCE_DIR)";
    ASSERT_TRUE(signer_.ok()) << "minisign is needed (scripts/install-deps.sh installs it)";
    server_.serve("talvora", program_);
    target_ = installed_.write("talvora", "old program");
  }

  // A manifest offering `version` whose entry for this machine points at `file`.
  void publish(const std::string& name, const std::string& version, const std::string& url,
               const std::string& signature) {
    // The doubled braces matter: nlohmann/json reads a braced list as an object only when each
    // element is a pair starting with a string. The platform key is the one source() passes, so
    // the entry matches on whatever machine runs the test.
    nlohmann::json manifest = {
        {"version", version},
        {"notes", "Notes"},
        {"pub_date", "2026-12-01T10:00:00Z"},
        {"platforms", {{platform_key(), {{"url", url}, {"signature", signature}}}}},
        {"notes_i18n", {{"en", "Notes"}, {"zh", "说明"}}}};
    server_.serve(name, manifest.dump());
  }

  // The installed version is fixed at 0.2.5, so a manifest with 0.2.6 offers an update and one
  // with 0.2.5 offers none.
  UpdateSource source(std::vector<std::string> endpoints) const {
    return UpdateSource{std::move(endpoints), "0.2.5", platform_key(), "Talvora/0.2.5",
                        server_.ca_file()};
  }

  // Builds an offer without a check, so a test can pair an address with a signature that does not
  // belong to it.
  UpdateOffer offer_of(const std::string& url, const std::string& signature) const {
    UpdateOffer offer;
    offer.version = "0.2.6";
    offer.url = url;
    offer.signature = signature;
    return offer;
  }

  // Lists the folder as well as reading the program, so a partial download left beside the target
  // fails the test too.
  void expect_untouched() const {
    EXPECT_EQ(read_file(target_), "old program");
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(installed_.path())) {
      names.insert(entry.path().filename());
    }
    EXPECT_EQ(names, std::set<std::string>{"talvora"});
  }

  HttpsServer server_;
  MinisignSigner signer_;
  TempDir installed_;
  std::filesystem::path target_;
  // The literal is split because a hex escape takes in every hex digit that follows: unsplit, the
  // E of ELF would become part of it. The four bytes are the mark of a Linux executable, and the
  // filler brings the size to 200,004.
  const std::string program_ = std::string(
                                   "\x7f"
                                   "ELF") +
                               std::string(200000, 'n');
};

TEST_F(UpdateFlow, ChecksTheEndpointsInOrderAndSkipsABrokenOne) {
  // The signature is a mere placeholder, and the check still has to yield an offer: signatures are
  // put to the test by download_and_install.
  publish("latest.json", "0.2.6", server_.url("/files/talvora"), "sig");
  server_.serve("broken.json", "{not json");
  auto offer =
      check_for_update(source({server_.url("/status/404"), server_.url("/files/broken.json"),
                               server_.url("/files/latest.json")}),
                       std::chrono::seconds(20));
  ASSERT_TRUE(offer.ok()) << offer.error();
  // There are two layers: the result tells whether the check worked, and the optional inside it
  // whether an update was found.
  ASSERT_TRUE(offer.value());
  EXPECT_EQ(offer.value()->version, "0.2.6");
  EXPECT_EQ(offer.value()->raw.at("notes_i18n").at("zh"), "说明");

  // The first readable manifest decides, also when it offers nothing.
  publish("same.json", "0.2.5", server_.url("/files/talvora"), "sig");
  // latest.json still offers 0.2.6 in second place, so an empty answer proves that the check
  // stopped at same.json.
  auto none =
      check_for_update(source({server_.url("/files/same.json"), server_.url("/files/latest.json")}),
                       std::chrono::seconds(20));
  ASSERT_TRUE(none.ok()) << none.error();
  EXPECT_FALSE(none.value());
}

TEST_F(UpdateFlow, ACheckThatFailsEverywhereNamesEachReason) {
  server_.serve("broken.json", "{not json");
  auto result =
      check_for_update(source({server_.url("/status/404"), server_.url("/files/broken.json")}),
                       std::chrono::seconds(20));
  ASSERT_FALSE(result.ok());
  // The reasons are joined with "; " in endpoint order. A failed download names its address in its
  // own message, while a manifest that cannot be parsed gets the address put in front.
  EXPECT_THAT(result.error(),
              HasSubstr("cannot check for updates: cannot download " + server_.url("/status/404") +
                        ": the server answered HTTP 404; " + server_.url("/files/broken.json") +
                        ": invalid update manifest: not JSON"));
  auto plain = check_for_update(source({"http://127.0.0.1:" + server_.port() + "/files/x"}),
                                std::chrono::seconds(5));
  ASSERT_FALSE(plain.ok());
  EXPECT_THAT(plain.error(), HasSubstr("only https addresses are allowed"));
}

TEST_F(UpdateFlow, TheTimeoutBoundsTheWholeCheck) {
  auto start = std::chrono::steady_clock::now();
  // The 700 ms are for both endpoints together. Waiting for even one of the ten-second answers
  // would break the limit below.
  auto result = check_for_update(source({server_.url("/slow"), server_.url("/slow")}),
                                 std::chrono::milliseconds(700));
  auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(result.ok());
  EXPECT_THAT(result.error(), HasSubstr("timed out"));
  EXPECT_LT(took, std::chrono::seconds(5));
}

TEST_F(UpdateFlow, InstallsASignedDownloadAndReportsProgressInOrder) {
  for (bool legacy : {false, true}) {
    // The first round leaves the new program at the target, so the old one has to be put back for
    // the second.
    target_ = installed_.write("talvora", "old program");
    std::vector<std::string> events;
    std::uint64_t received = 0;
    InstallProgress progress;
    progress.on_started = [&](std::optional<std::uint64_t> length) {
      events.push_back("Started " + (length ? std::to_string(*length) : std::string("?")));
    };
    progress.on_chunk = [&](std::uint64_t chunk) {
      // Runs of chunks are folded into one entry, because their number depends on how the data
      // arrives. Reading the last entry relies on on_started having added one before the first
      // chunk.
      if (events.back() != "Progress") events.push_back("Progress");
      received += chunk;
    };
    progress.on_downloaded = [&] {
      // Reads the target while the callback runs: "old" shows that the file has not been replaced
      // yet.
      events.push_back("Finished " + read_file(target_).substr(0, 3));
    };
    Status result = download_and_install(
        offer_of(server_.url("/files/talvora"), signer_.sign(program_, legacy)),
        signer_.public_key_base64(), target_, progress, kCheckTimeout, server_.ca_file());
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(read_file(target_), program_);
    // The old program is still in place when the download finishes.
    EXPECT_EQ(events, (std::vector<std::string>{"Started " + std::to_string(program_.size()),
                                                "Progress", "Finished old"}));
    // The folded events say nothing about sizes, so the sum shows that no chunk went unreported.
    EXPECT_EQ(received, program_.size());
  }
}

TEST_F(UpdateFlow, NothingIsInstalledWithoutAValidSignature) {
  MinisignSigner stranger;
  ASSERT_TRUE(stranger.ok());
  std::string tampered = program_;
  // One changed byte keeps the length and the executable mark intact, so only the signature can
  // give the change away.
  tampered[1000] = 'X';
  server_.serve("tampered", tampered);
  server_.serve("text", "#!/bin/sh\necho unsigned\n");
  const std::string url = server_.url("/files/talvora");
  struct Case {
    UpdateOffer offer;
    std::string pubkey;
    const char* reason;
  };
  // Each case spoils one thing and names the reason expected for it, so a refusal on other grounds
  // does not pass. In the first, the signature fits the bytes but comes from another key pair.
  const Case cases[] = {
      {offer_of(url, stranger.sign(program_)), signer_.public_key_base64(), "is signed by key"},
      {offer_of(server_.url("/files/tampered"), signer_.sign(program_)),
       signer_.public_key_base64(), "the download does not match its signature"},
      {offer_of(url, "not a signature"), signer_.public_key_base64(), "invalid signature"},
      {offer_of(url, signer_.sign(program_)), "not a key", "invalid public key"},
      // Correctly signed, yet not a program: it must not replace the running one.
      {offer_of(server_.url("/files/text"), signer_.sign("#!/bin/sh\necho unsigned\n")),
       signer_.public_key_base64(), "the download is not a Linux executable"},
      {offer_of("http://127.0.0.1:" + server_.port() + "/files/talvora", signer_.sign(program_)),
       signer_.public_key_base64(), "only https addresses are allowed"},
      {offer_of(server_.url("/status/404"), signer_.sign(program_)), signer_.public_key_base64(),
       "the server answered HTTP 404"},
  };
  for (const Case& c : cases) {
    Status result = download_and_install(c.offer, c.pubkey, target_, {}, kCheckTimeout, server_.ca_file());
    ASSERT_FALSE(result.ok()) << c.reason;
    EXPECT_THAT(result.error(), HasSubstr(c.reason));
    // Checked after each case, as the target is not rewritten between them: damage shows up at the
    // case that caused it.
    expect_untouched();
  }
}

TEST_F(UpdateFlow, ProgressMessagesAreThoseThePageReads) {
  struct Case {
    const char* path;
    std::chrono::milliseconds interval;
  };
  // Every chunk its own message, and all chunks in one; with and without a known length.
  for (const Case& c : {Case{"/files/talvora", std::chrono::milliseconds(0)},
                        Case{"/files/talvora", std::chrono::hours(1)},
                        Case{"/unsized/talvora", std::chrono::hours(1)}}) {
    target_ = installed_.write("talvora", "old program");
    std::vector<nlohmann::json> messages;
    ProgressMessages progress([&](nlohmann::json message) { messages.push_back(message); },
                              c.interval);
    Status result = download_and_install(offer_of(server_.url(c.path), signer_.sign(program_)),
                                         signer_.public_key_base64(), target_, progress.callbacks(),
                                         kCheckTimeout, server_.ca_file());
    ASSERT_TRUE(result.ok()) << result.error();
    ASSERT_GE(messages.size(), 3u);
    nlohmann::json started = {{"event", "Started"}, {"data", nlohmann::json::object()}};
    // Without an announced length the key is left out altogether, and data stays an empty object
    // rather than holding a null.
    if (std::string(c.path) == "/files/talvora") started["data"]["contentLength"] = program_.size();
    EXPECT_EQ(messages.front(), started);
    EXPECT_EQ(messages.back(), nlohmann::json({{"event", "Finished"}}));
    std::uint64_t total = 0;
    // Skips the first and last messages, Started and Finished. Writing i + 1 on the left avoids
    // subtracting from an unsigned size.
    for (std::size_t i = 1; i + 1 < messages.size(); ++i) {
      EXPECT_EQ(messages[i].at("event"), "Progress");
      EXPECT_EQ(messages[i].at("data").size(), 1u);
      total += messages[i].at("data").at("chunkLength").get<std::uint64_t>();
    }
    // Merging chunks must not lose bytes: in the one-hour cases a single message has to carry all
    // 200,004.
    EXPECT_EQ(total, program_.size());
    // With no interval there must be at least two Progress messages. With an hour the chunks are
    // held back, yet must still be sent before Finished, which makes exactly three messages.
    if (c.interval.count() == 0) {
      EXPECT_GT(messages.size(), 3u);
    } else {
      EXPECT_EQ(messages.size(), 3u);
    }
  }
}

TEST_F(UpdateFlow, ADownloadThatTricklesFailsWithinTheCheckTimeoutAndItsLengthsTime) {
  // One byte every 0.4 s never trips a stall guard, yet would take 400 s for these 1,000 bytes.
  for (const char* path : {"/drip", "/drip-unsized"}) {
    const auto started = std::chrono::steady_clock::now();
    // The signature belongs to other bytes, which does not matter here: the download has to fail
    // before there is anything to verify.
    Status result = download_and_install(offer_of(server_.url(path), signer_.sign(program_)),
                                         signer_.public_key_base64(), target_, {},
                                         std::chrono::milliseconds(1500), server_.ca_file());
    const auto took = std::chrono::steady_clock::now() - started;
    ASSERT_FALSE(result.ok()) << path;
    EXPECT_THAT(result.error(), HasSubstr("cannot download " + server_.url(path) +
                                          ": the download timed out after "))
        << path;
    // 1.5 s plus 1,000 bytes at the minimum rate, and the second or so that libcurl may take to
    // look at the clock while little arrives.
    EXPECT_LT(took, std::chrono::milliseconds(4000)) << path;
    expect_untouched();
  }
}

}  // namespace
}  // namespace talvora::updater
