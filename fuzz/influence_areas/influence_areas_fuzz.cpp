#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>

#include "core_engine/graphics/engine3d/influences/influence_areas.h"
#include "core_engine/misc/codecs/dynamic_buffer.h"

namespace {

// Whatever was read must survive a write and a read again unchanged.
void check_round_trip(const InfluenceAreas& areas) {
  auto block = areas.write();
  InfluenceAreas again;
  again.read(*block);
  if (again.get_area_count() != areas.get_area_count() || block->remaining() != 0) std::abort();
  for (uint32_t i = 0; i < areas.get_area_count(); ++i) {
    const InfluenceArea& a = *areas.get_area(i);
    const InfluenceArea& b = *again.get_area(i);
    if (a.name != b.name || a.value != b.value ||
        a.volume->get_num_points() != b.volume->get_num_points()) {
      std::abort();
    }
  }
}

}  // namespace

// Input: an influence-area block as packed mesh data carries it. Cut data
// may only raise the buffer's range error; the areas read so far stay.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Convexity tests grow with the square of a polygon's size.
  if (size > (1u << 14)) return 0;
  DynamicBuffer in(data, size);
  InfluenceAreas areas;
  try {
    areas.read(in);
  } catch (const std::out_of_range&) {
  }
  if (in.position > in.size) std::abort();
  check_round_trip(areas);
  return 0;
}
