#include "shell/startup.h"

#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>

#include "platform/page_server.h"
#include "platform/plugins.h"
#include "platform/updater_plugin.h"
#include "platform/xdg_app_handle.h"
#include "shell/command_dispatch.h"
#include "shell/embedded_files.h"
#include "shell/main_window.h"
#include "shell/tray.h"

namespace talvora {

namespace {

constexpr std::size_t kStartupStack = 8 * 1024 * 1024;
constexpr const char* kScheme = "app";
constexpr int kFailureExit = 101;

struct StartupThread {
  const platform::PageFileTable* page_files;
  std::optional<AppContext> context;
};

void* context_thread_main(void* data) {
  auto* startup = static_cast<StartupThread*>(data);
  startup->context = run_context_creation(*startup->page_files);
  return nullptr;
}

// Starts the thread, waits for its end and returns what it built.
AppContext create_context_on_startup_thread(const platform::PageFileTable& page_files) {
  StartupThread startup{&page_files, std::nullopt};
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  int failed = pthread_attr_setstacksize(&attributes, kStartupStack);
  pthread_t thread{};
  if (failed == 0) failed = pthread_create(&thread, &attributes, context_thread_main, &startup);
  pthread_attr_destroy(&attributes);
  if (failed != 0) {
    std::fprintf(stderr, "unable to create thread with 8MiB stack: %s\n", std::strerror(failed));
    std::exit(kFailureExit);
  }
  pthread_join(thread, nullptr);
  return std::move(*startup.context);
}

std::string own_executable(const char* argv0) {
  std::error_code ec;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) return self.string();
  return std::filesystem::absolute(argv0, ec).string();
}

bool wants_automation(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--automation") == 0) return true;
  }
  return false;
}

Result<platform::AppConfig> shell_config(const AppContext& context, const AppHandle& handle,
                                         int argc, char** argv, bool automation) {
  auto data_dir = handle.app_data_dir();
  if (!data_dir) return Error{data_dir.error()};
  platform::AppConfig config;
  config.identifier = context.identifier;
  config.executable = own_executable(argv[0]);
  config.arguments.assign(argv + 1, argv + argc);
  const MainWindowConfig& window = context.main_window;
  config.main_window = platform::WindowSettings{
      window.label,  context.product_name, platform::scheme_origin(kScheme) + "/" + window.page,
      window.width,  window.height,        window.min_width,
      window.min_height, window.decorations, window.resizable};
  config.web.scheme = kScheme;
  config.web.data_dir = data_dir.value() / "webview";
  config.web.cache_dir = data_dir.value() / "webview-cache";
  config.web.automation = automation;
  config.bridge_script = std::string(embedded::kBridgeScript);
  const platform::PageFileTable* files = context.page_files;
  config.page = [files, policy = platform::page_policy(context.policy, *files)](
                    std::string_view path) {
    return platform::serve_page_file(*files, path, policy);
  };
  config.icon_png = std::string(context.icon_png);
  config.permission = [capability = context.capability](std::string_view label,
                                                        std::string_view operation) {
    return check_capability(capability, label, operation);
  };
  return config;
}

// Both the dialog's answer and the dispatch run on the main thread, so the memory needs no lock.
void remember_export_folder(platform::Application& app, const std::string& folder) {
  if (auto* memory = app.try_state<ExportFolderMemory>()) memory->remember(folder);
}

// The command hook: only the main window's page reaches the program's commands.
platform::CommandHandler command_hook(const AppHandle& handle) {
  auto dispatcher = std::make_shared<std::unique_ptr<CommandDispatcher>>();
  return [dispatcher, &handle](platform::PageCall& call) {
    if (call.window.label() != kMainWindowLabel) {
      call.reply->fail("command " + call.name + " refused: only the main window sends commands");
      return;
    }
    // Made at the first command, which comes after the set-up hook: the tray is known then.
    if (!*dispatcher) {
      *dispatcher = make_command_dispatcher(handle, tray_locale_sink(call.app),
                                            call.app.try_state<ExportFolderMemory>());
    }
    (*dispatcher)->dispatch(CommandRequest{std::move(call.name), std::move(call.args),
                                           std::move(call.reply)});
  };
}

}  // namespace

AppContext run_context_creation(const platform::PageFileTable& page_files) {
  auto context = generate_app_context(page_files);
  if (!context) {
    std::fprintf(stderr, "%s\nthe application context failed during its creation\n",
                 context.error().c_str());
    std::fflush(stderr);
    std::_Exit(kFailureExit);
  }
  return std::move(context).value();
}

void on_second_instance(platform::Application& app, const std::vector<std::string>&,
                        const std::string&) {
  show_main_window(app);
}

int run_talvora(int argc, char** argv) {
  bool automation = wants_automation(argc, argv);
  static const platform::XdgAppHandle handle;

  // 1. The builder, with the shell's own window and event operations.
  platform::AppBuilder builder;

  // 2. The plug-ins, in this order. Under WebDriver the program runs as a lone instance.
  if (!automation) {
    builder.plugin(platform::single_instance_plugin(
        [](platform::Application& app) { on_second_instance(app, {}, {}); }));
  }
  builder.plugin(platform::updater_plugin())
      .plugin(platform::process_plugin())
      .plugin(platform::opener_plugin())
      .plugin(platform::dialog_plugin(remember_export_folder))
      .plugin(tray_plugin());

  // 3. The hooks.
  builder.setup(setup_tray).on_window_event(on_main_window_event).invoke_handler(
      command_hook(handle));

  // 4. The context, on a thread of its own.
  AppContext context = create_context_on_startup_thread(platform::embedded_page_files());

  // 5. The application; a second process hands over here and ends.
  auto config = shell_config(context, handle, argc, argv, automation);
  Result<std::unique_ptr<platform::Application>> app =
      config ? builder.build(std::move(config).value())
             : Result<std::unique_ptr<platform::Application>>(Error{config.error()});
  if (!app) {
    std::fprintf(stderr, "error while building Talvora: %s\n", app.error().c_str());
    return kFailureExit;
  }
  if (app.value()->is_remote()) return 0;
  // Read by the updater plug-in at every call; the context was not there when it was added.
  app.value()->manage(platform::UpdaterSettings{context.updater.endpoints, context.updater.pubkey,
                                                context.version});
  // The folders the user chose in this run, the only ones exports are written into.
  app.value()->manage(ExportFolderMemory{});

  // 6. The main loop: the main window, then the set-up hook, then everything else. When it
  // ends the process ends: nothing is saved at exit (every archive write is a transaction of
  // its own), and commands still queued must not hold the exit up.
  int code = app.value()->run();
  std::fflush(nullptr);
  std::_Exit(code);
}

}  // namespace talvora
