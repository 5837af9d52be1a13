#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "core_engine/resource_system/sdb/sdb_file.h"
#include "fuzz/support/memory_folder.h"

namespace {

void write_file(const std::string& path, const uint8_t* bytes, size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes), static_cast<std::streamsize>(size));
  if (!out) std::abort();
}

uint64_t file_size(const std::string& path) {
  std::error_code ec;
  const uint64_t n = std::filesystem::file_size(path, ec);
  return ec ? 0 : n;
}

std::set<std::string> keys_of(const SDB_File& store) {
  std::set<std::string> keys;
  for (const auto& item : store) keys.insert(item.first);
  return keys;
}

// A key that reads back has an entry that agrees with what it read.
void read_every_key(SDB_File& store) {
  const std::set<std::string> stored = keys_of(store);
  const std::vector<std::string> keys(stored.begin(), stored.end());
  for (const std::string& key : keys) {
    DynamicBuffer buffer;
    if (store.read_pair(key, buffer)) continue;
    bool found = false;
    for (const auto& item : store) {
      if (item.first == key) found = item.second.data_length == buffer.size;
    }
    if (!found) std::abort();
  }
  std::vector<DynamicBuffer> buffers(keys.size());
  SDB_File::PairList list;
  for (size_t i = 0; i < keys.size(); ++i) list.emplace_back(keys[i], &buffers[i]);
  store.read_pairs(list);
}

}  // namespace

// Input: the data file's length (32-bit little-endian), the data file, then
// the index file (none when nothing follows). Opening must never grow the
// data file past its 92-byte minimum, reading stays in bounds, a pair that
// writes reads back, and what an orderly close leaves opens the same.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Every input writes both files twice: a folder in memory.
  static MemoryFolder folder;
  const uint8_t* sdb = data;
  size_t sdb_size = size;
  const uint8_t* idx = nullptr;
  size_t idx_size = 0;
  if (size >= 4) {
    const uint32_t n = uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16 |
                       uint32_t(data[3]) << 24;
    sdb = data + 4;
    sdb_size = std::min<size_t>(n, size - 4);
    idx = sdb + sdb_size;
    idx_size = size - 4 - sdb_size;
  }
  const std::string sdb_path = folder.path() + "/fuzz.sdb";
  const std::string idx_path = folder.path() + "/fuzz.idx";

  for (bool compact : {false, true}) {
    write_file(sdb_path, sdb, sdb_size);
    std::error_code ignored;
    std::filesystem::remove(idx_path, ignored);
    if (idx_size > 0) {
      write_file(idx_path, idx, idx_size);
      // Older than the index file, so the index counts as current.
      const struct timespec times[2] = {{1, 0}, {1, 0}};
      utimensat(AT_FDCWD, sdb_path.c_str(), times, 0);
    }

    std::set<std::string> kept;
    bool clean = false;
    {
      SDB_File store(folder.path(), "fuzz", compact);
      if (file_size(sdb_path) > std::max<uint64_t>(sdb_size, 92)) std::abort();
      const double fragmentation = store.compute_fragmentation();
      if (!(fragmentation >= 0.0 && fragmentation <= 100.0)) std::abort();
      read_every_key(store);

      const std::string value = "fuzz value";
      if (!store.write_pair("fuzz key", value.data(), value.size(), 3, "label", "")) {
        DynamicBuffer back;
        if (store.read_pair("fuzz key", back) || back.size != value.size()) std::abort();
      }
      if (store.begin() != store.end()) store.remove_pair(store.begin()->first);
      kept = keys_of(store);
      clean = store.get_status() == SDB_File::STATUS_OK;
    }
    SDB_File again(folder.path(), "fuzz", false);
    if (clean && keys_of(again) != kept) std::abort();
    read_every_key(again);
  }
  return 0;
}
