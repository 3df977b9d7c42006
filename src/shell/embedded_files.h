// The files the build puts into the program besides the page (see embed_files): the fixed
// configuration, the capability, the bridge script and the icons.
#pragma once

#include <string_view>

namespace talvora::embedded {

extern const std::string_view kAppConfig;     // config/talvora.json
extern const std::string_view kCapability;    // config/capability.json
extern const std::string_view kBridgeScript;  // src/platform/bridge_script.js
extern const std::string_view kIcon128;       // icons/128x128.png, the default window icon

}  // namespace talvora::embedded
