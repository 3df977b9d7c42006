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

// `app` must outlive the dispatcher; `tray` is null while no tray exists.
std::unique_ptr<CommandDispatcher> make_command_dispatcher(const AppHandle& app,
                                                           TrayLocaleSink* tray);

}  // namespace talvora
