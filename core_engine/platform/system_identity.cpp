/*
 * Reads the running kernel's version numbers and finds an identifier for the machine. The
 * identifier is the name of the link whose block device holds the root folder. When no link
 * matches, the first line of the machine-id file stands in, and an empty string means that neither
 * source gave one.
 */
#include "core_engine/platform/system_identity.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/utsname.h>

#include <cstddef>
#include <fstream>

namespace {
constexpr size_t max_machine_id_length = 128;
}  // namespace

void parse_os_release(const char* release, int32_t* major, int32_t* minor, int32_t* patch) {
  int32_t numbers[3] = {0, 0, 0};
  const char* p = release ? release : "";
  for (int i = 0; i < 3; ++i) {
    if (*p < '0' || *p > '9') break;
    int64_t value = 0;
    while (*p >= '0' && *p <= '9') {
      // Growth stops once the value reaches INT32_MAX, so it cannot overflow 64 bits; the
      // remaining digits are still consumed and the result is clamped below.
      if (value < INT32_MAX) value = value * 10 + (*p - '0');
      ++p;
    }
    numbers[i] = value > INT32_MAX ? INT32_MAX : static_cast<int32_t>(value);
    // "6.1-rc2" ends here after the 1 and gives 6, 1, 0.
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
        // stat follows the link to the device node: st_rdev is the device that node stands for,
        // st_dev the one the root folder lies on.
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
  // A file that cannot be read gives a count of 0 and so an empty id.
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
