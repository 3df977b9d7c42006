// Runs test code in a child process, for what the test process itself cannot do safely:
// give up root (which ignores permission bits) or lower its own resource limits.
#pragma once

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

namespace talvora::testing {

struct ChildOutcome {
  int exit_code = -1;  // the child's exit status; -1 when it did not exit normally
  std::string output;  // what the body returned
};

// Exit codes the helper itself uses; a body may end the child with a code of its own.
inline constexpr int kCannotDropRoot = 120;
inline constexpr int kCannotWriteOutput = 121;

// Runs `body` in a forked child and collects the text it returns. With `drop_root`, a child
// running as root first becomes the unprivileged user "nobody" (uid and gid 65534).
inline ChildOutcome run_in_child(const std::function<std::string()>& body, bool drop_root) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return {-1, "cannot make a pipe"};
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipe_fds[0]);
    constexpr uid_t nobody = 65534;
    if (drop_root && ::geteuid() == 0 &&
        (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0)) {
      ::_exit(kCannotDropRoot);
    }
    const std::string text = body();
    const bool written = ::write(pipe_fds[1], text.data(), text.size()) ==
                         static_cast<ssize_t>(text.size());
    ::_exit(written ? 0 : kCannotWriteOutput);
  }
  ::close(pipe_fds[1]);
  ChildOutcome outcome;
  char buffer[4096];
  for (ssize_t got; (got = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;) {
    outcome.output.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  outcome.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return outcome;
}

}  // namespace talvora::testing
