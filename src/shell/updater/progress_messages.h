// The download's progress as the page's update flow reads it, one JSON message each:
//
//   {"event": "Started", "data": {"contentLength": N}}   (no contentLength when unknown)
//   {"event": "Progress", "data": {"chunkLength": N}}    (any number of these)
//   {"event": "Finished"}                                 (after the last byte)
//
// Chunks arrive every few kilobytes; they are summed into at most one Progress message per
// `interval`, and what is left is sent before Finished, so the lengths always add up.
//
// Thread safety: the callbacks run on the download's thread; `sink` is called there, in order.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>

#include "shell/updater/updater.h"

namespace talvora::updater {

class ProgressMessages {
 public:
  using Sink = std::function<void(nlohmann::json message)>;

  ProgressMessages(Sink sink, std::chrono::milliseconds interval)
      : sink_(std::move(sink)), interval_(interval) {}

  // Callbacks for download_and_install; they refer to this object, which must outlive them.
  InstallProgress callbacks();

 private:
  void flush();

  Sink sink_;
  std::chrono::milliseconds interval_;
  std::uint64_t pending_ = 0;
  std::chrono::steady_clock::time_point last_{};
};

}  // namespace talvora::updater
