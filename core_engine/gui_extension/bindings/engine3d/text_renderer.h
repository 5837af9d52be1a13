#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_STROKER_H

#include "core_engine/graphics/types/rgba_color.h"
#include "core_engine/gui/resources/font_ref.h"

class GUIMesh;

// Turns texts in a registered font into textured triangles of a GUIMesh:
// one surface per font texture, two triangles per visible character. The
// process's one instance owns the FreeType library and stroker that
// scalable fonts use. Main thread only; FreeType objects are not locked.
class TextRenderer {
 public:
  // Mask bits of draw_rich_text.
  static constexpr int32_t IGNORE_COLOR_TAGS = 1;
  static constexpr int32_t IGNORE_FONT_TAGS = 2;

  // The first instance opens FreeType; any later one only logs.
  TextRenderer();
  ~TextRenderer();
  TextRenderer(const TextRenderer&) = delete;
  TextRenderer& operator=(const TextRenderer&) = delete;

  // Made on first use, destroyed at exit.
  static TextRenderer* get_instance();

  // Null when FreeType failed to open or on an instance that is not the
  // process's one.
  FT_Library get_library() const { return library; }
  FT_Stroker get_stroker() const { return stroker; }

  // Appends the text at (x, y), the top left of its line (centred: its
  // centre). alpha multiplies the colour's alpha; flip mirrors the glyphs
  // for a y-up target. Draws nothing without a font registry.
  void draw_text(float x, float y, float z, float scale, GUIMesh& mesh, std::string_view text,
                 const RGBA_Color& color, uint8_t alpha, const FontRef& font_ref, bool flip,
                 bool centred);
  // The same over marked-up text; mask bits as above.
  void draw_rich_text(float x, float y, float z, float scale, GUIMesh& mesh, std::string_view text,
                      const RGBA_Color& color, uint8_t alpha, const FontRef& font_ref, bool flip,
                      bool centred, int32_t mask);

  // The text without its markup, for scripts.
  static std::string get_stripped_text(std::string_view text);

 private:
  FT_Library library = nullptr;
  FT_Stroker stroker = nullptr;
};
