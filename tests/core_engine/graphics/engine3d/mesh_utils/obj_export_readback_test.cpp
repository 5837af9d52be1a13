/*
 * Exports meshes as OBJ files, reads them back and compares the result with the mesh in memory:
 * primitive counts per surface, winding against normals, and which way closed shapes and terrain
 * face. The fixture moves into a temporary folder because the files are opened by the relative
 * path export/<name>.obj, so a mesh needs its name before it is exported. A last test draws the
 * same small terrain through OpenGL with back faces culled, which checks winding and normals on
 * screen instead of in a file.
 */
#include <GL/gl.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/graphics/engine3d/mesh/mesh.h"
#include "core_engine/graphics/engine3d/mesh/poly_array.h"
#include "core_engine/graphics/engine3d/mesh/surface.h"
#include "core_engine/graphics/engine3d/mesh_utils/mesh_utils.h"
#include "core_engine/math/volumes/box_volume.h"
#include "core_engine/math/volumes/height_map_volume.h"
#include "core_engine/math/volumes/sphere_volume.h"
#include "tests/core_engine/graphics/engine3d/mesh_utils/mesh_utils_fixture.h"
#include "tests/support/gl_mesh_draw_fixture.h"
#include "tests/support/obj_reader.h"
#include "tests/support/temp_dir.h"
#include "tests/support/working_folder_guard.h"

namespace {

using obj_reader::ObjCorner;
using obj_reader::ObjFile;
using obj_reader::ObjGroup;
using obj_reader::read_obj;

// Right-handed: for a triangle a, b, d the product of b - a and d - a points to the side from
// which the corners run counter-clockwise.
Vector3D cross(const Vector3D& a, const Vector3D& b) {
  return Vector3D(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}

float dot(const Vector3D& a, const Vector3D& b) {
  return a.x * b.x + a.y * b.y + a.z * b.z;
}

// Triangles and lines the surface draws, whether indexed or not.
void expected_primitives(const Surface& surface, size_t& faces, size_t& lines) {
  // Both are cleared first, so a surface without a poly array counts as nothing drawn.
  faces = lines = 0;
  PolyArray* poly = surface.get_polyarray(-1);
  if (!poly) return;
  const size_t indices = poly->indices()->size();
  const size_t vertices = poly->positions()->size();
  // An index list is counted as triangles whatever the primitive type says, three indices to a
  // face. Without one, the type decides: six vertices are two triangles or three lines.
  if (indices > 0) {
    faces = indices / 3;
  } else if (poly->primitive_type == PolyArray::PRIM_TRIANGLES) {
    faces = vertices / 3;
  } else if (poly->primitive_type == PolyArray::PRIM_LINES) {
    lines = vertices / 2;
  }
}

// 3 x 3 samples 2 apart, gently uneven.
void fill_small_height_map(HeightMapVolume& map) {
  // Neighbours differ by at most 0.5 over a distance of 2, a slope of a quarter at most. The
  // normals therefore stay close to +y, which the thresholds in the terrain tests rely on.
  const std::vector<float> heights = {0.0f, 0.25f, 0.5f, 0.25f, 0.75f, 0.5f, 0.5f, 0.5f, 1.0f};
  EXPECT_TRUE(map.set(Vector3D(0, 0, 0), heights, 3, 3, 2.0f));
}

// Runs each test inside its own temporary folder, so the relative export path can't touch the real
// working folder.
class ObjExportReadback : public MeshUtilsFixture {
 protected:
  // The order of these two members matters: guard is built from temp's path, and it is destroyed
  // first, while the folder still exists.
  TempDir temp;
  WorkingFolderGuard guard{temp.path()};
};

// Builds each mesh, exports it and checks the file as an importer would see it, by winding order
// and stored normals. Flat or open shapes have no outside, so for them just the agreement of the
// two is tested.
TEST_F(ObjExportReadback, ImportersSeeEveryPrimitiveFacingOut) {
  // Where a face's outside is, if the surface has one.
  enum class Facing { ANY, AWAY_FROM_CENTRE, UP };
  struct Case {
    const char* name;
    std::function<CountedPtr<Mesh>()> build;
    Facing facing;
    // Used with AWAY_FROM_CENTRE only, and must lie inside the shape.
    Vector3D centre = {};
  };
  auto fresh = [] { return CountedPtr<Mesh>::adopt(new Mesh(-1)); };
  const Case cases[] = {
      {"quad",
       [&] {
         CountedPtr<Mesh> m = fresh();
         MeshUtils::make_quad(*m, true, 1, -1, -1, 1, 0, 0);
         return m;
       },
       Facing::ANY},
      {"grid",
       [&] {
         CountedPtr<Mesh> m = fresh();
         MeshUtils::make_grid(*m, 3, 2, RGBA_Color(10, 20, 30, 255), 1.0f);
         return m;
       },
       Facing::ANY},
      {"placeholder", [] { return MeshUtils::make_placeholder_mesh(Matrix4D()); }, Facing::ANY},
      {"gizmo", [] { return MeshUtils::make_axis_gizmo(Matrix4D()); }, Facing::ANY},
      {"normals",
       [&] {
         CountedPtr<Mesh> quad = fresh();
         MeshUtils::make_quad(*quad, true, 1, -1, -1, 1, 0, 0);
         CountedPtr<Mesh> m = fresh();
         MeshUtils::make_normals_mesh(*quad, *m);
         return m;
       },
       Facing::ANY},
      {"box",
       [&] {
         CountedPtr<Mesh> m = fresh();
         BoxVolume box;
         // Lies off the origin with sides of 1, 2 and 4, so faces turned away from the origin
         // instead of the box's own centre would fail. The centre given below is the midpoint of
         // these corners.
         box.set(Vector3D(1, 2, 3), Vector3D(2, 4, 7));
         EXPECT_TRUE(MeshUtils::mesh_from_polygon_volume(box, *m));
         return m;
       },
       Facing::AWAY_FROM_CENTRE, Vector3D(1.5f, 3.0f, 5.0f)},
      {"sphere",
       [&] {
         CountedPtr<Mesh> m = fresh();
         SphereVolume sphere;
         sphere.set(Vector3D(5, -1, 2), 3.0f);
         EXPECT_TRUE(MeshUtils::mesh_from_polygon_volume(sphere, *m));
         return m;
       },
       Facing::AWAY_FROM_CENTRE, Vector3D(5, -1, 2)},
      {"terrain",
       [&] {
         CountedPtr<Mesh> m = fresh();
         HeightMapVolume map;
         fill_small_height_map(map);
         EXPECT_TRUE(MeshUtils::mesh_from_polygon_volume(map, *m));
         return m;
       },
       Facing::UP},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CountedPtr<Mesh> made = c.build();
    ASSERT_TRUE(made);
    Mesh& mesh = *made;
    // The name decides the file name, so it has to be set before the export and match the path
    // read back.
    mesh.set_name(c.name);
    EXPECT_TRUE(MeshUtils::export_obj(mesh));
    const ObjFile obj = read_obj(std::string("export/") + c.name + ".obj");
    // One group per surface, in the same order. The loop below uses the surface number as an index
    // into the groups, so a mismatch must end the test here.
    ASSERT_EQ(obj.groups.size(), mesh.get_surface_count());
    size_t all_primitives = 0;
    for (uint32_t s = 0; s < mesh.get_surface_count(); ++s) {
      size_t faces = 0, lines = 0;
      expected_primitives(*mesh.get_surface(s), faces, lines);
      EXPECT_EQ(obj.groups[s].faces.size(), faces) << "surface " << s;
      EXPECT_EQ(obj.groups[s].lines, lines) << "surface " << s;
      all_primitives += faces + lines;
    }
    // Keeps an empty mesh from passing, since its zero counts would agree with an empty file.
    EXPECT_GT(all_primitives, 0u);

    for (const ObjGroup& group : obj.groups) {
      for (const std::vector<ObjCorner>& face : group.faces) {
        // OBJ counts positions and normals from 1, hence the subtraction.
        const Vector3D& a = obj.positions[face[0].position - 1];
        const Vector3D& b = obj.positions[face[1].position - 1];
        const Vector3D& d = obj.positions[face[2].position - 1];
        const Vector3D geometric = cross(b - a, d - a);
        for (const ObjCorner& corner : face) {
          // Zero is no valid OBJ index, and subtracting one from it would wrap around to a huge
          // offset.
          ASSERT_NE(corner.normal, 0u);
          const Vector3D& n = obj.normals[corner.normal - 1];
          // A surface without normals writes zero ones: nothing to agree with.
          if (dot(n, n) == 0.0f) continue;
          // A positive product is enough: smoothed normals may lean away from the face's own
          // direction but must stay on its front side.
          EXPECT_GT(dot(n, geometric), 0.0f)
              << "face " << face[0].position << " " << face[1].position << " " << face[2].position;
        }
        // For a convex shape, the line from the centre to the middle of a face leaves through that
        // face, so an outward winding gives a positive product.
        const Vector3D middle = (a + b + d) * (1.0f / 3.0f);
        if (c.facing == Facing::AWAY_FROM_CENTRE) {
          EXPECT_GT(dot(geometric, middle - c.centre), 0.0f);
        } else if (c.facing == Facing::UP) {
          EXPECT_GT(geometric.y, 0.0f);
        }
      }
    }
  }
}

// Compares the exported normals with those the volume itself reports close to each corner. The
// mesh normal must have length one, and the two may differ by about 25 degrees at most.
TEST_F(ObjExportReadback, HeightMapNormalsAgreeWithTheVolume) {
  HeightMapVolume map;
  fill_small_height_map(map);
  Mesh mesh;
  ASSERT_TRUE(MeshUtils::mesh_from_polygon_volume(map, mesh));
  mesh.set_name("terrain");
  MeshUtils::export_obj(mesh);
  const ObjFile obj = read_obj("export/terrain.obj");
  ASSERT_EQ(obj.groups.size(), 1u);
  size_t checked = 0;
  for (const std::vector<ObjCorner>& face : obj.groups[0].faces) {
    for (const ObjCorner& corner : face) {
      const Vector3D& p = obj.positions[corner.position - 1];
      const Vector3D& n = obj.normals[corner.normal - 1];
      // Just inside the grid, toward its middle, so the volume answers.
      const float x = p.x + (p.x < 2.0f ? 0.1f : -0.1f);
      // A corner at 0 is sampled at 0.1, one at 4 at 3.9, and one in the middle at 2 moves to 1.9.
      const float z = p.z + (p.z < 2.0f ? 0.1f : -0.1f);
      const Vector3D volume_normal = map.get_normal(x, z);
      EXPECT_NEAR(n.length(), 1.0f, 1e-3f);
      // Divided by its length because the volume's normal is not assumed to be of length one; n
      // has just been checked.
      EXPECT_GT(dot(n, volume_normal) / volume_normal.length(), 0.9f)
          << "at " << p.x << ", " << p.z;
      ++checked;
    }
  }
  // Four cells of two triangles with three corners each. This also catches a file without faces,
  // for which the loop would check nothing.
  EXPECT_EQ(checked, 24u);
}

using HeightMapDrawTest = GlMeshDrawFixture;

// A triangle wound the wrong way is culled and leaves black pixels, and a normal turned away from
// the light gives black ones too. Either fault lowers the count of lit pixels.
TEST_F(HeightMapDrawTest, SeenFromAboveWithBackFacesCulledTheTerrainIsLit) {
  HeightMapVolume map;
  fill_small_height_map(map);
  Mesh mesh;
  ASSERT_TRUE(MeshUtils::mesh_from_polygon_volume(map, mesh));
  PolyArray& poly = *mesh.get_surface(0)->get_polyarray(-1);

  glViewport(0, 0, 64, 64);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  // The 4 x 4 grid fills the window; the eye looks down -y.
  glOrtho(0, 4, -4, 0, -10, 10);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glRotatef(90, 1, 0, 0);  // world +y toward the eye, world +z down the screen
  const GLfloat from_above[4] = {0, 1, 0, 0};
  const GLfloat white[4] = {1, 1, 1, 1};
  const GLfloat black[4] = {0, 0, 0, 1};
  // The light's position is transformed by the modelview matrix in force at this call, so it must
  // come after the rotation. The last component of 0 makes it a direction: world +y, which the
  // rotation turns toward the eye.
  glLightfv(GL_LIGHT0, GL_POSITION, from_above);
  glLightfv(GL_LIGHT0, GL_DIFFUSE, white);
  // With no ambient light, brightness comes from the diffuse term alone and so depends on the
  // normals.
  glLightfv(GL_LIGHT0, GL_AMBIENT, black);
  glLightModelfv(GL_LIGHT_MODEL_AMBIENT, black);
  glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, white);
  glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, black);
  glEnable(GL_LIGHTING);
  glEnable(GL_LIGHT0);
  glEnable(GL_NORMALIZE);
  glDisable(GL_TEXTURE_2D);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_BLEND);
  glFrontFace(GL_CCW);
  glCullFace(GL_BACK);
  glEnable(GL_CULL_FACE);
  glBegin(GL_TRIANGLES);
  // Positions and normals are looked up with the same index. The normal has to be sent first,
  // since glVertex3f uses the one that is current.
  for (uint16_t i : *poly.indices()) {
    const Vector3D& n = (*poly.normals())[i];
    const Vector3D& p = (*poly.positions())[i];
    glNormal3f(n.x, n.y, n.z);
    glVertex3f(p.x, p.y, p.z);
  }
  glEnd();
  glDisable(GL_LIGHTING);
  glDisable(GL_CULL_FACE);

  std::vector<unsigned char> pixels(64 * 64 * 4);
  // The frame has not been swapped, so the picture is still in the back buffer.
  glReadBuffer(GL_BACK);
  glReadPixels(0, 0, 64, 64, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  int lit = 0;
  // Four bytes per pixel, of which the red one is tested; light and material are white, so red
  // stands for the brightness. The limit below works out at 3686 of 4096 pixels.
  for (size_t p = 0; p < pixels.size(); p += 4) lit += pixels[p] > 128;
  // The whole window is terrain, nearly all of it facing the light.
  EXPECT_GT(lit, 64 * 64 * 9 / 10);
  EXPECT_EQ(renderer->check_gl_error(__FILE__, __LINE__), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace
