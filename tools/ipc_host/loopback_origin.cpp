/*
 * Accepts an origin or Host value only if a loopback name is followed by nothing or by a port.
 */
#include "loopback_origin.h"

#include <algorithm>
#include <cctype>

namespace talvora::ipc_host {

namespace {

bool is_port_suffix(std::string_view rest) {
  if (rest.empty()) return true;
  // A colon and one to five digits: ":8080" passes, ":" and ":123456" do not. The numeric range is
  // not checked.
  if (rest.front() != ':' || rest.size() < 2 || rest.size() > 6) return false;
  return std::all_of(rest.begin() + 1, rest.end(), [](unsigned char c) { return std::isdigit(c); });
}

bool is_loopback_authority(std::string_view authority) {
  for (std::string_view name : {"127.0.0.1", "localhost"}) {
    // The whole remainder must be a port, so "localhost.example" fails on ".example".
    if (authority.substr(0, name.size()) == name && is_port_suffix(authority.substr(name.size()))) {
      return true;
    }
  }
  return false;
}

}  // namespace

bool is_loopback_origin(std::string_view origin) {
  constexpr std::string_view scheme = "http://";
  if (origin.substr(0, scheme.size()) != scheme) return false;
  return is_loopback_authority(origin.substr(scheme.size()));
}

bool is_loopback_host_header(std::string_view host) { return is_loopback_authority(host); }

}  // namespace talvora::ipc_host
