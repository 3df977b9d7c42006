// The guarded source reader: the only operation that hands the content of an agent's file to
// the interface. A file is read only when its path, normalised by text alone, lies in one of
// the agents' folders under the home folder and has the form of an agent log, and only when it
// names a regular file itself, not a link, FIFO, device or socket; plain files are read up to
// 50 MiB, zstd logs are unpacked and cut at 50 MiB, and the text must be UTF-8.
// Virtual store paths go to the store readers. Nothing is written, nothing is kept between
// calls, and calls may run on several threads at once.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "records/result.h"

namespace talvora {

// The largest plain source read, and the cut of an unpacked zstd source.
inline constexpr std::uint64_t MAX_SOURCE_BYTES = 52428800;

// The whole text of the source that `path` names (as listed by discovery), or an error text
// naming the path and the cause. A refused path is never looked up on disk.
Result<std::string> read_log_source(const std::string& path);

// Resolves "." and ".." by text alone ("/" and "\" both separate); written with "/". A ".."
// at the root is dropped; the ".." that climb above the start of a relative path are kept.
std::filesystem::path normalize_path_lexically(const std::filesystem::path& path);

// Whether the guard admits `path` for the home folder `home`. Looks at the two texts only.
bool is_allowed_log_path(const std::filesystem::path& home, const std::filesystem::path& path);

}  // namespace talvora
