#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "core_engine/graphics/types/image_pixel_cap.h"
#include "core_engine/graphics/types/texture.h"

// Truevision TGA pictures: 24- and 32-bit true colour, uncompressed or
// run-length encoded. The pixels come out red first (TF_RGB or TF_RGBA),
// with mipmaps generated at upload. Files are outside input: a picture over
// `pixel_cap` pixels, of another kind or cut short gives null and a log line.
// Nothing is kept between calls, so any thread may read.

// `name` only labels the log lines.
CSPTexture tga_read_memory(const uint8_t* bytes, size_t size,
                           uint64_t pixel_cap = DEFAULT_IMAGE_PIXEL_CAP,
                           const std::string& name = "TGA image");
CSPTexture tga_read_file(const std::string& path, uint64_t pixel_cap = DEFAULT_IMAGE_PIXEL_CAP);

// Writes width × height 4-byte pixels, as given (blue, green, red, alpha by
// the format), as an uncompressed top-down 32-bit file. False when the file
// cannot be written or a side does not fit the format's 16 bits.
bool tga_write_file(const std::string& path, const uint8_t* pixels, uint32_t width,
                    uint32_t height);
