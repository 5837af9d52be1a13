#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core_engine/misc/archives/archive.h"

// A folder of plain files seen as an archive. Names come from resources and
// scripts, so absolute names and names with ".." segments are refused.
class DirectoryArchive : public Archive {
 public:
  // Mode 1 creates a missing folder; otherwise a missing folder leaves the
  // archive closed.
  DirectoryArchive(const std::string& path, int mode);
  // Re-targets the archive the same way; a failure keeps the old root.
  void open(const std::string& path, int mode);

  std::unique_ptr<DynamicBuffer> read_file(const std::string& name) override;
  bool exists(const std::string& name) override;
  bool add_file(const std::string& name, const void* data, uint64_t length) override;
  bool replace_file(const std::string& name, const void* data, uint64_t length) override;
  using Archive::add_file;
  using Archive::replace_file;
  bool delete_file(const std::string& name) override;
  bool is_open() const override { return !root.empty(); }
  const char* get_path() const override { return root.c_str(); }
  int64_t get_file_time(const std::string& name) override;
  int get_file_count() override;
  void reopen() override {}
  // Replaces the list with every file below the root, relative to it.
  void list_files(std::vector<std::string>& names) override;

  // Relative, non-empty, without ".." segments or NUL bytes.
  static bool is_safe_name(const std::string& name);

 private:
  // Empty when the archive is closed or the name is refused.
  std::string full_path(const std::string& name) const;

  std::string root;
};

// The name other parts of the system use for it.
using FolderArchive = DirectoryArchive;
