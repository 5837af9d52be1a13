#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "core_engine/gui/resources/glyph.h"
#include "core_engine/misc/basic_types/managed_object.h"

// The metrics and glyphs a font shares with its copies: changing the
// height, widths, scale or glyphs through one copy changes them all.
class GlyphTable : public IManagedObject {
 public:
  // Line height in pixels.
  uint32_t height = 0;
  // 0 for a proportional font, else the width of every character.
  uint32_t fixed_width = 0;
  // Letter spacing before scaling.
  int32_t spacing = 0;
  float scale = 1.0f;
  std::array<Glyph, 256> glyphs{};
  // Renderer texture ids the glyphs' texture indices point into.
  std::vector<uint32_t> textures;
  // Set once the font's data is complete; kept for the font resources.
  bool loaded = false;
};
