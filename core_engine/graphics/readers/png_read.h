#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <sigc++/sigc++.h>

#include "core_engine/graphics/types/bitmap.h"
#include "core_engine/graphics/types/image_pixel_cap.h"
#include "core_engine/graphics/types/texture.h"
#include "core_engine/misc/codecs/dynamic_buffer.h"

// PNG pictures in memory, through libpng. Every call owns its libpng
// objects and its error state, so any number of threads may decode and
// encode at once. Encoded bytes are outside input: a picture over
// `pixel_cap` pixels, a broken stream or a kind without a texture format
// gives null and a log line.

// Emitted on the encoding thread after each row written: (row, pass).
extern sigc::signal<void, int, int> png_write_progress;

// 8-bit grey, grey with alpha, RGB and RGBA, and palettes (as RGB, or RGBA
// when they carry transparency); other kinds give null.
CSPTexture png_read_memory(const uint8_t* data, size_t size,
                           uint64_t pixel_cap = DEFAULT_IMAGE_PIXEL_CAP);
// Names the texture's file name after the path.
CSPTexture png_read_file(const std::string& path, uint64_t pixel_cap = DEFAULT_IMAGE_PIXEL_CAP);
// The whole file, or nothing (with a log line).
std::optional<std::vector<uint8_t>> png_read_file_bytes(const std::string& path);
// (width, height) from the header; (0, 0) when it cannot be read.
std::pair<uint32_t, uint32_t> png_get_size(const uint8_t* data, size_t size);

// Rows of 3 (RGB) or 4 (RGBA) bytes per pixel, top row first. Null for
// another component count or a libpng failure.
std::unique_ptr<DynamicBuffer> png_write_raw(const uint8_t* pixels, uint32_t width,
                                             uint32_t components, uint32_t height);
// The first frame of an RGBA, RGB, BGR or BGRA texture.
std::unique_ptr<DynamicBuffer> png_write(const Texture& texture);
// RGB8, RGBA8, and GRAY8 and ALPHA8 as grey; null for other formats and
// for an empty bitmap.
std::unique_ptr<DynamicBuffer> png_write_bitmap(const BitMap& bitmap);
