#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "core_engine/graphics/types/dds_data.h"
#include "core_engine/graphics/types/dds_image.h"
#include "core_engine/graphics/types/image_pixel_cap.h"
#include "core_engine/graphics/types/texture.h"

// DDS files: writing one frame of a texture with its mip levels or cube
// faces, and reading a file into a DDSData and then a texture. Read files
// are outside input: a file whose header does not describe DXT1, DXT3, DXT5
// or 16-, 24- or 32-bit pixels, whose levels run past its data, or past
// `pixel_cap` pixels, gives null and a log line. Nothing is shared between
// calls, so any thread may read and write.
class DDSUtils {
 public:
  // Null for a format DDS cannot hold (luminance, alpha...) or a frame
  // whose levels are missing.
  static std::unique_ptr<DDSImage> write_dds(const Texture& texture, uint32_t frame = 0);
  static std::unique_ptr<DDSData> read_dds_memory(const uint8_t* bytes, size_t size,
                                                  uint64_t pixel_cap = DEFAULT_IMAGE_PIXEL_CAP);
  // Null without a message when the file cannot be opened.
  static std::unique_ptr<DDSData> read_dds_file(const std::string& path,
                                                uint64_t pixel_cap = DEFAULT_IMAGE_PIXEL_CAP);
  // Frame 0 from level 0, mip levels from the rest; stored mip levels when
  // there are several, generated ones otherwise.
  static CSPTexture create_texture(const DDSData& dds);
  static void free_dds_data(DDSData& dds);

  // Bytes of level `level` of a DDS record's format, in 64 bits.
  static uint64_t level_size(const DDSData& dds, int32_t level);
};
