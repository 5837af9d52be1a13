#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

// Drops what the code under test writes to standard output (record
// diagnostics, dumps) for its lifetime: at fuzzing speed the writes cost
// more than the work. libFuzzer reports on standard error.
class QuietStdout {
 public:
  QuietStdout() {
    std::fflush(stdout);
    real_output();  // taken before the first redirection
    dup2(null_output(), STDOUT_FILENO);
  }
  ~QuietStdout() {
    std::fflush(stdout);
    dup2(real_output(), STDOUT_FILENO);
  }
  QuietStdout(const QuietStdout&) = delete;
  QuietStdout& operator=(const QuietStdout&) = delete;

 private:
  static int null_output() {
    static const int fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
    return fd;
  }
  static int real_output() {
    static const int fd = dup(STDOUT_FILENO);
    return fd;
  }
};
