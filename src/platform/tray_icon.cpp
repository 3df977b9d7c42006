#include "platform/tray_icon.h"

#include "platform/tray_sni.h"
#include "platform/tray_xembed.h"

namespace talvora::platform {

Status TrayMenuItem::set_text(const std::string& text) {
  if (apply_ && !apply_(text)) {
    return Error{"cannot set the text of tray menu item " + id_};
  }
  text_ = text;
  return ok_status();
}

void build_tray_icon(TrayIconSettings settings, TrayIconReady ready) {
  auto shared = std::make_shared<const TrayIconSettings>(std::move(settings));
  build_sni_tray_icon(shared, [shared, ready](Result<std::unique_ptr<TrayIcon>> sni) {
    if (sni) {
      ready(std::move(sni));
      return;
    }
    // Old X11 trays have no watcher; an XEmbed icon is the only way to appear there.
    build_xembed_tray_icon(shared, [sni_error = sni.error(), ready](auto xembed) {
      if (xembed) {
        ready(std::move(xembed));
      } else {
        ready(Error{sni_error + "; " + xembed.error()});
      }
    });
  });
}

}  // namespace talvora::platform
