/*
 * Serves archive calls straight from a folder on disk. Each operation on a name first turns it
 * into a path below the root; an empty path means the archive is closed or the name was refused,
 * and the operation then fails without touching the disk. Nothing is cached, so results follow the
 * folder's current content.
 */
#include "core_engine/misc/archives/directory_archive.h"

#include <sys/stat.h>

#include <cstdio>

#include "core_engine/misc/logging/logger.h"
#include "core_engine/platform/file_system.h"

namespace {
// Closes the file on each early return of a reader; unique_ptr does not call it for a null handle.
struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;
}  // namespace

DirectoryArchive::DirectoryArchive(const std::string& path, int mode) {
  open(path, mode);
}

void DirectoryArchive::open(const std::string& path, int mode) {
  if (path.empty()) return;
  // The folder is created only if it is missing and the mode is 1.
  if (directory_exists(path) || (mode == 1 && make_directory(path))) root = path;
}

bool DirectoryArchive::is_safe_name(const std::string& name) {
  // A NUL would end the C string handed to the system, so the path opened would differ from the
  // name checked here.
  if (name.empty() || name[0] == '/' || name.find('\0') != std::string::npos) return false;
  size_t start = 0;
  for (;;) {
    size_t slash = name.find('/', start);
    const std::string segment =
        name.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    // Whole segments are compared: "a/../b" is refused while "a..b/c" passes.
    if (segment == "..") return false;
    if (slash == std::string::npos) return true;
    start = slash + 1;
  }
}

std::string DirectoryArchive::full_path(const std::string& name) const {
  if (root.empty() || !is_safe_name(name)) return std::string();
  return root + "/" + name;
}

bool DirectoryArchive::exists(const std::string& name) {
  const std::string path = full_path(name);
  return !path.empty() && file_exists(path);
}

std::unique_ptr<DynamicBuffer> DirectoryArchive::read_file(const std::string& name) {
  const std::string path = full_path(name);
  if (path.empty() || !file_exists(path)) return nullptr;
  File file(std::fopen(path.c_str(), "rb"));
  if (!file) return nullptr;
  const int64_t length = get_stream_size(file.get());
  if (length < 0) return nullptr;
  // Checked before reserving, so an oversized file costs no memory.
  if (static_cast<uint64_t>(length) > max_read_size) {
    log_message("File " + path + " is larger than " + std::to_string(max_read_size) + " bytes\n",
                "DirectoryArchive", Logger::ERROR_MINOR, "core_engine/misc/archive", __LINE__);
    return nullptr;
  }
  auto buffer = std::make_unique<DynamicBuffer>();
  buffer->reserve(static_cast<uint64_t>(length));
  if (length > 0 && std::fread(buffer->data, 1, static_cast<size_t>(length), file.get()) !=
                        static_cast<size_t>(length)) {
    return nullptr;  // a short read is no file, not a shorter one
  }
  // fread fills the storage directly, so the size has to be set by hand.
  buffer->size = static_cast<uint64_t>(length);
  return buffer;
}

bool DirectoryArchive::add_file(const std::string& name, const void* data, uint64_t length) {
  const std::string path = full_path(name);
  if (path.empty()) return false;
  // Mode "wb" empties an existing file, so adding under a used name overwrites it. Missing parent
  // folders are not created, and the open then fails.
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  const bool written = length == 0 || std::fwrite(data, 1, length, file) == length;
  // Buffered bytes may reach the disk only at closing, so a failure here counts as a failed write.
  // The file is closed even after a short write.
  const bool closed = std::fclose(file) == 0;
  return written && closed;
}

bool DirectoryArchive::replace_file(const std::string& name, const void* data, uint64_t length) {
  return add_file(name, data, length);
}

bool DirectoryArchive::delete_file(const std::string& name) {
  const std::string path = full_path(name);
  return !path.empty() && remove_file(path);
}

int64_t DirectoryArchive::get_file_time(const std::string& name) {
  const std::string path = full_path(name);
  struct stat st;
  if (path.empty() || stat(path.c_str(), &st) != 0) return 0;
  return static_cast<int64_t>(st.st_mtime);
}

int DirectoryArchive::get_file_count() {
  if (root.empty()) return 0;
  std::vector<std::string> files;
  // Walks the folder on each call, so the count is not cheap.
  collect_files(files, root, true);
  return static_cast<int>(files.size());
}

void DirectoryArchive::list_files(std::vector<std::string>& names) {
  names.clear();
  if (root.empty()) return;
  std::vector<std::string> files;
  collect_files(files, root, true);
  for (std::string& f : files) {
    // Drops the root and the slash after it: with root "data", "data/a/b.txt" becomes "a/b.txt".
    names.push_back(f.compare(0, root.size(), root) == 0 ? f.substr(root.size() + 1) : f);
  }
}
