// The digest form of the page's policy: SHA-256, written in Base64. Shared by the embedder,
// which puts the digests into the program, and the tests that check them against the bytes.
#pragma once

#include <glib.h>

#include <string>
#include <string_view>

namespace talvora::embed {

inline std::string sha256_base64(std::string_view bytes) {
  GChecksum* sum = g_checksum_new(G_CHECKSUM_SHA256);
  g_checksum_update(sum, reinterpret_cast<const guchar*>(bytes.data()),
                    static_cast<gssize>(bytes.size()));
  guint8 digest[32];
  gsize length = sizeof digest;
  g_checksum_get_digest(sum, digest, &length);
  g_checksum_free(sum);
  gchar* text = g_base64_encode(digest, length);
  std::string result = text;
  g_free(text);
  return result;
}

}  // namespace talvora::embed
