/*
 * Plain value type describing how a box is painted: a mode, a border, four indexed colours, a
 * centre colour and texture settings. The setters only store, so settings can be made in any order
 * and a mode change leaves the rest in place. Copying a box copies all of its settings, which
 * clear() relies on.
 */
#pragma once

#include <array>
#include <cstdint>

#include "core_engine/graphics/types/rgba_color.h"
#include "core_engine/gui/widgets/border.h"

// How a widget's box is painted: nothing, a flat fill, line bevel, shaded
// button bevel, textured frame or four-corner gradient.
class StyleBox {
 public:
  static constexpr int32_t NONE = 0;
  static constexpr int32_t FLAT = 1;
  static constexpr int32_t LINES = 2;
  static constexpr int32_t GRADIENTS = 3;
  static constexpr int32_t TEXTURE = 4;
  static constexpr int32_t FLAT_GRADIENT = 5;

  StyleBox() = default;
  // Assigning a fresh object makes the member initialisers below the one place where defaults
  // live; a new field with an initialiser is reset here without further work.
  void clear() { *this = StyleBox(); }

  void set_mode(int32_t m) { mode = m; }
  int32_t get_mode() const { return mode; }
  void set_border(const Border& b) { border = b; }
  const Border& get_border() const { return border; }
  // Scripts edit the border in place through this one.
  Border& get_border() { return border; }
  // Indices outside 0 to 3 are logged and change nothing.
  void set_line_margin_color(int32_t index, const RGBA_Color& color);
  RGBA_Color get_line_margin_color(int32_t index) const;
  void set_gradient_color(int32_t index, const RGBA_Color& color);
  const std::array<RGBA_Color, 4>& get_gradient_colors() const { return colors; }
  void set_flat_center_color(const RGBA_Color& color) { main_color = color; }
  const RGBA_Color& get_flat_center_color() const { return main_color; }
  void set_texture_ID(int32_t id) { texture_id = id; }
  int32_t get_texture_ID() const { return texture_id; }
  void set_texture_mode(int32_t m) { texture_mode = m; }
  int32_t get_texture_mode() const { return texture_mode; }
  void set_draw_center(bool on) { draw_center = on; }
  bool is_center_drawable() const { return draw_center; }
  void set_blending_mode(int32_t m) { blending_mode = m; }
  int32_t get_blending_mode() const { return blending_mode; }

  // Compares all fields, including those the current mode may not use, so two boxes with mode NONE
  // differ if their texture ids do.
  bool operator==(const StyleBox& other) const = default;

 private:
  int32_t mode = NONE;
  int32_t blending_mode = 1;
  Border border{5, 5, 5, 5};
  std::array<RGBA_Color, 4> colors{};
  RGBA_Color main_color{255, 255, 255, 255};
  bool draw_center = true;
  int32_t texture_id = 0;
  int32_t texture_mode = 1;
};
