/*
 * Turns the arguments into HostOptions in one pass from left to right, taking each option together
 * with the value after it. The first bad argument ends the parse with an error, so no partly
 * filled options are returned. A repeated --port or --page replaces the earlier value, while
 * --export-dir adds to a list.
 */
#include "host_options.h"

#include <charconv>
#include <filesystem>

#include "shell/commands/export_folders.h"

namespace talvora::ipc_host {

namespace {

Result<int> parse_port(const std::string& text) {
  int port = -1;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
  // Comparing the end rejects trailing text: "80x" parses as 80 but stops at the x.
  if (ec != std::errc() || end != text.data() + text.size() || port < 0 || port > 65535) {
    return Error{"invalid port: " + text};
  }
  return port;
}

}  // namespace

Result<HostOptions> parse_host_options(const std::vector<std::string>& args) {
  HostOptions options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const auto& arg = args[i];
    if (arg != "--port" && arg != "--page" && arg != "--host" && arg != "--export-dir") {
      return Error{"unknown argument: " + arg};
    }
    if (i + 1 == args.size()) return Error{arg + " needs a value"};
    // Takes the next argument whatever it looks like: in "--port --page", "--page" is read as the
    // port and refused.
    const auto& value = args[++i];
    if (arg == "--port") {
      auto port = parse_port(value);
      if (!port) return Error{port.error()};
      options.port = port.value();
    } else if (arg == "--page") {
      if (!std::filesystem::is_directory(value)) return Error{"not a folder: " + value};
      options.page_dir = value;
    } else if (arg == "--export-dir") {
      auto folder = resolve_export_folder(value);
      if (!folder || !std::filesystem::is_directory(folder.value())) return Error{"not a folder: " + value};
      options.export_dirs.push_back(std::move(folder).value());
    } else if (value != kLoopbackAddress) {
      return Error{"refusing to listen on " + value + ": only " + kLoopbackAddress + " is served"};
    }
  }
  return options;
}

}  // namespace talvora::ipc_host
