/*
 * Starts a program with posix_spawn and collects its exit status and output. The constructor
 * builds the argument and environment arrays, sets up the pipes and starts the child; wait then
 * polls for its end and moves what it wrote into output_. That string grows only inside wait, so
 * output has nothing to give before it. A pid_ of -1 means there is no child left to wait for or
 * kill.
 */
#include "tests/support/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <thread>

extern char** environ;

ChildProcess::ChildProcess(const std::string& path, const std::vector<std::string>& arguments,
                           const Options& options) {
  // posix_spawn wants pointers to non-const char. They point into this copy, which must not change
  // once they are taken.
  std::vector<std::string> argument_copy = arguments;
  std::vector<char*> argv;
  for (std::string& a : argument_copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> environment_copy;
  for (char** e = environ; e && *e; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('='));
    bool removed = false;
    for (const std::string& r : options.removed_environment) removed = removed || r == name;
    if (!removed) environment_copy.push_back(entry);
  }
  // Adding does not replace an inherited variable of the same name; to change one, list its name
  // in removed_environment too.
  for (const std::string& added : options.environment) environment_copy.push_back(added);
  std::vector<char*> envp;
  for (std::string& e : environment_copy) envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  int pipe_ends[2] = {-1, -1};
  // Both ends close on exec; the copies made by dup2 lack that flag, so the child keeps only
  // those.
  if (options.capture_output && ::pipe2(pipe_ends, O_CLOEXEC) == 0) {
    posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDOUT_FILENO);
    if (options.capture_errors)
      posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDERR_FILENO);
  }
  int input_ends[2] = {-1, -1};
  if (options.input && ::pipe2(input_ends, O_CLOEXEC) == 0) {
    // Written before the start: the pipe's buffer holds it, and the child
    // sees its end once the write end closes.
    const std::string& text = *options.input;
    if (::write(input_ends[1], text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
      ::close(input_ends[0]);
      // -1 keeps the dup2 and the later close away from the descriptor just closed.
      input_ends[0] = -1;
    }
    ::close(input_ends[1]);
    if (input_ends[0] >= 0) posix_spawn_file_actions_adddup2(&actions, input_ends[0], STDIN_FILENO);
  }
  const int error = posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (pipe_ends[1] >= 0) ::close(pipe_ends[1]);
  if (input_ends[0] >= 0) ::close(input_ends[0]);
  output_fd_ = pipe_ends[0];
  if (error != 0) pid_ = -1;
}

ChildProcess::~ChildProcess() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  if (output_fd_ >= 0) ::close(output_fd_);
}

int ChildProcess::wait(std::chrono::seconds limit, const std::function<void()>& poll) {
  if (pid_ <= 0) return -1;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  pid_t done = 0;
  // The pipe is drained meanwhile, so a child that writes much never blocks.
  const auto drain = [this] {
    if (output_fd_ < 0) return;
    ::fcntl(output_fd_, F_SETFL, O_NONBLOCK);
    char chunk[4096];
    // read gives 0 at the end of the pipe and -1 when it is empty for now; either ends this round.
    ssize_t got = 0;
    while ((got = ::read(output_fd_, chunk, sizeof(chunk))) > 0) output_.append(chunk, got);
  };
  while ((done = ::waitpid(pid_, &status, WNOHANG)) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
      pid_ = -1;
      return -1;
    }
    if (poll) poll();
    drain();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // The child may have written between the last round and its end; that is still in the pipe.
  drain();
  pid_ = -1;
  return done > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string ChildProcess::output() {
  return output_;
}

std::string read_whole_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}
