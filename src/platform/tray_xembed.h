// The tray icon on an old X11 notification area (the XEmbed system tray protocol, as trayer or
// stalonetray provide it), through GTK's status icon.
#pragma once

#include <memory>

#include "platform/tray_icon.h"

namespace talvora::platform {

// Creates the status icon when the X screen has a tray manager (_NET_SYSTEM_TRAY_S<n>) and
// hands it to `ready` once the manager embedded it. No X display, no manager, or no embedding
// within a few seconds: `ready` gets the reason and nothing stays behind.
void build_xembed_tray_icon(std::shared_ptr<const TrayIconSettings> settings, TrayIconReady ready);

}  // namespace talvora::platform
