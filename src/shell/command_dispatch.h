// Hands the page's commands to the command layer. Built with the real layer when the program
// has it (command_dispatch_core.cpp); without it every command answers "command NAME not found"
// (command_dispatch_stand_in.cpp), so the shell builds and runs on its own.
#pragma once

#include <memory>

#include "archive/app_handle.h"
#include "shell/commands/command_layer.h"

namespace talvora {

class CommandDispatcher {
 public:
  virtual ~CommandDispatcher() = default;
  // Answers `request` exactly once, now or later, from any thread.
  virtual void dispatch(CommandRequest request) = 0;
};

// `app` and `export_folders` must outlive the dispatcher; `tray` is null while no tray exists.
// write_export writes only into the folders `export_folders` holds when a request is
// dispatched, none when it is null. Dispatching and remembering happen on one thread.
std::unique_ptr<CommandDispatcher> make_command_dispatcher(const AppHandle& app,
                                                           TrayLocaleSink* tray,
                                                           const ExportFolderMemory* export_folders);

}  // namespace talvora
