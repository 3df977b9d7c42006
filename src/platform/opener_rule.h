// Which addresses the opener hands to the system: web, mail and telephone ones only. Nothing
// else is ever handed on: the page's content may hold any link, and a "file:" or custom-scheme
// address opened by the system could start a program.
#pragma once

#include <string_view>

namespace talvora::platform {

// True for an address whose scheme is http, https, mailto or tel (in any letter case) and
// that holds no blank or control character. The address is taken as it is, not trimmed.
bool is_openable_url(std::string_view url);

}  // namespace talvora::platform
