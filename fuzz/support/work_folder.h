#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

// A working folder of the target's own for the whole run: undelivered
// messages are dumped to the working folder. Removed, and left, once
// everything in it has been dropped, so it is made first and dropped last.
struct WorkFolder {
  WorkFolder() {
    if (!mkdtemp(path) || chdir(path) != 0) std::abort();
  }
  ~WorkFolder() {
    std::error_code ignored;
    std::filesystem::current_path("/", ignored);
    std::filesystem::remove_all(path, ignored);
  }
  WorkFolder(const WorkFolder&) = delete;
  WorkFolder& operator=(const WorkFolder&) = delete;
  char path[40] = "/tmp/orv_fuzz_work_XXXXXX";
};
