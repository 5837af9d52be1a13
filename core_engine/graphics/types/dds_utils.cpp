/*
 * Turns textures into DDS files and DDS files back into textures. Writing picks the header values
 * for the texture's format, fills a 128-byte header, adds the levels frame by frame and joins
 * them. Reading checks the header, the pixel cap and the length of every level before it copies
 * pixels into a `DDSData`, from which `create_texture` builds the texture. Both reading steps walk
 * the back-to-back pixels with `level_size`, so a change to it moves the level boundaries in both.
 */
#include "core_engine/graphics/types/dds_utils.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

#include "core_engine/misc/logging/logger.h"

namespace {

const char* const kModule = "DDSUtils";
const char* const kSource = "core_engine/graphics/types/dds_utils";

constexpr uint32_t kMagic = 0x20534444;  // "DDS "
constexpr uint32_t kHeaderSize = 124;

// dwFlags
constexpr uint32_t kFlagsUncompressed = 0x100F;  // caps, height, width, pitch, pixel format
constexpr uint32_t kFlagsPlain = 0x1007;         // caps, height, width, pixel format
constexpr uint32_t kFlagsCompressed = 0x81007;   // ... and linear size
constexpr uint32_t kFlagMipMapCount = 0x20000;
// ddspf.dwFlags
constexpr uint32_t kPfAlphaPixels = 0x1;
constexpr uint32_t kPfFourCC = 0x4;
constexpr uint32_t kPfRgb = 0x40;
// dwCaps and dwCaps2
constexpr uint32_t kCapsTexture = 0x1000;
// The texture, mipmap and complex bits together.
constexpr uint32_t kCapsMipmapped = 0x401008;
constexpr uint32_t kCapsComplex = 0x8;
// The cubemap bit plus the bits of all six faces, so a written cube declares every face present.
constexpr uint32_t kCaps2Cubemap = 0xFE00;
constexpr uint32_t kCaps2Volume = 0x200000;

constexpr uint32_t kCubeFaces = 6;
// A side of 2^31 halves to 1 within 32 levels; a file naming more is broken.
constexpr int32_t kMaxLevels = 32;

// Puts the first character in the lowest byte, which is how `read_u32` sees it on a little-endian
// host: "DXT1" becomes 0x31545844.
constexpr uint32_t fourcc(const char (&text)[5]) {
  return uint32_t(uint8_t(text[0])) | uint32_t(uint8_t(text[1])) << 8 |
         uint32_t(uint8_t(text[2])) << 16 | uint32_t(uint8_t(text[3])) << 24;
}

// Takes the caller's line number, so the log points at the check that failed and not at this
// helper.
void log_line(const std::string& text, int line) {
  log_message(text, kModule, Logger::ERROR_MINOR, kSource, line);
}

// Uses memcpy because a caller's byte buffer need not be aligned for 32-bit reads. The caller must
// already know that four bytes are there.
uint32_t read_u32(const uint8_t* at) {
  uint32_t value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

void put_u32(DDSImage& image, size_t at, uint32_t value) {
  std::memcpy(image.header.data() + at, &value, sizeof value);
}

// Header values, conversion and pixel size of one row of the format table.
struct WriteFormat {
  uint32_t flags = 0;
  uint32_t pitch = 0;
  uint32_t pf_flags = 0;
  uint32_t fourcc = 0;
  uint32_t bit_count = 0;
  uint32_t masks[4] = {};
  int conversion = DDSImage::AS_IS;
  int bytes_per_pixel = 0;
};

// Fills `out` with the header values and the conversion that goes with them. The two must change
// together, since the masks describe the bytes after conversion. False means the texture format
// has no DDS form here.
bool choose_format(const Texture& texture, WriteFormat& out) {
  const uint32_t format = texture.get_format();
  const uint32_t component_size = texture.get_data_component_size();
  const uint32_t width = texture.get_width();
  // 16-bit words keep red in bits 15-11; the file's 1-5-5-5 layout wants
  // them one bit lower, alpha on top.
  const WriteFormat sixteen_bit_rgb = {kFlagsUncompressed,          width * 2,      kPfRgb, 0, 16,
                                       {0x7C00, 0x03E0, 0x001F, 0}, DDSImage::SWAP, 2};
  switch (format) {
    case TF_RGBA:
    case TF_BGRA:
      if (component_size == 1) {
        // BGRA is stored as it lies, blue first: the usual A8R8G8B8 layout.
        const bool bgra = format == TF_BGRA;
        out = {kFlagsUncompressed,
               width * 4,
               kPfRgb | kPfAlphaPixels,
               0,
               32,
               {bgra ? 0x00FF0000u : 0x000000FFu, 0x0000FF00, bgra ? 0x000000FFu : 0x00FF0000u,
                0xFF000000},
               DDSImage::AS_IS,
               4};
      } else if (component_size == 0 && format == TF_RGBA) {
        // Alpha is added to the plain 16-bit layout: the rotation moves it from bit 0 to bit 15,
        // which is mask 0x8000.
        out = sixteen_bit_rgb;
        out.pf_flags |= kPfAlphaPixels;
        out.masks[3] = 0x8000;
      } else {
        out = {kFlagsPlain, 0, 0, 0, 0, {}, DDSImage::AS_IS, 0};
      }
      return true;
    case TF_RGB:
    case TF_BGR:
      if (component_size == 1) {
        // Stored blue first either way; RGB pixels swap on the way out.
        out = {kFlagsUncompressed,
               width * 3,
               kPfRgb,
               0,
               24,
               {0x00FF0000, 0x0000FF00, 0x000000FF, 0},
               format == TF_RGB ? DDSImage::SWAP : DDSImage::AS_IS,
               3};
      } else if (component_size == 0) {
        out = sixteen_bit_rgb;
      } else {
        out = {kFlagsPlain, 0, kPfRgb, 0, 0, {}, DDSImage::AS_IS, 0};
      }
      return true;
    case TF_INTENSITY:
      out = {kFlagsPlain, width, kPfRgb, 0, 8, {}, DDSImage::AS_IS, 1};
      return true;
    case TF_DXT1:
    case TF_DXT1_ALPHA:
    case TF_DXT3:
    case TF_DXT5: {
      // Both DXT1 variants share one code, so the file does not keep them apart and
      // `read_dds_memory` reports TF_DXT1 for either.
      const uint32_t code = format == TF_DXT3   ? fourcc("DXT3")
                            : format == TF_DXT5 ? fourcc("DXT5")
                                                : fourcc("DXT1");
      // For block formats the pitch field holds the byte size of the whole base level, which the
      // texture numbers -1.
      out = {kFlagsCompressed,
             texture.get_mip_size(-1, 0),
             kPfFourCC,
             code,
             0,
             {},
             DDSImage::AS_IS,
             0};
      return true;
    }
    default:
      return false;
  }
}

// Adds one frame's base level and its first `levels` mip levels; false when
// the frame lacks one of them.
bool add_frame(DDSImage& image, const Texture& texture, uint32_t frame, uint32_t levels,
               const WriteFormat& format) {
  if (frame >= texture.get_frame_count() || texture.get_mip_count(frame) < levels) return false;
  // Level -1 is the base and 0 the first mip, so `levels` = 3 adds four levels.
  for (int level = -1; level < static_cast<int>(levels); ++level) {
    const uint8_t* bytes = texture.get_mip_data(level, frame);
    const uint32_t size = texture.get_mip_size(level, frame);
    // An empty level may have null bytes, a level with a size may not. The upper limit is there
    // because `add_level` takes a signed 32-bit size.
    if ((size > 0 && !bytes) || size > INT32_MAX) return false;
    image.add_level(static_cast<int32_t>(size), bytes, format.conversion, format.bytes_per_pixel);
  }
  return true;
}

// The texture format of an uncompressed file, from its bit count and masks;
// false for a layout this reader does not know.
bool read_format(uint32_t pf_flags, uint32_t bit_count, const uint8_t* masks, DDSData& out) {
  const uint32_t r = read_u32(masks);
  const uint32_t g = read_u32(masks + 4);
  const uint32_t b = read_u32(masks + 8);
  const uint32_t a = read_u32(masks + 12);
  if (bit_count == 16) {
    // 1-5-5-5 is the one 16-bit layout accepted. Others, such as 5-6-5, are refused, as the word
    // rotation in `read_dds_memory` fits this one alone.
    if (r != 0x7C00 || g != 0x03E0 || b != 0x001F) return false;
    // Alpha counts only when both the flag and the mask name it; otherwise the picture is taken as
    // RGB.
    const bool alpha = (pf_flags & kPfAlphaPixels) && a == 0x8000;
    out.format = alpha ? TF_RGBA : TF_RGB;
    out.data_component_size = 0;
    return true;
  }
  if (bit_count != 24 && bit_count != 32) return false;
  // Green is the second byte in either order, so red and blue decide. Red mask 0x00FF0000 puts red
  // in the third byte of a little-endian pixel, which means that blue comes first.
  if (g != 0x0000FF00) return false;
  bool blue_first;
  if (r == 0x00FF0000 && b == 0x000000FF) {
    blue_first = true;
  } else if (r == 0x000000FF && b == 0x00FF0000) {
    blue_first = false;
  } else {
    return false;
  }
  if (bit_count == 24) {
    out.format = blue_first ? TF_BGR : TF_RGB;
  } else {
    // The alpha mask is not consulted here: a 32-bit file comes out with four channels either way.
    out.format = blue_first ? TF_BGRA : TF_RGBA;
  }
  return true;
}

}  // namespace

std::unique_ptr<DDSImage> DDSUtils::write_dds(const Texture& texture, uint32_t frame) {
  WriteFormat format;
  if (!choose_format(texture, format)) return nullptr;

  const bool has_levels = texture.get_mip_count(0) > 0;
  // This count leaves out the base level. For a cube, the count of `frame` applies to all six
  // faces, and `add_frame` refuses a face that has fewer.
  const uint32_t levels = has_levels ? texture.get_mip_count(frame) : 0;
  const auto& frames = texture.get_frames();
  const bool cube = !frames.empty() && frames[0].face_flag != 0;

  auto image = std::make_unique<DDSImage>();
  // Offsets count from the start of the file, so each lies four bytes past its place in the
  // 124-byte header. Fields not set here, such as the depth at 24, stay zero from the array's
  // initialiser.
  put_u32(*image, 0, kMagic);
  put_u32(*image, 4, kHeaderSize);
  put_u32(*image, 8, format.flags | (has_levels ? kFlagMipMapCount : 0));
  put_u32(*image, 12, texture.get_height());
  put_u32(*image, 16, texture.get_width());
  put_u32(*image, 20, format.pitch);
  // The file counts the base level too: 8 mips are written as 9.
  put_u32(*image, 28, 1 + levels);
  // The size of the pixel format block, fixed at 32 by the DDS format.
  put_u32(*image, 76, 32);
  put_u32(*image, 80, format.pf_flags);
  put_u32(*image, 84, format.fourcc);
  put_u32(*image, 88, format.bit_count);
  for (int i = 0; i < 4; ++i) put_u32(*image, 92 + 4 * i, format.masks[i]);
  put_u32(*image, 108, (has_levels ? kCapsMipmapped : kCapsTexture) | (cube ? kCapsComplex : 0));
  put_u32(*image, 112, cube ? kCaps2Cubemap : 0);

  bool complete = true;
  if (cube) {
    // The faces are frames 0 to 5, each written with its whole mip chain before the next one
    // starts, which is the order DDS expects.
    for (uint32_t face = 0; face < kCubeFaces && complete; ++face) {
      complete = add_frame(*image, texture, face, levels, format);
    }
  } else {
    complete = add_frame(*image, texture, frame, levels, format);
  }
  if (!complete) {
    log_line(
        "DDS of frame " + std::to_string(frame) + " not written: a face or level has no pixels\n",
        __LINE__);
    return nullptr;
  }
  // Unconverted levels still point into the texture. Joining them before returning lets the image
  // outlive it.
  if (!image->encode()) {
    log_line("DDS of frame " + std::to_string(frame) + " not written: over 4 GiB\n", __LINE__);
    return nullptr;
  }
  return image;
}

// Sides halve with each level and stop at 1, while level 0 keeps its width and height as they are,
// so a zero side there gives zero bytes. Block formats round up to whole 4 × 4 blocks: a 10 × 6
// DXT1 picture takes 3 × 2 × 8 = 48 bytes at level 0 and, as 5 × 3, 2 × 1 × 8 = 16 at level 1.
// Depth halves as well.
uint64_t DDSUtils::level_size(const DDSData& dds, int32_t level) {
  const auto shrink = [level](int32_t side) {
    return std::max<uint64_t>(1, static_cast<uint64_t>(std::max(side, 0)) >> level);
  };
  const uint64_t w = level == 0 ? static_cast<uint64_t>(std::max(dds.width, 0)) : shrink(dds.width);
  const uint64_t h =
      level == 0 ? static_cast<uint64_t>(std::max(dds.height, 0)) : shrink(dds.height);
  const uint64_t d = shrink(dds.depth);
  switch (dds.format) {
    case TF_DXT1:
    case TF_DXT1_ALPHA:
      return (w + 3) / 4 * ((h + 3) / 4) * d * 8;
    case TF_DXT3:
    case TF_DXT5:
      return (w + 3) / 4 * ((h + 3) / 4) * d * 16;
    case TF_RGB:
    case TF_BGR:
      return w * h * d * (dds.data_component_size == 0 ? 2 : 3);
    default:
      return w * h * d * (dds.data_component_size == 0 ? 2 : 4);
  }
}

std::unique_ptr<DDSData> DDSUtils::read_dds_memory(const uint8_t* bytes, size_t size,
                                                   uint64_t pixel_cap) {
  auto refuse = [](int line) {
    log_line("Not a DDS file\n", line);
    return nullptr;
  };
  // With 128 bytes present, the fixed header offsets read below all lie inside the buffer. The
  // upper limit is there because `file_size` is a signed 32-bit value.
  if (!bytes || size < DDSImage::HEADER_BYTES || size > INT32_MAX || read_u32(bytes) != kMagic) {
    return refuse(__LINE__);
  }
  const uint32_t header_size = read_u32(bytes + 4);
  // The header states its own length, and the pixels start after the magic and that length: 4 +
  // 124 = 128 for the usual one. The sum is made in 64 bits so that a huge length cannot wrap
  // round and pass the check.
  const uint64_t data_start = 4 + uint64_t{header_size};
  if (header_size < kHeaderSize || data_start > size) return refuse(__LINE__);

  auto dds = std::make_unique<DDSData>();
  const uint32_t height = read_u32(bytes + 12);
  const uint32_t width = read_u32(bytes + 16);
  uint32_t depth = read_u32(bytes + 24);
  uint32_t levels = read_u32(bytes + 28);
  const uint32_t pf_flags = read_u32(bytes + 80);
  const uint32_t code = read_u32(bytes + 84);
  const uint32_t bit_count = read_u32(bytes + 88);
  const uint32_t caps2 = read_u32(bytes + 112);
  // The depth field counts only when the volume flag is set; otherwise whatever it holds is
  // replaced by 1.
  if (depth == 0 || !(caps2 & kCaps2Volume)) depth = 1;
  if (levels == 0) levels = 1;
  if (width == 0 || height == 0 || width > INT32_MAX || height > INT32_MAX || depth > INT32_MAX ||
      levels > kMaxLevels) {
    return refuse(__LINE__);
  }

  if (pf_flags & kPfFourCC) {
    if (code == fourcc("DXT1")) {
      dds->format = TF_DXT1;
    } else if (code == fourcc("DXT3")) {
      dds->format = TF_DXT3;
    } else if (code == fourcc("DXT5")) {
      dds->format = TF_DXT5;
    } else {
      return refuse(__LINE__);
    }
  } else if (!read_format(pf_flags, bit_count, bytes + 92, *dds)) {
    return refuse(__LINE__);
  }
  dds->components = dds->format == TF_DXT1 ? 3 : 4;

  // The second call covers volumes, taking the pixels of one slice times the depth. Sides below
  // 2^31 keep width × height within 64 bits.
  if (!within_pixel_cap(width, height, pixel_cap) ||
      !within_pixel_cap(uint64_t{width} * height, depth, pixel_cap)) {
    log_line("DDS image " + std::to_string(width) + "x" + std::to_string(height) + "x" +
                 std::to_string(depth) + " refused: more pixels than the cap\n",
             __LINE__);
    return nullptr;
  }
  dds->width = static_cast<int32_t>(width);
  dds->height = static_cast<int32_t>(height);
  dds->depth = static_cast<int32_t>(depth);
  dds->level_count = static_cast<int32_t>(levels);

  // Every level must lie inside the data before anything is copied.
  const uint64_t available = size - data_start;
  uint64_t total = 0;
  for (int32_t level = 0; level < dds->level_count; ++level) {
    total += level_size(*dds, level);
    // Tested after each level, so a short file is refused at the first level that does not fit.
    // Bytes after the last level are ignored.
    if (total > available) return refuse(__LINE__);
  }
  dds->pixels.assign(bytes + data_start, bytes + data_start + total);
  if (dds->data_component_size == 0) {
    // Back from the file's 1-5-5-5 words to the texture's 5-5-5-1 ones.
    for (size_t at = 0; at + 2 <= dds->pixels.size(); at += 2) {
      uint16_t w;
      std::memcpy(&w, dds->pixels.data() + at, 2);
      // Undoes the rotation made by `DDSImage::add_level`: 0xFC00 becomes 0xF801, the cast
      // dropping the bit shifted out at the top.
      w = static_cast<uint16_t>(w << 1 | w >> 15);
      std::memcpy(dds->pixels.data() + at, &w, 2);
    }
  }
  dds->file_size = static_cast<int32_t>(size);
  return dds;
}

std::unique_ptr<DDSData> DDSUtils::read_dds_file(const std::string& path, uint64_t pixel_cap) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened gives null without a log line, unlike the refusals further down.
  if (!in) return nullptr;
  std::vector<uint8_t> data;
  constexpr size_t kStep = 4096;
  // Grows the buffer by one step and trims it to what arrived; a short read ends the loop. A
  // 10000-byte file comes in as 4096, 4096 and 1808. Testing the size inside the loop stops an
  // oversized file before all of it is in memory.
  while (in) {
    if (data.size() > INT32_MAX) {
      log_line("Not a DDS file\n", __LINE__);
      return nullptr;
    }
    const size_t had = data.size();
    data.resize(had + kStep);
    in.read(reinterpret_cast<char*>(data.data() + had), kStep);
    data.resize(had + static_cast<size_t>(in.gcount()));
  }
  return read_dds_memory(data.data(), data.size(), pixel_cap);
}

CSPTexture DDSUtils::create_texture(const DDSData& dds) {
  CSPTexture texture = CSPTexture::adopt(std::make_unique<Texture>().release());
  texture->set_size(static_cast<uint32_t>(std::max(dds.width, 0)),
                    static_cast<uint32_t>(std::max(dds.height, 0)),
                    static_cast<uint32_t>(std::max(dds.depth, 1)));
  // With just a base level in the record, the smaller ones are left to be generated.
  texture->set_mipmaps_mode(dds.level_count > 1 ? MIPMAPS_STORED : MIPMAPS_GENERATE);
  // A record not made by the reader may hold fewer bytes than its levels:
  // the levels that fit are taken.
  uint64_t offset = 0;
  for (int32_t level = 0; level < std::min(dds.level_count, kMaxLevels); ++level) {
    const uint64_t bytes = level_size(dds, level);
    // `offset` grows only after this test has passed, so it never exceeds the pixel count and the
    // subtraction cannot wrap.
    if (bytes > dds.pixels.size() - offset || bytes > UINT32_MAX) {
      log_line(
          "DDS record holds fewer bytes than its " + std::to_string(dds.level_count) + " levels\n",
          __LINE__);
      break;
    }
    // Each level gets its own malloc block, which goes to the texture and is not freed here. At
    // least one byte is requested, so null can only mean that memory ran out.
    auto* copy = static_cast<uint8_t*>(std::malloc(std::max<uint64_t>(bytes, 1)));
    if (!copy) break;
    std::memcpy(copy, dds.pixels.data() + offset, bytes);
    offset += bytes;
    if (level == 0) {
      texture->set_frame_data(static_cast<uint32_t>(dds.format),
                              static_cast<uint32_t>(dds.data_component_size), copy,
                              static_cast<uint32_t>(bytes), true, 0);
    } else {
      // The texture numbers its mips without the base, so level 1 of the file becomes mip 0.
      texture->set_mip_data(static_cast<uint32_t>(level - 1), copy, static_cast<uint32_t>(bytes),
                            true, 0);
    }
  }
  // Also reached when the loop stopped early, so the texture may hold fewer levels than the record
  // names, or none.
  return texture;
}

void DDSUtils::free_dds_data(DDSData& dds) {
  // `clear` alone would keep the capacity, so shrink_to_fit asks for the memory back. Size, format
  // and level count stay in the record, which then has no bytes to match them.
  dds.pixels.clear();
  dds.pixels.shrink_to_fit();
}
