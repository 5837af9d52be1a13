/*
 * Builds textures with predictable contents and turns them into DDS bytes, or lays out headers by
 * hand for files the writer would not make. The texture helpers fill malloc buffers from one
 * pattern function and hand them to the texture, and file_of runs the engine's writer on the
 * result. header_only and put instead set fields at fixed offsets from the start of the file.
 * fuzz_seeds combines both routes into a named set of good, cut and refused files.
 */
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core_engine/graphics/types/dds_utils.h"
#include "core_engine/graphics/types/texture.h"

// Textures and DDS files that the DDS tests, the fuzz seeds and the
// benchmark share.
namespace dds_test {

using Bytes = std::vector<uint8_t>;

// The unique_ptr gives up the object before adopt receives it, so there is a single owner.
inline CSPTexture make_texture() {
  return CSPTexture::adopt(std::make_unique<Texture>().release());
}

// The helpers below pass this malloc buffer to a texture and do not free it themselves. A size of
// 0 still allocates a byte. Since i * 13 repeats every 256 bytes, i / 251 shifts later stretches:
// with seed 0, byte 0 is 0 and byte 256 is 1.
inline uint8_t* pattern_bytes(uint32_t size, uint32_t seed) {
  auto* p = static_cast<uint8_t*>(std::malloc(size ? size : 1));
  for (uint32_t i = 0; i < size; ++i) p[i] = static_cast<uint8_t>(i * 13 + seed * 7 + i / 251);
  return p;
}

// A block-compressed texture of `side` × `side` with `mips` stored levels
// below the base, halving down to 1 × 1 and then staying there.
inline CSPTexture block_texture(uint32_t format, uint32_t side, uint32_t mips) {
  const uint32_t block = format == TF_DXT1 || format == TF_DXT1_ALPHA ? 8 : 16;
  CSPTexture t = make_texture();
  t->set_size(side, side);
  // Sides round up to whole 4 × 4 blocks, so a side of 2 or 1 still costs one block. A DXT1 side
  // of 256 takes 64 * 64 * 8 = 32768 bytes.
  auto bytes = [block](uint32_t s) { return ((s + 3) / 4) * ((s + 3) / 4) * block; };
  t->set_frame_data(format, 1, pattern_bytes(bytes(side), 0), bytes(side), true, 0);
  uint32_t s = side;
  for (uint32_t l = 0; l < mips; ++l) {
    s = s > 1 ? s / 2 : 1;
    // Level numbers here start below the base, and the seed l + 1 makes each level's bytes differ
    // from the base's seed 0.
    t->set_mip_data(l, pattern_bytes(bytes(s), l + 1), bytes(s), true, 0);
  }
  t->set_mipmaps_mode(mips ? MIPMAPS_STORED : MIPMAPS_GENERATE);
  return t;
}

// An 8-bit or 16-bit texture whose pixels are all different.
inline CSPTexture pixel_texture(uint32_t format, uint32_t component_size, uint32_t w, uint32_t h) {
  // A component size of 0 stands for packed 16-bit pixels, whatever the format.
  const uint32_t bpp = component_size == 0                      ? 2
                       : (format == TF_RGB || format == TF_BGR) ? 3
                       : format == TF_INTENSITY                 ? 1
                                                                : 4;
  CSPTexture t = make_texture();
  t->set_size(w, h);
  t->set_frame_data(format, component_size, pattern_bytes(w * h * bpp, 3), w * h * bpp, true, 0);
  return t;
}

// A refused texture gives an empty vector, so callers can test for it.
inline Bytes file_of(const Texture& t, uint32_t frame = 0) {
  std::unique_ptr<DDSImage> image = DDSUtils::write_dds(t, frame);
  if (!image) return {};
  return Bytes(image->get_data(), image->get_data() + image->get_size());
}

// Needs at + 4 to be within b. The value is stored in host order, which matches DDS fields on a
// little-endian host.
inline void put(Bytes& b, size_t at, uint32_t value) {
  std::memcpy(b.data() + at, &value, sizeof value);
}

// A header for `width` × `height` with the given pixel format fields and
// room for `data` bytes after it.
inline Bytes header_only(uint32_t width, uint32_t height, uint32_t pf_flags, uint32_t fourcc,
                         uint32_t bits, std::initializer_list<uint32_t> masks, size_t data = 0) {
  Bytes b(128 + data, 0);
  std::memcpy(b.data(), "DDS ", 4);
  put(b, 4, 124);
  put(b, 8, 0x100F);
  put(b, 12, height);
  put(b, 16, width);
  put(b, 28, 1);
  put(b, 76, 32);
  put(b, 80, pf_flags);
  put(b, 84, fourcc);
  put(b, 88, bits);
  // Masks fill offsets 92 to 104, so at most four fit before the caps field at 108. Those left out
  // stay 0.
  size_t at = 92;
  for (uint32_t m : masks) {
    put(b, at, m);
    at += 4;
  }
  for (size_t i = 128; i < b.size(); ++i) b[i] = static_cast<uint8_t>(i * 5);
  return b;
}

inline uint32_t fourcc(const char* code) {
  uint32_t v;
  std::memcpy(&v, code, 4);
  return v;
}

// The seed corpus of fuzz/dds_reader, by file name.
inline std::map<std::string, Bytes> fuzz_seeds() {
  Bytes cut = file_of(*block_texture(TF_DXT5, 16, 4));
  // The file holds 256 + 64 + 16 + 16 + 16 bytes of levels; dropping 20 removes the last level and
  // 4 bytes of the one before.
  cut.resize(cut.size() - 20);
  Bytes volume = header_only(4, 4, 0x41, 0, 32, {0xFF, 0xFF00, 0xFF0000, 0xFF000000}, 64 * 4);
  put(volume, 24, 4);
  put(volume, 112, 0x200000);
  // Copied after the depth and the volume bit are set. Only the dimensions grow, to 2^27 pixels,
  // while the data stays at 256 bytes.
  Bytes volume_over_cap = volume;
  put(volume_over_cap, 12, 8192);
  put(volume_over_cap, 16, 8192);
  put(volume_over_cap, 24, 2);
  return {
      {"dxt1_levels", file_of(*block_texture(TF_DXT1, 32, 5))},
      {"dxt3", file_of(*block_texture(TF_DXT3, 8, 0))},
      {"dxt5_levels", file_of(*block_texture(TF_DXT5, 16, 4))},
      {"dxt5_cut", cut},
      {"rgb_24", file_of(*pixel_texture(TF_RGB, 1, 5, 3))},
      {"rgba_32", file_of(*pixel_texture(TF_RGBA, 1, 4, 4))},
      {"bgra_32", file_of(*pixel_texture(TF_BGRA, 1, 4, 2))},
      {"rgba_16", file_of(*pixel_texture(TF_RGBA, 0, 4, 4))},
      {"rgb_red_first", header_only(3, 2, 0x40, 0, 24, {0xFF, 0xFF00, 0xFF0000, 0}, 18)},
      {"volume", volume},
      {"volume_over_cap", volume_over_cap},
      {"unknown_fourcc", header_only(4, 4, 0x4, fourcc("ATI2"), 0, {}, 16)},
      {"short", Bytes{'D', 'D', 'S', ' ', 124, 0, 0, 0}},
  };
}

}  // namespace dds_test
