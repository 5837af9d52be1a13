/*
 * Joins a relative path to one of two compiled-in folders and hands out a C string that stays
 * valid.
 */
#include "tests/support/test_paths.h"

#include <deque>
#include <mutex>
#include <string>

namespace {

// Each answer lives as long as the program: callers keep the pointer.
const char* kept(std::string path) {
  static std::mutex mutex;
  // push_back on a deque leaves the existing strings in place, so pointers returned earlier
  // survive; a vector could move them.
  static std::deque<std::string> paths;
  const std::lock_guard<std::mutex> lock(mutex);
  for (const std::string& p : paths) {
    if (p == path) return p.c_str();
  }
  paths.push_back(std::move(path));
  return paths.back().c_str();
}

std::string joined(const char* folder, const char* relative) {
  std::string path = folder;
  // Null or empty gives the folder itself.
  if (relative != nullptr && relative[0] != '\0') path += std::string("/") + relative;
  return path;
}

}  // namespace

const char* orv_test_source_path(const char* relative) {
  return kept(joined(ORV_TEST_SOURCE_DIR, relative));
}

const char* orv_test_build_path(const char* relative) {
  return kept(joined(ORV_TEST_BUILD_DIR, relative));
}
