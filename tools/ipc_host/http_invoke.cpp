/*
 * Turns the dispatcher's callback-style answer into a blocking call. The body is parsed first, so
 * a bad one returns before any command runs. The command then gets a responder whose promise feeds
 * the future that the caller waits on.
 */
#include "http_invoke.h"

#include <future>
#include <memory>
#include <utility>

#include "records/json_values.h"
#include "shell/commands/json_text.h"

namespace talvora::ipc_host {

namespace {

class PromiseResponder final : public Responder {
 public:
  void succeed(std::string json) override { promise_.set_value({200, std::move(json)}); }
  // The error is plain text and needs encoding as a JSON string, while succeed receives finished
  // JSON.
  void fail(std::string error) override { promise_.set_value({500, json_string(std::move(error))}); }
  std::future<HttpAnswer> answer() { return promise_.get_future(); }

 private:
  std::promise<HttpAnswer> promise_;
};

Result<nlohmann::json> read_arguments(const std::string& body) {
  // A command without arguments may be posted with no body at all.
  if (body.find_first_not_of(" \t\r\n") == std::string::npos) return nlohmann::json::object();
  auto parsed = parse_json_text(body);
  if (!parsed) return Error{"request body is not JSON: " + parsed.error()};
  if (!parsed.value().is_object()) {
    return Error{"request body must be a JSON object of arguments, not " +
                 describe_json_value(parsed.value())};
  }
  return std::move(parsed).value();
}

}  // namespace

HttpAnswer invoke_over_http(CommandContext& context, const std::string& command,
                            const std::string& body) {
  auto args = read_arguments(body);
  if (!args) return {400, json_string(args.error())};
  auto responder = std::make_shared<PromiseResponder>();
  auto answer = responder->answer();
  // On false, return without waiting, since the promise may never be fulfilled.
  if (!invoke_handler(context, CommandRequest{command, std::move(args).value(), responder})) {
    return {404, json_string(command_not_found_message(command))};
  }
  // The local responder keeps the promise alive, so this waits until succeed or fail is called.
  return answer.get();
}

}  // namespace talvora::ipc_host
