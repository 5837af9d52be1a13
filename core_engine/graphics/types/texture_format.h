#pragma once

#include <cstdint>

// Pixel formats of textures, shared by the bitmaps, the codecs and the
// renderer. The values are stored in TEXTURE resources; 11 is unused and
// values from 16 up are not formats.
enum TextureFormat : uint32_t {
  TF_RGBA = 0,
  TF_RGB = 1,
  TF_RED = 2,
  TF_GREEN = 3,
  TF_BLUE = 4,
  TF_ALPHA = 5,
  TF_INTENSITY = 6,
  TF_LUMINANCE = 7,
  TF_LUMINANCE_ALPHA = 8,
  TF_DXT1 = 9,
  TF_DXT1_ALPHA = 10,
  TF_DXT3 = 12,
  TF_DXT5 = 13,
  TF_BGR = 14,
  TF_BGRA = 15,
};

// Where a texture's mip levels come from at upload.
enum MipmapsMode : uint32_t {
  MIPMAPS_NONE = 0,
  MIPMAPS_STORED = 1,
  MIPMAPS_GENERATE = 2,
};
