/*
 * Keeps a log of the text drawn into a GUI mesh while still drawing it. Both draw overrides append
 * an entry to the shared list and then forward their unchanged arguments to the base class, so the
 * mesh is built as usual.
 */
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core_engine/graphics/types/rgba_color.h"
#include "core_engine/gui_extension/bindings/engine3d/drawable_gui_mesh.h"

// A GUI-mesh area that keeps the texts drawn into it, in order, with their
// positions.
class TextRecordingArea : public Drawable_GUIMesh {
 public:
  // Scale, font, shadow and rich flags are forwarded but not kept here.
  struct Drawn {
    int32_t x, y;
    std::string text;
    RGBA_Color color;
    // -1 for draw_text, which has no limit.
    int32_t max_width;
  };
  void draw_text(int32_t x, int32_t y, const std::string& text, const RGBA_Color& color,
                 const FontRef& font, bool shadowed, bool rich) override {
    drawn.push_back({x, y, text, color, -1});
    Drawable_GUIMesh::draw_text(x, y, text, color, font, shadowed, rich);
  }
  void draw_text_cut(float scale, int32_t x, int32_t y, const std::string& text,
                     const RGBA_Color& color, int32_t max_width, const FontRef& font, bool shadowed,
                     bool rich) override {
    drawn.push_back({x, y, text, color, max_width});
    Drawable_GUIMesh::draw_text_cut(scale, x, y, text, color, max_width, font, shadowed, rich);
  }
  // Nothing here empties the list, so entries from successive draws pile up until the user clears
  // it.
  std::vector<Drawn> drawn;
};
