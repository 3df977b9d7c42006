// The notification-area icon as the program sees it, independent of the host that shows it.
// Two hosts exist on Linux desktops: panels that speak StatusNotifierItem over the session bus
// (tray_sni.h) and old X11 trays that embed an XEmbed icon (tray_xembed.h). build_tray_icon
// tries them in that order and reports the icon as built only once a host has taken it, so the
// program never hides its window behind an icon that nobody shows.
//
// Everything here runs on the GTK main thread; callbacks arrive from the main loop.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gdk-pixbuf/gdk-pixbuf.h>

#include "platform/gobject_ptr.h"
#include "records/result.h"

namespace talvora::platform {

// One entry of the tray's menu. The handle stays valid for as long as the program keeps it;
// its text is what the shown menu reads.
class TrayMenuItem {
 public:
  using Apply = std::function<bool(const std::string& text)>;

  TrayMenuItem(std::string id, std::string text) : id_(std::move(id)), text_(std::move(text)) {}

  const std::string& id() const { return id_; }
  const std::string& text() const { return text_; }

  // Shows `text` in the menu. Fails, keeping the old text, when the shown menu refuses it.
  Status set_text(const std::string& text);

  // Called by the host backend that shows this item: `apply` puts a text into the native item.
  void attach(Apply apply) { apply_ = std::move(apply); }

 private:
  std::string id_;
  std::string text_;
  Apply apply_;
};

enum class TrayButton { left, middle, right };
enum class TrayButtonState { down, up };

// What the pointer did on the icon itself (not on its menu).
struct TrayIconEvent {
  enum class Kind { click, double_click, enter, move, leave };
  Kind kind = Kind::click;
  TrayButton button = TrayButton::left;
  TrayButtonState state = TrayButtonState::up;
};

struct TrayIconSettings {
  std::string id;       // stable name of the icon for the host
  std::string tooltip;  // fixed text shown on hover
  // The icon in one or more sizes; empty means the host shows no image of ours.
  std::vector<GObjectPtr<GdkPixbuf>> images;
  // Shown top to bottom; the menu opens on the secondary button only.
  std::vector<std::shared_ptr<TrayMenuItem>> menu;
  std::function<void(const std::string& item_id)> on_menu_event;
  std::function<void(const TrayIconEvent& event)> on_icon_event;
};

// A built tray icon. Destroying it removes the icon from its host.
class TrayIcon {
 public:
  virtual ~TrayIcon() = default;
};

using TrayIconReady = std::function<void(Result<std::unique_ptr<TrayIcon>> icon)>;

// Starts building the icon and calls `ready` exactly once from the main loop: with the icon
// when a host took it, or with the reason why none did.
void build_tray_icon(TrayIconSettings settings, TrayIconReady ready);

}  // namespace talvora::platform
