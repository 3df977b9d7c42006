// Unpacks one Brotli stream (RFC 7932) whose unpacked size is known in advance.
#pragma once

#include <cstddef>
#include <span>
#include <string>

#include "records/result.h"

namespace talvora::platform {

// The unpacked bytes, or an error when the stream is damaged or does not unpack to exactly
// `plain_size` bytes.
Result<std::string> brotli_decompress(std::span<const unsigned char> compressed,
                                      std::size_t plain_size);

}  // namespace talvora::platform
