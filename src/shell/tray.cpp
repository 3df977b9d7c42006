#include "shell/tray.h"

namespace talvora {

void setup_tray(platform::Application&) {}

TrayLocaleSink* tray_locale_sink(platform::Application&) { return nullptr; }

}  // namespace talvora
