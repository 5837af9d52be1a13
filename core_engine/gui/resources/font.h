#pragma once

#include <cstdint>
#include <utility>

#include "core_engine/gui/resources/char_set.h"
#include "core_engine/gui/resources/font_description.h"
#include "core_engine/gui/resources/font_style.h"
#include "core_engine/gui/resources/glyph.h"
#include "core_engine/gui/resources/glyph_table.h"
#include "core_engine/misc/basic_types/counted_ptr.h"
#include "core_engine/misc/basic_types/managed_object.h"

// A shared, counted font: a description of its own and a glyph table shared
// with its copies. This class is the bitmap font, whose glyphs are cells of
// grid textures; scalable fonts derive from it and override the virtual
// operations. Metrics come scaled by the table's scale, truncated toward 0
// and kept within 32 bits. Main thread only.
class Font : public IManagedObject {
 public:
  Font();
  ~Font() override;
  Font& operator=(const Font&) = delete;

  // ---- Virtual operations, in their slot order.
  // A new counted font with the same description, sharing the glyph table.
  virtual CountedPtr<Font> clone_font() const;  // 1
  // Marks the glyph table's data complete.
  virtual void set_loaded(bool loaded);  // 2
  // Run when the registry first stores the font: undefined glyphs become
  // copies of glyph 0 (still undefined), texture indices past the list or on
  // blanks become 0, and a fixed-width font gives every glyph its width.
  virtual bool finalize();                              // 3
  virtual void set_height(uint32_t height);             // 4
  virtual void set_fixed_width(uint32_t width);         // 5
  virtual void set_scale(float scale);                  // 6
  virtual void set_style(const FontStyle& style);       // 7 (bitmap fonts take the spacing)
  virtual bool is_fixed_width() const;                  // 8
  virtual int32_t get_height() const;                   // 9
  virtual uint32_t get_texture_count() const;           // 10
  virtual uint32_t get_texture_id(uint32_t i) const;    // 11 (0 past the list)
  virtual void set_spacing(int32_t spacing);            // 12
  virtual uint32_t get_kind(uint8_t c) const;           // 13
  virtual int32_t get_char_width(uint8_t c) const;      // 14
  virtual int32_t get_advance(uint8_t c) const;         // 15
  virtual uint32_t get_texture_index(uint8_t c) const;  // 16
  virtual float get_u_left(uint8_t c) const;            // 17
  virtual float get_u_right(uint8_t c) const;           // 18
  virtual float get_v_top(uint8_t c) const;             // 19
  virtual float get_v_bottom(uint8_t c) const;          // 20
  // -1 (the line height) is reported unscaled.
  virtual int32_t get_glyph_height(uint8_t c) const;  // 21
  virtual int32_t get_offset_y(uint8_t c) const;      // 22
  virtual int32_t get_spacing() const;                // 23
  // Horizontal and vertical adjustment between two characters.
  virtual std::pair<int32_t, int32_t> get_kerning(uint8_t c1, uint8_t c2) const;  // 24
  // Called before the font resources register page textures; nothing to do.
  virtual void prepare_upload();  // 25

  // ---- Glyphs and textures.
  void set_glyph(uint8_t c, const Glyph& glyph);
  const Glyph& get_glyph(uint8_t c) const { return table_->glyphs[c]; }
  void add_texture(uint32_t texture_id);
  bool is_loaded() const { return table_->loaded; }

  const FontDescription& get_description() const { return description_; }
  void set_description(const FontDescription& description) { description_ = description; }
  GlyphTable& get_glyph_table() { return *table_; }
  const GlyphTable& get_glyph_table() const { return *table_; }

  // ---- Bitmap-font builders.
  // Makes a texture of width × height intensity bytes (format 6, one byte a
  // pixel, copied), registers it with the renderer and lays the charset's
  // characters into cell_width × cell_height cells, row by row, for as many
  // rows as the cell height's value; 255 gets no cell and ends the grid, as
  // does a row ending on 254 or a charset that runs out. Then finalizes.
  void build_grid(const uint8_t* pixels, uint32_t width, uint32_t height, uint32_t cell_width,
                  uint32_t cell_height, const CharSet& charset);
  // The same cells on a texture already in the list, without making one.
  void fill_grid(uint32_t texture_index, uint32_t width, uint32_t height, uint32_t cell_width,
                 uint32_t cell_height, const CharSet& charset);

 protected:
  // A copy sharing `other`'s glyph table.
  Font(const Font& other);

  // value × the table's scale, truncated, within the int32 range (0 for NaN).
  int32_t scaled(double value) const;

 private:
  void lay_out_cells(uint32_t texture_index, uint32_t width, uint32_t height, uint32_t cell_width,
                     uint32_t cell_height, const CharSet& charset);

  FontDescription description_;
  CountedPtr<GlyphTable> table_;
};

using CSPFont = CountedPtr<Font>;
