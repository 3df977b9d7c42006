#include "shell/command_dispatch.h"

#include "shell/commands/task_pool.h"

namespace talvora {

namespace {

class CoreDispatcher final : public CommandDispatcher {
 public:
  CoreDispatcher(const AppHandle& app, TrayLocaleSink* tray, const ExportFolderMemory* export_folders)
      : context_{app, tray, pool_}, export_folders_(export_folders) {}

  void dispatch(CommandRequest request) override {
    // The request's task takes the list as it is now; a later choice does not change it.
    context_.export_folders = export_folders_ != nullptr
                                  ? export_folders_->permitted()
                                  : std::make_shared<const PermittedExportFolders>();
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
  const ExportFolderMemory* export_folders_;
};

}  // namespace

std::unique_ptr<CommandDispatcher> make_command_dispatcher(const AppHandle& app,
                                                           TrayLocaleSink* tray,
                                                           const ExportFolderMemory* export_folders) {
  return std::make_unique<CoreDispatcher>(app, tray, export_folders);
}

}  // namespace talvora
