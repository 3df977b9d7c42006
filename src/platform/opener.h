// Hands web, mail and telephone addresses to the system's default handler.
#pragma once

#include <gtk/gtk.h>

#include <string_view>

#include "platform/opener_rule.h"
#include "records/result.h"

namespace talvora::platform {

// Opens `url` with the system's handler for its scheme, or says why not (an address that
// is_openable_url refuses is never handed on). Main thread only.
Status open_url(GtkWindow* parent, std::string_view url);

}  // namespace talvora::platform
