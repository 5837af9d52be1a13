/*
 * Checks a URL and hands it to an opener program running as a separate process. open_url refuses
 * whatever is_openable_url rejects, spawns the program named by url_opener and passes the process
 * id to a detached thread, so the caller doesn't wait for the browser to end.
 */
#include "core_engine/platform/desktop/system_services.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "core_engine/misc/logging/logger.h"

extern char** environ;

namespace {

constexpr size_t max_url_length = 8192;

std::string& url_opener() {
  static std::string program = "xdg-open";
  return program;
}

// The prefix must be in lower case, since only the text is folded. A shorter text stops at its
// ending null, which matches no prefix character.
bool has_prefix_nocase(const char* text, const char* prefix) {
  for (; *prefix; ++text, ++prefix) {
    char c = *text;
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != *prefix) return false;
  }
  return true;
}

// The opener may outlive this call (a browser starting up); a waiting
// thread collects it so it leaves no zombie.
void reap_later(pid_t pid) {
  std::thread([pid] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}

}  // namespace

bool is_openable_url(const char* url) {
  if (!url) return false;
  // Looking one past the limit is enough to tell 8192 characters, which are accepted, from
  // anything longer.
  size_t length = strnlen(url, max_url_length + 1);
  if (length > max_url_length) return false;
  size_t scheme = 0;
  if (has_prefix_nocase(url, "http://")) {
    scheme = 7;
  } else if (has_prefix_nocase(url, "https://")) {
    scheme = 8;
  } else {
    return false;
  }
  if (length == scheme) return false;
  for (size_t i = 0; i < length; ++i) {
    unsigned char c = static_cast<unsigned char>(url[i]);
    if (c < 0x20 || c == 0x7F) return false;
  }
  return true;
}

bool open_url(const char* url) {
  if (!is_openable_url(url)) {
    log_message("Refused to open a URL that is not http or https", "Platform", Logger::ERROR_MINOR,
                __FILE__, __LINE__);
    return false;
  }
  std::string program = url_opener();
  std::string argument = url;
  char* argv[] = {program.data(), argument.data(), nullptr};
  pid_t pid = 0;
  // posix_spawnp returns the error number itself, so strerror gets that and not errno.
  int error = posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv, environ);
  if (error != 0) {
    log_message("Can't start " + program + " to open a URL: " + strerror(error), "Platform",
                Logger::ERROR_MINOR, __FILE__, __LINE__);
    return false;
  }
  reap_later(pid);
  return true;
}

void set_url_opener(const std::string& program) {
  url_opener() = program;
}
