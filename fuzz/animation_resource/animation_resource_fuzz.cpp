#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "core_engine/graphics/engine3d/animation/animation.h"
#include "core_engine/misc/codecs/compressor.h"
#include "core_engine/resource_system/resource.h"
#include "core_engine/resource_system_extension/types/3d/resource_animation.h"

// Input: a form byte, then the payload of a downloaded ANIMATION resource in
// that form: 0 the raw data (version, blob); 1 "animation_blob"; 2
// "animation_compressed_blob" holding the payload deflated; 3
// "animation_compressed_blob" holding the payload as it is; 4 the record's
// packed variables. The read either throws out_of_range or gives a clip
// whose events are sorted, whose channels are all there and in the channel
// map, and whose keys fit in what was read.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 20)) return 0;
  const uint8_t form = data[0] % 5;
  const uint8_t* payload = data + 1;
  const size_t length = size - 1;

  Resource packed;
  packed.set_id(1);
  packed.set_name("ANIMATION");
  packed.set_description("fuzz");
  uint64_t blob_bytes = length;
  switch (form) {
    case 0:
      packed.set_storage_type(Resource::STORAGE_RAW);
      packed.get_raw_buffer().append_bytes(payload, length);
      break;
    case 1:
      packed.set_data_var("animation_blob", payload, static_cast<int32_t>(length));
      break;
    case 2: {
      Compressor deflate(0);
      if (!deflate.compress(payload, length, false)) std::abort();
      packed.set_data_var("animation_compressed_blob", deflate.output.data,
                          static_cast<int32_t>(deflate.output.size));
      break;
    }
    case 3:
      packed.set_data_var("animation_compressed_blob", payload, static_cast<int32_t>(length));
      // Whatever inflates, within the inflater's cap.
      blob_bytes = uint64_t{256} << 20;
      break;
    default:
      if (!packed.unpack(payload, static_cast<uint32_t>(length))) return 0;
      // The record's arrays are already in memory: no bound from the input.
      blob_bytes = UINT64_MAX;
      break;
  }

  Animation clip;
  try {
    ResourceAnimation::read_animation(packed, clip);
  } catch (const std::out_of_range&) {
    return 0;
  }
  if (clip.name != "fuzz") std::abort();
  uint64_t key_bytes = 0;
  for (const auto& channel : clip.channels) {
    if (!channel) std::abort();
    const auto* entry = clip.channel_map.find(channel->get_name());
    if (!entry || !entry->value) std::abort();
    key_bytes += channel->rotation_keys.size() * sizeof(RotationKey) +
                 channel->position_keys.size() * sizeof(PositionKey);
  }
  if (blob_bytes != UINT64_MAX && key_bytes > blob_bytes) std::abort();
  if (!std::is_sorted(
          clip.events.begin(), clip.events.end(),
          [](const AnimationEvent& a, const AnimationEvent& b) { return a.frame < b.frame; })) {
    std::abort();
  }
  for (const AnimationEvent& e : clip.events) {
    if (!clip.event_map.find(e.name)) std::abort();
  }
  return 0;
}
