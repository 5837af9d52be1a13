#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

class ClientFolder;

// The client program run in a play folder (posix_spawn): the offscreen
// video driver, OpenAL's null output, the account handed over on a socket
// whose descriptor is the program's one argument, standard output and
// error captured into files of the folder. Signals, a deadline for every
// wait, the exit status. When the test has failed by the time the object
// dies, the child is killed and its "log.txt" and output are printed.
class ClientProcess {
 public:
  struct Options {
    // The bytes the launcher's side writes before it closes its end.
    std::string credentials;
    // Given instead of the channel when not empty (after the program name).
    std::vector<std::string> arguments;
    // "NAME=value" entries added to the environment.
    std::vector<std::string> environment;
  };

  // The account as the 64-byte block.
  static Options with_account(const std::string& account_name, const std::string& password);

  ClientProcess(const ClientFolder& folder, const Options& options);
  ~ClientProcess();
  ClientProcess(const ClientProcess&) = delete;
  ClientProcess& operator=(const ClientProcess&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  // False once the child has ended (its status is then kept).
  bool running();
  bool signal(int number);
  // The exit status; -1 when it was ended by a signal or still runs at the
  // deadline (it is killed then).
  int wait(std::chrono::milliseconds deadline);
  // Waits until "log.txt" holds `text`; false when the child ends first or
  // at the deadline.
  bool wait_for_log(const std::string& text, std::chrono::milliseconds deadline);
  // The same for "error_log.txt", where the logger writes its errors.
  bool wait_for_error_log(const std::string& text, std::chrono::milliseconds deadline);
  std::string log() const;
  std::string error_log() const;
  std::string output() const;
  std::string errors() const;

 private:
  void reap(int status);
  bool wait_for_file_text(const std::string& name, const std::string& text,
                          std::chrono::milliseconds deadline);

  std::string folder_;
  pid_t pid_ = -1;
  bool ended_ = false;
  int status_ = -1;
};
