// The updater plug-in: the page's update flow over the updater core (shell/updater).
//
//   plugin:updater|check {timeout?: ms}      -> null when nothing newer is offered, else
//       {rid, currentVersion, version, date?, body?, rawJson}; the update stays open under rid
//   plugin:updater|download_and_install {rid} -> null once the update is downloaded, its
//       signature verified and the running executable replaced; meanwhile the calling window
//       gets "updater://progress" events: {event: "Started", data: {contentLength?}},
//       {event: "Progress", data: {chunkLength}} (any number), {event: "Finished"}
//   plugin:resources|close {rid}             -> null; drops the update (an unknown rid too)
//
// The endpoints, the public key and the running version come from the UpdaterSettings that
// the application manages, read at every call. Network work runs on a thread of its own; the
// answers and the progress events reach the page on the main thread, in the order sent.
#pragma once

#include <string>
#include <vector>

#include "platform/application.h"

namespace talvora::platform {

struct UpdaterSettings {
  std::vector<std::string> endpoints;  // HTTPS addresses of the manifest, asked in order
  std::string pubkey;                  // the minisign public key, Base64 of its file
  std::string current_version;         // the version offers are compared against
};

Plugin updater_plugin();

}  // namespace talvora::platform
