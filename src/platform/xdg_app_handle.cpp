/*
 * Resolves the data folder once and keeps the result, failure included.
 */
#include "platform/xdg_app_handle.h"

#include "archive/app_data_dir.h"

namespace talvora::platform {

XdgAppHandle::XdgAppHandle() : dir_(default_app_data_dir()) {}

}  // namespace talvora::platform
