#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core_engine/graphics/types/texture_format.h"
#include "core_engine/graphics/types/texture_frame.h"
#include "core_engine/graphics/types/texture_header.h"
#include "core_engine/misc/basic_types/counted_ptr.h"
#include "core_engine/resource_system/loadable_object.h"

class BitMap;

// The engine's in-memory image: one or more frames (animation frames or the
// six faces of a cube map), each with optional stored mip levels, and the
// description the renderer uploads them with.
//
// Pixel memory a texture owns came from std::malloc and is freed with
// std::free. A texture starts with reference count 1: its creator's first
// holder takes it with CSPTexture::adopt.
//
// Threads: no lock; built on one thread and handed over through the texture
// manager. Only the reference count is atomic.
class Texture : public LoadableObject {
 public:
  // Rows of the level-of-detail table.
  enum LodClass : uint32_t { LOD_ORDINARY = 0, LOD_TERRAIN = 1, LOD_PLAYER_CLOTHING = 2 };

  // A pixel as the pixel operations exchange it: red, green, blue, alpha.
  using Pixel = std::array<uint8_t, 4>;
  static constexpr Pixel DEFAULT_PIXEL = {0, 0, 0, 255};

  Texture();
  // A texture holding a copy of the bitmap's pixels; the bitmap is left as
  // it was. Not persistent, so the pixels stay after upload.
  explicit Texture(const BitMap& bitmap);
  ~Texture() override;

  // ---- description ----
  void set_size(uint32_t width, uint32_t height, uint32_t depth = 1);
  uint32_t get_width() const { return header.width; }
  uint32_t get_height() const { return header.height; }
  uint32_t get_depth() const { return header.depth; }
  uint32_t get_format() const { return header.format; }
  uint32_t get_data_component_size() const { return header.data_component_size; }
  void set_priority(uint32_t value) { header.priority = value; }
  uint32_t get_priority() const { return header.priority; }
  void set_scissor(bool on) { header.scissor = on ? 1 : 0; }
  bool get_scissor() const { return header.scissor != 0; }
  void set_wrap_s(uint32_t mode) { header.s_wrap_mode = mode; }
  uint32_t get_wrap_s() const { return header.s_wrap_mode; }
  void set_wrap_t(uint32_t mode) { header.t_wrap_mode = mode; }
  uint32_t get_wrap_t() const { return header.t_wrap_mode; }
  void set_compression_mode(uint32_t mode) { header.compression_mode = mode; }
  // Block-compressed formats name their own mode (1 to 4 for DXT1, DXT1
  // with alpha, DXT3, DXT5); every other format the stored one.
  int get_compression_mode() const;
  void set_mipmaps_mode(uint32_t mode) { header.mipmaps_mode = mode; }
  uint32_t get_mipmaps_mode() const { return header.mipmaps_mode; }
  void set_frame_duration(uint32_t ms) { header.frame_duration = ms; }
  uint32_t get_frame_duration() const { return header.frame_duration; }
  void set_bit_depth_flag(uint32_t value) { header.bit_depth_flag = value; }
  uint32_t get_bit_depth_flag() const { return header.bit_depth_flag; }
  void set_header_flag(uint8_t value) { header.header_flag = value; }
  uint8_t get_header_flag() const { return header.header_flag; }
  void set_aux_value(uint32_t value) { header.aux_value = value; }
  uint32_t get_aux_value() const { return header.aux_value; }
  void set_aux_flag(uint8_t value) { header.aux_flag = value; }
  uint8_t get_aux_flag() const { return header.aux_flag; }
  void set_filter_mode(uint32_t mode) { filter_mode = mode; }
  uint32_t get_filter_mode() const { return filter_mode; }
  void set_lod_class(uint32_t value) { lod_class = value; }
  uint32_t get_lod_class() const { return lod_class; }
  bool is_persistent() const { return persistent; }
  void set_persistent(bool on) { persistent = on; }
  void set_name(const std::string& text) { name = text; }
  const std::string& get_name() const { return name; }
  void set_filename(const std::string& text) { filename = text; }
  const std::string& get_filename() const { return filename; }

  TextureHeader* get_header() { return &header; }
  const TextureHeader* get_header() const { return &header; }
  // Copies the first 61 bytes of a 64-byte header block over this one's.
  void set_header(const void* block);

  // How many top mip levels the renderer leaves out: the entry of the
  // level-of-detail table for lod_class and vg_texture_lod (0 to 5; a
  // missing variable counts as 0, higher values as 5).
  unsigned get_lod_scale() const;

  // ---- frames and pixel data ----
  // Stores frame `frame`'s base level. Frame 0 first releases every frame's
  // pixels and mip levels; a frame's own earlier data is released in any
  // case. The frame list grows as needed.
  void set_frame_data(uint32_t format, uint32_t data_component_size, uint8_t* data, uint32_t size,
                      bool owns, uint32_t frame = 0);
  // Stores mip level `level` (0 = the first below the base) of a frame,
  // growing the frame and level lists as needed.
  void set_mip_data(uint32_t level, uint8_t* data, uint32_t size, bool owns, uint32_t frame = 0);
  // Makes frame `frame` from the DDS image at `block` + `offset`, which
  // spans `block_size` bytes; the frame points into the block instead of
  // copying it. A cube map fills frames 0 to 5 from the one block, which
  // frame 0 holds. The image is checked first: on a missing frame or a
  // block that does not hold what its header says, nothing changes, the
  // block is not taken and the result is false.
  bool set_frame(uint8_t* block, uint32_t block_size, uint32_t offset, uint32_t frame, bool owns);
  // Added frames are empty; removed ones release what they own. Frames are
  // never given pixel memory here.
  void set_frame_count(uint32_t count, bool allocate = false);
  uint32_t get_frame_count() const { return static_cast<uint32_t>(frames.size()); }
  // Gives a frame a new uninitialised block of `size` bytes at offset 0,
  // releasing its old pixels. False for a missing frame or no memory.
  bool allocate_frame_block(uint32_t size, uint32_t frame);
  uint32_t get_mip_count(uint32_t frame = 0) const;
  // Level -1 is the base level; 0 and up the stored levels.
  uint8_t* get_mip_data(int level, uint32_t frame = 0) const;
  uint32_t get_mip_size(int level, uint32_t frame = 0) const;
  // The image in a frame's block, or null.
  uint8_t* get_frame_block(uint32_t frame) const;
  uint32_t get_frame_block_size(uint32_t frame) const;
  const std::vector<TextureFrame>& get_frames() const { return frames; }

  bool free_data();
  bool free_mip_data();
  // Clears every frame's base pointer and size without releasing anything.
  bool forget_frame_data();
  // Releases all pixels and restores the default description.
  void reset();

  // ---- pixel operations ----
  // 8-bit RGB, BGR, RGBA and BGRA, and 16-bit pixels. Coordinates or frames
  // outside the pixels read the default pixel and write nothing.
  Pixel get_pixel(uint32_t x, uint32_t y, uint32_t frame = 0) const;
  void set_pixel(const Pixel& pixel, uint32_t x, uint32_t y, uint32_t frame = 0);
  // A new texture with that rectangle of every frame; null when the
  // rectangle passes the image pixel cap.
  CountedPtr<Texture> crop(uint32_t x, uint32_t y, uint32_t width, uint32_t height) const;
  // A new texture scaled to width × height: mode 0 nearest, 1 and 2 box
  // average; the same size gives a whole copy.
  CountedPtr<Texture> resize(uint32_t width, uint32_t height, int mode) const;
  // The names the OpenGL back end calls these by.
  CountedPtr<Texture> resample(uint32_t width, uint32_t height, int mode) const {
    return resize(width, height, mode);
  }
  CountedPtr<Texture> copy_region(uint32_t x, uint32_t y, uint32_t width, uint32_t height,
                                  uint32_t /*flags*/) const {
    return crop(x, y, width, height);
  }
  // Converts frame 0 when a converter exists for the pair (intensity to
  // RGBA, RGBA to BGRA); the format takes the new value in any case.
  void set_format(uint32_t format);
  // Takes over the bitmap's pixels as frame `frame` and drops the bitmap
  // (`bitmap` is null afterwards; other holders see it empty). Bitmaps of a
  // format without a texture counterpart are left alone: false.
  bool copy_from_bitmap(CountedPtr<BitMap>& bitmap, uint32_t frame = 0);
  // Fills frame 0 with XPM text as RGBA. False, with an empty 0 × 0 texture,
  // when the reader refuses the text (it logs why).
  bool load_from_xpm(const char* const* lines, size_t line_count);

  // ---- built-in textures ----
  // The 64 × 64 test card shown for missing textures, priority 6.
  static CountedPtr<Texture> create_error_texture();
  // 4 × 4 random unit vectors, stored as (c × 0.5 + 0.5) × 255.
  static CountedPtr<Texture> create_random_normals_texture();
  // A small built-in PNG, priority 6. Defined with the picture readers
  // (core_graphics_readers), which decode it.
  static CountedPtr<Texture> create_embedded_texture();

  // ---- copying and comparing ----
  void copy_from(const Texture& other);
  // Appends copies of the other texture's frames when it has the same size,
  // depth, format and channel width; otherwise does nothing.
  void append_frames(const Texture& other);
  // The description and the frames' sizes, without pixel data.
  void copy_description(const Texture& other);
  // The whole description (copy_description's fields) and copies of the
  // pixels.
  void copy_with_pixels(const Texture& other);
  // The names the OpenGL back end calls these by.
  void copy(const Texture& other) { append_frames(other); }
  void set_mip_level(uint32_t level, uint8_t* data, uint32_t size, bool owns, uint32_t frame = 0) {
    set_mip_data(level, data, size, owns, frame);
  }
  uint8_t* get_frame_pixels(uint32_t frame) const { return get_frame_block(frame); }
  // Equal descriptions and frame and level sizes; pixels are not compared.
  // With `report`, the first difference is logged.
  bool compare(const Texture& other, bool report = false) const;

 private:
  void release_all_frames();
  // Releases one frame's pixels (and levels with `with_levels`) as
  // TextureFrame::release_data does, and makes the other frames forget
  // views into memory it freed.
  bool release_frame_data(uint32_t index, const uint8_t* keep, bool with_levels);
  // The frame-copy rule: owned memory is copied, views are shared as views,
  // and a frame with a block gets a copy of the image made into a frame anew.
  void append_frame_copy(const TextureFrame& source);
  void copy_frames_of(const Texture& other);
  // Byte offset of pixel (x, y) in a frame's base level when `bytes` bytes
  // from there lie inside it; -1 otherwise.
  int64_t pixel_offset(uint32_t x, uint32_t y, uint32_t frame, uint32_t bytes) const;
  // A texture of width × height with an owned zeroed frame 0 in this one's
  // format and the description crop and resize copy; null past the cap.
  CountedPtr<Texture> make_resized_shell(uint32_t width, uint32_t height) const;

  std::vector<TextureFrame> frames;
  std::string name;
  std::string filename;
  uint32_t lod_class = LOD_ORDINARY;
  uint32_t filter_mode = 1;
  TextureHeader header;
  bool persistent = true;
};

using CSPTexture = CountedPtr<Texture>;
