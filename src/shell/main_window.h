// The main window's behaviour: bringing it back, and what a close request does to it.
#pragma once

#include "platform/application.h"

namespace talvora {

inline constexpr const char* kMainWindowLabel = "main";

// Unminimises, shows and focuses the window labelled `main`, in this order; does nothing when
// there is no such window. Each step's result is ignored.
void show_main_window(platform::Application& app);

// The window-event handler for every window: a close request on `main` while the tray exists
// hides the window instead; every other event passes on (a close then closes).
platform::EventResponse on_main_window_event(platform::Application& app,
                                             platform::WebWindow& window,
                                             platform::WindowEvent event);

}  // namespace talvora
