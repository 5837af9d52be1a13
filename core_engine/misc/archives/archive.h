#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core_engine/misc/codecs/dynamic_buffer.h"

// A named store of files: a zip archive or a folder. Names are relative to
// the archive.
class Archive {
 public:
  // Files larger than this are not read (see set_max_read_size).
  static constexpr uint64_t DEFAULT_MAX_READ_SIZE = 256ull << 20;

  virtual ~Archive();

  // The whole file, or null when the archive is closed, holds no such file,
  // the file cannot be read or passes the read limit.
  virtual std::unique_ptr<DynamicBuffer> read_file(const std::string& name) = 0;
  virtual bool exists(const std::string& name) = 0;
  virtual bool add_file(const std::string& name, const void* data, uint64_t length) = 0;
  virtual bool replace_file(const std::string& name, const void* data, uint64_t length) = 0;
  virtual bool add_file(const std::string& name, const DynamicBuffer& buffer);
  virtual bool replace_file(const std::string& name, const DynamicBuffer& buffer);
  virtual bool delete_file(const std::string& name) = 0;
  virtual bool is_open() const = 0;
  // Null (zip) or empty (folder) when not open.
  virtual const char* get_path() const = 0;
  // Modification time in seconds since the epoch; 0 when unknown.
  virtual int64_t get_file_time(const std::string& name) = 0;
  virtual int get_file_count() = 0;
  // Writes pending changes and opens again (zip); nothing for a folder.
  virtual void reopen() = 0;
  virtual void list_files(std::vector<std::string>& names) = 0;

  void set_max_read_size(uint64_t bytes) { max_read_size = bytes; }
  uint64_t get_max_read_size() const { return max_read_size; }

 protected:
  uint64_t max_read_size = DEFAULT_MAX_READ_SIZE;
};
