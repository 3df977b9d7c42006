#include "platform/brotli_text.h"

#include <brotli/decode.h>

namespace talvora::platform {

Result<std::string> brotli_decompress(std::span<const unsigned char> compressed,
                                      std::size_t plain_size) {
  // One spare byte: a stream that unpacks to more than promised fills it and is refused.
  std::string out(plain_size + 1, '\0');
  size_t size = out.size();
  BrotliDecoderResult result = BrotliDecoderDecompress(
      compressed.size(), compressed.data(), &size, reinterpret_cast<uint8_t*>(out.data()));
  if (result != BROTLI_DECODER_RESULT_SUCCESS || size != plain_size) {
    return Error{"cannot unpack an embedded page file: damaged Brotli data"};
  }
  out.resize(size);
  return out;
}

}  // namespace talvora::platform
