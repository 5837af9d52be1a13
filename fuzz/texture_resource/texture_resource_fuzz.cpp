#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <memory>

#include "core_engine/graphics/types/texture.h"
#include "core_engine/resource_system/resource.h"
#include "core_engine/resource_system_extension/types/2d/resource_texture.h"

namespace {

// A build that reads past the end throws; the resource then fails.
CSPTexture build(Resource& resource) {
  try {
    return ResourceTexture::create_texture(resource);
  } catch (const std::exception&) {
    return {};
  }
}

}  // namespace

// Input: a first byte, then a TEXTURE resource's content. The byte's low two
// bits are the storage type; bit 2 wraps the content in a buffer that does
// not own it. Storage type 0 unpacks the content as the record; the others
// take it as raw data. Whatever comes out, the cursor is back at its start,
// the buffer's bytes have one owner, and a second read of the same bytes
// gives an equal texture of its own.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 24)) return 0;
  const int32_t storage = data[0] & 3;
  const bool wrapped = (data[0] & 4) != 0;
  const uint8_t* body = data + 1;
  const size_t length = size - 1;

  auto resource = std::make_unique<Resource>();
  resource->set_id(7);
  resource->set_name("TEXTURE");
  resource->set_description("fuzz");
  resource->set_filename("fuzz_terrain_a.dds");
  resource->set_storage_type(storage);
  if (storage == Resource::STORAGE_RECORD) {
    if (!resource->unpack(body, static_cast<uint32_t>(length))) return 0;
  } else if (wrapped) {
    resource->get_raw_buffer() = DynamicBuffer(body, length);
  } else {
    resource->get_raw_buffer().append_bytes(body, length);
  }

  DynamicBuffer& raw = resource->get_raw_buffer();
  const uint8_t* storage_start = raw.data;
  const bool owned_before = raw.owns_data;
  CSPTexture texture = build(*resource);
  if (raw.position != 0) std::abort();
  if (!texture) {
    if (raw.owns_data != owned_before) std::abort();
    return 0;
  }
  if (texture->get_frame_count() == 0) std::abort();
  if (texture->get_lod_class() != Texture::LOD_TERRAIN) std::abort();
  // Storage handed over belongs to frame 0 alone.
  if (owned_before && !raw.owns_data) {
    const auto& frames = texture->get_frames();
    if (frames[0].block != storage_start || !frames[0].owns_data) std::abort();
    for (size_t i = 1; i < frames.size(); ++i) {
      if (frames[i].owns_data && frames[i].block == storage_start) std::abort();
    }
  }
  CSPTexture again = build(*resource);
  if (!again || !again->compare(*texture) || raw.position != 0) std::abort();
  texture->get_pixel(0, 0, texture->get_frame_count() - 1);
  std::unique_ptr<DynamicBuffer> packed = ResourceTexture::pack_frames(*texture);
  (void)packed;
  // The texture that took the storage goes before the resource.
  texture.reset();
  resource.reset();
  return 0;
}
