// Putting a new executable in the place of the running one on Linux: the bytes go to a
// temporary file in the same folder, are flushed, made executable and renamed over the old
// file in one step, so the old program stays whole until the new one is complete. The running
// process keeps its own copy open and runs on until it restarts.
#pragma once

#include <filesystem>
#include <string_view>

#include "records/result.h"

namespace talvora::updater {

// Replaces `target` by `bytes`. The new file takes the old one's permission bits (without
// set-user or set-group id), or 0755 when there was none, and is always executable by its
// owner. On failure `target` is untouched, no temporary file is left behind and the error reads
// "cannot install the update as TARGET: cause", the cause in the system's words.
Status replace_executable(std::string_view bytes, const std::filesystem::path& target);

// The running program's file (the target of /proc/self/exe).
Result<std::filesystem::path> running_executable();

// The program's file named by the link text `target` of /proc/self/exe. Once the file has been
// replaced the kernel adds " (deleted)" to its name; the program's place is then the name
// without it, unless a file of that full name exists.
std::filesystem::path executable_from_link(const std::string& target);

}  // namespace talvora::updater
