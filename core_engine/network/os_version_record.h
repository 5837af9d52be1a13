#pragma once

#include <cstdint>

// The operating system's name and version, as get_os_version_string fills
// it.
struct OsVersionRecord {
  char name[128] = {};
  // "major.minor.patch".
  char version[132] = {};
  int32_t major = 0;
  int32_t minor = 0;
  int32_t patch = 0;
};
