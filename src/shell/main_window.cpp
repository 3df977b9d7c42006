/*
 * Brings the main window back on request, and turns its close into a hide while a TrayState is
 * managed, so that the same window can be shown again.
 */
#include "shell/main_window.h"

#include "shell/tray.h"

namespace talvora {

void show_main_window(platform::Application& app) {
  platform::WebWindow* window = app.window(kMainWindowLabel);
  if (window == nullptr) return;
  window->unminimize();
  window->show();
  window->focus();
}

platform::EventResponse on_main_window_event(platform::Application& app,
                                             platform::WebWindow& window,
                                             platform::WindowEvent event) {
  if (window.label() == kMainWindowLabel && event == platform::WindowEvent::close_requested &&
      app.try_state<TrayState>() != nullptr) {
    // Hiding alone would not stop the close; prevent does.
    window.hide();
    return platform::EventResponse::prevent;
  }
  return platform::EventResponse::pass;
}

}  // namespace talvora
