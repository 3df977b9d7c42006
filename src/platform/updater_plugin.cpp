/*
 * Answers the page's update requests: a check stores its offer under a new handle, and an install
 * finds the offer again by that handle. Arguments are read on the calling thread; the network work
 * then runs on a detached thread that settles the reply itself. The operations share one
 * OpenUpdates record, whose mutex guards the map and the handle counter and whose atomic flag
 * admits one installation at a time. The settings a thread needs are copied into its closure.
 */
#include "platform/updater_plugin.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "shell/updater/install.h"
#include "shell/updater/progress_messages.h"
#include "shell/updater/updater.h"

namespace talvora::platform {

namespace {

using nlohmann::json;

constexpr const char* kProgressEvent = "updater://progress";
constexpr std::chrono::milliseconds kDefaultTimeout{30000};
constexpr std::chrono::milliseconds kLongestTimeout{3600 * 1000};
// The page needs no more than a few progress reports a second.
constexpr std::chrono::milliseconds kProgressInterval{100};

// An update the page holds open: the offer, and the timeout its check was given, which also
// bounds its download.
struct OpenUpdate {
  updater::UpdateOffer offer;
  std::chrono::milliseconds timeout;
};

// The updates the page holds open, by handle. Shared by the operations and their threads.
struct OpenUpdates {
  std::mutex mutex;
  std::map<std::int64_t, OpenUpdate> offers;
  // Guarded by the mutex and only ever raised, so a closed handle is not given out again: after 1
  // is closed, the next offer gets 2.
  std::int64_t next_rid = 1;
  // Atomic because the installing thread clears it without taking the mutex.
  std::atomic<bool> installing{false};
};

// One line without indentation; invalid UTF-8, which a manifest's text might bring, is replaced
// instead of making dump throw.
std::string compact(const json& value) {
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

// At the same priority as the bridge's answers, so events and answers keep their order.
void on_main_thread(std::function<void()> task) {
  // The task moves to the heap because it may run after this function has returned. GLib calls the
  // last function once the task is finished with, which frees it.
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(task)),
      [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

std::int64_t rid_arg(const PageCall& call) {
  auto it = call.args.find("rid");
  // The JSON type decides: 3 passes, while 3.0 and "3" are refused.
  if (it == call.args.end() || !it->is_number_integer()) {
    throw std::invalid_argument("\"rid\" must be a whole number");
  }
  return it->get<std::int64_t>();
}

std::chrono::milliseconds timeout_arg(const PageCall& call) {
  auto it = call.args.find("timeout");
  if (it == call.args.end() || it->is_null()) return kDefaultTimeout;
  // Zero and negative numbers are refused, not raised to the minimum.
  if (!it->is_number() || !(it->get<double>() > 0)) {
    throw std::invalid_argument("\"timeout\" must be a positive number of milliseconds");
  }
  // Clamping comes before the cast, so a huge number cannot overflow the integer. 0.5 becomes 1
  // ms, 1500.7 is cut to 1500 ms, and 7200000 is held to one hour.
  double ms = std::clamp(it->get<double>(), 1.0, static_cast<double>(kLongestTimeout.count()));
  return std::chrono::milliseconds(static_cast<std::int64_t>(ms));
}

// The settings the application was given, or nullptr after answering the page that there are
// none.
const UpdaterSettings* settings_of(const PageCall& call) {
  // Callers must return at once on nullptr, since the reply is already settled by then.
  const auto* settings = call.app.try_state<UpdaterSettings>();
  if (settings == nullptr) call.reply->fail("the updater is not configured");
  return settings;
}

// Runs `work` on a thread of its own; a failure that escapes it still answers the page.
void in_background(std::shared_ptr<Responder> reply, std::function<void()> work) {
  // The thread is detached, so nobody joins it; whatever `work` uses must be owned by its closure
  // or outlive it.
  std::thread([reply = std::move(reply), work = std::move(work)] {
    try {
      work();
    } catch (const std::exception& error) {
      reply->fail(error.what());
    }
  }).detach();
}

json offer_answer(std::int64_t rid, const std::string& current, const updater::UpdateOffer& offer) {
  json answer = {{"rid", rid},
                 {"currentVersion", current},
                 {"version", offer.version},
                 {"rawJson", offer.raw}};
  // Absent fields are left out of the object, not sent as null.
  if (offer.date) answer["date"] = *offer.date;
  if (offer.body) answer["body"] = *offer.body;
  return answer;
}

void check(PageCall& call, const std::shared_ptr<OpenUpdates>& updates) {
  auto timeout = timeout_arg(call);
  const UpdaterSettings* settings = settings_of(call);
  if (settings == nullptr) return;
  updater::UpdateSource source{settings->endpoints, settings->current_version,
                               updater::platform_key(), "Talvora/" + settings->current_version,
                               std::nullopt};
  in_background(call.reply, [reply = call.reply, updates, source = std::move(source), timeout] {
    auto offer = updater::check_for_update(source, timeout);
    if (!offer) {
      reply->fail(offer.error());
      return;
    }
    // Two layers: the outer result tells whether the check worked, the inner optional whether it
    // found anything newer.
    if (!offer.value()) {
      reply->succeed("null");
      return;
    }
    std::int64_t rid = 0;
    json answer;
    {
      std::lock_guard lock(updates->mutex);
      rid = updates->next_rid++;
      // The answer is built before the next line moves the offer into the map and leaves this one
      // emptied.
      answer = offer_answer(rid, source.current_version, *offer.value());
      updates->offers.emplace(rid, OpenUpdate{std::move(*offer.value()), timeout});
    }
    // Sent only after the offer is stored and the lock released, so a request that uses the new
    // handle will find it.
    reply->succeed(compact(answer));
  });
}

void download_and_install(PageCall& call, const std::shared_ptr<OpenUpdates>& updates) {
  std::int64_t rid = rid_arg(call);
  const UpdaterSettings* settings = settings_of(call);
  if (settings == nullptr) return;
  std::optional<OpenUpdate> open;
  {
    std::lock_guard lock(updates->mutex);
    auto it = updates->offers.find(rid);
    // Copied, not taken out: the lock is not held during the download, a close meanwhile does not
    // disturb it, and after a failure the page can try the same handle again.
    if (it != updates->offers.end()) open = it->second;
  }
  if (!open) {
    call.reply->fail("no open update has the handle " + std::to_string(rid));
    return;
  }
  // exchange sets the flag and returns its former value in one step, so of two simultaneous calls
  // one sees false and goes on, the other sees true and fails. It comes after the checks above
  // because their early returns would leave the flag set.
  if (updates->installing.exchange(true)) {
    call.reply->fail("an update is already being installed");
    return;
  }
  // The window may have closed by the time a message arrives; it then goes nowhere.
  auto events = std::make_shared<updater::ProgressMessages>(
      [app = &call.app, label = call.window.label()](json message) {
        // Progress arrives on the background thread, but windows belong to the main thread. The
        // label is looked up there, when the message is delivered, instead of keeping a window
        // pointer.
        on_main_thread([app, label, message = std::move(message)] {
          if (WebWindow* window = app->window(label)) window->emit_to_page(kProgressEvent, message);
        });
      },
      kProgressInterval);
  in_background(call.reply, [reply = call.reply, updates, events, open = std::move(*open),
                             pubkey = settings->pubkey] {
    // Clears the flag on every way out of the closure, an exception included; otherwise later
    // installs would be refused.
    struct Done {
      OpenUpdates& updates;
      ~Done() { updates.installing = false; }
    } done{*updates};
    // If the running executable cannot be determined, nothing is downloaded and that error becomes
    // the reply.
    auto target = updater::running_executable();
    Status installed =
        target ? updater::download_and_install(open.offer, pubkey, target.value(),
                                               events->callbacks(), open.timeout)
               : Status(Error{target.error()});
    if (installed) {
      reply->succeed("null");
    } else {
      reply->fail(installed.error());
    }
  });
}

}  // namespace

Plugin updater_plugin() {
  // Shared by the three operations and by the threads they start, so the record lasts until its
  // last user is done.
  auto updates = std::make_shared<OpenUpdates>();
  return Plugin{"updater",
                {{"plugin:updater|check", [updates](PageCall& call) { check(call, updates); }},
                 {"plugin:updater|download_and_install",
                  [updates](PageCall& call) { download_and_install(call, updates); }},
                 {"plugin:resources|close",
                  [updates](PageCall& call) {
                    std::int64_t rid = rid_arg(call);
                    {
                      std::lock_guard lock(updates->mutex);
                      // Erasing an absent key does nothing, so closing a handle twice still
                      // succeeds.
                      updates->offers.erase(rid);
                    }
                    call.reply->succeed("null");
                  }}},
                nullptr};
}

}  // namespace talvora::platform
