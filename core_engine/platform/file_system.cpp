/*
 * Wraps POSIX and C library calls so that callers get a bool, a size or a string instead of
 * handling errno themselves. The queries by path ask the system afresh and keep nothing between
 * calls, so an answer can be out of date by the time it is used. The folder walk carries working
 * state: collect_files starts an empty list of folder identities, and collect pushes its own
 * folder before recursing and pops it afterwards.
 */
#include "core_engine/platform/file_system.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <utility>

namespace {
using FolderId = std::pair<dev_t, ino_t>;

// Room for any path the system accepts.
constexpr size_t PATH_BUFFER = 4096;

// getcwd fails when the path and its terminator do not fit in buffer_size; `caller` only labels
// the printed line.
std::string current_directory(const char* caller, size_t buffer_size) {
  std::vector<char> buffer(buffer_size);
  if (!getcwd(buffer.data(), buffer.size())) {
    std::printf("%s: getcwd: error %d\n", caller, errno);
    return std::string();
  }
  return std::string(buffer.data());
}

void collect(std::vector<std::string>& out, const std::string& dir, bool recursive,
             std::vector<FolderId>& descent) {
  DIR* d = opendir(dir.c_str());
  if (!d) return;
  struct stat st;
  // Asking the open stream rather than the path ties the identity to the folder that is really
  // being read.
  if (fstat(dirfd(d), &st) != 0) {
    closedir(d);
    return;
  }
  descent.emplace_back(st.st_dev, st.st_ino);

  // Subfolders wait until closedir, so one directory stream is open at a time however deep the
  // recursion goes.
  std::vector<std::string> subfolders;
  while (dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    const std::string path = dir + "/" + name;
    // stat follows links, so a dangling link fails here and is skipped.
    if (stat(path.c_str(), &st) != 0) continue;
    if (!S_ISDIR(st.st_mode)) {
      out.push_back(path);
    } else if (recursive && name != "." && name != ".." && name != ".svn") {
      subfolders.push_back(path);
    }
  }
  closedir(d);

  for (const std::string& sub : subfolders) {
    if (stat(sub.c_str(), &st) != 0) continue;
    bool on_path = false;
    // Only ancestors count: a link back to a parent is refused, while two sibling links to one
    // folder are both walked, because the first was popped by then.
    for (const FolderId& id : descent) on_path |= id == FolderId(st.st_dev, st.st_ino);
    if (!on_path) collect(out, sub, recursive, descent);
  }
  descent.pop_back();
}
}  // namespace

int64_t get_file_size(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return -1;
  return static_cast<int64_t>(st.st_size);
}

bool file_exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool directory_exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool make_directory(const std::string& path) {
  return mkdir(path.c_str(), 0755) == 0;
}

bool rename_file(const std::string& from, const std::string& to) {
  return std::rename(from.c_str(), to.c_str()) == 0;
}

bool remove_file(const std::string& path) {
  return std::remove(path.c_str()) == 0;
}

int64_t get_stream_size(FILE* stream) {
  if (!stream) return -1;
  // A stream that cannot seek, such as a pipe, gives -1 here.
  long here = std::ftell(stream);
  if (here < 0 || std::fseek(stream, 0, SEEK_END) != 0) return -1;
  long end = std::ftell(stream);
  std::fseek(stream, here, SEEK_SET);
  return end;
}

std::string get_executable_directory() {
  return current_directory("get_executable_directory", PATH_BUFFER);
}

std::string get_working_directory() {
  return current_directory("get_working_directory", PATH_BUFFER);
}

void collect_files(std::vector<std::string>& out, const std::string& dir, bool recursive) {
  std::vector<FolderId> descent;
  collect(out, dir, recursive, descent);
}
