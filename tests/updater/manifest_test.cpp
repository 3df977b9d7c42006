/*
 * Checks version parsing and ordering, and then the manifest reader that relies on them to decide
 * whether an update is offered. read_manifest takes the JSON text, the installed version and a
 * platform key, and has three outcomes: an error for a broken manifest, success without an offer
 * when the version is not newer, or success with a filled offer. The order of its checks matters:
 * the version comes before the platform entry, so a manifest with nothing new may lack a download.
 * The manifest tests use 0.2.5 as the installed version.
 */
#include "shell/updater/manifest.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "shell/updater/version.h"

namespace talvora::updater {
namespace {

using ::testing::HasSubstr;

// Negative when a is the lower version, positive when it is the higher one. Text that does not
// parse records a failure and returns 0, which also fails the strict comparisons in the caller and
// avoids reading an empty optional.
int compare(const char* a, const char* b) {
  auto x = parse_version(a);
  auto y = parse_version(b);
  EXPECT_TRUE(x && y) << a << " / " << b;
  return x && y ? compare_versions(*x, *y) : 0;
}

// Several pairs fail under plain text comparison: "0.2.10" sorts before "0.2.9" as text, yet 10 is
// greater than 9. The same holds for numeric pre-release parts such as beta.2 and beta.11. The
// last pair uses the largest unsigned 64-bit number, which still has to parse and compare
// correctly.
TEST(Version, PrecedenceFollowsSemanticVersioning) {
  struct Case {
    const char* lower;
    const char* higher;
  };
  // Each pair in increasing precedence, including the pre-release rules.
  const Case cases[] = {
      {"0.2.5", "0.2.6"},
      {"0.2.5", "0.3.0"},
      {"0.2.5", "1.0.0"},
      {"0.2.9", "0.2.10"},
      {"0.9.0", "0.10.0"},
      {"0.2.6-rc.1", "0.2.6"},
      {"0.2.5", "0.2.6-rc.1"},
      {"1.0.0-alpha", "1.0.0-alpha.1"},
      {"1.0.0-alpha.1", "1.0.0-alpha.beta"},
      {"1.0.0-alpha.beta", "1.0.0-beta"},
      {"1.0.0-beta.2", "1.0.0-beta.11"},
      {"1.0.0-beta.11", "1.0.0-rc.1"},
      {"1.0.0-rc.9", "1.0.0-rc.10"},
      {"9.9.9", "10.0.0"},
      {"0.2.5", "0.2.18446744073709551615"},
  };
  for (const Case& c : cases) {
    // Both directions are tested, so a comparison that ignores the order of its arguments cannot
    // pass.
    EXPECT_LT(compare(c.lower, c.higher), 0) << c.lower << " < " << c.higher;
    EXPECT_GT(compare(c.higher, c.lower), 0) << c.higher << " > " << c.lower;
  }
  EXPECT_EQ(compare("0.2.5", "0.2.5"), 0);
  EXPECT_EQ(compare("0.2.5+build.7", "0.2.5"), 0);  // build metadata has no precedence
  EXPECT_EQ(compare("1.0.0-rc.1+a", "1.0.0-rc.1+b"), 0);
}

TEST(Version, RefusesWhatIsNotASemanticVersion) {
  // Among the refusals are leading zeros in numeric parts, also in a pre-release ("-01"), empty
  // identifiers, surrounding blanks, and a number too large for 64 bits, which must be refused and
  // not wrap around.
  for (const char* text : {"", "0.2", "0.2.5.1", "v0.2.6", "0.02.5", "00.2.5", "0.2.x", "0.2.-1",
                           "0.2.5-", "0.2.5-rc..1", "0.2.5-01", "0.2.5+", "0.2.5 ", " 0.2.5",
                           "0.2.5-rc_1", "0.2.99999999999999999999"}) {
    EXPECT_FALSE(parse_version(text)) << '"' << text << '"';
  }
  // These look close to the refused ones but are valid: a single 0 is no leading zero, "02a"
  // contains a letter and so is not numeric, a hyphen may stand inside an identifier, and build
  // metadata may start with zeros.
  for (const char* text : {"0.0.0", "0.2.5-0", "0.2.5-rc.0", "0.2.5-x-1.02a", "1.2.3+001"}) {
    EXPECT_TRUE(parse_version(text)) << '"' << text << '"';
  }
}

// Fixed, and not taken from platform_key(), so that the manifest tests give the same result on any
// machine.
constexpr const char* kPlatform = "linux-x86_64";

// The version is pasted in without JSON escaping, so it must not contain quotes or backslashes.
// The two platform entries have different addresses and signatures, which shows which of them was
// picked.
std::string manifest_with_version(const std::string& version) {
  return R"({"version": ")" + version +
         R"(", "notes": "Faster search", "pub_date": "2026-12-01T10:00:00Z",
    "platforms": {"linux-x86_64": {"url": "https://example.test/talvora", "signature": "c2ln"},
                  "linux-aarch64": {"url": "https://example.test/talvora-arm", "signature": "YXJt"}},
    "notes_i18n": {"en": "Faster search", "zh": "搜索更快"}})";
}

TEST(Manifest, OffersOnlyANewerVersion) {
  struct Case {
    const char* offered;
    bool offer;
  };
  // A pre-release of a later version is offered, as 0.2.6-beta.1 is above 0.2.5. "0.2.5+rebuild"
  // compares equal and "0.2.5-rc.1" lower, so neither is offered.
  const Case cases[] = {{"0.2.6", true},        {"0.3.0", true},   {"1.0.0", true},
                        {"0.2.6-beta.1", true}, {"0.2.5", false},  {"0.2.5+rebuild", false},
                        {"0.2.4", false},       {"0.1.99", false}, {"0.2.5-rc.1", false}};
  for (const Case& c : cases) {
    auto result = read_manifest(manifest_with_version(c.offered), "0.2.5", kPlatform);
    ASSERT_TRUE(result.ok()) << c.offered << ": " << result.error();
    // The result being ok says only that the manifest was readable; the optional inside it says
    // whether there is an update.
    EXPECT_EQ(result.value().has_value(), c.offer) << c.offered;
  }
}

TEST(Manifest, AnOfferCarriesThePlatformEntryAndTheWholeManifest) {
  auto result = read_manifest(manifest_with_version("0.2.6"), "0.2.5", kPlatform);
  ASSERT_TRUE(result.ok()) << result.error();
  // The optional holds a value here because 0.2.6 is newer than 0.2.5.
  const UpdateOffer& offer = *result.value();
  EXPECT_EQ(offer.version, "0.2.6");
  EXPECT_EQ(offer.date, "2026-12-01T10:00:00Z");
  EXPECT_EQ(offer.body, "Faster search");
  EXPECT_EQ(offer.url, "https://example.test/talvora");
  EXPECT_EQ(offer.signature, "c2ln");
  // notes_i18n has no field of its own in the offer; raw keeps it reachable for callers.
  EXPECT_EQ(offer.raw.at("notes_i18n").at("zh"), "搜索更快");

  // The entry follows the key that is passed in, not the machine the test runs on.
  auto arm = read_manifest(manifest_with_version("0.2.6"), "0.2.5", "linux-aarch64");
  ASSERT_TRUE(arm.ok()) << arm.error();
  EXPECT_EQ(arm.value()->url, "https://example.test/talvora-arm");

  // Notes and date are optional; a null counts as absent.
  auto bare = read_manifest(R"({"version": "0.2.6", "pub_date": null, "platforms":
      {"linux-x86_64": {"url": "https://example.test/t", "signature": "s"}}})",
                            "0.2.5", kPlatform);
  ASSERT_TRUE(bare.ok()) << bare.error();
  EXPECT_FALSE(bare.value()->date);
  EXPECT_FALSE(bare.value()->body);
}

TEST(Manifest, RefusesBrokenManifestsWithAClearReason) {
  struct Case {
    std::string text;
    const char* reason;
  };
  // The cases also fix the order of the checks. The last two have an empty "platforms" object, yet
  // the reported reason is the wrong type of "notes" or "pub_date", so those fields are checked
  // before the platform entry is looked up.
  const Case cases[] = {
      {"", "invalid update manifest: not JSON"},
      {R"({"version": "0.2.6",)", "invalid update manifest: not JSON"},
      {R"(["0.2.6"])", "invalid update manifest: not a JSON object"},
      {R"({"notes": "x"})", "invalid update manifest: has no \"version\""},
      {R"({"version": 26})", "invalid update manifest: \"version\" is not a string"},
      {R"({"version": "v0.2.6"})", "invalid update manifest: \"v0.2.6\" is not a semantic version"},
      {R"({"version": "0.2.6"})",
       "invalid update manifest: \"platforms\" is missing or not an object"},
      {R"({"version": "0.2.6", "platforms": []})", "\"platforms\" is missing or not an object"},
      {R"({"version": "0.2.6", "platforms": {"windows-x86_64": {"url": "https://x/t", "signature": "s"}}})",
       "the update 0.2.6 has no download for linux-x86_64"},
      {R"({"version": "0.2.6", "platforms": {"linux-x86_64": "https://x/t"}})",
       "the entry linux-x86_64 is not an object"},
      {R"({"version": "0.2.6", "platforms": {"linux-x86_64": {"signature": "s"}}})",
       "the entry linux-x86_64 has no \"url\""},
      {R"({"version": "0.2.6", "platforms": {"linux-x86_64": {"url": "https://x/t"}}})",
       "the entry linux-x86_64 has no \"signature\""},
      {R"({"version": "0.2.6", "platforms": {"linux-x86_64": {"url": "http://x/t", "signature": "s"}}})",
       "the entry linux-x86_64 \"url\" is not an https address"},
      {R"({"version": "0.2.6", "platforms": {"linux-x86_64": {"url": "https://x/t", "signature": 1}}})",
       "the entry linux-x86_64 \"signature\" is not a string"},
      {R"({"version": "0.2.6", "notes": ["x"], "platforms": {}})", "\"notes\" is not a string"},
      {R"({"version": "0.2.6", "pub_date": 1, "platforms": {}})", "\"pub_date\" is not a string"},
  };
  for (const Case& c : cases) {
    auto result = read_manifest(c.text, "0.2.5", kPlatform);
    ASSERT_FALSE(result.ok()) << c.text;
    EXPECT_THAT(result.error(), HasSubstr(c.reason)) << c.text;
  }
}

TEST(Manifest, AnOlderVersionNeedsNoPlatformEntry) {
  // The offered version equals the installed one, so reading stops before the platform lookup. The
  // same empty object with version 0.2.6 would be an error for the missing download.
  auto result = read_manifest(R"({"version": "0.2.5", "platforms": {}})", "0.2.5", kPlatform);
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_FALSE(result.value());
}

TEST(Manifest, PlatformKeyNamesThisMachine) {
  std::string key = platform_key();
#if defined(__x86_64__)
  EXPECT_EQ(key, "linux-x86_64");
#elif defined(__aarch64__)
  EXPECT_EQ(key, "linux-aarch64");
#else
  // On other processors only the prefix is fixed.
  EXPECT_TRUE(key.starts_with("linux-")) << key;
#endif
}

}  // namespace
}  // namespace talvora::updater
