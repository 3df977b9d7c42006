// The shell's plug-ins: each a set of operations the page may call by name (after the
// capability check) and what it does while the application is built.
//
//   single instance   a later launch hands over to the running one, which calls `on_second`
//   process           plugin:process|restart
//   opener            plugin:opener|open_url {url}
//   folder dialog     plugin:dialog|open {directory?, title?, defaultPath?} -> path or null;
//                     `on_folder` hears of every folder the user chose, before the page does
//
// The window and event operations are the shell's own and come with every AppBuilder
// (core_operations()).
#pragma once

#include <functional>

#include "platform/application.h"

namespace talvora::platform {

Plugin single_instance_plugin(std::function<void(Application&)> on_second);
Plugin process_plugin();
Plugin opener_plugin();
Plugin dialog_plugin(std::function<void(Application&, const std::string& folder)> on_folder);

// plugin:window|minimize, |toggle_maximize, |close, |start_dragging, |is_maximized -> bool;
// plugin:event|listen {event}, plugin:event|unlisten {event};
// plugin:event|emit {event: "frame-colour", payload: CSS colour} paints the window's frame.
Plugin core_operations();

}  // namespace talvora::platform
