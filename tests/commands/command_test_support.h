// Shared pieces of the command layer's tests: a responder that records its answers, a fixture
// with a temporary home folder, data folder and pool, and small builders of request values.
#pragma once

#include <sqlite3.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <latch>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "archive/app_handle.h"
#include "records/json_values.h"
#include "shell/commands/command_layer.h"
#include "shell/commands/task_pool.h"
#include "support/temp_dir.h"

namespace talvora::testing {

struct Answer {
  bool ok = false;
  std::string text;  // the JSON answer, or the failure text
  bool operator==(const Answer&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Answer& answer) {
  return out << (answer.ok ? "ok " : "failed ") << answer.text;
}

// Keeps the first answer for a future and counts every call, so a second answer shows.
class RecordingResponder final : public Responder {
 public:
  void succeed(std::string json) override { record({true, std::move(json)}); }
  void fail(std::string error) override { record({false, std::move(error)}); }

  std::future<Answer> answer() { return promise_.get_future(); }
  int calls() const { return calls_; }

 private:
  void record(Answer answer) {
    if (calls_++ == 0) promise_.set_value(std::move(answer));
  }
  std::promise<Answer> promise_;
  std::atomic<int> calls_{0};
};

// Parses a request's argument text the way the shell does, so 100.0 stays a float.
inline nlohmann::json json_args(std::string_view text) {
  auto parsed = parse_json_text(text);
  EXPECT_TRUE(parsed.ok()) << text;
  return parsed.ok() ? parsed.value() : nlohmann::json::object();
}

// Sets an environment variable for the lifetime of the object (none: unset), then restores it.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// A home folder, a data folder and a pool, all fresh for each test.
class CommandTest : public ::testing::Test {
 protected:
  std::filesystem::path home() const { return root_.path() / "home"; }
  std::filesystem::path data_dir() const { return root_.path() / "data"; }
  std::filesystem::path db_path() const { return data_dir() / "talvora.db"; }

  // Writes a file below the home folder and returns its full path as text.
  std::string write_home_file(const std::filesystem::path& relative, std::string_view content) {
    return root_.write(std::filesystem::path("home") / relative, content).string();
  }

  // Starts a command; none when invoke_handler did not take the name.
  std::optional<std::future<Answer>> start(const std::string& command, nlohmann::json args,
                                           std::shared_ptr<RecordingResponder>* keep = nullptr) {
    auto responder = std::make_shared<RecordingResponder>();
    auto future = responder->answer();
    if (keep != nullptr) *keep = responder;
    if (!invoke_handler(context_, CommandRequest{command, std::move(args), responder})) {
      return std::nullopt;
    }
    return future;
  }

  // Runs a command to its answer. A command that is not taken fails the test.
  Answer invoke(const std::string& command, nlohmann::json args = nlohmann::json::object()) {
    auto future = start(command, std::move(args));
    if (!future) {
      ADD_FAILURE() << command << " was not handled";
      return {};
    }
    return wait(*future);
  }

  static Answer wait(std::future<Answer>& future) {
    if (future.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
      ADD_FAILURE() << "no answer within 60 s";
      return {};
    }
    return future.get();
  }

  // Returns once every task submitted so far has finished: one task per worker that waits for
  // all the others can only run when no earlier task holds a worker.
  void drain_pool() {
    const auto workers = static_cast<std::ptrdiff_t>(pool_.size());
    auto gate = std::make_shared<std::latch>(workers);
    auto done = std::make_shared<std::latch>(workers);
    for (std::ptrdiff_t i = 0; i < workers; ++i) {
      pool_.submit([gate, done] {
        gate->arrive_and_wait();
        done->count_down();
      });
    }
    done->wait();
  }

  // Number of rows of `table` in the archive; -1 when the archive does not exist.
  std::int64_t count_rows(const std::string& table) const {
    if (!std::filesystem::exists(db_path())) return -1;
    sqlite3* db = nullptr;
    std::int64_t count = -1;
    if (sqlite3_open_v2(db_path().c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
      sqlite3_stmt* statement = nullptr;
      auto sql = "SELECT count(*) FROM " + table;
      if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
          sqlite3_step(statement) == SQLITE_ROW) {
        count = sqlite3_column_int64(statement, 0);
      }
      sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return count;
  }

  TempDir root_;
  ScopedEnv home_env_{"HOME", (root_.path() / "home").string()};
  ScopedEnv profile_env_{"USERPROFILE", std::nullopt};
  ScopedEnv xdg_env_{"XDG_DATA_HOME", (root_.path() / "xdg").string()};
  FixedAppHandle app_{root_.path() / "data"};
  TaskPool pool_;
  CommandContext context_{app_, nullptr, pool_};
};

// One message of a CacheWrite, as the page sends it.
inline nlohmann::json cached_message(const std::string& id, std::int64_t index,
                                     const std::string& role, const std::string& text) {
  return {{"messageId", id}, {"messageIndex", index}, {"role", role}, {"text", text}};
}

// A CacheWrite with a session, in the page's object form.
inline nlohmann::json cache_write(const std::string& source_key, const std::string& session_id,
                                  const std::string& title,
                                  std::vector<nlohmann::json> messages = {}) {
  nlohmann::json session = {
      {"sessionId", session_id},  {"agent", "claude-code"},
      {"title", title},           {"project", "demo"},
      {"cwd", "/work/demo"},      {"startedAt", "2025-01-02T08:00:00.000Z"},
      {"updatedAt", "2025-01-02T09:00:00.000Z"},
      {"messageCount", static_cast<std::int64_t>(messages.size())},
      {"userMessageCount", 1},    {"filePath", source_key}};
  return {{"sourceKey", source_key}, {"sourceStamp", "f:1:2"}, {"parserVersion", 2},
          {"ok", true},              {"session", session},     {"messages", messages}};
}

}  // namespace talvora::testing
