// Unpacking of zstd-compressed session logs, bounded: decoding stops at `limit` bytes of
// unpacked text, so a small file that would unpack to gigabytes costs no more than the limit.
#pragma once

#include <cstdint>
#include <string>

#include "records/result.h"

namespace talvora {

// The unpacked bytes of `path` (consecutive frames one after the other), cut at `limit`.
// Errors: "cannot open PATH: ...", "cannot decode PATH: ..." (decoder set-up) and
// "cannot read PATH: ..." (read failure, truncated or corrupt input). The text is not checked.
Result<std::string> unpack_zstd_file(const std::string& path, std::uint64_t limit);

}  // namespace talvora
