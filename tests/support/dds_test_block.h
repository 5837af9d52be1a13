#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

// Builds DDS images (magic, 124-byte header, data) for tests, fuzz seeds and
// benchmarks: only the header fields the engine reads are set.
struct DdsTestImage {
  static constexpr uint32_t kLinearSize = 0x80000;
  static constexpr uint32_t kCapsComplex = 0x8;
  static constexpr uint32_t kCaps2Cubemap = 0x200;
  static constexpr uint32_t kPitch = 0x8;
  static constexpr uint32_t kPixelFourCC = 0x4;
  static constexpr uint32_t kPixelRgbAlpha = 0x41;

  uint32_t width = 4;
  uint32_t height = 4;
  uint32_t flags = kLinearSize;
  uint32_t pitch_or_linear_size = 8;
  uint32_t mip_count = 1;
  uint32_t caps = 0;
  uint32_t caps2 = 0;
  uint32_t pixel_flags = 0;
  uint32_t four_cc = 0;
  uint32_t bit_count = 0;
  // Bytes after the header, filled with a pattern that differs per byte.
  uint32_t data_bytes = 8;

  // A DXT1 image with `levels` levels and room for all of them in each of
  // its faces.
  static DdsTestImage dxt1(uint32_t width, uint32_t height, uint32_t levels, bool cube = false) {
    return dxt(1, width, height, levels, cube);
  }

  // A DXT1, DXT3 or DXT5 image: every level whole 4 × 4 blocks, as image
  // tools store them (one block even at 2 × 2 and 1 × 1).
  static DdsTestImage dxt(int kind, uint32_t width, uint32_t height, uint32_t levels,
                          bool cube = false) {
    DdsTestImage image;
    const uint32_t block = kind == 1 ? 8 : 16;
    image.width = width;
    image.height = height;
    image.pixel_flags = kPixelFourCC;
    image.four_cc = code(kind == 1 ? "DXT1" : kind == 3 ? "DXT3" : "DXT5");
    image.pitch_or_linear_size = blocks(width, height) * block;
    image.finish(levels, cube, [&](uint32_t w, uint32_t h) { return blocks(w, h) * block; });
    return image;
  }

  // Uncompressed blue, green, red, alpha pixels with a row pitch.
  static DdsTestImage bgra32(uint32_t width, uint32_t height, uint32_t levels, bool cube = false) {
    DdsTestImage image;
    image.width = width;
    image.height = height;
    image.flags = kPitch;
    image.pixel_flags = kPixelRgbAlpha;
    image.bit_count = 32;
    image.pitch_or_linear_size = width * 4;
    image.finish(levels, cube, [](uint32_t w, uint32_t h) { return w * h * 4; });
    return image;
  }

  // Bytes of each face's whole chain as `level_bytes` sizes its levels.
  template <typename LevelBytes>
  void finish(uint32_t levels, bool cube, LevelBytes level_bytes) {
    mip_count = levels;
    if (cube) {
      caps = kCapsComplex;
      caps2 = kCaps2Cubemap;
    }
    uint32_t chain = 0;
    for (uint32_t l = 0, w = width, h = height; l < (levels ? levels : 1); ++l) {
      chain += level_bytes(w, h);
      w = w > 1 ? w / 2 : 1;
      h = h > 1 ? h / 2 : 1;
    }
    data_bytes = chain * (cube ? 6 : 1);
  }

  static uint32_t blocks(uint32_t w, uint32_t h) { return ((w + 3) / 4) * ((h + 3) / 4); }

  static uint32_t code(const char* text) {
    uint32_t value;
    std::memcpy(&value, text, 4);
    return value;
  }

  std::vector<uint8_t> bytes() const {
    std::vector<uint8_t> out(128 + static_cast<size_t>(data_bytes));
    std::memcpy(out.data(), "DDS ", 4);
    put(out, 4, 124);
    put(out, 8, flags);
    put(out, 12, height);
    put(out, 16, width);
    put(out, 20, pitch_or_linear_size);
    put(out, 28, mip_count);
    put(out, 108, caps);
    put(out, 112, caps2);
    put(out, 76, 32);
    put(out, 80, pixel_flags);
    put(out, 84, four_cc);
    put(out, 88, bit_count);
    if (bit_count == 32) {
      put(out, 92, 0xFF0000);
      put(out, 96, 0xFF00);
      put(out, 100, 0xFF);
      put(out, 104, 0xFF000000);
    }
    for (size_t i = 128; i < out.size(); ++i) out[i] = static_cast<uint8_t>(i * 31 + i / 256);
    return out;
  }

 private:
  static void put(std::vector<uint8_t>& out, size_t at, uint32_t value) {
    std::memcpy(out.data() + at, &value, sizeof value);
  }
};
