/*
 * Turns a download's callbacks into JSON messages for the page. The callbacks share pending_, the
 * bytes not yet reported, and last_, the time of the latest message that carried data.
 */
#include "shell/updater/progress_messages.h"

namespace talvora::updater {

using nlohmann::json;

InstallProgress ProgressMessages::callbacks() {
  InstallProgress progress;
  progress.on_started = [this](std::optional<std::uint64_t> length) {
    json data = json::object();
    if (length) data["contentLength"] = *length;
    sink_({{"event", "Started"}, {"data", data}});
    last_ = std::chrono::steady_clock::now();
  };
  progress.on_chunk = [this](std::uint64_t chunk) {
    pending_ += chunk;
    // With an interval of 100 ms, 4096 bytes arriving 40 ms after the last message wait; another
    // 4096 at 110 ms send 8192.
    if (std::chrono::steady_clock::now() - last_ >= interval_) flush();
  };
  progress.on_downloaded = [this] {
    flush();
    sink_({{"event", "Finished"}});
  };
  return progress;
}

void ProgressMessages::flush() {
  // Keeps a download whose last chunk was just reported from sending a Progress of 0 before
  // Finished.
  if (pending_ == 0) return;
  sink_({{"event", "Progress"}, {"data", {{"chunkLength", pending_}}}});
  pending_ = 0;
  last_ = std::chrono::steady_clock::now();
}

}  // namespace talvora::updater
