#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core_engine/graphics/api/opengl/shaders/shader_cache_entry.h"
#include "fuzz/support/quiet_stdout.h"

// Input: a program cache entry as stored in the user's cache file. Reading
// it and every block it offers must stay in bounds; the driver call that
// would take a block is not made here.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  QuietStdout quiet;
  ShaderCacheEntry entry;
  if (!entry.read(data, size)) return 0;
  uint32_t sum = 0;
  for (size_t t = 0; t < entry.technique_count(); ++t) {
    for (int32_t p = -1; p < 64; ++p) {
      std::optional<ShaderCacheEntry::ProgramBlock> block = entry.block(t, p);
      if (!block) continue;
      for (size_t i = 0; i < block->size; ++i) sum += block->binary[i];
    }
  }
  sum += static_cast<uint32_t>(entry.get_source_digest().size() + entry.get_driver().size());
  // Keeps the reads from being optimised away.
  if (sum == 0xFFFFFFFFu && size == 1) std::abort();
  return 0;
}
