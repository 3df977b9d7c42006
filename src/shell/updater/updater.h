// The update flow without a window: ask the endpoints for the manifest, then download the
// offered executable, check its minisign signature against the configured key and only then
// put it in the place of the program.
//
// Thread safety: both functions block and are meant for a background thread; their callbacks
// run on that thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "records/result.h"
#include "shell/updater/manifest.h"

namespace talvora::updater {

// The largest manifest read, and the largest download accepted as the new executable.
inline constexpr std::uint64_t kMaxManifestBytes = 1024 * 1024;
inline constexpr std::uint64_t kMaxUpdateBytes = 256ull * 1024 * 1024;
// The slowest average rate at which a download is still waited for, in bytes a second: the
// download may take the check's timeout plus its length at this rate, and then fails.
inline constexpr std::uint64_t kMinDownloadRate = 16 * 1024;

struct UpdateSource {
  std::vector<std::string> endpoints;  // manifest addresses, asked in this order
  std::string current_version;
  std::string platform;  // platform_key() outside tests
  std::string user_agent;
  std::optional<std::string> ca_file;  // tests only: see FetchOptions
};

// The offer of the first endpoint that answers with a readable manifest: an UpdateOffer when
// it names a newer version, nullopt when it does not. When every endpoint fails, the error
// lists each one's reason. `timeout` bounds the whole check, every endpoint together.
Result<std::optional<UpdateOffer>> check_for_update(const UpdateSource& source,
                                                    std::chrono::milliseconds timeout);

struct InstallProgress {
  std::function<void(std::optional<std::uint64_t> content_length)> on_started;
  std::function<void(std::uint64_t chunk_length)> on_chunk;
  std::function<void()> on_downloaded;  // after the last byte, before the signature check
};

// Downloads `offer.url`, verifies it against `offer.signature` and `pubkey` (the configured
// minisign public key) and replaces `target` with it. Nothing is written anywhere before the
// signature has verified; on any failure `target` is left as it was. The download fails once
// it has taken longer than `timeout` (the timeout its check was given) plus its length at
// kMinDownloadRate, so that a server that trickles the file cannot keep it going for good.
Status download_and_install(const UpdateOffer& offer, const std::string& pubkey,
                            const std::filesystem::path& target, const InstallProgress& progress,
                            std::chrono::milliseconds timeout,
                            const std::optional<std::string>& ca_file = std::nullopt);

}  // namespace talvora::updater
