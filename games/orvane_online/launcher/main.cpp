// orvane_launcher ACCOUNT...: asks for the password (without echo on a
// terminal, else one line of standard input) and runs orvane_client of this
// program's folder with the account on a socket it inherits, so the
// password never stands in an argument list or the environment.
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "game_engine/core/credential_block.h"

namespace {

termios saved_terminal;
volatile sig_atomic_t terminal_changed = 0;

// A signal while echo is off must not leave the terminal silent.
void restore_terminal_and_die(int number) {
  if (terminal_changed) tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_terminal);
  std::signal(number, SIG_DFL);
  std::raise(number);
}

// One line of standard input without its line end; false at end of input
// before any line.
bool read_line(std::string& line) {
  line.clear();
  bool any = false;
  char c;
  for (;;) {
    const ssize_t got = ::read(STDIN_FILENO, &c, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    any = true;
    if (c == '\n') break;
    line.push_back(c);
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return any;
}

bool read_password(std::string& password) {
  if (!isatty(STDIN_FILENO)) return read_line(password);
  if (tcgetattr(STDIN_FILENO, &saved_terminal) != 0) return read_line(password);
  termios quiet = saved_terminal;
  quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  for (int number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP})
    std::signal(number, restore_terminal_and_die);
  terminal_changed = 1;
  tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
  // The prompt only once echo is off: what is typed after it never shows.
  std::fputs("Password: ", stderr);
  std::fflush(stderr);
  const bool read = read_line(password);
  tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_terminal);
  terminal_changed = 0;
  for (int number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP}) std::signal(number, SIG_DFL);
  std::fputc('\n', stderr);
  return read;
}

// The folder of this program's own file.
std::string own_folder() {
  char path[4096];
  const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return ".";
  std::string text(path, static_cast<size_t>(length));
  const size_t slash = text.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : text.substr(0, slash);
}

void wipe(std::string& secret) {
  explicit_bzero(secret.data(), secret.size());
  secret.clear();
}

}  // namespace

int main(int argc, char** argv) {
  const char* self = argc > 0 ? argv[0] : "orvane_launcher";
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s ACCOUNT...\n", self);
    return 2;
  }
  std::string account = argv[1];
  for (int i = 2; i < argc; ++i) account += std::string(" ") + argv[i];
  if (account.size() > CredentialBlock::kFieldSize) {
    std::fprintf(stderr, "%s: the account name is longer than %zu bytes\n", self,
                 CredentialBlock::kFieldSize);
    return 1;
  }
  std::string password;
  if (!read_password(password)) {
    std::fprintf(stderr, "%s: no password given\n", self);
    return 1;
  }
  if (password.size() > CredentialBlock::kFieldSize) {
    wipe(password);
    std::fprintf(stderr, "%s: the password is longer than %zu bytes\n", self,
                 CredentialBlock::kFieldSize);
    return 1;
  }
  // Only the client's end crosses the exec.
  const int descriptor = CredentialBlock::make_channel(account, password);
  wipe(password);
  if (descriptor < 0) {
    std::fprintf(stderr, "%s: no channel for the client: %s\n", self, std::strerror(errno));
    return 1;
  }
  const std::string client = own_folder() + "/orvane_client";
  const std::string channel = std::to_string(descriptor);
  char* arguments[] = {const_cast<char*>(client.c_str()), const_cast<char*>(channel.c_str()),
                       nullptr};
  ::execv(client.c_str(), arguments);
  std::fprintf(stderr, "%s: cannot run %s: %s\n", self, client.c_str(), std::strerror(errno));
  return 1;
}
