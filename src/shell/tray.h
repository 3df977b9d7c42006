// The program's tray and its main window's close behaviour.
//
// setup_tray builds the notification-area icon with its two-item menu, "Show window" and
// "Quit". Only once a host has taken the icon is TrayState stored: from then on a close request
// on the main window hides it, and the icon, the menu and a second launch bring it back.
// Without a host nothing is stored and the window closes as usual, since nothing could
// bring a hidden window back.
//
// Everything here runs on the main thread, called by the shell.
#pragma once

#include <memory>
#include <string>

#include "platform/application.h"
#include "platform/tray_icon.h"
#include "records/result.h"
#include "shell/commands/command_layer.h"

namespace talvora {

// Managed by the application once the tray exists; never changed or removed afterwards. The
// handles are the very items of the shown menu.
struct TrayState {
  std::shared_ptr<platform::TrayMenuItem> show;  // "tray-show"
  std::shared_ptr<platform::TrayMenuItem> quit;  // "tray-quit"
};

// The set-up hook. Starts building the tray and always succeeds; TrayState appears when a host
// accepts the icon, a moment later, or never.
void setup_tray(platform::Application& app);

// "tray-show" shows the main window, "tray-quit" ends the program with exit code 0; any other
// id does nothing.
void on_tray_menu_event(platform::Application& app, const std::string& item_id);

// The release of the left button shows the main window; every other event does nothing.
void on_tray_icon_event(platform::Application& app, const platform::TrayIconEvent& event);

// Relabels the two items for `locale` (see tray_labels.h). Succeeds without doing anything
// when there is no tray; fails with the menu's message when an item refuses its text, in which
// case the quit item keeps its old text if the show item failed.
Status set_tray_locale(platform::Application& app, const std::string& locale);

// The shell's tray lookup for the page, plugin:tray|get_by_id {id}: answers the id when the
// tray icon of that id exists, else null. A question asked before a host has taken or refused
// the icon is answered once that is known, so the page learns what closing the window will do
// without asking again.
platform::Plugin tray_plugin();

// The tray as the command layer's set_tray_locale reaches it, null before setup_tray ran. It
// looks for TrayState on every call, so it also serves a tray that a host takes later.
TrayLocaleSink* tray_locale_sink(platform::Application& app);

}  // namespace talvora
