#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "core_engine/graphics/types/dds_utils.h"

// Input: a DDS file. A file that reads must hold every level it names, and
// the texture made from it must hold exactly those levels.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr uint64_t kCap = 1 << 20;
  std::unique_ptr<DDSData> dds = DDSUtils::read_dds_memory(data, size, kCap);
  if (!dds) return 0;
  if (uint64_t{static_cast<uint32_t>(dds->width)} * static_cast<uint32_t>(dds->height) *
          static_cast<uint32_t>(dds->depth) >
      kCap) {
    std::abort();
  }
  uint64_t total = 0;
  for (int32_t level = 0; level < dds->level_count; ++level) {
    total += DDSUtils::level_size(*dds, level);
  }
  if (total != dds->pixels.size() || dds->file_size != static_cast<int32_t>(size)) std::abort();
  CSPTexture texture = DDSUtils::create_texture(*dds);
  if (texture->get_mip_count() != static_cast<uint32_t>(dds->level_count - 1)) std::abort();
  uint64_t held = 0;
  for (int level = -1; level < static_cast<int>(texture->get_mip_count()); ++level) {
    held += texture->get_mip_size(level);
  }
  if (held != total) std::abort();
  texture->get_pixel(0, 0);
  std::unique_ptr<DDSImage> again = DDSUtils::write_dds(*texture);
  (void)again;
  return 0;
}
