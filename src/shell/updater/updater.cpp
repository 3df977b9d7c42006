/*
 * Carries an update from the manifest to the replaced program in two blocking calls, linked only
 * by the UpdateOffer that the caller passes from the first to the second. check_for_update works
 * through the endpoints under one deadline and gathers the reasons of those that fail.
 * download_and_install holds the whole file in memory and passes it through the signature check
 * and the file-type check before replace_executable writes it; the first failure ends the call.
 */
#include "shell/updater/updater.h"

#include "shell/updater/https_fetch.h"
#include "shell/updater/install.h"
#include "shell/updater/minisign.h"

namespace talvora::updater {

namespace {

using Clock = std::chrono::steady_clock;

// Split in two because a hex escape takes every hex digit that follows: in one literal the E would
// become part of it.
constexpr std::string_view kElfMagic =
    "\x7f"
    "ELF";

}  // namespace

Result<std::optional<UpdateOffer>> check_for_update(const UpdateSource& source,
                                                    std::chrono::milliseconds timeout) {
  if (source.endpoints.empty()) return Error{"cannot check for updates: no endpoint is configured"};
  const Clock::time_point deadline = Clock::now() + timeout;
  std::string reasons;
  for (const std::string& endpoint : source.endpoints) {
    // Each endpoint gets what the earlier ones left: of 30000 ms, a first one that fails after
    // 12000 leaves 18000.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    // Zero must not reach fetch_https, which takes it as no limit.
    if (left.count() <= 0) {
      reasons += (reasons.empty() ? "" : "; ") + std::string("the check timed out after ") +
                 std::to_string(timeout.count()) + " ms";
      break;
    }
    FetchOptions options;
    options.timeout = left;
    options.max_bytes = kMaxManifestBytes;
    options.user_agent = source.user_agent;
    options.ca_file = source.ca_file;
    auto text = fetch_https(endpoint, options);
    // A failed fetch becomes a failed offer, so one test serves both. Its text already names the
    // address; a manifest error gets the endpoint put in front below.
    auto offer = text ? read_manifest(text.value(), source.current_version, source.platform)
                      : Result<std::optional<UpdateOffer>>(Error{text.error()});
    // Tests for an error, not for an update: a manifest with nothing newer also ends the search.
    if (offer) return offer;
    // A broken or unreachable endpoint must not hide the next one.
    reasons +=
        (reasons.empty() ? "" : "; ") + (text ? endpoint + ": " + offer.error() : offer.error());
  }
  return Error{"cannot check for updates: " + reasons};
}

Status download_and_install(const UpdateOffer& offer, const std::string& pubkey,
                            const std::filesystem::path& target, const InstallProgress& progress,
                            std::chrono::milliseconds timeout,
                            const std::optional<std::string>& ca_file) {
  // A key that cannot be read makes every download useless; say so before fetching one.
  auto key = read_public_key(pubkey);
  if (!key) return Error{"cannot check the update's signature: " + key.error()};

  FetchOptions options;
  options.max_bytes = kMaxUpdateBytes;
  options.timeout = timeout;
  // At this rate the largest file, 256 MiB, may take 16384 seconds beyond `timeout`.
  options.min_average_rate = kMinDownloadRate;
  options.ca_file = ca_file;
  options.on_started = progress.on_started;
  options.on_chunk = progress.on_chunk;
  auto bytes = fetch_https(offer.url, options);
  if (!bytes) return Error{bytes.error()};
  if (progress.on_downloaded) progress.on_downloaded();

  // The buffer checked here is the very one written below, so the file on disk cannot differ from
  // what was verified.
  Status verified = verify_signature(bytes.value(), offer.signature, key.value());
  if (!verified)
    return Error{"cannot install the update " + offer.version + ": " + verified.error()};
  // A correctly signed file of the wrong kind (an archive, a package) would leave a program
  // that cannot start; only an executable replaces the running one.
  if (!std::string_view(bytes.value()).starts_with(kElfMagic)) {
    return Error{"cannot install the update " + offer.version +
                 ": the download is not a Linux executable"};
  }
  return replace_executable(bytes.value(), target);
}

}  // namespace talvora::updater
