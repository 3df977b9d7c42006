// One top-level window that shows the page in a web view. The window is created by the
// Application, lives until GTK destroys it (a close that nobody prevents) and is addressed by
// its label. All methods run on the GTK main thread.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/gobject_ptr.h"

namespace talvora::platform {

struct WindowSettings {
  std::string label;
  std::string title;
  std::string url;  // the page, e.g. "app://localhost/index.html"
  int width = 800;  // inner size, logical pixels
  int height = 600;
  int min_width = 0;
  int min_height = 0;
  bool decorations = true;  // false: no system title bar, yet the edges still resize
  bool resizable = true;
};

enum class WindowEvent { close_requested, resized };
enum class EventResponse { pass, prevent };

class WebWindow {
 public:
  // Builds the window and its view and shows it focused; `view` is a new view not yet placed
  // in any window.
  WebWindow(GtkApplication* app, const WindowSettings& settings, WebKitWebView* view);
  WebWindow(const WebWindow&) = delete;
  WebWindow& operator=(const WebWindow&) = delete;

  const std::string& label() const { return label_; }
  GtkWindow* gtk_window() const { return window_; }
  WebKitWebView* view() const { return view_; }
  // The page's address as the view reports it now ("" before the first load).
  std::string current_uri() const;

  void minimize();
  void unminimize();
  void show();
  void focus();
  void hide();
  void toggle_maximize();
  bool is_maximized() const;
  // A close request as if from the system: it goes through the window-event listener.
  void close();
  // Starts moving the window with the pointer, as a press on a title bar would.
  void start_dragging();
  // Paints the band around a frameless window that the pointer resizes it by, where no
  // compositor makes it a transparent shadow, in `colour` (made opaque) instead of the GTK
  // theme's own colour.
  void set_frame_colour(GdkRGBA colour);

  // Called for every close request and resize; `prevent` keeps a close from happening.
  using EventListener = std::function<EventResponse(WebWindow&, WindowEvent)>;
  void set_event_listener(EventListener listener) { listener_ = std::move(listener); }

  // The page's listeners of this window's events, counted by event name; events nobody
  // listens to are not sent.
  void listen_page_event(const std::string& event);
  void unlisten_page_event(const std::string& event);
  // Delivers `event` with `payload` to the page as a DOM event on window (see bridge_script.js).
  void emit_to_page(std::string_view event, const nlohmann::json& payload);

 private:
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_configure(GtkWidget*, GdkEventConfigure*, gpointer self);

  std::string label_;
  GtkWindow* window_ = nullptr;    // owned by GTK; destroyed with the window
  WebKitWebView* view_ = nullptr;  // a child of window_
  EventListener listener_;
  GObjectPtr<GtkCssProvider> frame_css_;  // made at the first set_frame_colour
  std::map<std::string, int> page_listeners_;
  int last_width_ = 0;
  int last_height_ = 0;
};

}  // namespace talvora::platform
