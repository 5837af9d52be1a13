#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core_engine/misc/archives/archive.h"
#include "core_engine/misc/archives/zip_name_index.h"

typedef struct zip zip_t;
typedef struct zip_source zip_source_t;

// A zip file read and written through libzip. Lookups go through an index
// of entry names that ignores letter case; additions, replacements and
// deletions reach the file, and the index, at reopen or destruction.
class ZipArchive : public Archive {
 public:
  // Mode 1 creates a missing archive; any other mode opens what exists.
  ZipArchive(const std::string& path, int mode);
  ZipArchive(const std::string& path, int mode, const char* password);
  // A read-only archive over a copy of `size` bytes.
  static std::unique_ptr<ZipArchive> from_memory(const void* bytes, size_t size,
                                                 const char* password = nullptr);
  ~ZipArchive() override;
  ZipArchive(const ZipArchive&) = delete;
  ZipArchive& operator=(const ZipArchive&) = delete;

  std::unique_ptr<DynamicBuffer> read_file(const std::string& name) override;
  bool exists(const std::string& name) override;
  bool add_file(const std::string& name, const void* data, uint64_t length) override;
  bool replace_file(const std::string& name, const void* data, uint64_t length) override;
  using Archive::add_file;
  using Archive::replace_file;
  bool delete_file(const std::string& name) override;
  bool is_open() const override { return archive != nullptr; }
  const char* get_path() const override;
  int64_t get_file_time(const std::string& name) override;
  int get_file_count() override { return static_cast<int>(index.size()); }
  void reopen() override;
  void list_files(std::vector<std::string>& names) override;

  const ZipNameIndex& get_index() const { return index; }

 private:
  ZipArchive(std::vector<uint8_t> bytes, const char* password);
  void open(int mode, int log_line);
  void build_index();
  void close();
  zip_source_t* make_source(const void* data, uint64_t length);

  zip_t* archive = nullptr;
  std::string path;
  std::optional<std::string> password;
  ZipNameIndex index;
  std::vector<uint8_t> memory;  // the bytes of an archive opened from memory
  bool in_memory = false;
};
