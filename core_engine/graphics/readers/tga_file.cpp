/*
 * Reads 24 and 32-bit true-colour TGA pictures, raw or run-length encoded, into textures, and
 * writes 32-bit raw ones. Both readers end in tga_read_memory, which checks the header with
 * parse_header, allocates the pixels and lets read_pixels fill them. tga_read_file first parses
 * the header on its own to learn how many bytes are worth reading. Pixels are stored blue first in
 * a file and red first in a texture, so reading swaps them, while tga_write_file writes its input
 * bytes unchanged.
 */
#include "core_engine/graphics/readers/tga_file.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

#include "core_engine/misc/codecs/dynamic_buffer.h"
#include "core_engine/misc/logging/logger.h"

namespace {

const char* const kModule = "TGA";
const char* const kSource = "core_engine/graphics/readers/tga_file";

constexpr size_t kHeaderBytes = 18;
constexpr size_t kKindBytes = 12;
// All twelve bytes must match, not just the kind in the third. The zero in the first means no
// identification field follows the header, so the pixels start right at byte 18.
constexpr uint8_t kRawKind[kKindBytes] = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0};
constexpr uint8_t kRleKind[kKindBytes] = {0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0};
constexpr uint8_t kTopDown = 0x20;
// Contains the kTopDown bit, so read_pixels does not flip files written here: the first row passed
// to tga_write_file comes back as row 0.
constexpr uint8_t kWrittenDescriptor = 0xA0;
constexpr uint32_t kMaxSide = 0xFFFF;

struct FreeDeleter {
  void operator()(uint8_t* p) const { std::free(p); }
};
using PixelBlock = std::unique_ptr<uint8_t, FreeDeleter>;

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

struct TgaHeader {
  bool rle = false;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t bytes_per_pixel = 0;
  uint8_t descriptor = 0;
};

void log_failure(const std::string& name, const std::string& why, int line) {
  log_message("TGA file " + name + ": " + why + "\n", kModule, Logger::ERROR_MINOR, kSource, line);
}

uint32_t read_u16(const uint8_t* at) {
  // Low byte first, whatever the processor's byte order: 0x80 followed by 0x02 gives 0x0280, or
  // 640.
  return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8;
}

// Empty when the first 18 bytes describe a picture this reader takes.
std::string parse_header(const uint8_t* bytes, size_t size, uint64_t pixel_cap, TgaHeader& h) {
  if (size < kHeaderBytes) return "too short for a header";
  if (std::memcmp(bytes, kRawKind, kKindBytes) == 0) {
    h.rle = false;
  } else if (std::memcmp(bytes, kRleKind, kKindBytes) == 0) {
    h.rle = true;
  } else {
    return "not an uncompressed or run-length encoded true-colour image";
  }
  h.width = read_u16(bytes + 12);
  h.height = read_u16(bytes + 14);
  const uint32_t bits = bytes[16];
  h.descriptor = bytes[17];
  // Rejecting zero sides here is what allows read_pixels to compute `height - 1` without wrapping.
  if (h.width == 0 || h.height == 0) {
    return "size " + std::to_string(h.width) + "x" + std::to_string(h.height);
  }
  if (bits != 24 && bits != 32) return std::to_string(bits) + " bits per pixel";
  h.bytes_per_pixel = bits / 8;
  if (!within_pixel_cap(h.width, h.height, pixel_cap)) {
    return std::to_string(h.width) + "x" + std::to_string(h.height) +
           " is more pixels than the cap of " + std::to_string(pixel_cap);
  }
  return {};
}

// Blue, green, red (and alpha) becomes red, green, blue (and alpha).
void store_pixel(uint8_t* to, const uint8_t* from, uint32_t bytes_per_pixel) {
  std::memcpy(to, from, bytes_per_pixel);
  std::swap(to[0], to[2]);
}

// Reads the pixels after the header into `out`; false when a packet runs
// past the picture. Short input throws from the buffer.
bool read_pixels(DynamicBuffer& in, const TgaHeader& h, uint8_t* out) {
  const uint32_t bpp = h.bytes_per_pixel;
  const size_t row_bytes = static_cast<size_t>(h.width) * bpp;
  const size_t pixel_count = static_cast<size_t>(h.width) * h.height;
  if (!h.rle) {
    const uint8_t* from = in.read_bytes(pixel_count * bpp);
    for (size_t i = 0; i < pixel_count; ++i) store_pixel(out + i * bpp, from + i * bpp, bpp);
    if (!(h.descriptor & kTopDown)) {
      // Bottom-up file: row 0 of the texture is the last row stored.
      std::vector<uint8_t> row(row_bytes);
      // Swaps rows from both ends towards the middle. With 5 rows it exchanges 0 with 4 and 1 with
      // 3, and row 2 stays in place.
      for (size_t top = 0, bottom = h.height - 1; top < bottom; ++top, --bottom) {
        std::memcpy(row.data(), out + top * row_bytes, row_bytes);
        std::memcpy(out + top * row_bytes, out + bottom * row_bytes, row_bytes);
        std::memcpy(out + bottom * row_bytes, row.data(), row_bytes);
      }
    }
    return true;
  }
  // Run-length encoded rows stay in file order, whatever the descriptor says.
  size_t stored = 0;
  while (stored < pixel_count) {
    const uint8_t packet = *in.read_bytes(1);
    // Values under 128 announce literal pixels, the others one pixel to repeat; both cover 1 to
    // 128 pixels. So 3 means 4 literal pixels and 131 means 4 copies of the next one.
    const size_t count = packet < 128 ? packet + 1u : packet - 127u;
    // Tested before any pixel is stored, as `out` holds exactly `pixel_count` pixels. With 98 of
    // 100 stored, a packet of 4 is refused. Packets may cross row ends, since only the total
    // counts.
    if (count > pixel_count - stored) return false;
    if (packet < 128) {
      const uint8_t* from = in.read_bytes(count * bpp);
      for (size_t i = 0; i < count; ++i) store_pixel(out + (stored + i) * bpp, from + i * bpp, bpp);
    } else {
      const uint8_t* from = in.read_bytes(bpp);
      for (size_t i = 0; i < count; ++i) store_pixel(out + (stored + i) * bpp, from, bpp);
    }
    stored += count;
  }
  return true;
}

}  // namespace

CSPTexture tga_read_memory(const uint8_t* bytes, size_t size, uint64_t pixel_cap,
                           const std::string& name) {
  TgaHeader h;
  const std::string fault = parse_header(bytes, size, pixel_cap, h);
  if (!fault.empty()) {
    log_failure(name, fault, __LINE__);
    return {};
  }
  DynamicBuffer in(bytes, size);
  // read_pixels takes bytes from the buffer's current position, so the header has to be skipped
  // first.
  in.position = kHeaderBytes;
  const size_t pixel_bytes = static_cast<size_t>(h.width) * h.height * h.bytes_per_pixel;
  // Cut-short files are refused before the pixels are allocated: a packet
  // stores at most 128 pixels, so even run-length data has a least size.
  const size_t pixel_count = static_cast<size_t>(h.width) * h.height;
  // For 640x480 at 24 bits, 307200 pixels need at least 2400 packets of 4 bytes, so run-length
  // data under 9600 bytes is refused; raw data must have all 921600. Passing this does not prove
  // run-length data complete, which is why running out of input is still caught below.
  const size_t least = h.rle ? (pixel_count + 127) / 128 * (1 + h.bytes_per_pixel) : pixel_bytes;
  if (in.remaining() < least) {
    log_failure(name, "cut short inside the pixels", __LINE__);
    return {};
  }
  PixelBlock pixels(static_cast<uint8_t*>(std::malloc(pixel_bytes)));
  if (!pixels) {
    log_failure(name, "no memory for " + std::to_string(pixel_bytes) + " bytes of pixels",
                __LINE__);
    return {};
  }
  try {
    if (!read_pixels(in, h, pixels.get())) {
      log_failure(name, "a run-length packet runs past the picture", __LINE__);
      return {};
    }
  } catch (const std::out_of_range&) {
    log_failure(name, "cut short inside the pixels", __LINE__);
    return {};
  }

  CSPTexture texture = CSPTexture::adopt(std::make_unique<Texture>().release());
  texture->set_size(h.width, h.height, 1);
  texture->set_mipmaps_mode(MIPMAPS_GENERATE);
  texture->set_bit_depth_flag(1);
  texture->set_compression_mode(0);
  // The order is red first by now, thanks to store_pixel, hence TF_RGB or TF_RGBA. release() ends
  // PixelBlock's ownership at the hand-over, so the block is not freed when this function returns.
  texture->set_frame_data(h.bytes_per_pixel == 3 ? TF_RGB : TF_RGBA,
                          texture->get_data_component_size(), pixels.release(),
                          static_cast<uint32_t>(pixel_bytes), true, 0);
  return texture;
}

CSPTexture tga_read_file(const std::string& path, uint64_t pixel_cap) {
  File file(std::fopen(path.c_str(), "rb"));
  if (!file) {
    log_failure(path, "cannot be opened", __LINE__);
    return {};
  }
  std::vector<uint8_t> bytes(kHeaderBytes);
  // Shrinks to what was really read, so a file under 18 bytes fails the size test in parse_header.
  bytes.resize(std::fread(bytes.data(), 1, kHeaderBytes, file.get()));
  TgaHeader h;
  // The fault text is dropped here because tga_read_memory parses the same header again and logs
  // the reason under this path.
  if (parse_header(bytes.data(), bytes.size(), pixel_cap, h).empty()) {
    // No picture under the cap needs more than a packet byte per pixel on
    // top of its pixels; trailing parts of the file are not read.
    const size_t most = static_cast<size_t>(h.width) * h.height * (h.bytes_per_pixel + 1);
    bytes.resize(kHeaderBytes + most);
    bytes.resize(kHeaderBytes + std::fread(bytes.data() + kHeaderBytes, 1, most, file.get()));
  }
  file.reset();
  return tga_read_memory(bytes.data(), bytes.size(), pixel_cap, path);
}

bool tga_write_file(const std::string& path, const uint8_t* pixels, uint32_t width,
                    uint32_t height) {
  // Sides are stored in 16 bits. This check and the one for null pixels come before fopen, because
  // opening with "wb" empties an existing file.
  if (width > kMaxSide || height > kMaxSide) {
    log_message("TGA file " + path + " not written: " + std::to_string(width) + "x" +
                    std::to_string(height) + " does not fit the format\n",
                kModule, Logger::ERROR_MINOR, kSource, __LINE__);
    return false;
  }
  const size_t pixel_bytes = static_cast<size_t>(width) * height * 4;
  if (!pixels && pixel_bytes != 0) return false;
  File file(std::fopen(path.c_str(), "wb"));
  if (!file) {
    log_message("TGA file " + path + " cannot be created\n", kModule, Logger::ERROR_MINOR, kSource,
                __LINE__);
    return false;
  }
  uint8_t header[kHeaderBytes] = {};
  std::memcpy(header, kRawKind, kKindBytes);
  header[12] = static_cast<uint8_t>(width & 0xFF);
  header[13] = static_cast<uint8_t>(width >> 8);
  header[14] = static_cast<uint8_t>(height & 0xFF);
  header[15] = static_cast<uint8_t>(height >> 8);
  header[16] = 32;
  header[17] = kWrittenDescriptor;
  bool ok = std::fwrite(header, 1, kHeaderBytes, file.get()) == kHeaderBytes;
  // Skipped after a failed header write. The pixels go out as given, so they must be blue, green,
  // red, alpha for the reader's swap to restore the right colours.
  if (ok && pixel_bytes != 0) ok = std::fwrite(pixels, 1, pixel_bytes, file.get()) == pixel_bytes;
  // Data still buffered is written at close, which can fail too.
  ok = std::fclose(file.release()) == 0 && ok;
  if (!ok) {
    log_message("TGA file " + path + " could not be written in full\n", kModule,
                Logger::ERROR_MINOR, kSource, __LINE__);
  }
  return ok;
}
