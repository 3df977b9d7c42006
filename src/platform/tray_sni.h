// The tray icon as a StatusNotifierItem of our own on the session bus, with its menu exported
// through libdbusmenu. Current panels (KDE, GNOME's AppIndicator extension, waybar, xfce's
// plugin) speak this protocol. Unlike an AppIndicator, the item declares ItemIsMenu false, so
// the host activates it on the primary button and opens the menu on the secondary one only.
#pragma once

#include <memory>

#include "platform/tray_icon.h"

namespace talvora::platform {

// Exports the item and asks org.kde.StatusNotifierWatcher to register it. `ready` gets the
// icon only once the watcher answered the registration; without a watcher, or when it refuses,
// everything exported is withdrawn again and `ready` gets the reason.
void build_sni_tray_icon(std::shared_ptr<const TrayIconSettings> settings, TrayIconReady ready);

}  // namespace talvora::platform
