/*
 * Reads folders through opendir, readdir and stat. change_directory resolves and tests a path
 * before storing it, then regenerate_listing fills the two sorted name lists; list_tree uses the
 * separate recursive walk and appends to the caller's list instead.
 */
#include "core_engine/platform/directory_listing.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <utility>

namespace {
using FolderId = std::pair<dev_t, ino_t>;

// realpath allocates its result with malloc, so it has to be released with free, not delete.
struct FreeDeleter {
  void operator()(char* p) const { std::free(p); }
};

void walk(const std::string& dir, std::vector<std::string>& out, bool recursive,
          std::vector<FolderId>& descent) {
  DIR* d = opendir(dir.c_str());
  if (!d) return;
  struct stat st;
  if (fstat(dirfd(d), &st) == 0) descent.emplace_back(st.st_dev, st.st_ino);
  std::vector<std::string> subfolders;
  while (dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    const std::string entry = dir + "/" + name;
    if (!recursive) {
      out.push_back(entry);
      continue;
    }
    if (stat(entry.c_str(), &st) != 0) {
      std::perror("stat");
      break;
    }
    if (!S_ISDIR(st.st_mode)) {
      out.push_back(entry);
    } else if (name != "." && name != ".." && name != ".svn") {
      bool on_path = false;
      // stat follows links, so a link back to a folder on the current branch shows the same device
      // and inode and is skipped. Only that branch counts: a folder reached by two separate links
      // is listed twice.
      for (const FolderId& id : descent) on_path |= id == FolderId(st.st_dev, st.st_ino);
      if (!on_path) subfolders.push_back(entry);
    }
  }
  // Closed before going deeper, so a deep tree holds one open folder at a time.
  closedir(d);
  for (const std::string& sub : subfolders) walk(sub, out, recursive, descent);
  if (!descent.empty()) descent.pop_back();
}
}  // namespace

void DirectoryListing::change_directory(const std::string& dir) {
  if (dir.empty()) return;
  const bool absolute = dir[0] == '/' || (dir.size() > 1 && dir[1] == ':');
  const std::string wanted = absolute ? dir : path + "/" + dir;
  std::unique_ptr<char, FreeDeleter> resolved(realpath(wanted.c_str(), nullptr));
  if (!resolved) return;
  // Tested by opening, so path keeps its old value when the target is a file or can't be read.
  DIR* d = opendir(resolved.get());
  if (!d) return;
  closedir(d);
  path = resolved.get();
  regenerate_listing();
}

void DirectoryListing::regenerate_listing() {
  // Emptied first: a failed open leaves both lists empty.
  files.clear();
  directories.clear();
  DIR* d = opendir(path.c_str());
  if (!d) {
    std::printf("regenerate_listing: chdir: error %d\n", errno);
    return;
  }
  while (dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    struct stat st;
    if (stat((path + "/" + name).c_str(), &st) != 0) break;
    (S_ISDIR(st.st_mode) ? directories : files).push_back(name);
  }
  closedir(d);
  std::sort(files.begin(), files.end());
  std::sort(directories.begin(), directories.end());
}

void DirectoryListing::list_tree(const std::string& dir, std::vector<std::string>& out,
                                 bool recursive) {
  std::string saved = std::exchange(path, dir);
  files.clear();
  std::vector<FolderId> descent;
  walk(dir, out, recursive, descent);
  path = std::move(saved);
}
