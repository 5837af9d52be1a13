#pragma once

#include <cstdint>
#include <vector>

// Writes TGA files byte by byte for tests and fuzz seeds, independently of
// the engine's writer: the 18-byte header, then the stored pixel bytes.
struct TgaTestImage {
  uint8_t id_length = 0;
  uint8_t color_map_type = 0;
  uint8_t image_type = 2;  // 2 uncompressed true colour, 10 run-length encoded
  uint16_t width = 0;
  uint16_t height = 0;
  uint8_t bits = 24;
  uint8_t descriptor = 0;       // 0x20: top row first
  std::vector<uint8_t> stored;  // pixel data (or packets) as stored

  std::vector<uint8_t> bytes() const {
    std::vector<uint8_t> out = {id_length,
                                color_map_type,
                                image_type,
                                0,
                                0,
                                0,
                                0,
                                0,
                                0,
                                0,
                                0,
                                0,
                                static_cast<uint8_t>(width & 0xFF),
                                static_cast<uint8_t>(width >> 8),
                                static_cast<uint8_t>(height & 0xFF),
                                static_cast<uint8_t>(height >> 8),
                                bits,
                                descriptor};
    out.insert(out.end(), stored.begin(), stored.end());
    return out;
  }

  // Packets of run-length encoded data.
  static void raw_packet(std::vector<uint8_t>& out, const std::vector<uint8_t>& pixels,
                         int bytes_per_pixel) {
    out.push_back(static_cast<uint8_t>(pixels.size() / bytes_per_pixel - 1));
    out.insert(out.end(), pixels.begin(), pixels.end());
  }
  static void run_packet(std::vector<uint8_t>& out, int count, const std::vector<uint8_t>& pixel) {
    out.push_back(static_cast<uint8_t>(127 + count));
    out.insert(out.end(), pixel.begin(), pixel.end());
  }
};
