/*
 * Formats error numbers; a plain number uses the generic category, an error code its own.
 */
#include "records/os_error.h"

namespace talvora {

std::string os_error_text(int error) {
  return std::generic_category().message(error) + " (os error " + std::to_string(error) + ")";
}

std::string os_error_text(const std::error_code& error) {
  return error.message() + " (os error " + std::to_string(error.value()) + ")";
}

}  // namespace talvora
