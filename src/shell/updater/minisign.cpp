/*
 * Reads minisign public keys and checks signature files against them. Keys and signatures take the
 * same path: file_text gives the plain text, lines_of splits it, and decode_base64 turns the lines
 * that matter into bytes of a fixed layout. verify_signature then compares key ids, checks the
 * signature over the data and last the one over the trusted comment; the first check that fails
 * decides the error.
 */
#include "shell/updater/minisign.h"

#include <sodium.h>

#include <cstdio>
#include <optional>
#include <vector>

namespace talvora::updater {

namespace {

constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";

// Strict decoding: no characters are skipped and the whole text must be used up, so a stray space
// or line break gives nullopt. The buffer is slightly larger than needed and cut afterwards: 56
// characters reserve 45 bytes and yield 42 for a public key.
std::optional<std::string> decode_base64(std::string_view text) {
  std::string bytes(text.size() * 3 / 4 + 3, '\0');
  std::size_t length = 0;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), text.data(),
                        text.size(), nullptr, &length, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0) {
    return std::nullopt;
  }
  bytes.resize(length);
  return bytes;
}

// The file's lines without line ends; a trailing empty line is dropped.
std::vector<std::string_view> lines_of(std::string_view text) {
  // The views point into `text`, so callers keep the string in a local for as long as they use the
  // lines. "a\r\nb\n" gives "a" and "b"; an empty line in the middle is kept and counts.
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// A file given either as its text or as the Base64 of its text, as the configuration and the
// manifest carry them.
std::string file_text(std::string_view text) {
  // The prefix holds spaces and a colon, which Base64 has not, so the two forms cannot be
  // confused.
  if (text.starts_with(kUntrusted)) return std::string(text);
  std::string_view trimmed = text;
  while (!trimmed.empty() &&
         (trimmed.back() == '\n' || trimmed.back() == '\r' || trimmed.back() == ' ')) {
    trimmed.remove_suffix(1);
  }
  auto decoded = decode_base64(trimmed);
  // Text that does not decode becomes an empty file with no lines, which the callers' line counts
  // then refuse.
  return decoded ? *decoded : std::string();
}

bool sodium_ready() {
  // sodium_init gives 0 at first and 1 when it has run before, both fine; only a negative value is
  // a failure. The static makes it run once, even with several threads.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

const unsigned char* bytes_of(std::string_view text) {
  return reinterpret_cast<const unsigned char*>(text.data());
}

}  // namespace

std::string key_id_text(const std::array<std::uint8_t, 8>& id) {
  // minisign prints the id as a little-endian number.
  std::string text;
  char digits[3];
  // Walks from the last byte to the first; testing before the decrement keeps the unsigned index
  // from wrapping. The bytes 01 02 03 04 05 06 07 08 print as "0807060504030201".
  for (std::size_t i = id.size(); i-- > 0;) {
    std::snprintf(digits, sizeof digits, "%02X", id[i]);
    text += digits;
  }
  return text;
}

Result<MinisignKey> read_public_key(std::string_view text) {
  std::string file = file_text(text);
  auto lines = lines_of(file);
  if (lines.size() < 2 || !lines[0].starts_with(kUntrusted)) {
    return Error{"invalid public key: not a minisign public key"};
  }
  auto bytes = decode_base64(lines[1]);
  // 42 is 2 bytes of algorithm, 8 of id and 32 of key, so the copies below fill both arrays
  // exactly.
  if (!bytes || bytes->size() != 42 || bytes->compare(0, 2, "Ed") != 0) {
    return Error{"invalid public key: not an Ed25519 minisign key"};
  }
  MinisignKey key;
  std::copy(bytes->begin() + 2, bytes->begin() + 10, key.id.begin());
  std::copy(bytes->begin() + 10, bytes->end(), key.key.begin());
  return key;
}

Status verify_signature(std::string_view data, std::string_view signature, const MinisignKey& key) {
  if (!sodium_ready()) return Error{"cannot verify the signature: libsodium did not start"};
  std::string file = file_text(signature);
  auto lines = lines_of(file);
  // Only the openings of the comment lines are checked here. No signature covers the first
  // comment's text, so nothing may rely on it.
  if (lines.size() < 4 || !lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted)) {
    return Error{"invalid signature: not a minisign signature"};
  }
  auto signature_bytes = decode_base64(lines[1]);
  // 74 is 2 + 8 + 64. The exact size also guarantees that the 64 bytes libsodium reads from offset
  // 10 exist.
  if (!signature_bytes || signature_bytes->size() != 74) {
    return Error{"invalid signature: the signature line is damaged"};
  }
  auto global = decode_base64(lines[3]);
  if (!global || global->size() != crypto_sign_BYTES) {
    return Error{"invalid signature: the global signature line is damaged"};
  }
  std::string_view algorithm = std::string_view(*signature_bytes).substr(0, 2);
  if (algorithm != "ED" && algorithm != "Ed") {
    return Error{"invalid signature: unknown algorithm"};
  }
  std::array<std::uint8_t, 8> id{};
  std::copy(signature_bytes->begin() + 2, signature_bytes->begin() + 10, id.begin());
  // Comparing ids gives a clearer message when the wrong key was used. A matching id proves
  // nothing by itself; the checks below do.
  if (id != key.id) {
    return Error{"signature mismatch: the update is signed by key " + key_id_text(id) +
                 ", not by the configured key " + key_id_text(key.id)};
  }
  std::string_view raw_signature = std::string_view(*signature_bytes).substr(10);

  // Declared outside the branch because `message` may point into it until the verification is
  // done.
  std::string hash;
  std::string_view message = data;
  if (algorithm == "ED") {
    hash.resize(crypto_generichash_BYTES_MAX);
    crypto_generichash(reinterpret_cast<unsigned char*>(hash.data()), hash.size(), bytes_of(data),
                       data.size(), nullptr, 0);
    message = hash;
  }
  if (crypto_sign_verify_detached(bytes_of(raw_signature), bytes_of(message), message.size(),
                                  key.key.data()) != 0) {
    return Error{"signature mismatch: the download does not match its signature"};
  }
  // The signed text is the 64 signature bytes followed by the comment without its "trusted
  // comment: " prefix and line end; including either would make valid files fail.
  std::string signed_comment(raw_signature);
  signed_comment += lines[2].substr(kTrusted.size());
  if (crypto_sign_verify_detached(bytes_of(*global), bytes_of(signed_comment),
                                  signed_comment.size(), key.key.data()) != 0) {
    return Error{"signature mismatch: the trusted comment does not match its signature"};
  }
  return ok_status();
}

}  // namespace talvora::updater
