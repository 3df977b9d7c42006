// talvora-ipc-host: the program's eight commands over HTTP on the loopback address, for tests
// and development of the page outside the desktop shell. It is no part of the product.
//
// It reads HOME / USERPROFILE and XDG_DATA_HOME as the program does, so a test points it at a
// fixture home and a temporary data folder. The first line on standard output is
// "listening on http://127.0.0.1:PORT". SIGINT or SIGTERM stops it after the requests in
// flight are answered.
#include <signal.h>

#include <cstdio>
#include <iostream>
#include <thread>

#include <httplib.h>

#include "archive/app_data_dir.h"
#include "host_options.h"
#include "http_invoke.h"
#include "loopback_origin.h"
#include "page_files.h"
#include "shell/commands/json_text.h"
#include "shell/commands/task_pool.h"
#include "shell/native_heap.h"

namespace talvora::ipc_host {

namespace {

// Enough connection threads for many keep-alive clients at once; each waits on the pool.
constexpr std::size_t kConnectionThreads = 64;

void send_json(httplib::Response& response, int status, const std::string& json) {
  response.status = status;
  response.set_header("Cache-Control", "no-store");
  response.set_content(json, "application/json; charset=utf-8");
}

// Refuses requests whose Host header is no loopback name (DNS rebinding) and command requests
// from a page of another site: a browser sends such a POST without asking first, so leaving
// it to CORS would still run the command.
httplib::Server::HandlerResponse check_caller(const httplib::Request& request,
                                              httplib::Response& response) {
  if (!is_loopback_host_header(request.get_header_value("Host"))) {
    send_json(response, 403, json_string("refusing a request for another host"));
    return httplib::Server::HandlerResponse::Handled;
  }
  bool is_invoke = request.path.rfind("/invoke/", 0) == 0;
  if (is_invoke && request.has_header("Origin")) {
    const auto origin = request.get_header_value("Origin");
    if (!is_loopback_origin(origin)) {
      send_json(response, 403, json_string("refusing a request from origin " + origin));
      return httplib::Server::HandlerResponse::Handled;
    }
    response.set_header("Access-Control-Allow-Origin", origin);
    response.set_header("Vary", "Origin");
  }
  return httplib::Server::HandlerResponse::Unhandled;
}

void route(httplib::Server& server, CommandContext& context) {
  server.set_pre_routing_handler(check_caller);
  server.Options(R"(/invoke/([^/]+))", [](const httplib::Request&, httplib::Response& response) {
    // Reached only with a loopback origin or none; check_caller has set the origin.
    response.status = 204;
    response.set_header("Access-Control-Allow-Methods", "POST");
    response.set_header("Access-Control-Allow-Headers", "Content-Type");
    response.set_header("Access-Control-Max-Age", "600");
  });
  server.Post(R"(/invoke/([^/]+))", [&context](const httplib::Request& request,
                                               httplib::Response& response) {
    auto answer = invoke_over_http(context, request.matches[1].str(), request.body);
    send_json(response, answer.status, answer.json);
  });
}

// Stops the server on SIGINT or SIGTERM. The signals are blocked in every thread before any
// is started, so only this one receives them and may call into the server.
std::thread start_signal_watcher(httplib::Server& server, sigset_t signals) {
  return std::thread([&server, signals] {
    int received = 0;
    sigwait(&signals, &received);
    server.stop();
  });
}

int run(const HostOptions& options) {
  auto data_dir = default_app_data_dir();
  if (!data_dir) {
    std::cerr << "talvora-ipc-host: " << data_dir.error() << "\n";
    return 2;
  }
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  FixedAppHandle app(data_dir.value());
  TaskPool pool;
  CommandContext context{app, nullptr, pool};
  if (!options.export_dirs.empty()) {
    context.export_folders = std::make_shared<const PermittedExportFolders>(options.export_dirs);
  }

  httplib::Server server;
  server.new_task_queue = [] { return new httplib::ThreadPool(kConnectionThreads); };
  // Headers and body go out as separate writes; without this, Nagle's algorithm holds the body
  // back until the client's delayed acknowledgement, some 40 ms per answer.
  server.set_tcp_nodelay(true);
  route(server, context);
  if (options.page_dir) {
    auto page = load_page_files(*options.page_dir);
    if (!page) {
      std::cerr << "talvora-ipc-host: cannot serve " << *options.page_dir << ": " << page.error() << "\n";
      return 2;
    }
    serve_page_files(server, std::make_shared<const PageFiles>(std::move(page).value()));
  }
  int port = options.port;
  if (port == 0) {
    port = server.bind_to_any_port(kLoopbackAddress);
  } else if (!server.bind_to_port(kLoopbackAddress, port)) {
    port = -1;
  }
  if (port < 0) {
    std::cerr << "talvora-ipc-host: cannot listen on " << kLoopbackAddress << ":" << options.port
              << "\n";
    return 1;
  }
  std::cout << "listening on http://" << kLoopbackAddress << ":" << port << std::endl;

  auto watcher = start_signal_watcher(server, signals);
  bool listened = server.listen_after_bind();
  // A failed listen returns without a signal; wake the watcher so it can be joined.
  if (!listened) kill(getpid(), SIGTERM);
  watcher.join();
  return listened ? 0 : 1;
}

}  // namespace

}  // namespace talvora::ipc_host

int main(int argc, char** argv) {
  // Before the connection threads and the command pool start.
  talvora::limit_native_heap();
  std::vector<std::string> args(argv + 1, argv + argc);
  if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
    std::cout << talvora::ipc_host::kUsage;
    return 0;
  }
  auto options = talvora::ipc_host::parse_host_options(args);
  if (!options) {
    std::cerr << "talvora-ipc-host: " << options.error() << "\n" << talvora::ipc_host::kUsage;
    return 2;
  }
  return talvora::ipc_host::run(options.value());
}
