#pragma once

#include <string>
#include <vector>

// The entries of one folder, split into files and folders, for a file
// selection. Never changes the process's working folder.
class DirectoryListing {
 public:
  // Entry names (no folder part) that are not folders, in byte order.
  std::vector<std::string> files;
  // Entry names that are folders, "." and ".." included, in byte order.
  std::vector<std::string> directories;
  // Kept for the owner.
  std::string user_text;

  // Relative folders are taken from the current path; the new path is made
  // absolute and listed. A folder that cannot be entered changes nothing.
  void change_directory(const std::string& dir);
  // Lists `path` again; stops at the first entry whose status cannot be read.
  void regenerate_listing();
  // Appends dir + "/" + name of the entries of `dir` to `out`: every entry,
  // or with `recursive` the files of the whole tree (not ".", ".." or
  // ".svn"; link cycles end). Clears `files`.
  void list_tree(const std::string& dir, std::vector<std::string>& out, bool recursive);
  std::string get_path() const { return path; }

 private:
  std::string path = ".";
};
