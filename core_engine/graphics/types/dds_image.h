#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

// A DDS file being written by DDSUtils::write_dds: the magic and header, the
// levels in file order and, once encoded, the whole file. Levels that need no
// conversion point into the texture, which must stay unchanged until the
// file is encoded.
class DDSImage {
 public:
  static constexpr uint32_t HEADER_BYTES = 128;

  // Conversions of a level's bytes (DDSImage::add_level).
  enum Conversion : int {
    // The bytes as they are, not copied.
    AS_IS = 0,
    // A copy: 16-bit words w become (w >> 1) | (w & 1) << 15; 3-byte pixels
    // swap their first and third bytes.
    SWAP = 1,
    // A copy: 4-byte pixels rotate down by one byte.
    ROTATE = 2,
  };

  std::array<uint8_t, HEADER_BYTES> header{};

  // Appends a level of `size` bytes converted pixel by pixel at
  // `bytes_per_pixel`; bytes after the last whole pixel are copied as they
  // are.
  void add_level(int32_t size, const uint8_t* bytes, int conversion, int bytes_per_pixel);
  // Joins header and levels into the file; false when it would pass 4 GiB.
  bool encode();

  const uint8_t* get_data() const { return encoded.data(); }
  uint32_t get_size() const { return static_cast<uint32_t>(encoded.size()); }
  size_t get_level_count() const { return levels.size(); }
  // Frees the level copies, the levels and the encoded file.
  void clear();

 private:
  struct Level {
    const uint8_t* bytes = nullptr;
    int32_t size = 0;
    std::vector<uint8_t> copy;  // the converted bytes, when owned
  };

  std::vector<Level> levels;
  std::vector<uint8_t> encoded;
};
