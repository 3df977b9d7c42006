// The notification-area icon. This program builds no tray yet: setup_tray stores nothing, so
// closing the main window closes it and the application ends with its last window.
#pragma once

#include "platform/application.h"
#include "shell/commands/command_layer.h"

namespace talvora {

// Stored as managed state by setup_tray once a tray host has taken the icon; its presence is
// the program's only sign that the tray exists.
struct TrayState {};

// The set-up hook: runs once, after the main window exists. Never reports a failure.
void setup_tray(platform::Application& app);

// The tray as set_tray_locale reaches it; null while no tray exists.
TrayLocaleSink* tray_locale_sink(platform::Application& app);

}  // namespace talvora
