#pragma once

#include <cstddef>
#include <cstdint>

#include "core_engine/graphics/types/bitmap.h"
#include "core_engine/graphics/types/image_pixel_cap.h"
#include "core_engine/graphics/types/texture.h"
#include "core_engine/misc/codecs/dynamic_buffer.h"
#include "core_engine/resource_system/loadable_object.h"

enum ImageFormat : uint32_t {
  IMAGE_FORMAT_UNKNOWN = 0,
  IMAGE_FORMAT_PNG = 1,
  IMAGE_FORMAT_JPEG = 2,
  IMAGE_FORMAT_DDS = 3,
};

// One encoded picture (PNG, JPEG or DDS bytes) kept in memory with its
// detected format and, for PNG and JPEG, the size from its header. It
// decodes itself on demand.
//
// Threads: immutable after construction; any thread may decode it.
class Image : public LoadableObject {
 public:
  Image();
  // Copies the bytes; detects the format when none is given (logging when
  // it cannot).
  Image(const uint8_t* bytes, size_t size, ImageFormat format = IMAGE_FORMAT_UNKNOWN);

  // PNG by its 8-byte signature, JPEG by FF D8 FF E0, DDS by "DDS ".
  static ImageFormat detect_format(const uint8_t* bytes, size_t size);

  ImageFormat get_format() const { return format; }
  void get_size(uint32_t& width, uint32_t& height) const {
    width = size_width;
    height = size_height;
  }
  const DynamicBuffer& get_data() const { return data; }

  // PNG or JPEG (scaled down by the denominator) into a texture that does
  // not repeat at its edges; null for other formats or a failed decode.
  CSPTexture create_texture(int scale_denominator = 1,
                            uint64_t pixel_cap = DEFAULT_IMAGE_PIXEL_CAP) const;
  // JPEG only.
  CSPBitMap create_bitmap(int scale_denominator = 1,
                          uint64_t pixel_cap = DEFAULT_IMAGE_PIXEL_CAP) const;

 private:
  ImageFormat format = IMAGE_FORMAT_UNKNOWN;
  uint32_t size_width = 0;
  uint32_t size_height = 0;
  DynamicBuffer data;
};
