/*
 * Keeps whole files as byte strings in an ordered map, so list_files gives the names in sorted
 * order. Adding and replacing are strict opposites: add_file refuses a name that exists,
 * replace_file one that does not, and a refused call leaves the map unchanged.
 */
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core_engine/misc/archives/archive.h"
#include "core_engine/misc/codecs/dynamic_buffer.h"

// An archive of files held in memory, by name.
class MemoryArchive : public Archive {
 public:
  using Archive::add_file;
  using Archive::replace_file;

  // The caller owns a separate copy, so changing the buffer leaves the stored file alone. Null
  // means the name is missing; an empty file still gives a buffer.
  std::unique_ptr<DynamicBuffer> read_file(const std::string& name) override {
    auto found = files.find(name);
    if (found == files.end()) return nullptr;
    auto bytes = std::make_unique<DynamicBuffer>();
    bytes->append_bytes(found->second.data(), found->second.size());
    return bytes;
  }
  bool exists(const std::string& name) override { return files.count(name) != 0; }
  bool add_file(const std::string& name, const void* data, uint64_t length) override {
    if (exists(name)) return false;
    // The length is explicit, so zero bytes inside the data are kept.
    files[name].assign(static_cast<const char*>(data), length);
    return true;
  }
  bool replace_file(const std::string& name, const void* data, uint64_t length) override {
    if (!exists(name)) return false;
    files[name].assign(static_cast<const char*>(data), length);
    return true;
  }
  bool delete_file(const std::string& name) override { return files.erase(name) != 0; }
  bool is_open() const override { return true; }
  const char* get_path() const override { return ""; }
  int64_t get_file_time(const std::string&) override { return 0; }
  int get_file_count() override { return static_cast<int>(files.size()); }
  void reopen() override {}
  void list_files(std::vector<std::string>& names) override {
    for (const auto& entry : files) names.push_back(entry.first);
  }

  std::map<std::string, std::string> files;
};
