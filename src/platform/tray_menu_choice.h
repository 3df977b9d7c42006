// For the tray backends: a menu item's id carried as GLib signal data, so that one handler
// serves every native menu item and the program hears the item by its text id.
#pragma once

#include <string>

#include <glib-object.h>

#include "platform/tray_icon.h"

namespace talvora::platform {

struct TrayMenuChoice {
  const TrayIconSettings* settings;
  std::string id;

  void choose() const {
    if (settings->on_menu_event) settings->on_menu_event(id);
  }
  static void destroy(gpointer choice, GClosure*) { delete static_cast<TrayMenuChoice*>(choice); }
};

}  // namespace talvora::platform
