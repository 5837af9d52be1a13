// Both packed polygon volume forms over fuzz input: the first byte picks
// which record variables exist, the next two give the lengths of the
// record's arrays (taken from the bytes that follow); whatever is left is
// read in the buffer form.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

#include "core_engine/math/volumes/polygon_volume.h"
#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct.h"
#include "core_engine/misc/codecs/dynamic_buffer.h"
#include "core_engine/resource_system_extension/types/3d/pack_helpers_volume.h"
#include "fuzz/support/quiet_stdout.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

// Every triangle names a vertex the volume has.
void check_volume(const PolygonVolume& volume) {
  for (uint16_t index : volume.get_indices()) check(index < volume.get_vertices().size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  QuietStdout quiet;
  if (size < 3) return 0;
  const uint8_t present = data[0];
  size_t at = 3;
  auto take = [&](size_t count, size_t element) {
    const size_t n = std::min(count, (size - at) / element);
    const uint8_t* from = data + at;
    at += n * element;
    return std::make_pair(from, n);
  };

  DynamicDataStruct record;
  const auto [floats, float_count] = take(data[1], sizeof(float));
  if (present & 1) {
    std::vector<float> values(float_count);
    if (float_count) std::memcpy(values.data(), floats, float_count * sizeof(float));
    *record.set_float_array_var("vertexs_array") = values;
  }
  const auto [ints, int_count] = take(data[2], 1);
  if (present & 2) {
    // Small indices, some negative, some past the vertices.
    std::vector<int32_t> values;
    for (size_t i = 0; i < int_count; ++i) values.push_back(static_cast<int8_t>(ints[i]));
    *record.set_int_array_var("faces_array") = values;
  }
  if (present & 4) *record.set_float_array_var("normals_array") = {0, 0, 1};
  if (std::unique_ptr<PolygonVolume> volume = read_polygon_volume(record)) check_volume(*volume);

  DynamicBuffer in(data + at, size - at);
  try {
    if (std::unique_ptr<PolygonVolume> volume = read_polygon_volume(in)) {
      check_volume(*volume);
      DynamicBuffer out;
      check(write_volume(out, *volume));
      DynamicBuffer again(out.data, out.size);
      again.read_packed_uint();
      std::unique_ptr<PolygonVolume> back = read_polygon_volume(again);
      check(back && back->get_indices() == volume->get_indices() && again.remaining() == 0);
    }
  } catch (const std::out_of_range&) {
  }
  return 0;
}
