#include "platform/web_window.h"

#include <gdk/gdkx.h>

namespace talvora::platform {

WebWindow::WebWindow(GtkApplication* app, const WindowSettings& settings, WebKitWebView* view)
    : label_(settings.label), view_(view) {
  window_ = GTK_WINDOW(gtk_application_window_new(app));
  gtk_window_set_title(window_, settings.title.c_str());
  gtk_window_set_default_size(window_, settings.width, settings.height);
  gtk_window_set_resizable(window_, settings.resizable);
  if (settings.min_width > 0 || settings.min_height > 0) {
    GdkGeometry hints{};
    hints.min_width = settings.min_width;
    hints.min_height = settings.min_height;
    gtk_window_set_geometry_hints(window_, nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  if (!settings.decorations) {
    // An empty title bar widget keeps the window client-side decorated: no system title bar,
    // while GTK still draws the frame that the pointer resizes the window by.
    // The widget stays hidden, or the theme would draw it as a bar of its own.
    GtkWidget* titlebar = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    gtk_widget_set_no_show_all(titlebar, TRUE);
    gtk_window_set_titlebar(window_, titlebar);
  }
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(window_, "configure-event", G_CALLBACK(on_configure), this);
  // The engine asks to close its view when a WebDriver session closes the window: a close
  // request like any other.
  g_signal_connect(view_, "close", G_CALLBACK(+[](WebKitWebView*, gpointer self) {
                     static_cast<WebWindow*>(self)->close();
                   }),
                   this);
  webkit_web_view_load_uri(view_, settings.url.c_str());
  gtk_widget_show_all(GTK_WIDGET(window_));
  // The window starts focused, so the page's keyboard shortcuts work from the first key.
  // Mapping alone leaves that to a window manager's policy, and without one nothing does it.
  focus();
}

std::string WebWindow::current_uri() const {
  const char* uri = webkit_web_view_get_uri(view_);
  return uri != nullptr ? uri : "";
}

void WebWindow::minimize() { gtk_window_iconify(window_); }
void WebWindow::unminimize() { gtk_window_deiconify(window_); }
void WebWindow::show() { gtk_widget_show(GTK_WIDGET(window_)); }
void WebWindow::hide() { gtk_widget_hide(GTK_WIDGET(window_)); }

void WebWindow::focus() {
  // A hand-over from a second launch carries no user event; window managers that prevent
  // focus stealing refuse a request without a time, so X11 gets the server's current time.
  guint32 time = gtk_get_current_event_time();
  GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window_));
  if (time == GDK_CURRENT_TIME && surface != nullptr && GDK_IS_X11_WINDOW(surface)) {
    time = gdk_x11_get_server_time(surface);
  }
  // present() also maps a window that was unmapped behind GTK's back.
  gtk_window_present_with_time(window_, time);
}

void WebWindow::toggle_maximize() {
  if (is_maximized()) {
    gtk_window_unmaximize(window_);
  } else {
    gtk_window_maximize(window_);
  }
}

bool WebWindow::is_maximized() const { return gtk_window_is_maximized(window_); }

void WebWindow::close() { gtk_window_close(window_); }

void WebWindow::start_dragging() {
  GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window_));
  if (surface == nullptr) return;
  GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(surface));
  GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
  if (pointer == nullptr) return;
  gint x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  gtk_window_begin_move_drag(window_, GDK_BUTTON_PRIMARY, x, y, gtk_get_current_event_time());
}

void WebWindow::set_frame_colour(GdkRGBA colour) {
  // Without a compositor GTK draws the resize band as a solid frame in its theme's light
  // colours, around a page that may be dark. With one the band is a transparent shadow, which
  // the selector leaves alone.
  colour.alpha = 1.0;
  GCharPtr text(gdk_rgba_to_string(&colour));
  std::string css = std::string(".solid-csd decoration { background-color: ") + text.get() +
                    "; border-color: " + text.get() + "; box-shadow: none; }";
  if (!frame_css_) {
    frame_css_.reset(gtk_css_provider_new());
    gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(window_)),
                                   GTK_STYLE_PROVIDER(frame_css_.get()),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  }
  gtk_css_provider_load_from_data(frame_css_.get(), css.c_str(), -1, nullptr);
}

void WebWindow::listen_page_event(const std::string& event) { ++page_listeners_[event]; }

void WebWindow::unlisten_page_event(const std::string& event) {
  auto it = page_listeners_.find(event);
  if (it != page_listeners_.end() && --it->second <= 0) page_listeners_.erase(it);
}

void WebWindow::emit_to_page(std::string_view event, const nlohmann::json& payload) {
  if (!page_listeners_.contains(std::string(event))) return;
  nlohmann::json detail = {{"event", event}, {"payload", payload}};
  // The text goes in as a JSON value, so no part of it is read as script.
  std::string script = "window.dispatchEvent(new CustomEvent('talvora:event', {detail: " +
                       detail.dump(-1, ' ', true) + "}));";
  webkit_web_view_evaluate_javascript(view_, script.c_str(), -1, nullptr, nullptr, nullptr,
                                      nullptr, nullptr);
}

gboolean WebWindow::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
  auto* window = static_cast<WebWindow*>(self);
  if (!window->listener_) return FALSE;
  return window->listener_(*window, WindowEvent::close_requested) == EventResponse::prevent;
}

gboolean WebWindow::on_configure(GtkWidget*, GdkEventConfigure*, gpointer self) {
  auto* window = static_cast<WebWindow*>(self);
  int width = 0, height = 0;
  gtk_window_get_size(window->window_, &width, &height);
  if (width != window->last_width_ || height != window->last_height_) {
    window->last_width_ = width;
    window->last_height_ = height;
    if (window->listener_) window->listener_(*window, WindowEvent::resized);
    window->emit_to_page("resized", {{"width", width}, {"height", height}});
  }
  return FALSE;
}

}  // namespace talvora::platform
