/*
 * Fetches one address into memory with a libcurl handle and reports a failure as a single error
 * text. fetch_https sets the options and blocks in curl_easy_perform, which calls on_write for
 * pieces of the body and, when a minimum rate is set, on_progress to watch the time. The callbacks
 * share one Transfer with fetch_https; one that stops the transfer leaves its reason in `refusal`,
 * which is reported ahead of curl's own code. start judges the status and announced length before
 * any byte is kept.
 */
#include "shell/updater/https_fetch.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <memory>
#include <mutex>

namespace talvora::updater {

namespace {

constexpr long kMaxRedirects = 10;

using Clock = std::chrono::steady_clock;

// One per fetch_https call, on its stack, so parallel downloads share none of it. `curl` is
// borrowed from the owning pointer there.
struct Transfer {
  CURL* curl = nullptr;
  const FetchOptions* options = nullptr;
  Clock::time_point began = Clock::now();
  std::string body;
  bool started = false;
  std::string refusal;  // why the write callback stopped the transfer
};

bool starts_with_https(const std::string& url) {
  constexpr std::string_view scheme = "https://";
  if (url.size() < scheme.size()) return false;
  return std::equal(scheme.begin(), scheme.end(), url.begin(), [](char a, char b) {
    return a == std::tolower(static_cast<unsigned char>(b));
  });
}

// Called once the final answer's headers are in, before its first byte is kept.
bool start(Transfer& transfer) {
  // curl keeps the bodies of followed redirects from the write callback, so this is the status at
  // the end of the chain.
  long status = 0;
  curl_easy_getinfo(transfer.curl, CURLINFO_RESPONSE_CODE, &status);
  if (status < 200 || status > 299) {
    transfer.refusal = "the server answered HTTP " + std::to_string(status);
    return false;
  }
  curl_off_t length = -1;
  curl_easy_getinfo(transfer.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  const FetchOptions& options = *transfer.options;
  // An unknown length is -1, which the cast would turn into a huge number; it is therefore tested
  // first. A `max_bytes` of 0 means no limit.
  if (length >= 0 && options.max_bytes > 0 &&
      static_cast<std::uint64_t>(length) > options.max_bytes) {
    transfer.refusal = "the file is larger than " + std::to_string(options.max_bytes) + " bytes";
    return false;
  }
  transfer.started = true;
  if (options.on_started) {
    options.on_started(length >= 0 ? std::optional<std::uint64_t>(length) : std::nullopt);
  }
  return true;
}

std::size_t on_write(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  std::size_t length = size * count;
  if (!transfer.started && !start(transfer)) return CURL_WRITEFUNC_ERROR;
  const FetchOptions& options = *transfer.options;
  // Needed besides the check in start, since a server may announce no length. The test comes
  // before the append, so the body stays within the limit: with 1000 allowed and 900 held, a piece
  // of 200 is refused whole.
  if (options.max_bytes > 0 && transfer.body.size() + length > options.max_bytes) {
    transfer.refusal = "the file is larger than " + std::to_string(options.max_bytes) + " bytes";
    return CURL_WRITEFUNC_ERROR;
  }
  transfer.body.append(data, length);
  if (options.on_chunk) options.on_chunk(length);
  return length;
}

// Called by libcurl while the transfer runs, at least about once a second even when nothing
// arrives. Ends the transfer once it has taken longer than its length allows at the minimum
// average rate.
int on_progress(void* user, curl_off_t download_total, curl_off_t downloaded, curl_off_t,
                curl_off_t) {
  auto& transfer = *static_cast<Transfer*>(user);
  const FetchOptions& options = *transfer.options;
  // The total is 0 while the server has announced none; the bytes received then stand in for it.
  // For a timeout of 30000 ms, a rate of 16384 and a total of 1638400 bytes, the limit is 30000 +
  // 100000 = 130000 ms. This callback is installed only for a rate above zero, so the division is
  // defined.
  const auto length = static_cast<std::uint64_t>(std::max(download_total, downloaded));
  const std::uint64_t allowed_ms = static_cast<std::uint64_t>(options.timeout.count()) +
                                   length * 1000 / options.min_average_rate;
  const auto taken = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - transfer.began);
  if (static_cast<std::uint64_t>(taken.count()) <= allowed_ms) return 0;
  transfer.refusal = "the download timed out after " + std::to_string(taken.count()) + " ms";
  return 1;
}

void global_init() {
  static std::once_flag once;
  // Global initialisation is not thread-safe in every libcurl build; call_once makes simultaneous
  // first downloads wait for it.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

Result<std::string> fetch_https(const std::string& url, const FetchOptions& options) {
  auto failure = [&url](const std::string& cause) {
    return Error{"cannot download " + url + ": " + cause};
  };
  if (!starts_with_https(url)) return failure("only https addresses are allowed");
  global_init();
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) return failure("libcurl did not start");

  Transfer transfer;
  transfer.curl = curl.get();
  transfer.options = &options;
  char error_text[CURL_ERROR_SIZE] = "";
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  // Only https, also for every redirect, whatever the server asks for.
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, kMaxRedirects);
  // Two separate checks: the certificate must chain to a trusted authority, and it must be issued
  // for the host asked.
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  // This is the lowest version accepted; newer ones can still be negotiated.
  curl_easy_setopt(c, CURLOPT_SSLVERSION, CURL_SSLVERSION_TLSv1_2);
  if (options.ca_file) curl_easy_setopt(c, CURLOPT_CAINFO, options.ca_file->c_str());
  // Signals would reach whichever thread the program runs on; curl must not use them.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_text);
  if (!options.user_agent.empty())
    curl_easy_setopt(c, CURLOPT_USERAGENT, options.user_agent.c_str());
  if (options.min_average_rate > 0) {
    // The progress callback is off by default. CURLOPT_TIMEOUT_MS stays unset on this path, as it
    // would cut off a large file at `timeout` without the extra time for its length.
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &transfer);
  } else if (options.timeout.count() > 0) {
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(options.timeout.count()));
  }
  if (options.stall_timeout.count() > 0) {
    // curl counts the low-speed time in whole seconds, and 0 would switch the check off: 1500 ms
    // gives 1, and 400 ms is raised from 0 to 1.
    long seconds = std::max<long>(1, static_cast<long>(options.stall_timeout.count() / 1000));
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(options.stall_timeout.count()));
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, seconds);
  }
  if (options.max_bytes > 0) {
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options.max_bytes));
  }
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_write);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);

  CURLcode code = curl_easy_perform(c);
  // Comes first because curl knows only that a callback stopped it: a 404 would otherwise read as
  // a write error.
  if (!transfer.refusal.empty()) return failure(transfer.refusal);
  if (code == CURLE_UNSUPPORTED_PROTOCOL) {
    return failure("refused a redirect to an address that is not https");
  }
  if (code == CURLE_FILESIZE_EXCEEDED) {
    return failure("the file is larger than " + std::to_string(options.max_bytes) + " bytes");
  }
  if (code != CURLE_OK)
    return failure(error_text[0] != '\0' ? error_text : curl_easy_strerror(code));
  // An empty body never reaches the write callback; its status still counts.
  if (!transfer.started && !start(transfer)) return failure(transfer.refusal);
  // `body` is a member, not a local variable, so without the move it would be copied.
  return std::move(transfer.body);
}

}  // namespace talvora::updater
