#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core_engine/gui/resources/font.h"
#include "core_engine/gui/widgets/border.h"
#include "core_engine/gui/widgets/drawable.h"
#include "core_engine/gui_extension/bindings/engine3d/gui_mesh.h"

class Renderizer;

// The draw area that retains its drawing as a GUIMesh and hands it to the
// renderer each frame. Clipping areas nest: the scissor is the
// intersection of every clipping area being rendered.
class Drawable_GUIMesh : public Drawable {
 public:
  // With a parent: appended to its children, its scale copied. Without
  // one: at (0, 0) with the renderer's screen size.
  explicit Drawable_GUIMesh(Drawable* parent = nullptr);
  ~Drawable_GUIMesh() override;

  void render() override;
  float to_size(int32_t value) override { return static_cast<float>(value); }
  float to_coord(int32_t value) override { return static_cast<float>(value); }
  void draw_line(const RGBA_Color& color, int32_t x1, int32_t y1, int32_t x2, int32_t y2) override;
  void draw_triangle(const RGBA_Color& color, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                     int32_t x3, int32_t y3) override;
  void draw_rect(const RGBA_Color& color, int32_t x, int32_t y, int32_t w, int32_t h) override;
  void fill_rect(const RGBA_Color& color, int32_t x, int32_t y, int32_t w, int32_t h) override;
  void draw_rect_list(const std::vector<int32_t>& records) override;
  void fill_gradient(const std::array<RGBA_Color, 4>& colors, int32_t x, int32_t y, int32_t w,
                     int32_t h) override;
  // Text goes through the text renderer; without a font registry nothing
  // is drawn and the metrics answer 0 (width) or 1.
  void draw_text(int32_t x, int32_t y, const std::string& text, const RGBA_Color& color,
                 const FontRef& font, bool shadowed, bool rich) override;
  void draw_text_cut(float scale, int32_t x, int32_t y, const std::string& text,
                     const RGBA_Color& color, int32_t max_width, const FontRef& font, bool shadowed,
                     bool rich) override;
  int32_t get_text_width(const std::string& text, const FontRef& font) override;
  int32_t get_font_height(const FontRef& font, float scale) override;
  int32_t get_char_width(int32_t c, const FontRef& font) override;
  std::string get_font_name(const FontRef& font) override;
  // Shadows are baked into the glyphs: nothing to set.
  void set_secondary_text_color(uint8_t r, uint8_t g, uint8_t b, uint8_t a) override;
  void set_secondary_text_color(const RGBA_Color& color) override;
  std::unique_ptr<BitMap> grab_pixels() override;
  void draw_texture(uint32_t texture_id, int32_t x, int32_t y, int32_t w, int32_t h,
                    const RGBA_Color& color, int32_t mode_x, int32_t mode_y,
                    int32_t texture_param) override;
  void draw_texture_border(uint32_t texture_id, int32_t x, int32_t y, int32_t w, int32_t h,
                           const Border& border, const RGBA_Color& color, int32_t mode,
                           int32_t texture_param) override;
  void draw_texture_border_ex(int32_t x, int32_t y, int32_t w, int32_t h,
                              const Border& texture_border, const Border& screen_border,
                              const RGBA_Color& color, uint32_t texture_id,
                              int32_t texture_param) override;
  void draw_texture_quad(uint32_t texture_id, const std::array<Point, 4>& corners,
                         const std::array<Vector2D, 4>& uvs, const RGBA_Color& color,
                         int32_t texture_param) override;
  uint32_t register_texture(const CSPTexture& texture) override;
  void release_texture(uint32_t texture_id) override;
  void clear() override;
  void set_clipping(bool on) override;
  void set_clip_border(const Border& border) override { clip_border = border; }
  void begin_render() override;
  void end_render() override;
  std::unique_ptr<Drawable> create_child() override;
  void draw_texture_quad(uint32_t texture_id, const std::array<Vector2D, 4>& corners,
                         const std::array<Vector2D, 4>& uvs, const RGBA_Color& color,
                         int32_t texture_param) override;
  void update_texture(uint32_t texture_id, const void* data) override;
  bool texture_has_alpha(uint32_t texture_id) override;
  bool is_clipping() const override { return clipping; }
  bool is_empty() const override { return mesh->is_empty(); }
  void add_mesh(Mesh* embedded_mesh, int32_t x, int32_t y) override;

  // The area keeps the mesh.
  GUIMesh* get_mesh() const { return mesh.get(); }
  float get_depth() const { return depth; }
  void set_depth(float z) { depth = z; }
  bool is_fresh() const { return fresh; }
  const Border& get_clip_border() const { return clip_border; }
  // Set on an area whose owner draws the mesh itself (a widget node in the
  // scene): render and clipping then leave the renderer alone. Children
  // created later inherit it.
  void set_drawn_by_owner(bool on) { drawn_by_owner = on; }
  bool is_drawn_by_owner() const { return drawn_by_owner; }

 private:
  // Hands the text to the text renderer, never flipped or centred.
  void draw_with_renderer(float x, float y, float scale, const std::string& text,
                          const RGBA_Color& color, uint8_t alpha, const FontRef& font,
                          bool shadowed, bool rich);
  // The registry's font for the reference at that scale with its style;
  // empty without a registry.
  static CSPFont styled_font(const FontRef& font, float scale);
  // The texture, or empty when it is not ready to draw (the area then
  // needs a redraw).
  CSPTexture fetch_ready_texture(uint32_t texture_id);
  // A surface of `primitive` with the texture in slot 0 and the colour.
  PolyArray* new_textured(uint32_t primitive, uint32_t texture_id, const CSPTexture& texture,
                          int32_t texture_param, const RGBA_Color& color);
  // Two triangles over the cell with its texture coordinates.
  static void add_cell(PolyArray& p, float x0, float y0, float x1, float y1, float u0, float v0,
                       float u1, float v1);

  std::unique_ptr<GUIMesh> mesh;
  float depth = 0.0f;
  bool clipping = false;
  bool fresh = false;
  bool drawn_by_owner = false;
  Border clip_border;
};
