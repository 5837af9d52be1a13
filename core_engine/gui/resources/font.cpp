/*
 * Holds a glyph table indexed by byte, with its textures and measures, and builds it from grid
 * images. build_grid registers a texture from the pixels, while fill_grid takes an index into the
 * texture list; both set height and fixed width, then lay out the cells in character order and end
 * with finalize. The getters read the table and scale lengths on the way out, while texture
 * coordinates come back unscaled. A cloned font holds the same table as its source, so a change
 * through either shows in both.
 */
#include "core_engine/gui/resources/font.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "core_engine/graphics/engine3d/renderizer/renderizer.h"
#include "core_engine/graphics/types/image_pixel_cap.h"
#include "core_engine/graphics/types/texture.h"
#include "core_engine/graphics/types/texture_format.h"
#include "core_engine/misc/logging/logger.h"

namespace {

constexpr const char* kModule = "Font";

}  // namespace

Font::Font()
    : description_("default", ""), table_(CountedPtr<GlyphTable>::adopt(new GlyphTable())) {}

Font::Font(const Font& other)
    : IManagedObject(other), description_(other.description_), table_(other.table_) {}

Font::~Font() = default;

CountedPtr<Font> Font::clone_font() const {
  return CountedPtr<Font>::adopt(new Font(*this));
}

void Font::set_loaded(bool loaded) {
  table_->loaded = loaded;
}

bool Font::finalize() {
  GlyphTable& t = *table_;
  const Glyph first = t.glyphs[0];
  for (Glyph& g : t.glyphs) {
    if (g.kind != Glyph::UNDEFINED) continue;
    // Drawn as glyph 0, but still known as a character the font lacks.
    g = first;
    // The copy brought glyph 0's kind along, but get_kind must still report UNDEFINED. This also
    // lets a later finalize refresh the glyph from a changed glyph 0.
    g.kind = Glyph::UNDEFINED;
  }
  for (Glyph& g : t.glyphs) {
    // Keeps every index inside the texture list; with an empty list it becomes 0, for which
    // get_texture_id returns 0.
    if (g.texture_index >= t.textures.size() || g.kind == Glyph::BLANK) g.texture_index = 0;
    // A fixed width of 0 means proportional: each glyph keeps its own width.
    if (t.fixed_width != 0) g.width = t.fixed_width;
  }
  return true;
}

void Font::set_height(uint32_t height) {
  table_->height = height;
}

void Font::set_fixed_width(uint32_t width) {
  table_->fixed_width = width;
}

void Font::set_scale(float scale) {
  table_->scale = scale;
}

void Font::set_style(const FontStyle& style) {
  table_->spacing = style.spacing;
}

bool Font::is_fixed_width() const {
  return table_->fixed_width != 0;
}

int32_t Font::get_height() const {
  return scaled(table_->height);
}

uint32_t Font::get_texture_count() const {
  return static_cast<uint32_t>(table_->textures.size());
}

uint32_t Font::get_texture_id(uint32_t i) const {
  return i < table_->textures.size() ? table_->textures[i] : 0;
}

void Font::set_spacing(int32_t spacing) {
  table_->spacing = spacing;
}

uint32_t Font::get_kind(uint8_t c) const {
  return table_->glyphs[c].kind;
}

int32_t Font::get_char_width(uint8_t c) const {
  const uint32_t fixed = table_->fixed_width;
  return scaled(fixed != 0 ? fixed : table_->glyphs[c].width);
}

int32_t Font::get_advance(uint8_t c) const {
  return get_char_width(c);
}

uint32_t Font::get_texture_index(uint8_t c) const {
  return table_->glyphs[c].texture_index;
}

float Font::get_u_left(uint8_t c) const {
  return table_->glyphs[c].u_left;
}

float Font::get_u_right(uint8_t c) const {
  return table_->glyphs[c].u_right;
}

float Font::get_v_top(uint8_t c) const {
  return table_->glyphs[c].v_top;
}

float Font::get_v_bottom(uint8_t c) const {
  return table_->glyphs[c].v_bottom;
}

int32_t Font::get_glyph_height(uint8_t c) const {
  const int32_t h = table_->glyphs[c].height;
  // -1 is a mark rather than a length and passes unscaled; at scale 2 it would come out as -2.
  return h == -1 ? -1 : scaled(h);
}

int32_t Font::get_offset_y(uint8_t c) const {
  return scaled(table_->glyphs[c].offset_y);
}

int32_t Font::get_spacing() const {
  return scaled(table_->spacing);
}

std::pair<int32_t, int32_t> Font::get_kerning(uint8_t, uint8_t) const {
  return {0, 0};
}

void Font::prepare_upload() {}

void Font::set_glyph(uint8_t c, const Glyph& glyph) {
  table_->glyphs[c] = glyph;
}

void Font::add_texture(uint32_t texture_id) {
  table_->textures.push_back(texture_id);
}

// Truncates toward zero: at scale 1.5, 13 becomes 19.5 and gives 19, and -3 gives -4. NaN gives 0
// and values beyond int32_t stop at its limits, since converting either directly is undefined.
int32_t Font::scaled(double value) const {
  const double v = value * static_cast<double>(table_->scale);
  if (std::isnan(v)) return 0;
  if (v >= static_cast<double>(std::numeric_limits<int32_t>::max())) {
    return std::numeric_limits<int32_t>::max();
  }
  if (v <= static_cast<double>(std::numeric_limits<int32_t>::min())) {
    return std::numeric_limits<int32_t>::min();
  }
  return static_cast<int32_t>(v);
}

void Font::build_grid(const uint8_t* pixels, uint32_t width, uint32_t height, uint32_t cell_width,
                      uint32_t cell_height, const CharSet& charset) {
  set_height(cell_height);
  set_fixed_width(cell_width);

  Renderizer* renderer = Renderizer::get_instance();
  // Multiplied in 64 bits, because 65536 x 65536 would wrap to 0 in 32.
  const uint64_t bytes = uint64_t{width} * height;
  if (!pixels || bytes == 0 || !within_pixel_cap(width, height)) {
    log_message("Font grid image of " + std::to_string(width) + " x " + std::to_string(height) +
                    " refused: no pixels or too large",
                kModule, Logger::ERROR_MINOR, __FILE__, __LINE__);
  } else if (!renderer) {
    log_message("No renderer to register the font grid texture with", kModule, Logger::ERROR_MINOR,
                __FILE__, __LINE__);
  } else if (auto* copy = static_cast<uint8_t*>(std::malloc(bytes))) {
    // The pixels stay the caller's; the copy, one byte per pixel, comes from std::malloc as owned
    // frame data must.
    std::memcpy(copy, pixels, bytes);
    // A texture's count starts at its creator's 1.
    CSPTexture texture = CSPTexture::adopt(new Texture());
    texture->set_size(width, height, 1);
    texture->set_frame_data(TF_INTENSITY, 1, copy, static_cast<uint32_t>(bytes), true, 0);
    // Clamped, so that sampling at the image's edge does not bring in texels of the opposite side.
    texture->set_wrap_s(1);
    texture->set_wrap_t(1);
    add_texture(renderer->register_texture(texture));
  }

  // With no texture the index wraps past the list, and finalizing makes it 0.
  lay_out_cells(get_texture_count() - 1, width, height, cell_width, cell_height, charset);
  // Has to follow the layout: it gives the characters without a cell the look of glyph 0 and
  // corrects an index past the list.
  finalize();
}

void Font::fill_grid(uint32_t texture_index, uint32_t width, uint32_t height, uint32_t cell_width,
                     uint32_t cell_height, const CharSet& charset) {
  set_height(cell_height);
  set_fixed_width(cell_width);
  lay_out_cells(texture_index, width, height, cell_width, cell_height, charset);
  finalize();
}

void Font::lay_out_cells(uint32_t texture_index, uint32_t width, uint32_t height,
                         uint32_t cell_width, uint32_t cell_height, const CharSet& charset) {
  // An empty image or a zero cell has no cells to hand out.
  if (cell_height == 0 || cell_width == 0 || cell_width > width || height == 0) return;
  Glyph cell;
  cell.kind = Glyph::DRAWN;
  cell.texture_index = texture_index;
  cell.width = cell_width;
  const float w = static_cast<float>(width);
  const float h = static_cast<float>(height);
  // A partial cell at the right edge is dropped: width 100 with cells of 16 gives 6 columns.
  const uint32_t columns = width / cell_width;
  int32_t next = 0;
  // The row count is the cell height's value, as the built-in font expects.
  for (uint32_t r = 0; r < cell_height; ++r) {
    int32_t last = -1;
    for (uint32_t k = 0; k < columns; ++k) {
      // Cells go to the members of charset, left to right and row by row; a character that is not
      // a member takes no cell. With members 32, 33 and 40 the first three cells go to these.
      // Character 255 ends the layout and never gets a cell.
      const int32_t c = charset.next_member(next);
      if (c < 0 || c == 255) return;
      next = c + 1;
      Glyph& g = table_->glyphs[static_cast<uint8_t>(c)];
      g = cell;
      // In a 256 x 256 image with 16 x 16 cells, k = 3 and r = 2 give u 0.1875 to 0.25 and v 0.125
      // to 0.1875. The products are taken in 64 bits so that they cannot wrap.
      g.u_left = static_cast<float>(uint64_t{k} * cell_width) / w;
      g.v_top = static_cast<float>(uint64_t{r} * cell_height) / h;
      // The width in texture units is taken over the height: grid images
      // are square.
      g.u_right = g.u_left + static_cast<float>(cell_width) / h;
      g.v_bottom = g.v_top + static_cast<float>(cell_height) / h;
      last = c;
    }
    if (last == 254) return;
  }
}
