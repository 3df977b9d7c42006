// Source stamps: a file's last-write time and length, so that any rewrite of a log shows as a
// new stamp without the log being opened.
#include "sources/discovery.h"
#include "sources/file_system.h"
#include "sources/utf8_text.h"

namespace talvora {

LogFileEntry make_file_entry(std::string_view agent, const std::filesystem::path& file) {
  std::string stamp = "f:0:0";
  if (auto info = stat_following(file)) {
    // A time before 1970 still stamps the file, with 0 for its time.
    const std::uint64_t millis = unix_millis(info->st_mtim).value_or(0);
    stamp = "f:" + std::to_string(millis) + ":" + std::to_string(info->st_size);
  }
  return {std::string(agent), path_text(file), std::move(stamp), std::nullopt};
}

std::optional<std::string> store_file_stamp(const std::filesystem::path& store) {
  auto info = stat_following(store);
  if (!info) return std::nullopt;
  auto millis = unix_millis(info->st_mtim);
  if (!millis) return std::nullopt;
  return std::to_string(*millis) + ":" + std::to_string(info->st_size);
}

}  // namespace talvora
