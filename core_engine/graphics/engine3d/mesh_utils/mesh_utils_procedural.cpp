/*
 * Builds simple meshes in code: a textured quad, a placeholder shape, an axis gizmo, flat grids,
 * lines that show normals, and a bounding box. Some functions refill a mesh the caller passes in,
 * others return a new reference-counted one. They share one pattern: add a surface, take its
 * polyarray, then push positions and the normals, colours or texture coordinates that go with
 * them, in the same vertex order. The error mesh and the gizmo both start from the placeholder, so
 * a change to its tables or surfaces shows up in all three.
 */
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "core_engine/graphics/engine3d/influences/influence_area.h"
#include "core_engine/graphics/engine3d/influences/influence_areas.h"
#include "core_engine/graphics/engine3d/mesh/mesh.h"
#include "core_engine/graphics/engine3d/mesh/poly_array.h"
#include "core_engine/graphics/engine3d/mesh/surface.h"
#include "core_engine/graphics/engine3d/mesh_utils/mesh_utils.h"
#include "core_engine/graphics/engine3d/mesh_utils/procedural_mesh_constants.h"
#include "core_engine/graphics/engine3d/renderizer/renderizer.h"
#include "core_engine/math/volumes/box_volume.h"
#include "core_engine/math/volumes/polygon_volume.h"

namespace {

// Added to a length before dividing by it, so that a zero vector gives a zero normal and not a
// division by zero.
constexpr float kEpsilon = 1e-6f;

// Without a renderer the result is an empty pointer, and the builders carry on with that as the
// material.
CountedPtr<IMaterial> flat_material() {
  Renderizer* renderer = Renderizer::get_instance();
  return renderer ? renderer->create_material("material.flat") : CountedPtr<IMaterial>();
}

// Line meshes are drawn in their constant colour; 2 when it is translucent.
uint32_t constant_colour_mode(const RGBA_Color& colour) {
  return colour.alpha == 255 ? 1u : 2u;
}

// Clearing first makes the new surface number 0, which make_grid relies on when it sets a flag on
// surface 0.
PolyArray* start_grid(Mesh& mesh, uint32_t primitive, const RGBA_Color& colour) {
  mesh.clear();
  PolyArray* poly = mesh.add_surface_with_polyarray();
  poly->primitive_type = primitive;
  poly->color_mode = constant_colour_mode(colour);
  poly->color = colour;
  return poly;
}

// Tops the normals up to the number of positions, so it has to run after the positions are in.
// Normals already present are kept: with 24 positions and 4 normals it adds 20.
void fill_constant_normals(PolyArray& poly, const Vector3D& normal) {
  const size_t n = poly.positions()->size();
  PolyArrayAccessor<Vector3Stream> normals = poly.normals();
  for (size_t i = normals->size(); i < n; ++i) normals->push_back(normal);
}

struct Segment {
  Vector3D a, b;
};

}  // namespace

// The quad is two triangles without indices, the lower right half first, so the bottom left and
// top right corners are pushed twice. The normals and texture coordinates further down depend on
// this six-vertex order.
void MeshUtils::make_quad(Mesh& mesh, bool with_normal, float top, float bottom, float left,
                          float right, float z_bottom, float z_top) {
  mesh.clear();
  PolyArray* poly = mesh.add_surface_with_polyarray();
  poly->color_mode = 1;
  poly->color = unpack_colour(kQuadColour);
  {
    PolyArrayAccessor<Vector3Stream> positions = poly->positions();
    for (const Vector3D& p : {Vector3D(left, bottom, z_bottom), Vector3D(right, bottom, z_bottom),
                              Vector3D(right, top, z_top), Vector3D(left, bottom, z_bottom),
                              Vector3D(right, top, z_top), Vector3D(left, top, z_top)})
      positions->push_back(p);
  }
  if (with_normal) {
    const float dx = right - left, dy = top - bottom, dz = z_top - z_bottom;
    // Cross product of the bottom edge (dx, 0, 0) and the side edge (0, dy, dz). A quad 2 wide and
    // 1 high with equal z values gives (0, 0, 2), which becomes about (0, 0, 1) once scaled.
    const Vector3D n(0.0f, -dx * dz, dx * dy);
    const Vector3D unit = n * (1.0f / (n.length() + kEpsilon));
    PolyArrayAccessor<Vector3Stream> normals = poly->normals();
    for (int i = 0; i < 6; ++i) normals->push_back(unit);
  }
  // Set 0 has to exist before texcoords(0) is taken.
  if (poly->get_texcoord_set_count() == 0) poly->set_texcoord_set_count(1);
  PolyArrayAccessor<TexCoordStream> uv = poly->texcoords(0);
  // Matches the positions one for one: v is 1 along the bottom edge and 0 along the top, u runs
  // from left to right.
  for (const Vector2D& t : {Vector2D(0, 1), Vector2D(1, 1), Vector2D(1, 0), Vector2D(0, 1),
                            Vector2D(1, 0), Vector2D(0, 0)})
    uv->push_back(t);
  poly->primitive_type = PolyArray::PRIM_TRIANGLES;
  mesh.get_surface(0)->flag_two = true;
}

// The shape table is split in two: the points before kPlaceholderColouredPoints go to a surface
// with vertex colours, the rest to a textured one. Moving that constant moves points between the
// surfaces.
CountedPtr<Mesh> MeshUtils::make_placeholder_mesh(const Matrix4D& m) {
  auto mesh = CountedPtr<Mesh>::adopt(new Mesh(-1));

  PolyArray* coloured = mesh->add_surface()->new_polyarray();
  coloured->primitive_type = PolyArray::PRIM_TRIANGLES;
  coloured->color_mode = 4;
  {
    PolyArrayAccessor<Vector3Stream> positions = coloured->positions();
    PolyArrayAccessor<Vector3Stream> normals = coloured->normals();
    PolyArrayAccessor<ColorStream> colours = coloured->colors(0);
    for (uint32_t i = 0; i < kPlaceholderColouredPoints; ++i) {
      positions->push_back(kPlaceholderShape[i]);
      // The table point doubles as its normal, pointing away from the table's origin. It is not
      // brought to unit length here.
      normals->push_back(kPlaceholderShape[i]);
      const float* c = kPlaceholderColours[i];
      // The table holds colour channels as floats; the casts drop any fraction.
      colours->push_back(RGBA_Color(static_cast<int>(c[0]), static_cast<int>(c[1]),
                                    static_cast<int>(c[2]), static_cast<int>(c[3])));
    }
  }

  Surface* floor = mesh->add_surface();
  PolyArray* textured = floor->new_polyarray();
  textured->primitive_type = PolyArray::PRIM_TRIANGLES;
  textured->color_mode = 0;
  floor->add_texture_slot(0, 1, -1);
  {
    PolyArrayAccessor<Vector3Stream> positions = textured->positions();
    PolyArrayAccessor<Vector3Stream> normals = textured->normals();
    for (uint32_t i = kPlaceholderColouredPoints; i < kPlaceholderPoints; ++i) {
      positions->push_back(kPlaceholderShape[i]);
      normals->push_back(kPlaceholderShape[i]);
    }
    if (textured->get_texcoord_set_count() == 0) textured->set_texcoord_set_count(1);
    PolyArrayAccessor<TexCoordStream> uv = textured->texcoords(0);
    // Six entries, so the textured part of the table needs six points for each to have a
    // coordinate.
    for (const Vector2D& t : {Vector2D(0, 0), Vector2D(1, 0), Vector2D(1, 1), Vector2D(0, 0),
                              Vector2D(1, 1), Vector2D(0, 1)})
      uv->push_back(t);
  }

  // The tables are written as they are and placed here, once.
  mesh->transform(m);
  return mesh;
}

CountedPtr<Mesh> MeshUtils::make_error_mesh(int32_t resource_id) {
  auto mesh = CountedPtr<Mesh>::adopt(new Mesh(resource_id));
  CountedPtr<Mesh> placeholder = make_placeholder_mesh(IDENTITY);
  if (placeholder) mesh->copy_structure(*placeholder);
  // The copy takes the placeholder's id.
  mesh->set_resource_id(resource_id);
  BoxVolume box;
  // Measured after the copy, so the box encloses the placeholder's geometry and not an empty mesh.
  mesh->compute_bounding_box(box);
  auto volume = std::make_unique<PolygonVolume>();
  volume->set_from_box(box);
  // The area takes over the volume. If the mesh gives no writable areas, it is returned without a
  // collision area.
  if (InfluenceAreas* areas = mesh->get_writable_influence_areas()) {
    areas->add_area(
        CountedPtr<InfluenceArea>::adopt(new InfluenceArea("COLLISION", std::move(volume), 0)));
  }
  return mesh;
}

CountedPtr<Mesh> MeshUtils::make_axis_gizmo(const Matrix4D& m) {
  CountedPtr<Mesh> mesh = make_placeholder_mesh(kStandardPlaceholderMatrix);
  for (uint32_t s = 0; s < mesh->get_surface_count(); ++s) {
    mesh->get_surface(s)->get_polyarray(0)->primitive_type = PolyArray::PRIM_LINES;
  }
  // Applied before the axes are added, so it affects the placeholder's surfaces alone. The axes
  // keep their table size until the caller's matrix is applied to the whole gizmo.
  Matrix4D placement;
  placement.load_translate(kGizmoPlacement, kGizmoPlacement, kGizmoPlacement);
  placement.scale(kGizmoPlacement, kGizmoPlacement, kGizmoPlacement);
  mesh->transform(placement);

  // In each list the first segment is the shaft, from 0.2 to 1 along the axis, and the next four
  // are the arrowhead. The remaining strokes draw the letter X, Y or Z beside the tip.
  const std::vector<Segment> axes[3] = {
      {{{0.2f, 0, 0}, {1, 0, 0}},
       {{1, 0, 0}, {0.95f, 0.05f, 0}},
       {{1, 0, 0}, {0.95f, -0.05f, 0}},
       {{1, 0, 0}, {0.95f, 0, 0.05f}},
       {{1, 0, 0}, {0.95f, 0, -0.05f}},
       {{0.9f, 0.2f, 0}, {1, 0.1f, 0}},
       {{0.9f, 0.1f, 0}, {1, 0.2f, 0}}},
      {{{0, 0.2f, 0}, {0, 1, 0}},
       {{0, 1, 0}, {-0.05f, 0.95f, 0}},
       {{0, 1, 0}, {0.05f, 0.95f, 0}},
       {{0, 1, 0}, {0, 0.95f, -0.05f}},
       {{0, 1, 0}, {0, 0.95f, 0.05f}},
       {{0.1f, 1, 0}, {0.15f, 0.95f, 0}},
       {{0.15f, 0.95f, 0}, {0.2f, 1, 0}},
       {{0.15f, 0.95f, 0}, {0.15f, 0.9f, 0}}},
      {{{0, 0, 0.2f}, {0, 0, 1}},
       {{0, 0, 1}, {-0.05f, 0, 0.95f}},
       {{0, 0, 1}, {0.05f, 0, 0.95f}},
       {{0, 0, 1}, {0, -0.05f, 0.95f}},
       {{0, 0, 1}, {0, 0.05f, 0.95f}},
       {{0.1f, 0, 0.9f}, {0.2f, 0, 0.9f}},
       {{0.2f, 0, 0.9f}, {0.1f, 0, 1}},
       {{0.1f, 0, 1}, {0.2f, 0, 1}}},
  };
  // Indexed together with axes and kGizmoAxisNormals, so all three must keep the order x, y, z.
  const uint32_t colours[3] = {kRedAxisColour, kGreenAxisColour, kBlueAxisColour};
  for (int axis = 0; axis < 3; ++axis) {
    PolyArray* poly = mesh->add_surface_with_polyarray();
    poly->primitive_type = PolyArray::PRIM_LINES;
    poly->color_mode = 1;
    poly->color = unpack_colour(colours[axis]);
    PolyArrayAccessor<Vector3Stream> positions = poly->positions();
    PolyArrayAccessor<Vector3Stream> normals = poly->normals();
    for (const Segment& segment : axes[axis]) {
      positions->push_back(segment.a);
      positions->push_back(segment.b);
      // Two normals per segment, one for each end, keep both streams the same length: the 7
      // segments of the x axis give 14 of each.
      normals->push_back(kGizmoAxisNormals[axis]);
      normals->push_back(kGizmoAxisNormals[axis]);
    }
  }

  mesh->transform(m);
  // Runs last so that it covers the placeholder's two surfaces as well as the three axes.
  for (uint32_t s = 0; s < mesh->get_surface_count(); ++s) {
    mesh->get_surface(s)->set_material(flat_material());
  }
  return mesh;
}

void MeshUtils::make_line_grid(Mesh& mesh, uint32_t columns, uint32_t rows,
                               const RGBA_Color& colour, float cell) {
  PolyArray* poly = start_grid(mesh, PolyArray::PRIM_LINES, colour);
  // The part of the grid's width that lies below zero; the rest lies above. With 4 columns and a
  // cell of 2, x runs from -hx to 8 - hx.
  const float hx = static_cast<float>(columns) * kGridFraction * cell;
  const float hy = static_cast<float>(rows) * kGridFraction * cell;
  const float right = static_cast<float>(columns) * cell - hx;
  const float top = static_cast<float>(rows) * cell - hy;
  {
    PolyArrayAccessor<Vector3Stream> positions = poly->positions();
    // Both loops include their upper bound, because n cells have n + 1 edges.
    for (uint32_t i = 0; i <= columns; ++i) {
      const float x = static_cast<float>(i) * cell - hx;
      for (uint32_t j = 0; j <= rows; ++j) {
        const float y = static_cast<float>(j) * cell - hy;
        positions->push_back({x, -hy, 0});
        positions->push_back({x, top, 0});
        positions->push_back({-hx, y, 0});
        positions->push_back({right, y, 0});
      }
    }
  }
  fill_constant_normals(*poly, kGridNormal);
}

void MeshUtils::make_grid(Mesh& mesh, uint32_t columns, uint32_t rows, const RGBA_Color& colour,
                          float cell) {
  PolyArray* poly = start_grid(mesh, PolyArray::PRIM_TRIANGLES, colour);
  mesh.get_surface(0)->flag_two = true;
  const float hx = static_cast<float>(columns) * kGridFraction * cell;
  const float hy = static_cast<float>(rows) * kGridFraction * cell;
  {
    PolyArrayAccessor<Vector3Stream> positions = poly->positions();
    // With no columns or no rows nothing is pushed, and the surface stays without vertices or
    // normals.
    for (uint32_t i = 0; i < columns && rows > 0; ++i) {
      const float x0 = static_cast<float>(i) * cell - hx;
      // Computed with the same expression as the next cell's x0, so neighbouring cells meet at
      // exactly equal coordinates.
      const float x1 = static_cast<float>(i + 1) * cell - hx;
      for (uint32_t j = 0; j < rows; ++j) {
        const float y0 = static_cast<float>(j) * cell - hy;
        const float y1 = static_cast<float>(j + 1) * cell - hy;
        // Two triangles per cell, both counter-clockwise seen from +z, with no shared vertices: a
        // grid of 2 by 3 cells has 36 positions.
        for (const Vector3D& p : {Vector3D(x0, y0, 0), Vector3D(x1, y0, 0), Vector3D(x0, y1, 0),
                                  Vector3D(x0, y1, 0), Vector3D(x1, y0, 0), Vector3D(x1, y1, 0)})
          positions->push_back(p);
      }
    }
  }
  fill_constant_normals(*poly, kGridNormal);
}

void MeshUtils::make_normals_mesh(Mesh& source, Mesh& target) {
  // Counted before the line surface is added. When source and target are the same mesh, the loop
  // then stops short of the new surface.
  const uint32_t surfaces = source.get_surface_count();
  // Clearing would destroy the input when both arguments are the same mesh; in that case the lines
  // are added to it.
  if (&target != &source) target.clear();
  PolyArray* lines = target.add_surface_with_polyarray();
  target.get_surface(0)->flag_two = true;
  lines->primitive_type = PolyArray::PRIM_LINES;
  lines->color_mode = 3;
  PolyArrayAccessor<Vector3Stream> out = lines->positions();
  PolyArrayAccessor<ColorStream> colours = lines->colors(0);
  for (uint32_t s = 0; s < surfaces; ++s) {
    const Surface* surface = source.get_surface(s);
    PolyArray* poly = surface ? surface->get_polyarray(-1) : nullptr;
    if (!poly || poly == lines) continue;
    PolyArrayAccessor<Vector3Stream> positions = poly->positions();
    PolyArrayAccessor<Vector3Stream> normals = poly->normals();
    // Only vertices that have a normal get a line.
    const size_t n = std::min(positions->size(), normals->size());
    for (size_t i = 0; i < n; ++i) {
      const Vector3D p = (*positions)[i];
      out->push_back(p);
      // The normal is used at its stored length, so one that is not of unit length shows as a
      // longer or shorter line.
      out->push_back(p + (*normals)[i] * kNormalLineLength);
      // One colour per end, in the order of the two positions, so the start and the tip can be
      // told apart.
      colours->push_back(unpack_colour(kNormalLineStartColour));
      colours->push_back(unpack_colour(kNormalLineEndColour));
    }
  }
}

CountedPtr<Mesh> MeshUtils::make_bounding_box_mesh(Mesh& source) {
  auto mesh = CountedPtr<Mesh>::adopt(new Mesh(-1));
  BoxVolume box;
  source.compute_bounding_box(box);
  // The result needs no check: a box takes a branch that returns true.
  mesh_from_polygon_volume(box, *mesh);
  for (uint32_t s = 0; s < mesh->get_surface_count(); ++s) {
    Surface* surface = mesh->get_surface(s);
    surface->flag_two = true;
    surface->set_material(flat_material());
  }
  return mesh;
}
