// Downloads over HTTPS with libcurl, and over nothing else: an http:// address is refused
// before any connection, and so is a redirect to anything but https. The server's certificate
// is checked against the system's CA bundle; `ca_file` replaces that bundle for tests, which
// trust their own loopback server with it. The product never sets it.
//
// Thread safety: fetch_https may run on several threads at once; its callbacks run on the
// calling thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "records/result.h"

namespace talvora::updater {

struct FetchOptions {
  // The whole transfer, redirects included; zero for no limit.
  std::chrono::milliseconds timeout{0};
  // Bytes a second that the whole transfer must keep up on average. When set, the transfer
  // may take `timeout` plus its body's length at this rate: the announced length, or what has
  // come so far when the server announced none. A server that trickles its answer is then
  // given up however steadily it trickles.
  std::uint64_t min_average_rate = 0;
  // A transfer that receives nothing for this long is given up.
  std::chrono::milliseconds stall_timeout{std::chrono::seconds(30)};
  // The largest body accepted; a larger one is given up as soon as it is known.
  std::uint64_t max_bytes = 0;
  std::string user_agent;
  std::optional<std::string> ca_file;
  // Once, when a successful answer starts: its length when the server said it.
  std::function<void(std::optional<std::uint64_t> content_length)> on_started;
  // For every piece of the body received, with its length in bytes.
  std::function<void(std::uint64_t chunk_length)> on_chunk;
};

// The body of the answer to a GET of `url`, or "cannot download URL: cause" when the address is
// not https, the connection or TLS fails, the server answers other than 2xx, the body is
// larger than `max_bytes`, or the time runs out ("... timed out after N ms").
Result<std::string> fetch_https(const std::string& url, const FetchOptions& options);

}  // namespace talvora::updater
