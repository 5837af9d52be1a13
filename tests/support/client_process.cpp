/*
 * Runs the client program in a play folder and lets a test follow it through the files it writes
 * there. The constructor starts it and, when no arguments are given, hands it the credentials over
 * a socket pair. running polls the child and records its end through reap; signal, wait and the
 * log waits build on it, so a child already collected is not signalled or waited for again.
 */
#include "tests/support/client_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <thread>

#include <gtest/gtest.h>

#include "game_engine/core/credential_block.h"
#include "tests/support/child_process.h"
#include "tests/support/client_folder.h"

extern char** environ;

namespace {
constexpr auto kPollStep = std::chrono::milliseconds(5);

// Writes the block as a launcher does, then closes its end.
bool send_and_close(int descriptor, const std::string& bytes) {
  // send may take only part of the bytes, so the loop goes on from what was sent. MSG_NOSIGNAL
  // turns a client that is already gone into an error instead of a SIGPIPE that would end the test
  // program.
  size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = ::send(descriptor, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<size_t>(n);
  }
  ::close(descriptor);
  return sent == bytes.size();
}
}  // namespace

ClientProcess::Options ClientProcess::with_account(const std::string& account_name,
                                                   const std::string& password) {
  Options options;
  // The arguments stay empty, which is what makes the constructor open the socket pair and send
  // this block.
  options.credentials = CredentialBlock::encode(account_name, password);
  return options;
}

ClientProcess::ClientProcess(const ClientFolder& folder, const Options& options)
    : folder_(folder.path()) {
  std::vector<std::string> arguments{"orvane_client"};
  int ends[2] = {-1, -1};
  if (options.arguments.empty()) {
    // The child's end is inherited; ours is closed on exec.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0) return;
    ::fcntl(ends[0], F_SETFD, FD_CLOEXEC);
    // The client learns the descriptor's number from its argument: "7" if the inherited end is
    // descriptor 7.
    arguments.push_back(std::to_string(ends[1]));
  } else {
    arguments.insert(arguments.end(), options.arguments.begin(), options.arguments.end());
  }
  std::vector<char*> argv;
  for (std::string& a : arguments) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> environment;
  for (char** e = environ; e && *e; ++e) environment.emplace_back(*e);
  // With SDL's offscreen driver and OpenAL Soft's null output the client needs neither a display
  // nor a sound device.
  environment.emplace_back("SDL_VIDEODRIVER=offscreen");
  environment.emplace_back("ALSOFT_DRIVERS=null");
  for (const std::string& added : options.environment) environment.push_back(added);
  std::vector<char*> envp;
  for (std::string& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);

  // The child starts in the play folder.
  const std::string program = ClientFolder::program();
  // Plain files instead of pipes: nobody has to drain them for the client to go on, and they can
  // be read while it runs and after it ends.
  const std::string out = folder_ + "/stdout.txt";
  const std::string err = folder_ + "/stderr.txt";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // File actions run in order in the child before the program is loaded, so a relative program
  // path would be looked up from the play folder.
  posix_spawn_file_actions_addchdir_np(&actions, folder_.c_str());
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const int error =
      posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) {
    pid_ = -1;
    ADD_FAILURE() << "cannot start " << program << ": " << std::strerror(error);
  }
  // Closed before sending, so the child holds the only other end; if it dies, send fails instead
  // of filling a socket nobody reads.
  if (ends[1] >= 0) ::close(ends[1]);
  if (ends[0] >= 0) send_and_close(ends[0], options.credentials);
}

ClientProcess::~ClientProcess() {
  const bool failed = ::testing::Test::HasFailure();
  if (pid_ > 0 && !ended_) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  // The files are read at this point, so the play folder has to outlive this object for the report
  // to show them.
  if (failed && pid_ > 0) {
    const std::string report = "---- log.txt of the client in " + folder_ + "\n" + log() +
                               "\n---- its standard output\n" + output() +
                               "\n---- its standard error\n" + errors() + "\n----\n";
    std::fwrite(report.data(), 1, report.size(), stderr);
  }
}

void ClientProcess::reap(int status) {
  ended_ = true;
  status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool ClientProcess::running() {
  if (pid_ <= 0 || ended_) return false;
  int status = 0;
  const pid_t done = ::waitpid(pid_, &status, WNOHANG);
  if (done == pid_) reap(status);
  return !ended_;
}

bool ClientProcess::signal(int number) {
  // Asking running first collects a child that has just ended, so no signal goes to a process id
  // that is no longer its own.
  return running() && ::kill(pid_, number) == 0;
}

int ClientProcess::wait(std::chrono::milliseconds deadline) {
  const auto until = std::chrono::steady_clock::now() + deadline;
  while (running()) {
    if (std::chrono::steady_clock::now() > until) {
      ::kill(pid_, SIGKILL);
      int status = 0;
      ::waitpid(pid_, &status, 0);
      ended_ = true;
      // A client killed at the deadline gets the same -1 as one ended by a signal, and later calls
      // of wait return it again.
      status_ = -1;
      return -1;
    }
    std::this_thread::sleep_for(kPollStep);
  }
  return status_;
}

bool ClientProcess::wait_for_log(const std::string& text, std::chrono::milliseconds deadline) {
  return wait_for_file_text("log.txt", text, deadline);
}

bool ClientProcess::wait_for_error_log(const std::string& text,
                                       std::chrono::milliseconds deadline) {
  return wait_for_file_text("error_log.txt", text, deadline);
}

bool ClientProcess::wait_for_file_text(const std::string& name, const std::string& text,
                                       std::chrono::milliseconds deadline) {
  const std::string path = folder_ + "/" + name;
  const auto until = std::chrono::steady_clock::now() + deadline;
  while (std::chrono::steady_clock::now() < until) {
    // A file the client has not made yet reads as empty, so waiting may begin before it exists.
    if (read_whole_file(path).find(text) != std::string::npos) return true;
    // The client may write the text after the read above and then end, so the file is read once
    // more when its end is known.
    if (!running()) return read_whole_file(path).find(text) != std::string::npos;
    std::this_thread::sleep_for(kPollStep);
  }
  return false;
}

std::string ClientProcess::log() const {
  return read_whole_file(folder_ + "/log.txt");
}

std::string ClientProcess::error_log() const {
  return read_whole_file(folder_ + "/error_log.txt");
}

std::string ClientProcess::output() const {
  return read_whole_file(folder_ + "/stdout.txt");
}

std::string ClientProcess::errors() const {
  return read_whole_file(folder_ + "/stderr.txt");
}
