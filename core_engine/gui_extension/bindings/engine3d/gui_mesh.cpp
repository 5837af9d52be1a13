/*
 * Collects flat GUI drawing as mesh surfaces, next to lists of embedded meshes and texts. Each
 * drawing call adds a surface of its own with one primitive type and a colour mode: 1 and 2 for a
 * single colour, 3 and 4 for colours per vertex, the higher of each pair allowing transparency.
 * The line and rectangle methods write their vertices at depth 0 and then let
 * apply_coordinate_convention shift them for the active back end. Embedded meshes carry an
 * ownership flag that decides whether clearing or destroying this mesh releases them.
 */
#include "core_engine/gui_extension/bindings/engine3d/gui_mesh.h"

#include "core_engine/graphics/engine3d/mesh/surface.h"
#include "core_engine/graphics/engine3d/renderizer/renderizer.h"
#include "core_engine/gui/widgets/gui_open_values.h"
#include "core_engine/math/vector3d.h"

namespace {

// The back end's coordinate convention that needs the offset.
constexpr int32_t kOffsetConvention = 2;

}  // namespace

GUIMesh::GUIMesh() : Mesh(-1) {}

// Embedded meshes are shared, not cloned, and marked as not owned, so two meshes never release the
// same one. They must therefore stay alive for as long as this copy refers to them.
GUIMesh::GUIMesh(GUIMesh& source) : Mesh(-1) {
  copy_structure(source);
  for (const EmbeddedMesh& entry : source.embedded) {
    embedded.push_back({entry.mesh, entry.x, entry.y, false});
  }
  texts = source.texts;
}

GUIMesh::~GUIMesh() {
  for (EmbeddedMesh& entry : embedded) {
    if (entry.owned && entry.mesh != nullptr) entry.mesh->release();
  }
}

uint32_t GUIMesh::single_color_mode(const RGBA_Color& color) {
  return color.alpha == 255 ? 1u : 2u;
}

// Moves the stored vertices in place, so it must run once per array and after the last vertex is
// added; a second run would shift them again. Without a renderer nothing moves.
void GUIMesh::apply_coordinate_convention(PolyArray& p) {
  Renderizer* renderer = Renderizer::get_instance();
  if (renderer == nullptr || renderer->api_kind != kOffsetConvention) return;
  auto positions = p.positions();
  for (Vector3D& v : *positions) {
    v.x += kPixelCentre;
    v.y += kPixelCentre;
  }
}

PolyArray* GUIMesh::new_single_color(uint32_t primitive, const RGBA_Color& color) {
  PolyArray* p = add_surface_with_polyarray();
  p->primitive_type = primitive;
  p->color_mode = single_color_mode(color);
  p->color = color;
  return p;
}

void GUIMesh::add_triangle(float x1, float y1, float x2, float y2, float x3, float y3,
                           const RGBA_Color& color) {
  PolyArray* p = new_single_color(PolyArray::PRIM_TRIANGLES, color);
  auto positions = p->positions();
  positions->push_back(Vector3D(x1, y1, 0));
  positions->push_back(Vector3D(x2, y2, 0));
  positions->push_back(Vector3D(x3, y3, 0));
}

// A line list takes two points per edge, so each corner appears twice and four edges need eight
// vertices.
void GUIMesh::add_rect_outline(float x, float y, float w, float h, const RGBA_Color& color) {
  PolyArray* p = new_single_color(PolyArray::PRIM_LINES, color);
  p->owner->colour = color.get_color_as_int_d3d();
  p->owner->has_colour = true;
  const float right = x + w + kOutlineOffset;
  const float bottom = y + h + kOutlineOffset;
  {
    // The block ends the use of the positions handle before apply_coordinate_convention fetches
    // its own.
    auto positions = p->positions();
    for (const Vector3D& v : {Vector3D(x, y, 0), Vector3D(right, y, 0), Vector3D(right, y, 0),
                              Vector3D(right, bottom, 0), Vector3D(right, bottom, 0),
                              Vector3D(x, bottom, 0), Vector3D(x, bottom, 0), Vector3D(x, y, 0)}) {
      positions->push_back(v);
    }
  }
  apply_coordinate_convention(*p);
}

// The order top left, top right, bottom left, bottom right lets the strip form two triangles that
// share the diagonal. The far edges lie at exactly x + w and y + h, without the extra pixel that
// add_gradient_rect and add_rect_list add.
void GUIMesh::add_filled_rect(float x, float y, float w, float h, const RGBA_Color& color) {
  PolyArray* p = new_single_color(PolyArray::PRIM_TRIANGLE_STRIP, color);
  {
    auto positions = p->positions();
    positions->push_back(Vector3D(x, y, 0));
    positions->push_back(Vector3D(x + w, y, 0));
    positions->push_back(Vector3D(x, y + h, 0));
    positions->push_back(Vector3D(x + w, y + h, 0));
  }
  apply_coordinate_convention(*p);
}

void GUIMesh::add_line(float x1, float y1, float x2, float y2, const RGBA_Color& color) {
  PolyArray* p = new_single_color(PolyArray::PRIM_LINES, color);
  p->owner->colour = color.get_color_as_int_d3d();
  p->owner->has_colour = true;
  {
    auto positions = p->positions();
    positions->push_back(Vector3D(x1, y1, 0));
    positions->push_back(Vector3D(x2, y2, 0));
  }
  apply_coordinate_convention(*p);
}

void GUIMesh::add_line_two_colors(float x1, float y1, float x2, float y2,
                                  const std::array<RGBA_Color, 2>& colors) {
  PolyArray* p = add_surface_with_polyarray();
  p->primitive_type = PolyArray::PRIM_LINES;
  // A surface colour would replace the vertex colours: has_colour stays clear.
  p->color_mode = colors[0].alpha == 255 && colors[1].alpha == 255 ? 3u : 4u;
  {
    auto positions = p->positions();
    positions->push_back(Vector3D(x1, y1, 0));
    positions->push_back(Vector3D(x2, y2, 0));
    auto colours = p->colors(0);
    colours->push_back(colors[0]);
    colours->push_back(colors[1]);
  }
  apply_coordinate_convention(*p);
}

// Colours come in the order top left, top right, bottom left, bottom right. Four triangles meet in
// a centre vertex with the average colour, so all corners affect the middle; with two triangles
// only the ends of the shared diagonal would.
void GUIMesh::add_gradient_rect(float x, float y, float w, float h,
                                const std::array<RGBA_Color, 4>& colors) {
  PolyArray* p = add_surface_with_polyarray();
  p->primitive_type = PolyArray::PRIM_TRIANGLES;
  bool opaque = true;
  for (const RGBA_Color& c : colors) opaque = opaque && c.alpha == 255;
  p->color_mode = opaque ? 3u : 4u;
  auto average = [&colors](uint8_t RGBA_Color::*channel) {
    int sum = 0;
    for (const RGBA_Color& c : colors) sum += c.*channel;
    // Shifting divides by four and rounds down: 255, 255, 0 and 0 sum to 510 and give 127.
    return sum >> 2;
  };
  const RGBA_Color centre(average(&RGBA_Color::red), average(&RGBA_Color::green),
                          average(&RGBA_Color::blue), average(&RGBA_Color::alpha));
  const Vector3D tl(x, y, 0);
  const Vector3D tr(x + w + 1, y, 0);
  const Vector3D bl(x, y + h + 1, 0);
  const Vector3D br(x + w + 1, y + h + 1, 0);
  const Vector3D c(x + w * kPixelCentre, y + h * kPixelCentre, 0);
  {
    auto positions = p->positions();
    auto colours = p->colors(0);
    positions->reserve(12);
    colours->reserve(12);
    auto put = [&](const Vector3D& v, const RGBA_Color& col) {
      positions->push_back(v);
      colours->push_back(col);
    };
    put(tl, colors[0]), put(tr, colors[1]), put(c, centre);  // top
    put(tr, colors[1]), put(br, colors[3]), put(c, centre);  // right
    put(br, colors[3]), put(bl, colors[2]), put(c, centre);  // bottom
    put(bl, colors[2]), put(tl, colors[0]), put(c, centre);  // left
  }
  apply_coordinate_convention(*p);
}

// Draws many rectangles as one surface. Each record is five integers: colour, x, y, width, height.
// The mode is the transparent one whatever the alphas are, and an empty list still adds a surface,
// without vertices.
void GUIMesh::add_rect_list(const std::vector<int32_t>& records) {
  PolyArray* p = add_surface_with_polyarray();
  p->primitive_type = PolyArray::PRIM_TRIANGLES;
  p->color_mode = 4;
  {
    auto positions = p->positions();
    auto colours = p->colors(0);
    // Integer division ignores an incomplete record at the end: 12 values make two rectangles.
    const size_t count = records.size() / 5;
    positions->reserve(count * 6);
    colours->reserve(count * 6);
    for (size_t i = 0; i < count; ++i) {
      const int32_t* r = &records[i * 5];
      const RGBA_Color col(static_cast<uint32_t>(r[0]));
      const float x0 = static_cast<float>(r[1]);
      const float y0 = static_cast<float>(r[2]);
      // The extra one puts the far edge past the last pixel: x 10 and width 20 end at 31.
      const float x1 = x0 + static_cast<float>(r[3]) + 1;
      const float y1 = y0 + static_cast<float>(r[4]) + 1;
      for (const Vector3D& v : {Vector3D(x0, y0, 0), Vector3D(x1, y0, 0), Vector3D(x0, y1, 0),
                                Vector3D(x1, y0, 0), Vector3D(x1, y1, 0), Vector3D(x0, y1, 0)}) {
        positions->push_back(v);
        colours->push_back(col);
      }
    }
  }
  apply_coordinate_convention(*p);
}

// The caller keeps ownership and must keep the mesh alive until clear or destruction. The position
// is only stored beside it; its vertices are not changed here.
void GUIMesh::add_mesh(Mesh* mesh, int32_t x, int32_t y) {
  embedded.push_back({mesh, x, y, false});
}

void GUIMesh::clear() {
  Mesh::clear();
  // Owned meshes are released before the list is emptied, because the entries hold the pointers
  // and flags needed for it.
  for (EmbeddedMesh& entry : embedded) {
    if (entry.owned && entry.mesh != nullptr) entry.mesh->release();
  }
  embedded.clear();
  texts.clear();
}

// Embedded meshes and texts are kept outside the surfaces, so a surface count of 0 alone does not
// mean there is nothing to draw.
bool GUIMesh::is_empty() const {
  return get_surface_count() == 0 && embedded.empty() && texts.empty();
}
