#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>

#include "core_engine/graphics/engine3d/types/light.h"
#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct.h"

// Input: the bytes of a record's "light_data" block, as map objects carry
// it. A short blob may only raise the buffer's range error; whatever was
// read, the light must write a whole blob again.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > (1u << 16)) return 0;
  DynamicDataStruct record;
  record.set_data_var("light_data", data, static_cast<int32_t>(size));
  Light light;
  try {
    light.read_light_data(record);
  } catch (const std::out_of_range&) {
  }
  int32_t written = 0;
  if (!light.write_light_data().get_data_var("light_data", written) || written != 203) {
    std::abort();
  }
  light.set_position({1.0f, 2.0f, 3.0f});
  (void)light.get_spot_angle();
  return 0;
}
