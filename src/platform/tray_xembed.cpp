/*
 * Shows the icon in an X11 tray by way of GtkStatusIcon and reports it once it is embedded. start
 * fails at once when no manager owns the tray selection; otherwise it builds the icon and menu and
 * waits for the embedded notification or a timeout, and finish settles whichever comes first. The
 * object owns itself until ready takes it or it deletes itself. Button events go to the program,
 * while the menu opens from GTK's popup signal.
 */
#include "platform/tray_xembed.h"

#include <string>

#include <gtk/gtk.h>

#include "platform/tray_menu_choice.h"
#ifdef GDK_WINDOWING_X11
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#undef Status  // Xlib's macro would shadow talvora::Status
#endif

// GtkStatusIcon is deprecated because XEmbed trays are; it is still the one GTK 3 widget that
// speaks the protocol, and the only reason this file exists.
G_GNUC_BEGIN_IGNORE_DEPRECATIONS

namespace talvora::platform {
namespace {

constexpr guint kEmbedTimeoutMs = 5000;  // the manager embeds within a few round trips

// True when an XEmbed tray manager owns the system tray selection of the default screen.
bool has_tray_manager() {
#ifdef GDK_WINDOWING_X11
  GdkDisplay* display = gdk_display_get_default();
  // A build with X11 support can still run on another display, such as Wayland, where the X calls
  // below do not apply.
  if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) {
    return false;
  }
  // Each screen has a selection of its own; screen 0 gives _NET_SYSTEM_TRAY_S0.
  GdkScreen* screen = gdk_display_get_default_screen(display);
  const std::string selection =
      "_NET_SYSTEM_TRAY_S" + std::to_string(gdk_x11_screen_get_screen_number(screen));
  Display* xdisplay = GDK_DISPLAY_XDISPLAY(display);
  return XGetSelectionOwner(xdisplay, gdk_x11_get_xatom_by_name_for_display(
                                          display, selection.c_str())) != None;
#else
  return false;
#endif
}

// An unlisted number such as 8 also yields left, so callers must look at known first.
TrayButton button_of(guint number, bool* known) {
  *known = number >= 1 && number <= 3;
  return number == 2 ? TrayButton::middle : number == 3 ? TrayButton::right : TrayButton::left;
}

class XembedTrayIcon final : public TrayIcon {
 public:
  XembedTrayIcon(std::shared_ptr<const TrayIconSettings> settings, TrayIconReady ready)
      : settings_(std::move(settings)), ready_(std::move(ready)) {}

  ~XembedTrayIcon() override;

  void start();

 private:
  static void on_embedded(GObject*, GParamSpec*, gpointer self);
  static gboolean on_embed_timeout(gpointer self);
  static gboolean on_button(GtkStatusIcon*, GdkEventButton* event, gpointer self);
  static void on_popup_menu(GtkStatusIcon* icon, guint button, guint time, gpointer self);

  static void on_menu_item_activate(GtkMenuItem*, gpointer choice) {
    static_cast<TrayMenuChoice*>(choice)->choose();
  }

  void build_menu();
  void finish(bool embedded);

  std::shared_ptr<const TrayIconSettings> settings_;
  TrayIconReady ready_;  // empty once reported
  GtkStatusIcon* icon_ = nullptr;
  GtkWidget* menu_ = nullptr;
  guint timeout_id_ = 0;
};

XembedTrayIcon::~XembedTrayIcon() {
  for (const auto& item : settings_->menu) {
    item->attach(nullptr);
  }
  if (timeout_id_ != 0) g_source_remove(timeout_id_);
  if (icon_ != nullptr) {
    // Hiding the icon can still emit signals, so the handlers go first and cannot run on an object
    // that is being destroyed.
    g_signal_handlers_disconnect_by_data(icon_, this);
    gtk_status_icon_set_visible(icon_, FALSE);
    g_object_unref(icon_);
  }
  if (menu_ != nullptr) {
    gtk_widget_destroy(menu_);
    g_object_unref(menu_);
  }
}

void XembedTrayIcon::start() {
  if (!has_tray_manager()) {
    TrayIconReady ready = std::move(ready_);
    delete this;
    ready(Error{"no XEmbed tray manager on the display"});
    return;
  }
  // GtkStatusIcon takes one pixbuf, so the last of the images is used; calling back on an empty
  // list would be undefined, hence the test.
  icon_ = settings_->images.empty()
              ? gtk_status_icon_new()
              : gtk_status_icon_new_from_pixbuf(settings_->images.back().get());
  gtk_status_icon_set_name(icon_, settings_->id.c_str());
  gtk_status_icon_set_title(icon_, settings_->tooltip.c_str());
  gtk_status_icon_set_tooltip_text(icon_, settings_->tooltip.c_str());
  build_menu();
  g_signal_connect(icon_, "button-press-event", G_CALLBACK(&XembedTrayIcon::on_button), this);
  g_signal_connect(icon_, "button-release-event", G_CALLBACK(&XembedTrayIcon::on_button), this);
  g_signal_connect(icon_, "popup-menu", G_CALLBACK(&XembedTrayIcon::on_popup_menu), this);
  g_signal_connect(icon_, "notify::embedded", G_CALLBACK(&XembedTrayIcon::on_embedded), this);
  timeout_id_ = g_timeout_add(kEmbedTimeoutMs, &XembedTrayIcon::on_embed_timeout, this);
}

void XembedTrayIcon::build_menu() {
  menu_ = gtk_menu_new();
  g_object_ref_sink(menu_);
  for (const auto& item : settings_->menu) {
    GtkWidget* entry = gtk_menu_item_new_with_label(item->text().c_str());
    gtk_menu_shell_append(GTK_MENU_SHELL(menu_), entry);
    g_signal_connect_data(entry, "activate", G_CALLBACK(&XembedTrayIcon::on_menu_item_activate),
                          new TrayMenuChoice{settings_.get(), item->id()},
                          &TrayMenuChoice::destroy, G_CONNECT_DEFAULT);
    // The menu owns the entry, so this raw pointer holds until the destructor, which detaches
    // before it destroys the menu. Setting a label reports no failure, hence the fixed true.
    item->attach([entry](const std::string& text) {
      gtk_menu_item_set_label(GTK_MENU_ITEM(entry), text.c_str());
      return true;
    });
  }
  gtk_widget_show_all(menu_);
}

// Reports the build once: handed over when embedded, gone otherwise.
void XembedTrayIcon::finish(bool embedded) {
  // Stops the timer so that it cannot fire after success. The id is already zero when the timer
  // itself led here.
  if (timeout_id_ != 0) {
    g_source_remove(timeout_id_);
    timeout_id_ = 0;
  }
  TrayIconReady ready = std::move(ready_);
  ready_ = nullptr;
  if (embedded) {
    ready(std::unique_ptr<TrayIcon>(this));
  } else {
    delete this;
    ready(Error{"the XEmbed tray did not embed the icon"});
  }
}

void XembedTrayIcon::on_embedded(GObject*, GParamSpec*, gpointer self_ptr) {
  auto* self = static_cast<XembedTrayIcon*>(self_ptr);
  // The property also changes when the icon leaves a tray or is embedded again, so only the first
  // embedding, with ready_ still set, is reported.
  if (self->ready_ && gtk_status_icon_is_embedded(self->icon_)) {
    self->finish(true);
  }
}

gboolean XembedTrayIcon::on_embed_timeout(gpointer self_ptr) {
  auto* self = static_cast<XembedTrayIcon*>(self_ptr);
  // Cleared first because finish deletes self and must not remove the source that is now running;
  // the return value ends it.
  self->timeout_id_ = 0;
  self->finish(false);
  return G_SOURCE_REMOVE;
}

// The primary button is reported press by press, so that the program acts on the release; GTK's
// own "activate" (sent on the press) is suppressed. Other buttons fall through to GTK, which
// turns the secondary press into "popup-menu".
gboolean XembedTrayIcon::on_button(GtkStatusIcon*, GdkEventButton* event, gpointer self_ptr) {
  const auto* self = static_cast<XembedTrayIcon*>(self_ptr);
  bool known = false;
  const TrayButton button = button_of(event->button, &known);
  if (!known || event->type == GDK_3BUTTON_PRESS) {
    return FALSE;
  }
  TrayIconEvent reported;
  reported.button = button;
  // A left double click arrives as press, release, press, double press, release and is reported as
  // down, up, down, double_click, up; double_click keeps the default state up. A triple press was
  // dropped above.
  if (event->type == GDK_2BUTTON_PRESS) {
    reported.kind = TrayIconEvent::Kind::double_click;
  } else {
    reported.state =
        event->type == GDK_BUTTON_RELEASE ? TrayButtonState::up : TrayButtonState::down;
  }
  if (self->settings_->on_icon_event) {
    self->settings_->on_icon_event(reported);
  }
  return button == TrayButton::left;
}

void XembedTrayIcon::on_popup_menu(GtkStatusIcon* icon, guint button, guint time,
                                   gpointer self_ptr) {
  const auto* self = static_cast<XembedTrayIcon*>(self_ptr);
  // The button and time of the triggering event are passed on so that GTK can tie the menu's grab
  // to it; the icon is the positioning function's data.
  gtk_menu_popup(GTK_MENU(self->menu_), nullptr, nullptr, gtk_status_icon_position_menu, icon,
                 button, time);
}

}  // namespace

void build_xembed_tray_icon(std::shared_ptr<const TrayIconSettings> settings,
                            TrayIconReady ready) {
  (new XembedTrayIcon(std::move(settings), std::move(ready)))->start();
}

}  // namespace talvora::platform

G_GNUC_END_IGNORE_DEPRECATIONS
