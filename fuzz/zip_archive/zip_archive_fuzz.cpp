#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "core_engine/misc/archives/zip_archive.h"

// Input: the bytes of a zip archive. Every entry is read, without and with a
// password.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const uint64_t cap = 1 << 20;
  for (const char* password : {static_cast<const char*>(nullptr), "secret"}) {
    auto zip = ZipArchive::from_memory(data, size, password);
    if (!zip->is_open()) return 0;
    zip->set_max_read_size(cap);
    std::vector<std::string> names;
    zip->list_files(names);
    for (const std::string& name : names) {
      zip->exists(name);
      zip->get_file_time(name);
      auto file = zip->read_file(name);
      if (file && file->size > cap) std::abort();
    }
    zip->get_file_count();
  }
  return 0;
}
