// The eight commands that the page calls over the bridge. The dispatcher knows no GUI: the
// desktop shell and the loopback host both hand it a command name, the argument object and a
// responder, and it answers exactly once, from whichever thread finishes the work.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "archive/app_handle.h"
#include "records/result.h"
#include "shell/commands/export_folders.h"

namespace talvora {

class TaskPool;
struct CommandBodies;

// Receives the one answer of a request. May be called from any thread: the shell moves the
// answer to its main thread itself.
class Responder {
 public:
  virtual ~Responder() = default;
  // `json` is the compact JSON text of the answer.
  virtual void succeed(std::string json) = 0;
  virtual void fail(std::string error) = 0;
};

// The tray, as the command layer sees it. The desktop shell implements it when a tray exists.
class TrayLocaleSink {
 public:
  virtual ~TrayLocaleSink() = default;
  virtual Status set_tray_locale(const std::string& locale) = 0;
};

struct CommandRequest {
  std::string command;
  nlohmann::json args = nlohmann::json::object();
  std::shared_ptr<Responder> responder;
};

// What every command may reach: the data folder, the tray (null when there is none) and the
// blocking pool that runs file and database work. `app` and `pool` must outlive every request
// started with them; destroying the pool first runs what is still queued.
struct CommandContext {
  const AppHandle& app;
  TrayLocaleSink* tray = nullptr;
  TaskPool& pool;
  // The bodies the commands run; null means the real ones. Only tests set it.
  const CommandBodies* bodies = nullptr;
  // The folders write_export may write into, as the dispatching thread knows them when a
  // request starts; null permits any folder (the loopback host without --export-dir, tests).
  std::shared_ptr<const PermittedExportFolders> export_folders;
};

// Starts the named command and returns true, or returns false without answering when the name
// is none of the eight (the caller then answers "command NAME not found").
bool invoke_handler(CommandContext& context, CommandRequest request);

// The answer to a name that invoke_handler did not take: "command NAME not found".
std::string command_not_found_message(std::string_view command);

}  // namespace talvora
