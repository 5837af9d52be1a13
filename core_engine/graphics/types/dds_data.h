#pragma once

#include <cstdint>
#include <vector>

// A DDS file that was read: its size, texture format and every level's
// pixels back to back. Made by DDSUtils::read_dds_memory, turned into a
// texture by DDSUtils::create_texture.
struct DDSData {
  int32_t width = 0;
  int32_t height = 0;
  int32_t depth = 1;       // above 1 only for volume textures
  int32_t components = 4;  // 3 for DXT1
  int32_t format = 0;      // TextureFormat
  // 1 for 8-bit channels and block formats, 0 for 16-bit pixels.
  int32_t data_component_size = 1;
  int32_t level_count = 1;
  std::vector<uint8_t> pixels;
  int32_t file_size = 0;
};
