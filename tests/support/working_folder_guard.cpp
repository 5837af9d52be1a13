#include "tests/support/working_folder_guard.h"

#include <system_error>

WorkingFolderGuard::WorkingFolderGuard(const std::filesystem::path& folder)
    : previous_(std::filesystem::current_path()) {
  // Throws when the folder cannot be entered, so a test never writes its
  // files into the folder it was started from by mistake.
  std::filesystem::current_path(folder);
}

WorkingFolderGuard::~WorkingFolderGuard() {
  std::error_code ec;
  std::filesystem::current_path(previous_, ec);
}
