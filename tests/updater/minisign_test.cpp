/*
 * Checks signature verification against signatures made by the real minisign tool, in both its
 * prehashed and its legacy form. A verification passes through several gates: the signature text
 * must have the expected lines, its key id must match the configured key, the file signature must
 * fit the data, and the global signature must fit the trusted comment. The tests break one gate at
 * a time and compare the error text, so a refusal for the wrong reason fails as well. with_line
 * and line_of edit and read single lines of the four-line signature text.
 */
#include "shell/updater/minisign.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "updater_test_support.h"

namespace talvora::updater {
namespace {

using talvora::testing::MinisignSigner;
using ::testing::HasSubstr;

// Replaces line `index` (0-based) of a .minisig text.
std::string with_line(const std::string& text, std::size_t index, const std::string& line) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    // Without a final newline, end is npos and the length becomes huge; substr then simply takes
    // the rest of the text.
    lines.push_back(text.substr(start, end - start));
    // Must come before the next step, since npos + 1 wraps to 0 and the loop would start over.
    if (end == std::string::npos) break;
    start = end + 1;
  }
  // Throws when the text has no such line, so a test cannot go on with an unchanged signature.
  lines.at(index) = line;
  std::string joined;
  for (const auto& l : lines) joined += l + "\n";
  return joined;
}

// The index is 0-based and the text must have that line: past the last newline, npos + 1 wraps to
// 0 and the search restarts at the first line.
std::string line_of(const std::string& text, std::size_t index) {
  std::size_t start = 0;
  for (std::size_t i = 0; i < index; ++i) start = text.find('\n', start) + 1;
  return text.substr(start, text.find('\n', start) - start);
}

// The parameter chooses the signature form, true for legacy, so each TEST_P body runs once per
// form. The signer creates the key, and key_ is what verify_signature gets as the configured key.
class Minisign : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(signer_.ok()) << "minisign is needed (scripts/install-deps.sh installs it)";
    auto key = read_public_key(signer_.public_key_base64());
    ASSERT_TRUE(key.ok()) << key.error();
    key_ = key.value();
  }
  bool legacy() const { return GetParam(); }

  MinisignSigner signer_;
  MinisignKey key_;
  // The literal is split after \x7f because E is a hexadecimal digit and would be read as part of
  // the escape.
  const std::string data_ = std::string(
                                "\x7f"
                                "ELF new talvora\n") +
                            std::string(70000, 'x');
};

TEST_P(Minisign, AcceptsTheToolsSignatureAsTextAndAsBase64) {
  std::string signature = signer_.sign(data_, legacy());
  // Two base64 characters cover 12 bits, which is the first algorithm byte and half of the second.
  // "d" (0x64) and "D" (0x44) differ in that half, hence W or U.
  EXPECT_EQ(line_of(signature, 1).substr(0, 2), legacy() ? "RW" : "RU");  // "Ed" / "ED"
  Status text = verify_signature(data_, signature, key_);
  EXPECT_TRUE(text.ok()) << text.error();
  // The whole signature text is encoded once more here, including its comment lines.
  Status encoded = verify_signature(data_, talvora::testing::base64(signature), key_);
  EXPECT_TRUE(encoded.ok()) << encoded.error();
}

TEST_P(Minisign, RefusesATamperedFile) {
  std::string signature = signer_.sign(data_, legacy());
  // First, middle and last byte, with a single bit flipped each time, so a check that skips either
  // end of the data is noticed.
  for (std::size_t at : {std::size_t{0}, data_.size() / 2, data_.size() - 1}) {
    std::string tampered = data_;
    tampered[at] ^= 1;
    Status result = verify_signature(tampered, signature, key_);
    ASSERT_FALSE(result.ok()) << at;
    EXPECT_EQ(result.error(), "signature mismatch: the download does not match its signature");
  }
  // A changed length counts as tampering too: one byte added, one removed, or nothing left.
  EXPECT_FALSE(verify_signature(data_ + "x", signature, key_).ok());
  EXPECT_FALSE(verify_signature(data_.substr(1), signature, key_).ok());
  EXPECT_FALSE(verify_signature("", signature, key_).ok());
}

TEST_P(Minisign, RefusesATamperedTrustedComment) {
  std::string signature = signer_.sign(data_, legacy(), "timestamp:1 file:talvora");
  std::string tampered = with_line(signature, 2, "trusted comment: timestamp:2 file:talvora");
  Status result = verify_signature(data_, tampered, key_);
  ASSERT_FALSE(result.ok());
  // The file signature is still valid here, so only the check of the global signature can refuse.
  EXPECT_EQ(result.error(), "signature mismatch: the trusted comment does not match its signature");
  // The untrusted comment is not signed, and may say anything.
  Status untrusted =
      verify_signature(data_, with_line(signature, 0, "untrusted comment: hi"), key_);
  EXPECT_TRUE(untrusted.ok()) << untrusted.error();
}

TEST_P(Minisign, RefusesAnotherKey) {
  MinisignSigner other;
  ASSERT_TRUE(other.ok());
  std::string signature = other.sign(data_, legacy());
  Status result = verify_signature(data_, signature, key_);
  ASSERT_FALSE(result.ok());
  // The ids are compared before the signature itself, so the user learns which key was used and
  // not just that something does not match.
  EXPECT_THAT(result.error(), HasSubstr("signature mismatch: the update is signed by key "));
  EXPECT_THAT(result.error(), HasSubstr("not by the configured key " + key_id_text(key_.id)));

  // Another key that claims the configured key's id is caught by the signature itself.
  auto forged = read_public_key(other.public_key_file());
  ASSERT_TRUE(forged.ok());
  forged.value().id = key_.id;
  // The data is signed by signer_, and the forged key has signer_'s id but the other key's bytes.
  // The id check passes, which leaves the refusal to the signature check.
  Status claimed = verify_signature(data_, signer_.sign(data_, legacy()), forged.value());
  ASSERT_FALSE(claimed.ok());
  EXPECT_EQ(claimed.error(), "signature mismatch: the download does not match its signature");
}

// The generator gives the two runs readable names in the test output in place of /0 and /1.
INSTANTIATE_TEST_SUITE_P(PrehashedAndLegacy, Minisign, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Legacy" : "Prehashed"; });

TEST(MinisignKeys, ReadsTheConfiguredKeyFormAndItsId) {
  // The product's configured key, a public key whose id minisign prints as 3841CC231ED0733A.
  auto key = read_public_key(
      "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgMzg0MUNDMjMxRUQwNzMzQQpSV1E2YzlBZUk4eEJP"
      "SmZr"
      "L1hCZzJZUkxVSWdpRGtlWS9lcGNZQ3RLcmVVTkRJU2YrL3NLbms2cgo=");
  ASSERT_TRUE(key.ok()) << key.error();
  EXPECT_EQ(key_id_text(key.value().id), "3841CC231ED0733A");
}

TEST(MinisignKeys, RefusesDamagedKeysAndSignatures) {
  for (const char* text :
       {"", "not base64 at all!", "dW50cnVzdGVkIGNvbW1lbnQ6IHgK",
        "untrusted comment: x\nRWQ6c9AeI8xBOJfk\n", "untrusted comment: x\n!!!!\n"}) {
    auto key = read_public_key(text);
    ASSERT_FALSE(key.ok()) << text;
    // Only the shared beginning is compared, as the detail after it may differ from text to text.
    EXPECT_THAT(key.error(), HasSubstr("invalid public key")) << text;
  }
  MinisignSigner signer;
  ASSERT_TRUE(signer.ok());
  auto key = read_public_key(signer.public_key_file());
  ASSERT_TRUE(key.ok());
  std::string good = signer.sign("data");
  // The replaced signature lines are valid base64 but far too short: 8 characters give 6 bytes and
  // 4 give 3, while minisign packs 74 bytes into the signature line and 64 into the global one. In
  // the last case the search starts before the final newline, so the cut removes the whole fourth
  // line.
  const std::pair<std::string, const char*> cases[] = {
      {"", "not a minisign signature"},
      {"garbage", "not a minisign signature"},
      {with_line(good, 2, "comment: x"), "not a minisign signature"},
      {with_line(good, 1, "RUSG6/9A"), "the signature line is damaged"},
      {with_line(good, 3, "AAAA"), "the global signature line is damaged"},
      {good.substr(0, good.rfind('\n', good.size() - 2)), "not a minisign signature"},
  };
  for (const auto& [signature, reason] : cases) {
    Status result = verify_signature("data", signature, key.value());
    ASSERT_FALSE(result.ok()) << signature;
    EXPECT_THAT(result.error(), HasSubstr(reason)) << signature;
  }
}

}  // namespace
}  // namespace talvora::updater
