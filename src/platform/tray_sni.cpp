/*
 * Publishes a tray item and its menu on the session bus and reports it once a watcher has accepted
 * it. The build is a chain of main-loop callbacks: get the bus, ask whether a watcher is present,
 * export the object and menu, own a name, then register that name. Until the report the
 * SniTrayIcon owns itself; fail deletes it, while success hands it to the receiver in a
 * unique_ptr. An empty ready_ marks the build as reported, so a later lost name or refused
 * registration no longer deletes the icon.
 */
#include "platform/tray_sni.h"

#include <unistd.h>

#include <string>

#include <gio/gio.h>
#include <libdbusmenu-glib/menuitem.h>
#include <libdbusmenu-glib/server.h>

#include "platform/tray_menu_choice.h"

namespace talvora::platform {
namespace {

constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kMenuPath = "/MenuBar";
constexpr int kRegisterTimeoutMs = 5000;  // a live watcher answers in milliseconds

constexpr const char* kItemXml = R"xml(
<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
</node>)xml";

// The item's images as the protocol carries them: ARGB32 pixels in network byte order.
GVariant* pixmaps_variant(const std::vector<GObjectPtr<GdkPixbuf>>& images) {
  GVariantBuilder pixmaps;
  g_variant_builder_init(&pixmaps, G_VARIANT_TYPE("a(iiay)"));
  for (const auto& image : images) {
    // Adds an opaque alpha channel where there is none and gives four bytes per pixel in either
    // case, which the loop below relies on. FALSE means no color is turned transparent. A null
    // result drops this image and keeps the others.
    GdkPixbuf* rgba = gdk_pixbuf_add_alpha(image.get(), FALSE, 0, 0, 0);
    if (rgba == nullptr) {
      continue;
    }
    const int width = gdk_pixbuf_get_width(rgba);
    const int height = gdk_pixbuf_get_height(rgba);
    const int stride = gdk_pixbuf_get_rowstride(rgba);
    const guchar* pixels = gdk_pixbuf_read_pixels(rgba);
    std::string argb;
    argb.reserve(static_cast<size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y) {
      // Rows are found by stride because they may be padded: an image 3 pixels wide needs 12 bytes
      // a row but may take more.
      const guchar* row = pixels + static_cast<ptrdiff_t>(y) * stride;
      for (int x = 0; x < width; ++x) {
        const guchar* px = row + x * 4;
        // Alpha moves from last to first: red 10, green 20, blue 30, alpha 255 becomes the bytes
        // 255, 10, 20, 30. Writing bytes rather than integers keeps this order on any processor.
        argb += {static_cast<char>(px[3]), static_cast<char>(px[0]), static_cast<char>(px[1]),
                 static_cast<char>(px[2])};
      }
    }
    g_object_unref(rgba);
    GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1);
    g_variant_builder_add(&pixmaps, "(ii@ay)", width, height, bytes);
  }
  return g_variant_builder_end(&pixmaps);
}

// An empty array has no child to take its type from, so the element type is stated.
GVariant* no_pixmaps() { return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0); }

class SniTrayIcon final : public TrayIcon {
 public:
  SniTrayIcon(std::shared_ptr<const TrayIconSettings> settings, TrayIconReady ready)
      : settings_(std::move(settings)),
        ready_(std::move(ready)),
        bus_name_("org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-1"),
        cancellable_(g_cancellable_new()) {}

  ~SniTrayIcon() override;

  void start() { g_bus_get(G_BUS_TYPE_SESSION, cancellable_, &SniTrayIcon::on_bus, this); }

 private:
  static void on_bus(GObject*, GAsyncResult* result, gpointer self);
  static void on_watcher_presence(GObject* bus, GAsyncResult* result, gpointer self);
  static void on_name_acquired(GDBusConnection*, const char*, gpointer self);
  static void on_name_lost(GDBusConnection*, const char*, gpointer self);
  static void on_registered(GObject* bus, GAsyncResult* result, gpointer self);
  static void on_watcher_appeared(GDBusConnection*, const char*, const char* owner, gpointer self);
  static void on_method_call(GDBusConnection*, const char*, const char*, const char*,
                             const char* method, GVariant*, GDBusMethodInvocation* invocation,
                             gpointer self);
  static void on_menu_item_activated(DbusmenuMenuitem*, guint, gpointer choice) {
    static_cast<TrayMenuChoice*>(choice)->choose();
  }
  static GVariant* on_get_property(GDBusConnection*, const char*, const char*, const char*,
                                   const char* property, GError**, gpointer self);

  bool export_item(std::string* why);
  void export_menu();
  void register_with_watcher();
  void fail(const std::string& why);
  void emit_icon_event(TrayButton button) const;

  std::shared_ptr<const TrayIconSettings> settings_;
  TrayIconReady ready_;  // empty once reported
  std::string bus_name_;
  // Passed to the bus request and to both method calls, and cancelled first in the destructor, so
  // that late results can be told from live ones.
  GCancellable* cancellable_;
  GDBusConnection* bus_ = nullptr;
  GDBusNodeInfo* node_ = nullptr;
  DbusmenuServer* menu_server_ = nullptr;
  DbusmenuMenuitem* menu_root_ = nullptr;
  guint object_id_ = 0;
  guint name_id_ = 0;
  guint watch_id_ = 0;
  std::string watcher_owner_;  // the watcher that holds our registration
};

SniTrayIcon::~SniTrayIcon() {
  // Cancelling comes first: pending calls still finish later with a cancelled result, and their
  // callbacks then return without using this object.
  g_cancellable_cancel(cancellable_);
  g_object_unref(cancellable_);
  for (const auto& item : settings_->menu) {
    // Handles can outlive the icon, and their appliers hold raw menu entries. Once detached,
    // set_text just stores the text.
    item->attach(nullptr);
  }
  if (watch_id_ != 0) g_bus_unwatch_name(watch_id_);
  if (name_id_ != 0) g_bus_unown_name(name_id_);
  if (object_id_ != 0) g_dbus_connection_unregister_object(bus_, object_id_);
  if (menu_server_ != nullptr) g_object_unref(menu_server_);
  if (menu_root_ != nullptr) g_object_unref(menu_root_);
  if (node_ != nullptr) g_dbus_node_info_unref(node_);
  if (bus_ != nullptr) g_object_unref(bus_);
}

// Ends a build that no host took; `this` is gone afterwards.
void SniTrayIcon::fail(const std::string& why) {
  // The order matters. The receiver is moved out because the object dies before it is called, and
  // it must die first: build_tray_icon's receiver starts the XEmbed build at once, which attaches
  // its own appliers to the same menu items, and a later destructor here would clear them. Since
  // why is read after the delete, it must not refer to a member.
  TrayIconReady ready = std::move(ready_);
  ready_ = nullptr;
  delete this;
  ready(Error{why});
}

// Async callbacks may arrive after the build was abandoned: a cancelled result means `self`
// no longer exists and must not be touched.
bool cancelled(GError* error) { return g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED); }

void SniTrayIcon::on_bus(GObject*, GAsyncResult* result, gpointer self_ptr) {
  GError* raw_error = nullptr;
  GDBusConnection* bus = g_bus_get_finish(result, &raw_error);
  GErrorPtr error(raw_error);
  if (cancelled(error.get())) return;
  auto* self = static_cast<SniTrayIcon*>(self_ptr);
  if (bus == nullptr) {
    self->fail(std::string("no session bus: ") + error->message);
    return;
  }
  self->bus_ = bus;
  g_dbus_connection_call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                         "org.freedesktop.DBus", "NameHasOwner",
                         g_variant_new("(s)", kWatcherName), G_VARIANT_TYPE("(b)"),
                         G_DBUS_CALL_FLAGS_NONE, -1, self->cancellable_,
                         &SniTrayIcon::on_watcher_presence, self);
}

void SniTrayIcon::on_watcher_presence(GObject* bus, GAsyncResult* result, gpointer self_ptr) {
  GError* raw_error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &raw_error);
  GErrorPtr error(raw_error);
  if (cancelled(error.get())) return;
  auto* self = static_cast<SniTrayIcon*>(self_ptr);
  // A failed call has no reply and leaves this false, so it ends the build just as an absent
  // watcher does.
  gboolean present = FALSE;
  if (reply != nullptr) {
    g_variant_get(reply, "(b)", &present);
    g_variant_unref(reply);
  }
  if (!present) {
    self->fail("no StatusNotifierWatcher on the session bus");
    return;
  }
  std::string why;
  if (!self->export_item(&why)) {
    self->fail(why);
  }
}

// Exports the object, then the menu, and only then asks for the name, because gaining the name
// triggers the registration and hosts may read the item straight after it. On failure it only
// fills why; the caller's fail deletes the object and so undoes what was already exported.
bool SniTrayIcon::export_item(std::string* why) {
  GError* raw_error = nullptr;
  node_ = g_dbus_node_info_new_for_xml(kItemXml, &raw_error);
  if (node_ == nullptr) {
    *why = std::string("cannot describe the tray item: ") + GErrorPtr(raw_error)->message;
    return false;
  }
  static const GDBusInterfaceVTable vtable = {&SniTrayIcon::on_method_call,
                                              &SniTrayIcon::on_get_property, nullptr, {}};
  object_id_ = g_dbus_connection_register_object(bus_, kItemPath, node_->interfaces[0], &vtable,
                                                 this, nullptr, &raw_error);
  if (object_id_ == 0) {
    *why = std::string("cannot export the tray item: ") + GErrorPtr(raw_error)->message;
    return false;
  }
  export_menu();
  // Without queueing, a name owned by someone else leads to on_name_lost instead of an open wait.
  // Either outcome arrives from the main loop, after this function has returned.
  name_id_ = g_bus_own_name_on_connection(bus_, bus_name_.c_str(),
                                          G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE,
                                          &SniTrayIcon::on_name_acquired,
                                          &SniTrayIcon::on_name_lost, this, nullptr);
  return true;
}

void SniTrayIcon::export_menu() {
  menu_root_ = dbusmenu_menuitem_new();
  for (const auto& item : settings_->menu) {
    DbusmenuMenuitem* entry = dbusmenu_menuitem_new();
    dbusmenu_menuitem_property_set(entry, DBUSMENU_MENUITEM_PROP_LABEL, item->text().c_str());
    dbusmenu_menuitem_property_set_bool(entry, DBUSMENU_MENUITEM_PROP_ENABLED, TRUE);
    dbusmenu_menuitem_child_append(menu_root_, entry);
    g_object_unref(entry);  // the root holds it
    // The menu protocol numbers its items; the program knows them by their text ids.
    g_signal_connect_data(entry, DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED,
                          G_CALLBACK(&SniTrayIcon::on_menu_item_activated),
                          new TrayMenuChoice{settings_.get(), item->id()},
                          &TrayMenuChoice::destroy, G_CONNECT_DEFAULT);
    // The raw pointer stays valid while menu_root_ holds the entry, and the destructor detaches
    // before it releases the root. A false result makes set_text keep the old text.
    item->attach([entry](const std::string& text) {
      return dbusmenu_menuitem_property_set(entry, DBUSMENU_MENUITEM_PROP_LABEL, text.c_str()) ==
             TRUE;
    });
  }
  // Hosts find the menu through the Menu property, which returns this same path; the two must
  // agree.
  menu_server_ = dbusmenu_server_new(kMenuPath);
  dbusmenu_server_set_root(menu_server_, menu_root_);
}

void SniTrayIcon::on_name_acquired(GDBusConnection*, const char*, gpointer self) {
  static_cast<SniTrayIcon*>(self)->register_with_watcher();
}

// Loss before the report ends the build. Afterwards the receiver owns the icon, so deleting it
// here would leave that owner with a dangling pointer.
void SniTrayIcon::on_name_lost(GDBusConnection*, const char*, gpointer self_ptr) {
  auto* self = static_cast<SniTrayIcon*>(self_ptr);
  if (self->ready_) {
    self->fail("cannot own the bus name " + self->bus_name_);
  }
}

// Serves the first registration and each later one with a new watcher; on_registered tells them
// apart by ready_. The watcher's name is both destination and interface. NO_AUTO_START keeps the
// call from launching a watcher that has gone away.
void SniTrayIcon::register_with_watcher() {
  g_dbus_connection_call(bus_, kWatcherName, kWatcherPath, kWatcherName,
                         "RegisterStatusNotifierItem", g_variant_new("(s)", bus_name_.c_str()),
                         nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, kRegisterTimeoutMs,
                         cancellable_, &SniTrayIcon::on_registered, this);
}

void SniTrayIcon::on_registered(GObject* bus, GAsyncResult* result, gpointer self_ptr) {
  GError* raw_error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &raw_error);
  GErrorPtr error(raw_error);
  if (cancelled(error.get())) return;
  auto* self = static_cast<SniTrayIcon*>(self_ptr);
  // A refused or timed-out first registration ends the build. A failed repeat is ignored: the item
  // stays exported and the watch goes on.
  if (reply == nullptr) {
    if (self->ready_) {
      self->fail(std::string("the StatusNotifierWatcher refused the item: ") + error->message);
    }
    return;
  }
  g_variant_unref(reply);
  if (!self->ready_) {
    return;  // a re-registration with a restarted watcher
  }
  // A panel that restarts brings a new watcher that knows nothing of us: register again then.
  self->watch_id_ = g_bus_watch_name_on_connection(self->bus_, kWatcherName,
                                                   G_BUS_NAME_WATCHER_FLAGS_NONE,
                                                   &SniTrayIcon::on_watcher_appeared, nullptr,
                                                   self, nullptr);
  // The watch is set up beforehand because the receiver may destroy the icon before it returns.
  // Nothing after the ready call may touch self.
  TrayIconReady ready = std::move(self->ready_);
  self->ready_ = nullptr;
  ready(std::unique_ptr<TrayIcon>(self));
}

void SniTrayIcon::on_watcher_appeared(GDBusConnection*, const char*, const char* owner,
                                      gpointer self_ptr) {
  auto* self = static_cast<SniTrayIcon*>(self_ptr);
  // The watch reports the current owner first, which only needs noting. If :1.20 is stored and
  // :1.57 appears later, the names differ and the item is registered again; the same owner seen
  // twice does nothing.
  if (self->watcher_owner_.empty()) {
    self->watcher_owner_ = owner;  // the one that just registered us
  } else if (self->watcher_owner_ != owner) {
    self->watcher_owner_ = owner;
    self->register_with_watcher();
  }
}

// Reports up because the protocol's calls arrive as finished clicks with no separate press; a
// program that acts on the release then treats both backends alike.
void SniTrayIcon::emit_icon_event(TrayButton button) const {
  if (settings_->on_icon_event) {
    settings_->on_icon_event({TrayIconEvent::Kind::click, button, TrayButtonState::up});
  }
}

// Hosts call Activate for the primary button, SecondaryActivate for the middle one and, when
// they cannot show the exported menu themselves, ContextMenu for the secondary one. GDBus has
// already refused calls whose arguments do not match the signatures above.
void SniTrayIcon::on_method_call(GDBusConnection*, const char*, const char*, const char*,
                                 const char* method, GVariant*,
                                 GDBusMethodInvocation* invocation, gpointer self_ptr) {
  auto* self = static_cast<SniTrayIcon*>(self_ptr);
  g_dbus_method_invocation_return_value(invocation, nullptr);
  const std::string name = method;
  if (name == "Activate") {
    self->emit_icon_event(TrayButton::left);
  } else if (name == "SecondaryActivate") {
    self->emit_icon_event(TrayButton::middle);
  } else if (name == "ContextMenu") {
    self->emit_icon_event(TrayButton::right);
  }
  // Scroll: the icon has nothing to scroll through.
}

// Answers from the constant settings on each read, so the pixels are converted again whenever
// IconPixmap is asked for. The returned values are floating and GDBus takes them over. The last
// line suits string properties only; one of another type added to kItemXml needs its own branch.
GVariant* SniTrayIcon::on_get_property(GDBusConnection*, const char*, const char*, const char*,
                                       const char* property, GError**, gpointer self_ptr) {
  const auto* self = static_cast<SniTrayIcon*>(self_ptr);
  const TrayIconSettings& settings = *self->settings_;
  const std::string name = property;
  if (name == "Category") return g_variant_new_string("ApplicationStatus");
  if (name == "Id") return g_variant_new_string(settings.id.c_str());
  if (name == "Title") return g_variant_new_string(settings.tooltip.c_str());
  if (name == "Status") return g_variant_new_string("Active");
  if (name == "WindowId") return g_variant_new_int32(0);
  if (name == "IconPixmap") return pixmaps_variant(settings.images);
  if (name == "OverlayIconPixmap" || name == "AttentionIconPixmap") return no_pixmaps();
  if (name == "ToolTip") {
    // The fields are icon name, images, title and body; the text goes in as the title and the rest
    // stays empty.
    return g_variant_new("(s@a(iiay)ss)", "", no_pixmaps(), settings.tooltip.c_str(), "");
  }
  if (name == "ItemIsMenu") return g_variant_new_boolean(FALSE);
  if (name == "Menu") return g_variant_new_object_path(kMenuPath);
  return g_variant_new_string("");  // the icon, overlay and attention names: unused
}

}  // namespace

void build_sni_tray_icon(std::shared_ptr<const TrayIconSettings> settings, TrayIconReady ready) {
  (new SniTrayIcon(std::move(settings), std::move(ready)))->start();
}

}  // namespace talvora::platform
