#include "sources/zstd_source.h"

#include <zstd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <vector>

#include "sources/file_system.h"

namespace talvora {
namespace {

struct StreamFreer {
  void operator()(ZSTD_DStream* stream) const { ZSTD_freeDStream(stream); }
};

// Room for the first frame's text when its header states the size, so that the text is not
// copied over and over while it grows. Never more than the limit, whatever the header claims.
void reserve_for_first_frame(std::string& text, const char* input, std::size_t size, std::uint64_t limit) {
  const unsigned long long content = ZSTD_getFrameContentSize(input, size);
  if (content == ZSTD_CONTENTSIZE_UNKNOWN || content == ZSTD_CONTENTSIZE_ERROR) return;
  text.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(content, limit)));
}

}  // namespace

Result<std::string> unpack_zstd_file(const std::string& path, std::uint64_t limit) {
  InputFile file(path);
  if (!file.is_open()) return Error{"cannot open " + path + ": " + file.open_error()};

  std::unique_ptr<ZSTD_DStream, StreamFreer> stream(ZSTD_createDStream());
  if (!stream) return Error{"cannot decode " + path + ": out of memory"};
  if (const std::size_t rc = ZSTD_initDStream(stream.get()); ZSTD_isError(rc)) {
    return Error{"cannot decode " + path + ": " + ZSTD_getErrorName(rc)};
  }

  std::vector<char> input(ZSTD_DStreamInSize());
  const std::size_t output_step = ZSTD_DStreamOutSize();
  std::string text;
  // Non-zero while a frame is open; an input without any frame is as incomplete as one that
  // stops inside a frame.
  std::size_t frame_open = 1;
  while (text.size() < limit) {
    const ssize_t got = file.read_some(input.data(), input.size());
    if (got < 0) return Error{"cannot read " + path + ": " + os_error_text(errno)};
    if (got == 0) {
      if (frame_open != 0) return Error{"cannot read " + path + ": incomplete frame"};
      break;
    }
    if (text.empty()) reserve_for_first_frame(text, input.data(), static_cast<std::size_t>(got), limit);
    ZSTD_inBuffer in{input.data(), static_cast<std::size_t>(got), 0};
    // The decoder keeps the last byte of a frame until it has handed out all of the frame's
    // text, so draining the input also drains the frame.
    while (in.pos < in.size && text.size() < limit) {
      const std::size_t start = text.size();
      const std::size_t room = std::min<std::uint64_t>(output_step, limit - start);
      text.resize(start + room);
      ZSTD_outBuffer out{text.data() + start, room, 0};
      const std::size_t rc = ZSTD_decompressStream(stream.get(), &out, &in);
      text.resize(start + out.pos);
      if (ZSTD_isError(rc)) return Error{"cannot read " + path + ": " + ZSTD_getErrorName(rc)};
      frame_open = rc;
    }
  }
  return text;
}

}  // namespace talvora
