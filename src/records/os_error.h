// The operating system's side of an error text. Every native failure that comes from the
// system names its cause in one form, whichever module reports it: the system's message for the
// error number followed by " (os error N)", e.g. "No such file or directory (os error 2)".
#pragma once

#include <string>
#include <system_error>

namespace talvora {

// `error` is an errno value.
std::string os_error_text(int error);

// For the std::filesystem calls, whose errors arrive as error codes holding errno values.
std::string os_error_text(const std::error_code& error);

}  // namespace talvora
