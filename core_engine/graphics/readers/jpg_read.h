#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include <sigc++/sigc++.h>

#include "core_engine/graphics/types/bitmap.h"
#include "core_engine/graphics/types/image_pixel_cap.h"
#include "core_engine/graphics/types/texture.h"
#include "core_engine/misc/codecs/dynamic_buffer.h"

// JPEG pictures in memory, through libjpeg. Every call owns its libjpeg
// objects and its error state, so any thread may decode or encode. Encoded
// bytes are outside input: a picture over `pixel_cap` pixels or a stream
// libjpeg rejects gives null and a log line; a stream cut short decodes to
// its full size, the missing part filled by libjpeg.

// Emitted on the encoding thread as output leaves libjpeg: (scanlines
// written so far, 0).
extern sigc::signal<void, int, int> jpg_write_progress;

// Decoded pixels are blue, green, red. The picture is scaled down by
// `scale_denominator` while decoding (libjpeg rounds sizes up).
CSPTexture jpg_read_memory(const uint8_t* data, size_t size, int scale_denominator = 1,
                           uint64_t pixel_cap = DEFAULT_IMAGE_PIXEL_CAP);
CSPTexture jpg_read_file(const std::string& path, int scale_denominator = 1,
                         uint64_t pixel_cap = DEFAULT_IMAGE_PIXEL_CAP);
// A BITMAP_RGB8 bitmap holding blue, green, red bytes.
CSPBitMap jpg_read_memory_bitmap(const uint8_t* data, size_t size, int scale_denominator = 1,
                                 uint64_t pixel_cap = DEFAULT_IMAGE_PIXEL_CAP);
CSPBitMap jpg_read_file_bitmap(const std::string& path, int scale_denominator = 1,
                               uint64_t pixel_cap = DEFAULT_IMAGE_PIXEL_CAP);
// The unscaled (width, height) from the header; (0, 0) when it cannot be read.
std::pair<uint32_t, uint32_t> jpg_get_size(const uint8_t* data, size_t size);

// Rows of 1 (grey), 3 (RGB) or 4 bytes per pixel (RGB and an ignored
// fourth byte); null for another count or a libjpeg failure.
std::unique_ptr<DynamicBuffer> jpg_write_raw(const uint8_t* pixels, uint32_t width, uint32_t height,
                                             uint32_t components, int quality);
// The first frame of an RGBA, RGB, BGR or BGRA texture.
std::unique_ptr<DynamicBuffer> jpg_write(const Texture& texture, int quality);
// BITMAP_RGB8 bitmaps only, read red first.
std::unique_ptr<DynamicBuffer> jpg_write_bitmap(const BitMap& bitmap, int quality);
