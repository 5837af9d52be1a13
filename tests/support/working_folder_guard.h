#pragma once

#include <filesystem>

// Makes a folder the process's working folder for the guard's lifetime and
// then restores the previous one. The working folder is process-wide: tests
// that hold a guard must not run other threads that use relative paths.
class WorkingFolderGuard {
 public:
  explicit WorkingFolderGuard(const std::filesystem::path& folder);
  ~WorkingFolderGuard();
  WorkingFolderGuard(const WorkingFolderGuard&) = delete;
  WorkingFolderGuard& operator=(const WorkingFolderGuard&) = delete;

  const std::filesystem::path& previous() const { return previous_; }

 private:
  std::filesystem::path previous_;
};
