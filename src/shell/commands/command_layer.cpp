// The dispatcher and the eight commands. Every command except set_tray_locale leaves the
// calling thread at once: its task reads the arguments, runs the body and writes the answer on
// the blocking pool, and answers from there. An exception escaping a task is the task failing
// as a whole and is answered with the command's failure prefix; the layer adds nothing to a
// body's own error text.
#include "shell/commands/command_layer.h"

#include <exception>
#include <optional>
#include <utility>

#include "shell/commands/command_args.h"
#include "shell/commands/command_bodies.h"
#include "shell/commands/export_writer.h"
#include "shell/commands/json_text.h"
#include "shell/commands/record_json.h"
#include "shell/commands/task_pool.h"

namespace talvora {

namespace {

// The JSON text of a successful answer, or the error text of a failed one.
using Answer = Result<std::string>;

using CommandTask = Answer (*)(const CommandContext&, const CommandBodies&, const CommandArgs&);

struct Command {
  std::string_view name;
  CommandTask run;
  // What a failed task answers: a failure with this prefix, or, when empty, the empty list.
  std::string_view failure_prefix;
};

template <class T, class Write>
Answer write_answer(Result<T>&& result, Write write) {
  if (!result) return Error{result.error()};
  return write(std::move(result).value());
}

Answer list_log_files(const CommandContext&, const CommandBodies& bodies, const CommandArgs&) {
  return to_json(bodies.discover_log_sources());
}

Answer load_cache_snapshot(const CommandContext& context, const CommandBodies& bodies,
                           const CommandArgs&) {
  return write_answer(bodies.read_cache_snapshot(context.app),
                      [](const CacheSnapshot& snapshot) { return to_json(snapshot); });
}

Answer cache_sessions(const CommandContext& context, const CommandBodies& bodies,
                      const CommandArgs& args) {
  auto writes = args.cache_writes("writes");
  if (!writes) return Error{writes.error()};
  return write_answer(bodies.apply_cache_writes(context.app, writes.value()), json_uint);
}

Answer prune_cache(const CommandContext& context, const CommandBodies& bodies,
                   const CommandArgs& args) {
  auto keep = args.string_list("keepSourceKeys");
  if (!keep) return Error{keep.error()};
  return write_answer(bodies.prune_cache_rows(context.app, keep.value()), json_uint);
}

Answer search_messages(const CommandContext& context, const CommandBodies& bodies,
                       const CommandArgs& args) {
  auto query = args.string("query");
  if (!query) return Error{query.error()};
  auto limit = args.optional_int64("limit");
  if (!limit) return Error{limit.error()};
  return write_answer(bodies.search_message_index(context.app, query.value(), limit.value()),
                      [](const std::vector<SearchHit>& hits) { return to_json(hits); });
}

Answer write_export(const CommandContext& context, const CommandBodies& bodies, const CommandArgs& args) {
  auto dir = args.string("dir");
  if (!dir) return Error{dir.error()};
  auto filename = args.string("filename");
  if (!filename) return Error{filename.error()};
  auto content = args.string("content");
  if (!content) return Error{content.error()};
  // The writer's own checks answer first, so a blank folder is still "invalid export folder".
  if (auto checked = check_export_target(dir.value(), filename.value()); !checked) return Error{checked.error()};
  if (context.export_folders != nullptr) {
    if (auto permitted = check_export_folder(dir.value(), *context.export_folders); !permitted) {
      return Error{permitted.error()};
    }
  }
  return write_answer(bodies.write_export_file(dir.value(), filename.value(), content.value()),
                      [](std::string path) { return json_string(std::move(path)); });
}

Answer read_log_file(const CommandContext&, const CommandBodies& bodies, const CommandArgs& args) {
  auto path = args.string("path");
  if (!path) return Error{path.error()};
  return write_answer(bodies.read_log_source(path.value()),
                      [](std::string text) { return json_string(std::move(text)); });
}

constexpr Command kPooledCommands[] = {
    {"list_log_files", list_log_files, ""},
    {"load_cache_snapshot", load_cache_snapshot, "cache task failed: "},
    {"cache_sessions", cache_sessions, "cache task failed: "},
    {"prune_cache", prune_cache, "cache task failed: "},
    {"search_messages", search_messages, "search task failed: "},
    {"write_export", write_export, "export task failed: "},
    {"read_log_file", read_log_file, "read task failed: "},
};

constexpr std::string_view kSetTrayLocale = "set_tray_locale";

const Command* find_pooled_command(std::string_view name) {
  for (const auto& command : kPooledCommands) {
    if (command.name == name) return &command;
  }
  return nullptr;
}

Answer task_failure(const Command& command, std::string_view description) {
  if (command.failure_prefix.empty()) return std::string("[]");
  std::string text(command.failure_prefix);
  text.append(description);
  return Error{std::move(text)};
}

void send(Responder* responder, Answer answer) {
  if (responder == nullptr) return;
  if (answer) {
    responder->succeed(std::move(answer).value());
  } else {
    responder->fail(answer.error());
  }
}

void run_pooled_command(const CommandContext& context, const Command& command,
                        const CommandRequest& request) {
  const auto& bodies = context.bodies != nullptr ? *context.bodies : real_command_bodies();
  std::optional<Answer> answer;
  try {
    answer.emplace(command.run(context, bodies, CommandArgs(command.name, request.args)));
  } catch (const std::exception& failure) {
    answer.emplace(task_failure(command, failure.what()));
  } catch (...) {
    answer.emplace(task_failure(command, "the task ended abnormally"));
  }
  // Answered outside the try: a responder that throws must not be answered a second time.
  send(request.responder.get(), std::move(*answer));
}

Answer set_tray_locale(const CommandContext& context, const CommandArgs& args) {
  auto locale = args.string("locale");
  if (!locale) return Error{locale.error()};
  // Without a tray there is nothing to relabel, and that is no failure.
  if (context.tray == nullptr) return std::string("null");
  auto status = context.tray->set_tray_locale(locale.value());
  if (!status) return Error{status.error()};
  return std::string("null");
}

}  // namespace

bool invoke_handler(CommandContext& context, CommandRequest request) {
  if (request.command == kSetTrayLocale) {
    send(request.responder.get(), set_tray_locale(context, CommandArgs(kSetTrayLocale, request.args)));
    return true;
  }
  const Command* command = find_pooled_command(request.command);
  if (command == nullptr) return false;
  context.pool.submit([context, command, request = std::move(request)] {
    run_pooled_command(context, *command, request);
  });
  return true;
}

std::string command_not_found_message(std::string_view command) {
  std::string text = "command ";
  text.append(command).append(" not found");
  return text;
}

}  // namespace talvora
