// Minisign signatures, checked with libsodium's Ed25519.
//
// Public key (the configured `pubkey` is the Base64 of this file):
//   untrusted comment: <text>
//   base64("Ed" || key id (8 bytes) || Ed25519 public key (32 bytes))
//
// Signature (a .minisig file):
//   untrusted comment: <text>
//   base64(algorithm (2 bytes) || key id (8 bytes) || signature (64 bytes))
//   trusted comment: <text>
//   base64(global signature (64 bytes))
//
// The algorithm "ED" signs the 64-byte BLAKE2b hash of the file (what minisign writes by
// default), "Ed" the file itself (minisign -l). The global signature covers the signature
// bytes followed by the trusted comment, so that comment cannot be changed either.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "records/result.h"

namespace talvora::updater {

struct MinisignKey {
  std::array<std::uint8_t, 8> id{};
  std::array<std::uint8_t, 32> key{};
};

// The key of a public-key file, given as its text or as the Base64 of its text.
Result<MinisignKey> read_public_key(std::string_view text);

// The key id as minisign prints it (16 upper-case hex digits).
std::string key_id_text(const std::array<std::uint8_t, 8>& id);

// Succeeds only when `signature` (the .minisig text, or its Base64) was made over `data` by the
// secret key of `key`: the key ids match, the signature and the global signature verify.
Status verify_signature(std::string_view data, std::string_view signature, const MinisignKey& key);

}  // namespace talvora::updater
