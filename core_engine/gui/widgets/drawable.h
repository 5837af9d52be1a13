#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <sigc++/sigc++.h>

#include "core_engine/graphics/types/bitmap.h"
#include "core_engine/graphics/types/rgba_color.h"
#include "core_engine/graphics/types/texture.h"
#include "core_engine/gui/widgets/border.h"
#include "core_engine/gui/widgets/point.h"
#include "core_engine/gui/widgets/style_box.h"
#include "core_engine/math/vector2d.h"

class FontRef;
class Mesh;

// A widget's drawing surface. Draw areas form a tree mirroring the widget
// tree; parent and children links are weak (a widget owns its area).
// Coordinates are pixels from the area's own origin; every colour gets the
// area's alpha first. Main thread only, except release_texture.
class Drawable {
 public:
  // Inherited alpha not computed yet.
  static constexpr uint16_t kAlphaUnknown = 0xFFFF;

  Drawable() = default;
  Drawable(const Drawable&) = delete;
  Drawable& operator=(const Drawable&) = delete;

  virtual void render() = 0;                  // 1
  virtual float to_size(int32_t value) = 0;   // 2
  virtual float to_coord(int32_t value) = 0;  // 3
  virtual void draw_line(const RGBA_Color& color, int32_t x1, int32_t y1, int32_t x2,
                         int32_t y2) = 0;  // 4
  virtual void draw_triangle(const RGBA_Color& color, int32_t x1, int32_t y1, int32_t x2,
                             int32_t y2, int32_t x3, int32_t y3) = 0;  // 5
  virtual void draw_rect(const RGBA_Color& color, int32_t x, int32_t y, int32_t w,
                         int32_t h) = 0;  // 6
  virtual void fill_rect(const RGBA_Color& color, int32_t x, int32_t y, int32_t w,
                         int32_t h) = 0;  // 7
  // Records of five values: colour 0xRRGGBBAA, x, y, w, h; no alpha applied.
  virtual void draw_rect_list(const std::vector<int32_t>& records) = 0;  // 8
  // Corners top-left, top-right, bottom-left, bottom-right.
  virtual void fill_gradient(const std::array<RGBA_Color, 4>& colors, int32_t x, int32_t y,
                             int32_t w, int32_t h) = 0;  // 9
  virtual void draw_text(int32_t x, int32_t y, const std::string& text, const RGBA_Color& color,
                         const FontRef& font, bool shadowed, bool rich) = 0;  // 10
  virtual void draw_text_cut(float scale, int32_t x, int32_t y, const std::string& text,
                             const RGBA_Color& color, int32_t max_width, const FontRef& font,
                             bool shadowed, bool rich) = 0;                               // 11
  virtual int32_t get_text_width(const std::string& text, const FontRef& font) = 0;       // 12
  virtual int32_t get_font_height(const FontRef& font, float scale) = 0;                  // 13
  virtual int32_t get_char_width(int32_t c, const FontRef& font) = 0;                     // 14
  virtual std::string get_font_name(const FontRef& font) = 0;                             // 15
  virtual void set_secondary_text_color(uint8_t r, uint8_t g, uint8_t b, uint8_t a) = 0;  // 16
  virtual void set_secondary_text_color(const RGBA_Color& color) = 0;                     // 17
  // Format 6, the width rounded to a multiple of 4.
  virtual std::unique_ptr<BitMap> grab_pixels() = 0;  // 18
  // Modes per axis: 0 native size (cropped), 1 stretched, 2 repeated.
  virtual void draw_texture(uint32_t texture_id, int32_t x, int32_t y, int32_t w, int32_t h,
                            const RGBA_Color& color, int32_t mode_x, int32_t mode_y,
                            int32_t texture_param) = 0;  // 19
  // A nine-patch; margins in texture pixels. Mode 1 stretches, 2 repeats,
  // 0 adds a surface without vertices.
  virtual void draw_texture_border(uint32_t texture_id, int32_t x, int32_t y, int32_t w, int32_t h,
                                   const Border& border, const RGBA_Color& color, int32_t mode,
                                   int32_t texture_param) = 0;  // 20
  virtual void draw_texture_border_ex(int32_t x, int32_t y, int32_t w, int32_t h,
                                      const Border& texture_border, const Border& screen_border,
                                      const RGBA_Color& color, uint32_t texture_id,
                                      int32_t texture_param) = 0;  // 21
  virtual void draw_texture_quad(uint32_t texture_id, const std::array<Point, 4>& corners,
                                 const std::array<Vector2D, 4>& uvs, const RGBA_Color& color,
                                 int32_t texture_param) = 0;  // 22
  // 0 on failure; the caller keeps its reference.
  virtual uint32_t register_texture(const CSPTexture& texture) = 0;  // 23
  // Queued for the renderer to free later; any thread.
  virtual void release_texture(uint32_t texture_id) = 0;   // 24
  virtual int32_t get_width() const { return width; }      // 25
  virtual int32_t get_height() const { return height; }    // 26
  virtual int32_t get_x() const { return x; }              // 27
  virtual int32_t get_y() const { return y; }              // 28
  virtual float get_scale() const { return scale; }        // 29
  virtual void set_width(int32_t w) { width = w; }         // 30
  virtual void set_height(int32_t h) { height = h; }       // 31
  virtual void set_x(int32_t px) { x = px; }               // 32
  virtual void set_y(int32_t py) { y = py; }               // 33
  virtual void set_scale(float s) { scale = s; }           // 34
  virtual int32_t get_screen_x() const;                    // 35
  virtual int32_t get_screen_y() const;                    // 36
  virtual void clear() = 0;                                // 37
  virtual void set_clipping(bool on) = 0;                  // 38
  virtual void set_clip_border(const Border& border) = 0;  // 39
  virtual void begin_render() = 0;                         // 40
  virtual void end_render() = 0;                           // 41
  // A new area whose parent is this one; the caller owns it.
  virtual std::unique_ptr<Drawable> create_child() = 0;  // 42
  // Unlinks from the parent; the children survive as roots.
  virtual ~Drawable();  // 43

  // Corners used as they are, without to_coord.
  virtual void draw_texture_quad(uint32_t texture_id, const std::array<Vector2D, 4>& corners,
                                 const std::array<Vector2D, 4>& uvs, const RGBA_Color& color,
                                 int32_t texture_param) = 0;
  virtual void update_texture(uint32_t texture_id, const void* data) = 0;
  // True for texture formats that need blending.
  virtual bool texture_has_alpha(uint32_t texture_id) = 0;
  virtual bool is_clipping() const = 0;
  virtual bool is_empty() const = 0;
  // Embeds a mesh the caller keeps, drawn at (x, y) of this area.
  virtual void add_mesh(Mesh* mesh, int32_t x, int32_t y) = 0;

  // Takes the parent's scale; does not touch either children list.
  void set_parent(Drawable* new_parent);
  Drawable* get_parent() const { return parent; }
  const std::vector<Drawable*>& get_children() const { return children; }
  bool needs_redraw() const { return redraw; }
  uint8_t get_alpha() const { return alpha; }
  // Marks this area and every descendant for redraw and drops the
  // descendants' cached inherited alpha.
  void set_alpha(uint8_t value);
  uint8_t get_inherited_alpha();
  uint8_t get_effective_alpha();
  // Alpha becomes trunc(alpha × effective / D).
  RGBA_Color apply_alpha(const RGBA_Color& color);
  void render_with_signals();
  // Paints `style` into the rectangle with this area's own primitives.
  void draw_style(const StyleBox& style, int32_t px, int32_t py, int32_t w, int32_t h);
  // 1 fills with color1; 2 a vertical gradient color1 to color2; 3 a
  // horizontal one; other modes draw nothing.
  void fill_background(const RGBA_Color& color1, const RGBA_Color& color2, int32_t mode, int32_t px,
                       int32_t py, int32_t w, int32_t h);
  bool get_texture_priority() const { return texture_priority; }
  // Between begin_render and end_render.
  bool is_rendering() const { return rendering; }

 protected:
  void mark_needs_redraw() { redraw = true; }
  void reset_needs_redraw() { redraw = false; }
  // Appends `child` to the children of `to`.
  static void link_child(Drawable* to, Drawable* child) {
    child->index_in_parent = to->children.size();
    to->children.push_back(child);
  }
  void set_rendering(bool on) { rendering = on; }

 private:
  void forget_inherited_alpha();

  Drawable* parent = nullptr;
  // In no order: a child leaves by taking the last one's place, which costs
  // no walk over its siblings.
  std::vector<Drawable*> children;
  size_t index_in_parent = 0;
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
  float scale = 1.0f;
  uint16_t inherited_alpha = kAlphaUnknown;
  uint8_t alpha = 255;
  bool redraw = false;
  bool rendering = false;
  // Handed to the texture manager with each texture drawn; nothing reads it.
  bool texture_priority = true;

 public:
  // Emitted around every render_with_signals.
  sigc::signal<void()> pre_render;
  sigc::signal<void()> post_render;
};
