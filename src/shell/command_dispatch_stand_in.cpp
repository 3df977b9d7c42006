// Used only while the program is built without the command layer.
#include "shell/command_dispatch.h"

namespace talvora {

namespace {

class StandInDispatcher final : public CommandDispatcher {
 public:
  void dispatch(CommandRequest request) override {
    request.responder->fail("command " + request.command + " not found");
  }
};

}  // namespace

std::unique_ptr<CommandDispatcher> make_command_dispatcher(const AppHandle&, TrayLocaleSink*,
                                                           const ExportFolderMemory*) {
  return std::make_unique<StandInDispatcher>();
}

}  // namespace talvora
