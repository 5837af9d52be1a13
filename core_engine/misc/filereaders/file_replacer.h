#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

// Replaces a file whole, so that a full disk, a crash or a power loss leaves
// either the old file or the new one, never a cut one: the text goes to the
// path + ".tmp" in the same folder (with the old file's permissions), every
// write is checked, the file is synced and then renamed over the path. A
// path that is a symbolic link replaces the file it names; anything but a
// regular file (a device, a pipe, a folder) is not replaced. On a failure the
// old file is untouched, the temporary file is removed and the failure is
// logged under the module with the path and the system's reason.
class FileReplacer {
 public:
  // How bytes reach the temporary file: write(2) unless a test gives another
  // (which fails as write does: -1 with errno set).
  using ByteWriter = std::function<ssize_t(int fd, const void* data, size_t size)>;

  explicit FileReplacer(std::string module, ByteWriter writer = {});

  // Whether the file now holds the text.
  bool replace(const std::string& path, std::string_view text) const;

  static std::string temporary_path(const std::string& path) { return path + ".tmp"; }

 private:
  bool fail(const std::string& path, const std::string& step, int error) const;

  std::string module_;
  ByteWriter writer_;
};
