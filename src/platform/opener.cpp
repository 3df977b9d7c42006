/*
 * Passes an address to the desktop's default handler once the scheme rule accepts it, and turns
 * GLib's error into a Status.
 */
#include "platform/opener.h"

#include <string>

#include "platform/gobject_ptr.h"

namespace talvora::platform {

Status open_url(GtkWindow* parent, std::string_view url) {
  std::string text(url);
  if (!is_openable_url(url)) {
    return Error{"refusing to open " + text + ": only http, https, mailto and tel links open"};
  }
  GError* raw = nullptr;
  if (!gtk_show_uri_on_window(parent, text.c_str(), GDK_CURRENT_TIME, &raw)) {
    // Takes ownership of the GError, so it is freed once its message is copied.
    GErrorPtr error(raw);
    return Error{"cannot open " + text + ": " + (error ? error->message : "unknown error")};
  }
  return ok_status();
}

}  // namespace talvora::platform
