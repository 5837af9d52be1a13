#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <utility>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "core_engine/graphics/types/bitmap.h"
#include "core_engine/graphics/types/texture.h"
#include "core_engine/gui/resources/font.h"
#include "core_engine/gui/resources/font_style.h"
#include "core_engine/gui/resources/glyph.h"
#include "core_engine/misc/basic_types/counted_ptr.h"
#include "core_engine/misc/basic_types/managed_object.h"

class DynamicBuffer;

// A font read by FreeType from a font file's bytes. Each style it is used
// with gets one RGBA atlas of the characters 32 to 254, built on first use,
// with bold, outline, shadow, antialiasing and hinting baked in; queries read
// the current style's atlas. Copies share the face and the atlases. Main
// thread only: the FreeType library and stroker are the text renderer's.
class FontScalable : public Font {
 public:
  // Width of every atlas; heights are powers of two up to kMaxAtlasHeight.
  static constexpr int32_t kAtlasWidth = 1024;
  static constexpr int32_t kMaxAtlasHeight = 512;
  // Pixel sizes beyond this build no atlas.
  static constexpr int32_t kMaxPixelSize = 1024;

  // The face's bytes, shared by every copy of a font.
  struct Face : public IManagedObject {
    ~Face() override;
    FT_Face face = nullptr;
    uint8_t* bytes = nullptr;
    size_t size = 0;
    bool owns = true;
    // The pixel size FreeType was last set to, so kerning needs no reset.
    int32_t pixel_size = -1;
  };

  // One style's atlas, shared by the copies that built or copied it; the
  // last holder releases its texture id with the renderer.
  struct Atlas : public IManagedObject {
    ~Atlas() override;
    CSPTexture texture;
    uint32_t texture_id = 0;
    int32_t line_height = 0;
    std::array<Glyph, 256> glyphs{};
  };

  // An atlas image before it becomes a texture.
  struct AtlasImage {
    BitMap bitmap;
    int32_t line_height = 0;
    std::array<Glyph, 256> glyphs{};
    // Characters with pixels that did not fit into the atlas.
    uint32_t left_out = 0;
  };

  // Opens face 0 of the buffer's bytes from its read position to its end.
  explicit FontScalable(const DynamicBuffer& buffer);
  ~FontScalable() override;

  CountedPtr<Font> clone_font() const override;
  bool finalize() override;
  void set_scale(float scale) override;
  void set_style(const FontStyle& style) override;
  bool is_fixed_width() const override { return false; }
  int32_t get_height() const override;
  uint32_t get_texture_count() const override { return 1; }
  uint32_t get_texture_id(uint32_t i) const override;
  void set_spacing(int32_t) override {}
  uint32_t get_kind(uint8_t c) const override;
  int32_t get_char_width(uint8_t c) const override;
  int32_t get_advance(uint8_t c) const override;
  uint32_t get_texture_index(uint8_t) const override { return 0; }
  float get_u_left(uint8_t c) const override;
  float get_u_right(uint8_t c) const override;
  float get_v_top(uint8_t c) const override;
  float get_v_bottom(uint8_t c) const override;
  int32_t get_glyph_height(uint8_t c) const override;
  int32_t get_offset_y(uint8_t c) const override;
  int32_t get_spacing() const override;
  std::pair<int32_t, int32_t> get_kerning(uint8_t c1, uint8_t c2) const override;
  void prepare_upload() override {}

  // The current style's size becomes the value truncated.
  void set_size(float size);

  bool has_face() const { return face_ && face_->face != nullptr; }
  FT_Face get_face() const { return face_ ? face_->face : nullptr; }
  const FontStyle& get_style() const { return style_; }
  float get_scale() const { return scale_; }
  // The current style's atlas, built when missing.
  const Atlas& get_atlas() const;
  size_t get_atlas_count() const { return atlases_.size(); }
  // Styles (a text scale each, among others) keep at most this many atlases:
  // text scales from outside cannot make atlases without bound.
  static constexpr size_t kMaxAtlases = 8;

  // Rasterises the current style at pixel size n into a new image; false
  // without a face or when nothing could be drawn.
  bool build_atlas(int32_t n, AtlasImage& out) const;

 private:
  struct StyleHash {
    size_t operator()(const FontStyle& style) const;
  };
  struct AtlasSlot {
    CountedPtr<Atlas> atlas;
    // The use count of the font when the atlas was last asked for.
    uint64_t last_use = 0;
  };
  using AtlasMap = std::unordered_map<FontStyle, AtlasSlot, StyleHash>;

  FontScalable(const FontScalable& other);
  const Atlas& atlas_of(const FontStyle& style) const;
  // Drops the least recently used atlas other than the current style's.
  void drop_oldest_atlas() const;
  const Glyph& glyph(uint8_t c) const { return get_atlas().glyphs[c]; }
  bool set_pixel_size(int32_t n) const;

  FontStyle style_;
  float scale_ = 1.0f;
  CountedPtr<Face> face_;
  mutable AtlasMap atlases_;
  mutable uint64_t use_count_ = 0;
};
