// The page's six built files as the program carries them: Brotli-compressed, under the paths at
// which the custom scheme serves them. The table is generated at build time from ui/dist by
// embed_files, together with the SHA-256 digests of the three scripts for the page's policy.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string_view>

namespace talvora::platform {

struct PageFile {
  std::string_view path;  // served path, e.g. "/assets/index-DNXEgERe.js"
  std::string_view mime;  // Content-Type, with charset for text
  std::span<const unsigned char> compressed;
  std::size_t plain_size;       // bytes after decompression
  std::string_view sha256;      // Base64 SHA-256 of the plain bytes
};

struct PageFileTable {
  std::span<const PageFile> files;
  // Base64 SHA-256 of the theme script, the worker script and the main script, in this order.
  std::array<std::string_view, 3> script_digests;
};

// The table compiled into this program.
const PageFileTable& embedded_page_files();

}  // namespace talvora::platform
