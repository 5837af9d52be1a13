/*
 * Exports small meshes with MeshUtils::export_obj and compares the OBJ text on disk with the
 * expected bytes. A table pairs a function that fills an empty Mesh with a path and a text, and
 * one test runs it under two global locales. The other tests count vertex lines and try target
 * paths that are already taken. Paths are relative, so the fixture must switch to its temporary
 * folder first.
 */
#include "core_engine/graphics/engine3d/mesh_utils/mesh_utils.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <locale>
#include <sstream>
#include <string>
#include <vector>

#include "core_engine/graphics/engine3d/mesh/mesh.h"
#include "core_engine/graphics/engine3d/mesh/poly_array.h"
#include "core_engine/graphics/engine3d/mesh/surface.h"
#include "tests/support/temp_dir.h"
#include "tests/support/working_folder_guard.h"

namespace {

// A decimal comma, as some user locales have.
class CommaPoint : public std::numpunct<char> {
 protected:
  char do_decimal_point() const override { return ','; }
};

// A file that can't be opened gives an empty string, just as an empty file does, so callers
// expecting no text need another check.
std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

struct Triangle {
  Vector3D a, b, c;
};

// A surface holding the given positions and normals (both per vertex),
// texture coordinates and indices.
PolyArray* add_geometry(Mesh& mesh, const char* name, const std::vector<Vector3D>& positions,
                        const std::vector<Vector3D>& normals, const std::vector<Vector2D>& uv,
                        const std::vector<uint16_t>& indices) {
  // The lists are copied one by one and may differ in length. Callers use the returned polyarray
  // to set primitive_type.
  Surface* surface = mesh.add_surface();
  surface->set_name(name);
  PolyArray* poly = surface->new_polyarray();
  for (const Vector3D& p : positions) poly->positions()->push_back(p);
  for (const Vector3D& n : normals) poly->normals()->push_back(n);
  for (const Vector2D& t : uv) poly->texcoords(0)->push_back(t);
  for (uint16_t i : indices) poly->indices()->push_back(i);
  return poly;
}

const std::vector<Vector3D> kCorners = {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}};
const std::vector<Vector3D> kUp = {{0, 1, 0}, {0, 1, 0}, {0, 1, 0}};

// OBJ numbers start at 1, so index 0 becomes 1/1/1; absent texture coordinates read 0 0. A case
// below replaces the first 7 characters, "g stone", so a longer or shorter group line needs that
// call changed too.
const char kRock[] =
    "g stone\n"
    "v 0 0 0\nvn 0 1 0\nvt 0 0\n"
    "v 1 0 0\nvn 0 1 0\nvt 0 0\n"
    "v 0 0 1\nvn 0 1 0\nvt 0 0\n"
    "f 1/1/1 2/2/2 3/3/3\n";

struct Case {
  const char* name;
  std::function<void(Mesh&)> build;
  const char* path;
  std::string want;
};

const std::vector<Case>& cases() {
  static const std::vector<Case> all = {
      {"one triangle",
       [](Mesh& m) {
         m.set_name("rock");
         add_geometry(m, "stone", kCorners, kUp, {}, {0, 1, 2});
       },
       "export/rock.obj", kRock},
      {"a second surface counts on",
       [](Mesh& m) {
         m.set_name("rock");
         add_geometry(m, "stone", kCorners, kUp, {}, {0, 1, 2});
         // Numbers run through the whole file: index 0 here becomes 0 + 3 + 1 = 4, after the 3
         // vertices of stone.
         add_geometry(m, "moss", kCorners, kUp, {}, {0, 1, 2});
       },
       "export/rock.obj",
       std::string(kRock) + "g moss\n"
                            "v 0 0 0\nvn 0 1 0\nvt 0 0\n"
                            "v 1 0 0\nvn 0 1 0\nvt 0 0\n"
                            "v 0 0 1\nvn 0 1 0\nvt 0 0\n"
                            "f 4/4/4 5/5/5 6/6/6\n"},
      {"texture coordinates are flipped",
       [](Mesh& m) {
         m.set_name("uv");
         // The second coordinate is negated, so 0.75 gives -0.75 and 0 gives -0. Six significant
         // digits turn 1234567 into 1.23457e+06. The third normal has no vertex and is left out.
         add_geometry(m, "s", {{0.5f, -2.0f, 1e-7f}, {1234567.0f, 0.125f, 2.0f}}, kUp,
                      {{0.25f, 0.75f}, {0.5f, 0.0f}}, {});
       },
       "export/uv.obj",
       "g s\n"
       "v 0.5 -2 1e-07\nvn 0 1 0\nvt 0.25 -0.75\n"
       "v 1.23457e+06 0.125 2\nvn 0 1 0\nvt 0.5 -0\n"
       "l 1 2\n"},
      {"unnamed mesh and surface", [](Mesh& m) { add_geometry(m, nullptr, {}, {}, {}, {}); },
       "export/.obj", "g \n"},
      {"without indices, triangles run in threes",
       [](Mesh& m) {
         m.set_name("loose");
         add_geometry(m, "s", kCorners, kUp, {}, {})->primitive_type = PolyArray::PRIM_TRIANGLES;
         std::vector<Vector3D> five = kCorners;
         // Five vertices make one whole triangle; the last two are still written but belong to no
         // face.
         five.insert(five.end(), {{1, 1, 1}, {2, 2, 2}});
         add_geometry(m, "t", five, {}, {}, {})->primitive_type = PolyArray::PRIM_TRIANGLES;
       },
       "export/loose.obj",
       "g s\nv 0 0 0\nvn 0 1 0\nvt 0 0\nv 1 0 0\nvn 0 1 0\nvt 0 0\nv 0 0 1\nvn 0 1 0\nvt 0 0\n"
       "f 1/1/1 2/2/2 3/3/3\n"
       "g t\nv 0 0 0\nvn 0 0 0\nvt 0 0\nv 1 0 0\nvn 0 0 0\nvt 0 0\nv 0 0 1\nvn 0 0 0\nvt 0 0\n"
       "v 1 1 1\nvn 0 0 0\nvt 0 0\nv 2 2 2\nvn 0 0 0\nvt 0 0\n"
       "f 4/4/4 5/5/5 6/6/6\n"},
      {"without indices, lines run in twos",
       [](Mesh& m) {
         m.set_name("lines");
         add_geometry(m, "s", kCorners, kUp, {}, {})->primitive_type = PolyArray::PRIM_LINES;
       },
       "export/lines.obj",
       "g s\nv 0 0 0\nvn 0 1 0\nvt 0 0\nv 1 0 0\nvn 0 1 0\nvt 0 0\nv 0 0 1\nvn 0 1 0\nvt 0 0\n"
       "l 1 2\n"},
      {"one normal per index: a list of their own, per corner",
       [](Mesh& m) {
         m.set_name("corners");
         add_geometry(m, "before", kCorners, kUp, {}, {0, 1, 2});
         // Six normals for six indices and four positions: one per corner. The second corner,
         // index 2, becomes 6/6/5: vertex 2 + 3 + 1 and normal 1 + 3 + 1, after the 3 of each in
         // the first surface.
         add_geometry(m, "s", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
                      {{0, 0, -1}, {0, 0, -1}, {0, 0, -1}, {-1, 0, 0}, {-1, 0, 0}, {-1, 0, 0}}, {},
                      {0, 2, 1, 0, 3, 2});
         // From here vertex and normal numbers differ: 3 + 4 vertices and 3 + 6 normals came
         // before, so the first corner is 8/8/10.
         add_geometry(m, "after", kCorners, kUp, {}, {0, 1, 2});
       },
       "export/corners.obj",
       std::string(kRock).replace(0, 7, "g before") +
           "g s\nv 0 0 0\nvt 0 0\nv 1 0 0\nvt 0 0\nv 0 1 0\nvt 0 0\nv 0 0 1\nvt 0 0\n"
           "vn 0 0 -1\nvn 0 0 -1\nvn 0 0 -1\nvn -1 0 0\nvn -1 0 0\nvn -1 0 0\n"
           "f 4/4/4 6/6/5 5/5/6\nf 4/4/7 7/7/8 6/6/9\n"
           "g after\n"
           "v 0 0 0\nvn 0 1 0\nvt 0 0\nv 1 0 0\nvn 0 1 0\nvt 0 0\nv 0 0 1\nvn 0 1 0\nvt 0 0\n"
           "f 8/8/10 9/9/11 10/10/12\n"},
      {"surface without polyarray",
       [](Mesh& m) {
         m.set_name("empty");
         m.add_surface()->set_name("bare");
         add_geometry(m, "after", {{1, 2, 3}}, {{0, 0, 1}}, {}, {});
       },
       "export/empty.obj", "g bare\ng after\nv 1 2 3\nvn 0 0 1\nvt 0 0\n"},
      {"parent folder in the name", [](Mesh& m) { m.set_name("../x"); }, "export/.._x.obj", ""},
      {"slash in the name", [](Mesh& m) { m.set_name("a/b"); }, "export/a_b.obj", ""},
      {"short normal and uv lists, incomplete triple",
       [](Mesh& m) {
         m.set_name("short");
         // Vertices past the end of a list get zeros, and the fourth index, which completes no
         // triple, is dropped.
         add_geometry(m, "s", kCorners, {{1, 0, 0}}, {{0.5f, 0.5f}}, {2, 1, 0, 1});
       },
       "export/short.obj",
       "g s\n"
       "v 0 0 0\nvn 1 0 0\nvt 0.5 -0.5\n"
       "v 1 0 0\nvn 0 0 0\nvt 0 0\n"
       "v 0 0 1\nvn 0 0 0\nvt 0 0\n"
       "f 3/3/3 2/2/2 1/1/1\n"},
  };
  return all;
}

class MeshUtilsExportTest : public ::testing::Test {
 protected:
  // Declared before guard, which is built from its path and, in reverse order, is destroyed first.
  TempDir temp;
  WorkingFolderGuard guard{temp.path()};
};

TEST_F(MeshUtilsExportTest, WritesTheExpectedFileInEitherLocale) {
  const std::locale comma(std::locale::classic(), new CommaPoint);
  for (const std::locale& global : {std::locale::classic(), comma}) {
    // The global locale belongs to the whole process and is put back after the table. The checks
    // in between are EXPECT, because an early return from ASSERT would leave the comma in force
    // for later tests.
    const std::locale previous = std::locale::global(global);
    for (const Case& c : cases()) {
      SCOPED_TRACE(std::string(c.name) + (global == comma ? " (decimal comma)" : ""));
      // Each case starts without the folder, so export_obj has to create it and the entry count
      // below sees one case's output.
      std::filesystem::remove_all("export");
      Mesh mesh;
      c.build(mesh);
      EXPECT_TRUE(MeshUtils::export_obj(mesh));
      EXPECT_EQ(read_text(c.path), c.want);
      // Also tells an empty file from a missing one, as with "../x", whose slash becomes an
      // underscore and whose expected text is empty.
      EXPECT_EQ(std::distance(std::filesystem::directory_iterator("export"),
                              std::filesystem::directory_iterator()),
                1);
    }
    std::locale::global(previous);
  }
}

TEST_F(MeshUtilsExportTest, OnlyThePositionCountMakesVertices) {
  Mesh mesh;
  mesh.set_name("box");
  std::vector<Vector3D> positions(8, Vector3D(1.0f));
  // 36 normals match neither the 8 positions nor the 3 indices, so they are taken per vertex and 8
  // are written.
  std::vector<Vector3D> normals(36, Vector3D(0, 0, 1));
  add_geometry(mesh, "s", positions, normals, {}, {0, 1, 2});
  MeshUtils::export_obj(mesh);
  const std::string text = read_text("export/box.obj");
  int v = 0, vn = 0;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    v += line.rfind("v ", 0) == 0;
    vn += line.rfind("vn ", 0) == 0;
  }
  EXPECT_EQ(v, 8);
  EXPECT_EQ(vn, 8);
}

TEST_F(MeshUtilsExportTest, ReplacesAnOldFileAndSkipsOneItCannotOpen) {
  std::filesystem::create_directory("export");
  // Longer than the new text, so any remains of the old file would show in the comparison.
  std::ofstream("export/rock.obj") << std::string(1000, 'x');
  Mesh mesh;
  mesh.set_name("rock");
  add_geometry(mesh, "stone", kCorners, kUp, {}, {0, 1, 2});
  EXPECT_TRUE(MeshUtils::export_obj(mesh));
  EXPECT_EQ(read_text("export/rock.obj"), kRock);

  // A folder where the file would go: nothing written, nothing thrown, a
  // failure answered.
  std::filesystem::create_directory("export/cave.obj");
  mesh.set_name("cave");
  EXPECT_FALSE(MeshUtils::export_obj(mesh));
  EXPECT_TRUE(std::filesystem::is_directory("export/cave.obj"));
  EXPECT_TRUE(std::filesystem::is_empty("export/cave.obj"));
}

}  // namespace
