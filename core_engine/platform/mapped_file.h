#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

// A file, or anonymous memory, mapped into the address space. Mapping for
// writing opens (creating with mode 0644) and extends the file as needed;
// mapping read-only never creates or extends a file and refuses a range
// that passes its end.
class MappedFile {
 public:
  enum Access { READ_ONLY, READ_WRITE };

  struct Region {
    int fd = -1;  // -1 for an anonymous mapping
    int64_t offset = 0;
    int64_t size = 0;
    void* address = nullptr;  // the data (inside the page-aligned mapping)
    std::string file_name;
    Access access = READ_WRITE;
    void* map_address = nullptr;  // start of the whole pages mapped
    size_t map_length = 0;
  };

  MappedFile() = default;
  ~MappedFile();
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  // Maps `size` bytes from `offset` (any offset; -1 as size means to the end
  // of the file). Without a file name the mapping is anonymous, shared and
  // writable. Any earlier mapping is released first.
  bool map(const char* file_name, int64_t offset, int64_t size, Access access = READ_WRITE);
  // Maps the same file again at another range.
  bool remap(int64_t offset, int64_t size);
  void unmap();

  int64_t get_size() const { return region ? region->size : 0; }
  uint8_t* get_data() const { return data; }
  bool is_mapped() const { return region && region->address; }

 private:
  std::unique_ptr<Region> region;
  uint8_t* data = nullptr;
};
