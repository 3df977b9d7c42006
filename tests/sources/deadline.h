// Waiting for a call that might never return: it runs on a thread of its own, and the test
// takes its answer only when it comes within the deadline. A call that blocks for good then
// fails its test instead of hanging the whole suite; its thread stays blocked until the test
// program ends.
#pragma once

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <thread>
#include <type_traits>

namespace talvora::testing {

template <class Work>
std::optional<std::invoke_result_t<Work>> answer_within(std::chrono::milliseconds limit, Work work) {
  using Answer = std::invoke_result_t<Work>;
  auto promise = std::make_shared<std::promise<Answer>>();
  std::future<Answer> answer = promise->get_future();
  std::thread([promise, work = std::move(work)]() mutable { promise->set_value(work()); }).detach();
  if (answer.wait_for(limit) != std::future_status::ready) return std::nullopt;
  return answer.get();
}

}  // namespace talvora::testing
