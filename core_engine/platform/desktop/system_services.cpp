#include "core_engine/platform/desktop/system_services.h"

#include <dirent.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

#include "core_engine/misc/logging/logger.h"

extern char** environ;

namespace {

constexpr size_t max_url_length = 8192;
constexpr size_t max_machine_id_length = 128;

std::string& url_opener() {
  static std::string program = "xdg-open";
  return program;
}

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

void parse_os_release(const char* release, int32_t* major, int32_t* minor, int32_t* patch) {
  int32_t numbers[3] = {0, 0, 0};
  const char* p = release ? release : "";
  for (int i = 0; i < 3; ++i) {
    if (*p < '0' || *p > '9') break;
    int64_t value = 0;
    while (*p >= '0' && *p <= '9') {
      if (value < INT32_MAX) value = value * 10 + (*p - '0');
      ++p;
    }
    numbers[i] = value > INT32_MAX ? INT32_MAX : static_cast<int32_t>(value);
    if (*p != '.') break;
    ++p;
  }
  if (major) *major = numbers[0];
  if (minor) *minor = numbers[1];
  if (patch) *patch = numbers[2];
}

void get_os_version(int32_t* major, int32_t* minor, int32_t* patch) {
  struct utsname names;
  parse_os_release(uname(&names) == 0 ? names.release : "", major, minor, patch);
}

bool is_openable_url(const char* url) {
  if (!url) return false;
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

std::string find_volume_uuid(const std::string& root, const std::string& uuid_links,
                             const std::string& machine_id_file) {
  struct stat root_info;
  if (stat(root.c_str(), &root_info) == 0) {
    if (DIR* dir = opendir(uuid_links.c_str())) {
      std::string found;
      while (dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        struct stat device;
        std::string path = uuid_links + "/" + entry->d_name;
        if (stat(path.c_str(), &device) == 0 && S_ISBLK(device.st_mode) &&
            device.st_rdev == root_info.st_dev) {
          found = entry->d_name;
          break;
        }
      }
      closedir(dir);
      if (!found.empty()) return found;
    }
  }
  std::ifstream file(machine_id_file, std::ios::binary);
  char buffer[max_machine_id_length + 1] = {};
  file.read(buffer, max_machine_id_length);
  std::string id(buffer, static_cast<size_t>(file.gcount()));
  id = id.substr(0, id.find_first_of("\r\n"));
  for (char c : id) {
    bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex && c != '-') return "";
  }
  return id;
}

std::string get_volume_uuid() {
  return find_volume_uuid("/", "/dev/disk/by-uuid", "/etc/machine-id");
}
