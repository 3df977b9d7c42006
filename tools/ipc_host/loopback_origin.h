// Who may talk to the host. It listens on the loopback address only, but a web page from any
// site can still make the browser send requests there; these checks keep the commands to
// pages that are themselves served from this machine's loopback address.
#pragma once

#include <string_view>

namespace talvora::ipc_host {

// "http://127.0.0.1" or "http://localhost", with an optional port.
bool is_loopback_origin(std::string_view origin);

// A Host header naming the loopback address: "127.0.0.1:PORT" or "localhost:PORT" (or without
// the port). Anything else is a name that merely resolves here (DNS rebinding).
bool is_loopback_host_header(std::string_view host);

}  // namespace talvora::ipc_host
