/*
 * Builds text as textured triangles appended to a GUIMesh. Marked-up text is cut into tags and
 * plain runs: tags change the running colour and font, and each run goes through the plain drawing
 * path, after which x moves on by the run's width. That path adds one surface per font texture and
 * then walks the bytes, putting each visible glyph into the surface of its texture. Fonts are
 * shared objects, so scale and style must be set before any metric is read.
 */
#include "core_engine/gui_extension/bindings/engine3d/text_renderer.h"

#include FT_LCD_FILTER_H

#include <cstddef>
#include <utility>
#include <vector>

#include "core_engine/graphics/engine3d/mesh/poly_array.h"
#include "core_engine/graphics/engine3d/mesh/surface.h"
#include "core_engine/gui/resources/font.h"
#include "core_engine/gui/resources/font_manager.h"
#include "core_engine/gui/resources/glyph.h"
#include "core_engine/gui/resources/rich_text.h"
#include "core_engine/gui/widgets/gui_open_values.h"
#include "core_engine/gui_extension/bindings/engine3d/gui_mesh.h"
#include "core_engine/misc/logging/logger.h"

namespace {

constexpr const char* kModule = "TextRenderer";
// The texture slot kind of glyph atlases.
constexpr int32_t kGlyphSlotKind = 1;

// Set by the first constructor to run and cleared by that instance's destructor.
TextRenderer* singleton = nullptr;

// One font texture's surface and its streams, held while a text is drawn.
struct GlyphSurface {
  PolyArrayAccessor<Vector3Stream> positions;
  PolyArrayAccessor<TexCoordStream> uv;
};

// Leading hexadecimal digits of a pair; a non-digit ends it.
uint8_t hex_pair(std::string_view pair) {
  int value = 0;
  for (char ch : pair) {
    int digit = -1;
    if (ch >= '0' && ch <= '9') digit = ch - '0';
    if (ch >= 'a' && ch <= 'f') digit = ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'F') digit = ch - 'A' + 10;
    if (digit < 0) break;
    // "4F" gives 4 * 16 + 15 = 79, "4G" stops at 4 and "G4" gives 0.
    value = value * 16 + digit;
  }
  return static_cast<uint8_t>(value);
}

}  // namespace

TextRenderer::TextRenderer() {
  if (singleton != nullptr) {
    log_message("Can't initialize more than one TextRenderer!\n", kModule, Logger::ERROR_SEVERE,
                __FILE__, __LINE__);
    // The refused instance keeps null handles and leaves the pointer alone, so its destructor has
    // nothing to release.
    return;
  }
  if (FT_Init_FreeType(&library) != 0) {
    log_message("Error initialize freetype library\n", kModule, Logger::WARNING, __FILE__,
                __LINE__);
    library = nullptr;
  }
  // Registered even when FreeType failed to open: the instance then stays in place with null
  // handles and opening is not tried again.
  singleton = this;
  if (library != nullptr) {
    if (FT_Stroker_New(library, &stroker) != 0) stroker = nullptr;
    FT_Library_SetLcdFilter(library, FT_LCD_FILTER_DEFAULT);
  }
}

TextRenderer::~TextRenderer() {
  if (singleton != this) return;
  // The stroker was created from the library, so it must go first.
  if (stroker != nullptr) FT_Stroker_Done(stroker);
  if (library != nullptr) FT_Done_FreeType(library);
  singleton = nullptr;
}

TextRenderer* TextRenderer::get_instance() {
  static TextRenderer instance;
  return singleton != nullptr ? singleton : &instance;
}

void TextRenderer::draw_text(float x, float y, float z, float scale, GUIMesh& mesh,
                             std::string_view text, const RGBA_Color& color, uint8_t alpha,
                             const FontRef& font_ref, bool flip, bool centred) {
  FontManager* registry = FontManager::get_singleton_instance();
  if (registry == nullptr) return;
  const CSPFont font = registry->get_font(font_ref.id);
  if (!font) return;
  // Measuring leaves the shared font at the scale it measured with: the
  // line height is read at scale 1.
  font->set_scale(1.0f);
  const int32_t line_height = font->get_height();
  const FontStyle style = font_ref.style;
  if (centred) {
    font->set_style(style);
    const int32_t width = measure_font_text_width(text, *font, false, 0, -1);
    x -= static_cast<float>(width) * scale * kPixelCentre;
    y -= static_cast<float>(line_height) * scale * kPixelCentre;
  }
  // From here the font's metrics come back already scaled, so the loop below never multiplies by
  // scale.
  font->set_scale(scale);
  font->set_style(style);

  RGBA_Color colour = color;
  // Worked out in floats and truncated; the caller's colour stays unchanged because this is a
  // copy.
  colour.alpha = static_cast<uint8_t>(static_cast<float>(alpha) *
                                      (static_cast<float>(color.alpha) / kAlphaDivisor));
  const uint32_t packed = colour.get_color_as_int_d3d();
  std::vector<GlyphSurface> surfaces;
  const uint32_t texture_count = font->get_texture_count();
  surfaces.reserve(texture_count);
  // The order of surfaces follows the font's texture indices, which lets the loop below index them
  // directly. Surfaces are added even for an empty text.
  for (uint32_t i = 0; i < texture_count; ++i) {
    PolyArray* p = mesh.add_surface_with_polyarray();
    Surface* surface = p->owner;
    surface->flag_one = true;
    surface->add_texture_slot(font->get_texture_id(i), kGlyphSlotKind, -1);
    surface->colour = packed;
    surface->has_colour = true;
    p->primitive_type = PolyArray::PRIM_TRIANGLES;
    // Chosen from the multiplied colour, so an opaque colour drawn with a lower alpha still gets
    // the mode with alpha.
    p->color_mode = GUIMesh::single_color_mode(colour);
    p->color = colour;
    surfaces.push_back({p->positions(), p->texcoords(0)});
  }

  const int32_t spacing = font->get_spacing();
  const float line = static_cast<float>(font->get_height());
  for (size_t i = 0; i < text.size(); ++i) {
    // Each byte is one character. The cast keeps bytes from 0x80 up positive where char is signed.
    const auto c = static_cast<uint8_t>(text[i]);
    const float w = static_cast<float>(font->get_char_width(c));
    // A blank moves x by its width alone, with no spacing or kerning after it.
    if (font->get_kind(c) == Glyph::BLANK) {
      x += w;
      continue;
    }
    // A font without the glyph's texture (one registered before its upload)
    // has no surface to take it.
    const uint32_t index = font->get_texture_index(c);
    if (index < surfaces.size()) {
      const int32_t glyph_height = font->get_glyph_height(c);
      const float h = glyph_height == -1 ? line : static_cast<float>(glyph_height);
      const float oy = static_cast<float>(font->get_offset_y(c));
      float top = y + (line - h) - oy;
      float bottom = y + line - oy;
      float v_top = font->get_v_top(c);
      float v_bottom = font->get_v_bottom(c);
      if (flip) {
        top = y + oy;
        bottom = y + oy + h;
        std::swap(v_top, v_bottom);
      }
      const float u_left = font->get_u_left(c);
      const float u_right = font->get_u_right(c);
      GlyphSurface& s = surfaces[index];
      // No corners are shared: six vertices make two triangles, split along the diagonal from top
      // left to bottom right.
      s.positions->push_back(Vector3D(x, top, z));
      s.positions->push_back(Vector3D(x + w, top, z));
      s.positions->push_back(Vector3D(x + w, bottom, z));
      s.positions->push_back(Vector3D(x, top, z));
      s.positions->push_back(Vector3D(x + w, bottom, z));
      s.positions->push_back(Vector3D(x, bottom, z));
      // Must follow the order of the positions above, as the two streams are matched by index.
      s.uv->push_back(Vector2D(u_left, v_top));
      s.uv->push_back(Vector2D(u_right, v_top));
      s.uv->push_back(Vector2D(u_right, v_bottom));
      s.uv->push_back(Vector2D(u_left, v_top));
      s.uv->push_back(Vector2D(u_right, v_bottom));
      s.uv->push_back(Vector2D(u_left, v_bottom));
    }
    // In floats: metrics of a huge scale are each near the int32 limit.
    x += static_cast<float>(font->get_advance(c)) + static_cast<float>(spacing);
    // Kerning needs a following byte in the same text, so none is applied between two runs of rich
    // text.
    if (i + 1 < text.size()) {
      x += static_cast<float>(font->get_kerning(c, static_cast<uint8_t>(text[i + 1])).first);
    }
  }
  font->set_scale(1.0f);
}

void TextRenderer::draw_rich_text(float x, float y, float z, float scale, GUIMesh& mesh,
                                  std::string_view text, const RGBA_Color& color, uint8_t alpha,
                                  const FontRef& font_ref, bool flip, bool centred, int32_t mask) {
  RGBA_Color current = color;
  FontRef current_font = font_ref;
  std::string rest(text);
  // Ends only because both take helpers remove what they return from the front of rest.
  while (!rest.empty()) {
    if (is_rich_tag(rest)) {
      const std::string tag = take_rich_tag(rest);
      if (tag.empty()) continue;
      // With the mask bit set, colour tags are still consumed, just without effect.
      if ((mask & IGNORE_COLOR_TAGS) == 0) {
        if (tag[0] == 'C') {
          // "CFF8000" sets red 255, green 128, blue 0 and leaves alpha as it was. A shorter tag
          // changes nothing.
          if (tag.size() >= 7) {
            const std::string_view digits = std::string_view(tag).substr(1);
            current.red = hex_pair(digits.substr(0, 2));
            current.green = hex_pair(digits.substr(2, 2));
            current.blue = hex_pair(digits.substr(4, 2));
          }
          continue;
        }
        // A lone "#" returns to the caller's colour, so it has to be tested before the general "#"
        // form.
        if (tag == "#") {
          current = color;
          continue;
        }
        if (tag[0] == '#') {
          current.set(tag, color.alpha);
          continue;
        }
      }
      if ((mask & IGNORE_FONT_TAGS) == 0 && tag[0] == 'F') {
        FontManager* registry = FontManager::get_singleton_instance();
        // Starts from a default reference, so the caller's style is dropped along with its font.
        current_font = FontRef();
        if (registry != nullptr) current_font.id = registry->get_font_by_name(tag.substr(1));
      }
      continue;
    }
    const std::string run = take_plain_run(rest);
    draw_text(x, y, z, scale, mesh, run, current, alpha, current_font, flip, centred);
    // draw_text does not report where it stopped, so the run is measured with the same scale and
    // font to place the next one. y never changes: all runs share one line.
    x += static_cast<float>(measure_text_width(scale, run, current_font, true));
  }
}

std::string TextRenderer::get_stripped_text(std::string_view text) {
  return strip_rich_text(text);
}
