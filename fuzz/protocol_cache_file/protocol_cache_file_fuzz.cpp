#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core_engine/entity_system/protocol.h"
#include "core_engine/misc/codecs/dynamic_buffer.h"
#include "fuzz/support/memory_folder.h"

// Input: a protocol cache file as the client finds it in its working folder
// (a 32-bit little-endian length, then protocol data), possibly edited by
// hand. Loading stays in bounds and allocates no more than the file holds;
// a dictionary it keeps writes a cache file that loads to the same tables.
namespace {
bool same(const Protocol& a, const Protocol& b) {
  const auto x = a.describe();
  const auto y = b.describe();
  if (x.size() != y.size()) return false;
  for (size_t s = 0; s < x.size(); ++s) {
    if (x[s].name != y[s].name || x[s].code != y[s].code ||
        x[s].fields.size() != y[s].fields.size()) {
      return false;
    }
    for (size_t f = 0; f < x[s].fields.size(); ++f) {
      const auto& u = x[s].fields[f];
      const auto& v = y[s].fields[f];
      if (u.name != v.name || u.type != v.type || u.code != v.code) return false;
    }
  }
  return true;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static MemoryFolder folder;
  // With their files: save_to_file writes only for such protocols. Their
  // own cache files (in the working folder) do not exist.
  static Protocol* target = Protocol::create("fuzz_cache", true);
  static Protocol* copy = Protocol::create("fuzz_cache_copy", true);
  target->reset();
  copy->reset();
  const std::string path = folder.write("protocol_data.fuzz_cache", data, size);
  if (!target->load_from_file(path)) return 0;
  const std::string again = folder.path() + "/protocol_data.fuzz_cache_copy";
  target->save_to_file(again);
  if (!copy->load_from_file(again) || !same(*target, *copy)) std::abort();
  return 0;
}
