/*
 * Writes a mesh as OBJ text, surface by surface: first the vertex lines, then the faces or lines
 * that refer to them. OBJ numbers start at 1 and run on through the whole file, so two counters
 * carry the totals of the earlier surfaces into each new reference. Each vertex gets a position
 * and a texture coordinate, padded with zeros where the stream is short, which lets one number
 * serve for both.
 */
#include <cstdint>
#include <fstream>
#include <locale>
#include <string>

#include "core_engine/graphics/engine3d/mesh/mesh.h"
#include "core_engine/graphics/engine3d/mesh/poly_array.h"
#include "core_engine/graphics/engine3d/mesh/surface.h"
#include "core_engine/graphics/engine3d/mesh_utils/mesh_utils.h"
#include "core_engine/platform/file_system.h"

namespace {

constexpr const char* kExportFolder = "export";

// Mesh names come from resources: keep the file inside the folder.
std::string file_name_of(const std::string& mesh_name) {
  // One character is replaced by one, so the length stays the same: "a/b c" becomes "a_b_c". With
  // the separators gone, a name of dots is still just a file name once ".obj" is added.
  std::string out = mesh_name;
  for (char& c : out) {
    const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '.' || c == '-' || c == '_';
    if (!keep) c = '_';
  }
  return out;
}

}  // namespace

bool MeshUtils::export_obj(const Mesh& mesh) {
  make_directory(kExportFolder);
  std::ofstream out(std::string(kExportFolder) + "/" + file_name_of(mesh.get_name()) + ".obj",
                    std::ios::out | std::ios::trunc);
  if (!out.is_open()) return false;
  // The stream's own float format whatever the user's locale says.
  out.imbue(std::locale::classic());

  // Positions and texture coordinates are numbered alike; normals count on
  // their own, since a surface may hold one per face corner instead.
  uint64_t vertex_counter = 0;
  uint64_t normal_counter = 0;
  for (uint32_t s = 0; s < mesh.get_surface_count(); ++s) {
    const Surface* surface = mesh.get_surface(s);
    if (!surface) continue;
    out << "g " << surface->get_name() << '\n';
    PolyArray* poly = surface->get_polyarray(-1);
    if (!poly) continue;
    PolyArrayAccessor<Vector3Stream> positions = poly->positions();
    PolyArrayAccessor<Vector3Stream> normals = poly->normals();
    PolyArrayAccessor<IndexStream> indices = poly->indices();
    const size_t vertex_count = positions ? positions->size() : 0;
    const size_t normal_count = normals ? normals->size() : 0;
    const size_t index_count = indices ? indices->size() : 0;
    const bool has_uv = poly->get_texcoord_count(0) != 0;
    PolyArrayAccessor<TexCoordStream> uv;
    if (has_uv) uv = poly->texcoords(0);
    const size_t uv_count = uv ? uv->size() : 0;
    // Surfaces made from polygon volumes hold one normal per index (face
    // corner) beside shared positions.
    const bool per_corner =
        index_count > 0 && normal_count == index_count && normal_count != vertex_count;

    auto write_normal = [&](size_t i) {
      const Vector3D& n = (*normals)[i];
      out << "vn " << n.x << ' ' << n.y << ' ' << n.z << '\n';
    };
    for (size_t i = 0; i < vertex_count; ++i) {
      const Vector3D& p = (*positions)[i];
      out << "v " << p.x << ' ' << p.y << ' ' << p.z << '\n';
      if (!per_corner) {
        if (i < normal_count) {
          write_normal(i);
        } else {
          // The filler keeps normal numbers in step with vertex numbers when the normal stream is
          // shorter than the positions.
          out << "vn 0 0 0\n";
        }
      }
      if (i < uv_count) {
        const Vector2D& t = (*uv)[i];
        out << "vt " << t.x << ' ' << -t.y << '\n';
      } else {
        out << "vt 0 0\n";
      }
    }
    if (per_corner) {
      for (size_t i = 0; i < normal_count; ++i) write_normal(i);
    }

    auto corner = [&](uint64_t vertex, uint64_t normal) {
      // Turns a surface's zero-based index into a file-wide number: vertex 2 after 8 earlier
      // vertices becomes 11.
      const uint64_t number = vertex + vertex_counter + 1;
      out << ' ' << number << '/' << number << '/' << normal + normal_counter + 1;
    };
    // A trailing incomplete triple or pair is left out.
    if (index_count > 0) {
      for (size_t k = 0; k + 2 < index_count; k += 3) {
        out << 'f';
        // With per-corner normals the place in the index list picks the normal: for indices 0 1 2
        // 0 2 3 in the first surface, the fifth corner refers to vertex 3 and normal 5.
        for (size_t c = k; c < k + 3; ++c) corner((*indices)[c], per_corner ? c : (*indices)[c]);
        out << '\n';
      }
    } else if (poly->primitive_type == PolyArray::PRIM_TRIANGLES) {
      // Without indices the vertices themselves run in threes.
      for (size_t k = 0; k + 2 < vertex_count; k += 3) {
        out << 'f';
        for (size_t c = k; c < k + 3; ++c) corner(c, c);
        out << '\n';
      }
    } else if (poly->primitive_type == PolyArray::PRIM_LINES) {
      for (size_t k = 0; k + 1 < vertex_count; k += 2) {
        out << "l " << k + vertex_counter + 1 << ' ' << k + vertex_counter + 2 << '\n';
      }
    }
    vertex_counter += vertex_count;
    // Counts the normal lines written, fillers included, and not the size of the stream; otherwise
    // the next surface's references would be off.
    normal_counter += per_corner ? normal_count : vertex_count;
  }
  // Pushes buffered text out first, so that a late write failure shows in the stream state
  // returned below.
  out.flush();
  return static_cast<bool>(out);
}
