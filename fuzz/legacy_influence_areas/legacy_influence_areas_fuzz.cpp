#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>

#include "core_engine/graphics/engine3d/influences/influence_areas.h"
#include "core_engine/graphics/engine3d/influences/read_influence_areas.h"
#include "core_engine/misc/codecs/dynamic_buffer.h"

// Input: the influence-area list of older mesh data. Cut data may only
// raise the buffer's range error; every area read is a polygon, which the
// current block writer stores and its reader reads back.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Convexity tests grow with the square of a polygon's size.
  if (size > (1u << 14)) return 0;
  DynamicBuffer in(data, size);
  InfluenceAreas areas;
  try {
    (void)read_influence_areas(in, areas);
  } catch (const std::out_of_range&) {
  }
  if (in.position > in.size) std::abort();
  for (uint32_t i = 0; i < areas.get_area_count(); ++i) {
    if (areas.get_area(i)->value != 0) std::abort();
  }
  auto block = areas.write();
  InfluenceAreas again;
  again.read(*block);
  if (again.get_area_count() != areas.get_area_count()) std::abort();
  return 0;
}
