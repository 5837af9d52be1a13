#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core_engine/graphics/types/texture.h"
#include "core_engine/graphics/types/texture_format.h"
#include "core_engine/graphics/types/texture_header.h"
#include "core_engine/misc/codecs/dynamic_buffer.h"
#include "core_engine/resource_system/resource.h"
#include "core_engine/resource_system_extension/types/2d/resource_texture.h"
#include "tests/core_engine/graphics/readers/png_test_file.h"
#include "tests/core_engine/graphics/types/dds_test_files.h"
#include "tests/support/dds_test_block.h"

// The stored forms of TEXTURE resources, written here field by field as the
// tools that make them do, for the texture resource tests and the fuzz
// target's seeds.
namespace texture_forms {

using Bytes = std::vector<uint8_t>;

// An RGBA (or RGB) PNG made by libpng, each pixel different per seed.
inline Bytes png(uint32_t width, uint32_t height, uint8_t seed, bool alpha = true) {
  PngTestFile f;
  f.width = width;
  f.height = height;
  f.colour_type = alpha ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB;
  const uint32_t channels = alpha ? 4 : 3;
  for (uint32_t i = 0; i < width * height * channels; ++i)
    f.rows.push_back(static_cast<uint8_t>(i * 11 + seed * 29));
  return f.encode();
}

inline Bytes bytes_of(const DynamicBuffer& b) {
  return Bytes(b.data, b.data + b.size);
}

// Versions 0 and 1: fixed fields, two strings and size-prefixed PNG frames.
struct PngForm {
  uint32_t version = 0;
  uint32_t extra_word = 0xDEADBEEF;  // version 1 only
  uint32_t compression_mode = 0;
  uint32_t s_wrap = 1;
  uint32_t t_wrap = 0;
  uint32_t format = TF_RGBA;
  uint32_t scissor = 1;
  uint32_t mipmaps_mode = MIPMAPS_GENERATE;
  uint32_t bit_depth_flag = 2;
  uint32_t frame_duration = 250;
  std::string filename = "stored_name.png";
  std::string name = "stored";
  uint32_t width = 4;
  uint32_t height = 4;
  uint32_t component_size = 1;
  uint32_t priority = 5;
  std::optional<uint32_t> count;  // the frames' number by default
  std::vector<Bytes> frames;
  std::vector<int32_t> sizes;  // overrides the frames' sizes when given

  Bytes bytes() const {
    DynamicBuffer b;
    b.write_packed_uint(version);
    if (version == 1) b.write_uint32(extra_word);
    for (uint32_t v : {compression_mode, s_wrap, t_wrap, format, scissor, mipmaps_mode,
                       bit_depth_flag, frame_duration})
      b.write_uint32(v);
    b.write_string(filename);
    b.write_string(name);
    for (uint32_t v : {width, height, component_size, priority, 0u}) b.write_uint32(v);
    b.write_uint32(count ? *count : static_cast<uint32_t>(frames.size()));
    for (size_t i = 0; i < frames.size(); ++i) {
      b.write_int32(i < sizes.size() ? sizes[i] : static_cast<int32_t>(frames[i].size()));
      b.append_bytes(frames[i].data(), frames[i].size());
    }
    return bytes_of(b);
  }
};

// The 60-byte header of versions 2 and 3, written from a texture header.
inline void write_short_header(DynamicBuffer& b, const TextureHeader& h) {
  uint8_t out[60] = {};
  out[0] = h.header_flag;
  const uint32_t words[] = {h.width,     h.height,      h.frame_duration, h.compression_mode,
                            h.aux_value, h.s_wrap_mode, h.t_wrap_mode};
  std::memcpy(out + 4, words, sizeof words);
  out[32] = h.scissor;
  const uint32_t more[] = {h.format, h.data_component_size, h.mipmaps_mode, h.bit_depth_flag,
                           h.priority};
  std::memcpy(out + 36, more, sizeof more);
  out[56] = h.aux_flag;
  b.append_bytes(out, sizeof out);
}

// Version 2: raw levels, `levels` below each base level.
struct RawForm {
  TextureHeader header;
  std::vector<std::vector<Bytes>> frames;  // base level, then the levels
  std::optional<uint32_t> count;
  std::optional<uint32_t> levels;

  Bytes bytes() const {
    DynamicBuffer b;
    b.write_packed_uint(2);
    write_short_header(b, header);
    b.write_packed_uint(count ? *count : static_cast<uint32_t>(frames.size()));
    const uint32_t m = frames.empty() ? 0 : static_cast<uint32_t>(frames[0].size() - 1);
    b.write_packed_uint(levels ? *levels : m);
    for (const auto& frame : frames) {
      for (const Bytes& level : frame) {
        b.write_packed_uint(static_cast<uint32_t>(level.size()));
        b.append_bytes(level.data(), level.size());
      }
    }
    return bytes_of(b);
  }
};

inline Bytes pattern(size_t size, uint8_t seed) {
  Bytes out(size);
  for (size_t i = 0; i < size; ++i) out[i] = static_cast<uint8_t>(i * 7 + seed * 13 + i / 253);
  return out;
}

// A DXT5 header of side × side, as the packer stores it.
inline TextureHeader dxt5_header(uint32_t side, uint32_t mipmaps_mode) {
  TextureHeader h;
  h.width = side;
  h.height = side;
  h.format = TF_DXT5;
  h.mipmaps_mode = mipmaps_mode;
  h.frame_duration = 80;
  h.priority = 4;
  h.scissor = 1;
  h.aux_flag = 1;
  return h;
}

// Version 3 or 4: whole DDS images after the header.
struct DdsForm {
  uint32_t version = 4;
  TextureHeader header;
  std::vector<Bytes> frames;
  std::optional<uint32_t> count;

  Bytes bytes() const {
    DynamicBuffer b;
    b.write_packed_uint(version);
    if (version == 4) {
      b.append_bytes(&header, sizeof header);
    } else {
      write_short_header(b, header);
    }
    b.write_packed_uint(count ? *count : static_cast<uint32_t>(frames.size()));
    for (const Bytes& frame : frames) {
      b.write_packed_uint(static_cast<uint32_t>(frame.size()));
      b.append_bytes(frame.data(), frame.size());
    }
    return bytes_of(b);
  }
};

// A DXT5 texture of two frames of side × side, each with `mips` stored
// levels (levels of 16 bytes and less are not kept by DDS frames).
inline CSPTexture two_frame_dxt5(uint32_t side, uint32_t mips) {
  CSPTexture t = dds_test::block_texture(TF_DXT5, side, mips);
  uint32_t s = side;
  auto bytes = [](uint32_t n) { return ((n + 3) / 4) * ((n + 3) / 4) * 16; };
  t->set_frame_data(TF_DXT5, 1, dds_test::pattern_bytes(bytes(s), 9), bytes(s), true, 1);
  for (uint32_t l = 0; l < mips; ++l) {
    s = s > 1 ? s / 2 : 1;
    t->set_mip_data(l, dds_test::pattern_bytes(bytes(s), 20 + l), bytes(s), true, 1);
  }
  t->set_frame_duration(120);
  t->set_priority(5);
  return t;
}

// A raw-storage resource holding `body` at its start.
inline std::unique_ptr<Resource> raw_resource(const Bytes& body, const std::string& filename,
                                              const std::string& description = "stone wall") {
  auto r = std::make_unique<Resource>();
  r->set_name("TEXTURE");
  r->set_description(description);
  r->set_filename(filename);
  r->set_storage_type(Resource::STORAGE_RAW);
  r->get_raw_buffer().append_bytes(body.data(), body.size());
  return r;
}

// One of every stored form, valid, small: the fuzz target's seeds start
// from these (the first byte of a seed names the storage type).
inline std::map<std::string, Bytes> valid_bodies() {
  PngForm v0;
  v0.frames = {png(4, 4, 1), png(4, 4, 2)};
  PngForm v1 = v0;
  v1.version = 1;
  RawForm v2;
  v2.header = dxt5_header(8, MIPMAPS_GENERATE);
  v2.frames = {{pattern(64, 1), pattern(16, 2), pattern(16, 3)},
               {pattern(64, 4), pattern(16, 5), pattern(16, 6)}};
  DdsForm v3;
  v3.version = 3;
  v3.header = dxt5_header(16, MIPMAPS_NONE);
  v3.frames = {dds_test::file_of(*dds_test::block_texture(TF_DXT5, 16, 0))};
  DdsForm v4;
  v4.header = dxt5_header(16, MIPMAPS_NONE);
  v4.frames = {dds_test::file_of(*dds_test::block_texture(TF_DXT5, 16, 0)),
               dds_test::file_of(*dds_test::block_texture(TF_DXT5, 16, 0))};
  return {{"v0", v0.bytes()},
          {"v1", v1.bytes()},
          {"v2", v2.bytes()},
          {"v3", v3.bytes()},
          {"v4", v4.bytes()}};
}

}  // namespace texture_forms
