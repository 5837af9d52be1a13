#pragma once

#include <jpeglib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// A JPEG file decoded with libjpeg, for tests that check what the renderer
// saved.
struct DecodedJpeg {
  int width = 0;
  int height = 0;
  int components = 0;
  std::vector<uint8_t> pixels;  // rows top first
};

// Empty (width 0) when the file cannot be opened.
inline DecodedJpeg decode_jpeg(const std::string& path) {
  DecodedJpeg out;
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return out;
  jpeg_decompress_struct info{};
  jpeg_error_mgr errors{};
  info.err = jpeg_std_error(&errors);
  jpeg_create_decompress(&info);
  jpeg_stdio_src(&info, file);
  jpeg_read_header(&info, TRUE);
  jpeg_start_decompress(&info);
  out.width = static_cast<int>(info.output_width);
  out.height = static_cast<int>(info.output_height);
  out.components = info.output_components;
  const size_t row = static_cast<size_t>(out.width) * static_cast<size_t>(out.components);
  out.pixels.resize(row * static_cast<size_t>(out.height));
  while (info.output_scanline < info.output_height) {
    JSAMPROW line = out.pixels.data() + row * info.output_scanline;
    jpeg_read_scanlines(&info, &line, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  std::fclose(file);
  return out;
}
