#include "shell/command_dispatch.h"

#include "shell/commands/task_pool.h"

namespace talvora {

namespace {

class CoreDispatcher final : public CommandDispatcher {
 public:
  CoreDispatcher(const AppHandle& app, TrayLocaleSink* tray) : context_{app, tray, pool_} {}

  void dispatch(CommandRequest request) override {
    std::string name = request.command;
    std::shared_ptr<Responder> responder = request.responder;
    if (!invoke_handler(context_, std::move(request))) {
      responder->fail(command_not_found_message(name));
    }
  }

 private:
  // The context is declared first so that it outlives the pool, whose destructor still runs
  // the queued tasks that use it.
  CommandContext context_;
  TaskPool pool_;
};

}  // namespace

std::unique_ptr<CommandDispatcher> make_command_dispatcher(const AppHandle& app,
                                                           TrayLocaleSink* tray) {
  return std::make_unique<CoreDispatcher>(app, tray);
}

}  // namespace talvora
