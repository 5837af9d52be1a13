#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core_engine/graphics/engine3d/mesh/mesh.h"
#include "core_engine/graphics/engine3d/mesh/poly_array.h"
#include "core_engine/graphics/types/rgba_color.h"

// The retained geometry of a draw area: one surface per drawing call, in
// call order, positions in the area's pixels, plus meshes embedded at an
// offset and text records.
class GUIMesh : public Mesh {
 public:
  struct EmbeddedMesh {
    Mesh* mesh = nullptr;
    int32_t x = 0;
    int32_t y = 0;
    // The entry holds a reference, released by clear.
    bool owned = false;
  };
  struct TextRecord {
    std::string text;
  };

  GUIMesh();
  // The source's surfaces; its embedded meshes as entries not owned here.
  explicit GUIMesh(GUIMesh& source);
  GUIMesh(const GUIMesh&) = delete;
  GUIMesh& operator=(const GUIMesh&) = delete;
  ~GUIMesh() override;

  void add_triangle(float x1, float y1, float x2, float y2, float x3, float y3,
                    const RGBA_Color& color);
  void add_rect_outline(float x, float y, float w, float h, const RGBA_Color& color);
  void add_filled_rect(float x, float y, float w, float h, const RGBA_Color& color);
  void add_line(float x1, float y1, float x2, float y2, const RGBA_Color& color);
  void add_line_two_colors(float x1, float y1, float x2, float y2,
                           const std::array<RGBA_Color, 2>& colors);
  // Corners top-left, top-right, bottom-left, bottom-right.
  void add_gradient_rect(float x, float y, float w, float h,
                         const std::array<RGBA_Color, 4>& colors);
  // Records of five values: colour 0xRRGGBBAA, x, y, w, h; a short tail is
  // ignored.
  void add_rect_list(const std::vector<int32_t>& records);

  // The caller keeps the mesh.
  void add_mesh(Mesh* mesh, int32_t x, int32_t y);
  // Surfaces, entries (owned meshes deleted) and text records dropped.
  void clear() override;
  bool is_empty() const;

  const std::vector<EmbeddedMesh>& get_embedded_meshes() const { return embedded; }
  uint32_t get_embedded_count() const { return static_cast<uint32_t>(embedded.size()); }
  std::vector<TextRecord>& get_text_records() { return texts; }
  uint32_t get_text_record_count() const { return static_cast<uint32_t>(texts.size()); }

  // 1 for an opaque colour, 2 for one with alpha.
  static uint32_t single_color_mode(const RGBA_Color& color);
  // Moves the vertices of `p` by the renderer's pixel-centre offset when
  // its coordinate convention asks for one.
  static void apply_coordinate_convention(PolyArray& p);

 private:
  PolyArray* new_single_color(uint32_t primitive, const RGBA_Color& color);

  std::vector<EmbeddedMesh> embedded;
  std::vector<TextRecord> texts;
};
