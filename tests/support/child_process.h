#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// A program run as a child process for a test: its argument list as given
// (the first entry is its name, the path is separate), the test's
// environment with some variables added, and every descriptor the test
// left without close-on-exec. Its standard output can be taken through a
// pipe. Killed and reaped when the object dies while it still runs.
class ChildProcess {
 public:
  struct Options {
    std::vector<std::string> environment;          // "NAME=value" entries to add
    std::vector<std::string> removed_environment;  // names taken out
    bool capture_output = false;
    // Standard error into the captured output too.
    bool capture_errors = false;
    // Given as standard input through a pipe (a few KiB at most); without
    // it the child shares the test's.
    std::optional<std::string> input;
  };

  ChildProcess(const std::string& path, const std::vector<std::string>& arguments,
               const Options& options);
  ChildProcess(const std::string& path, const std::vector<std::string>& arguments)
      : ChildProcess(path, arguments, Options()) {}
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

  // Waits until the child ends, calling `poll` (when given) between looks;
  // its exit status, or -1 when it was killed by a signal or did not end
  // within `limit` (it is then killed).
  int wait(std::chrono::seconds limit = std::chrono::seconds(60),
           const std::function<void()>& poll = nullptr);
  // What the child wrote to its standard output (capture_output), read to
  // its end: call after wait.
  std::string output();

 private:
  pid_t pid_ = -1;
  int output_fd_ = -1;
  std::string output_;
};

// The bytes of a whole file; empty when it cannot be read.
std::string read_whole_file(const std::string& path);
