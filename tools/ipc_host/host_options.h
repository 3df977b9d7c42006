// The command line of talvora-ipc-host.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "records/result.h"

namespace talvora::ipc_host {

inline constexpr const char* kLoopbackAddress = "127.0.0.1";

struct HostOptions {
  int port = 0;                          // 0: the system picks a free port
  std::optional<std::string> page_dir;   // a built page to serve beside the commands
  // The only folders write_export may write into, resolved; none given: any folder, as the
  // host has no folder dialog to ask the user with.
  std::vector<std::filesystem::path> export_dirs;
};

// `--port N`, `--page DIR`, `--host 127.0.0.1` and `--export-dir DIR` (repeatable; an existing
// folder). Any other address is refused: the host runs the program's commands, file writes
// included, for whoever can reach it.
Result<HostOptions> parse_host_options(const std::vector<std::string>& args);

inline constexpr const char* kUsage =
    "usage: talvora-ipc-host [--port N] [--page DIR] [--host 127.0.0.1] [--export-dir DIR]...\n"
    "Serves the program's commands as POST /invoke/<command> on the loopback address.\n"
    "With --export-dir, write_export writes only directly into the folders given.\n";

}  // namespace talvora::ipc_host
