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

  uint32_t width = 4;
  uint32_t height = 4;
  uint32_t flags = kLinearSize;
  uint32_t pitch_or_linear_size = 8;
  uint32_t mip_count = 1;
  uint32_t caps = 0;
  uint32_t caps2 = 0;
  // Bytes after the header, filled with a pattern that differs per byte.
  uint32_t data_bytes = 8;

  // A DXT1 image (half a byte per pixel) with `levels` levels and room for
  // all of them in each of its faces.
  static DdsTestImage dxt1(uint32_t width, uint32_t height, uint32_t levels, bool cube = false) {
    DdsTestImage image;
    image.width = width;
    image.height = height;
    image.pitch_or_linear_size = width * height / 2;
    image.mip_count = levels;
    if (cube) {
      image.caps = kCapsComplex;
      image.caps2 = kCaps2Cubemap;
    }
    uint32_t chain = 0;
    for (uint32_t l = 0, w = width, h = height; l < (levels ? levels : 1); ++l) {
      chain += w * h / 2;
      w = w > 1 ? w / 2 : 1;
      h = h > 1 ? h / 2 : 1;
    }
    image.data_bytes = chain * (cube ? 6 : 1);
    return image;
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
    for (size_t i = 128; i < out.size(); ++i) out[i] = static_cast<uint8_t>(i * 31 + i / 256);
    return out;
  }

 private:
  static void put(std::vector<uint8_t>& out, size_t at, uint32_t value) {
    std::memcpy(out.data() + at, &value, sizeof value);
  }
};
