#include "core_engine/misc/filereaders/file_replacer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "core_engine/misc/logging/logger.h"

namespace {
const char* const kSource = "core_engine/misc/filereaders/file_replacer";

// Closes the descriptor on every path out.
struct Descriptor {
  int fd = -1;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
  int close() {
    const int result = ::close(fd);
    fd = -1;
    return result;
  }
};

std::string folder_of(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The file a symbolic link names, so that replacing it keeps the link.
std::string resolved(const std::string& path) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return path;
  char target[PATH_MAX];
  return ::realpath(path.c_str(), target) ? std::string(target) : path;
}
}  // namespace

FileReplacer::FileReplacer(std::string module, ByteWriter writer)
    : module_(std::move(module)), writer_(std::move(writer)) {
  if (!writer_)
    writer_ = [](int fd, const void* data, size_t size) { return ::write(fd, data, size); };
}

bool FileReplacer::fail(const std::string& path, const std::string& step, int error) const {
  log_message("Could not save " + path + ": " + step + ": " + std::strerror(error) + "\n",
              module_.c_str(), Logger::ERROR_MINOR, kSource, __LINE__);
  return false;
}

bool FileReplacer::replace(const std::string& given_path, std::string_view text) const {
  const std::string path = resolved(given_path);
  const std::string temporary = temporary_path(path);

  // The old file's permissions; a new file gets the usual ones.
  struct stat status {};
  const bool existed = ::stat(path.c_str(), &status) == 0;
  // Only a file is replaced: renaming over a device, a pipe or a folder
  // would put a plain file where it was.
  if (existed && !S_ISREG(status.st_mode)) return fail(path, "not a regular file", EINVAL);
  const mode_t mode = existed ? (status.st_mode & 07777) : 0666;

  // A temporary file left by an interrupted save goes first; one made now
  // is never a link or a file shared with another name.
  if (::unlink(temporary.c_str()) != 0 && errno != ENOENT) {
    return fail(path, "removing " + temporary, errno);
  }
  Descriptor file;
  file.fd =
      ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, existed ? 0600 : mode);
  if (file.fd < 0) return fail(path, "creating " + temporary, errno);

  // Everything after this removes the temporary file on failure.
  auto abandon = [&](const std::string& step) {
    const int error = errno;
    if (file.fd >= 0) file.close();
    ::unlink(temporary.c_str());
    return fail(path, step, error);
  };
  if (existed && ::fchmod(file.fd, mode) != 0) return abandon("setting the permissions");
  const char* at = text.data();
  size_t left = text.size();
  while (left > 0) {
    const ssize_t wrote = writer_(file.fd, at, left);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) {
      if (wrote == 0) errno = EIO;
      return abandon("writing " + temporary);
    }
    at += wrote;
    left -= static_cast<size_t>(wrote);
  }
  if (::fsync(file.fd) != 0) return abandon("syncing " + temporary);
  if (file.close() != 0) return abandon("closing " + temporary);
  if (::rename(temporary.c_str(), path.c_str()) != 0) return abandon("renaming " + temporary);

  // The rename itself lasts once the folder is synced; the new file is in
  // place either way.
  Descriptor folder;
  folder.fd = ::open(folder_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder.fd < 0 || ::fsync(folder.fd) != 0) {
    log_message("Could not sync the folder of " + path + ": " + std::strerror(errno) + "\n",
                module_.c_str(), Logger::WARNING, kSource, __LINE__);
  }
  return true;
}
