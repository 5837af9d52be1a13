/*
 * Tests reading polygon volumes from a named-variable record and from a packed buffer, and writing
 * them back. Each case checks the resulting volume together with the warnings logged, since a
 * refused volume shows as a null pointer and malformed buffers as an exception. The last two tests
 * run the writer's output through the reader, first alone and then inside a version 7 mesh blob.
 */
#include "core_engine/resource_system_extension/types/3d/pack_helpers_volume.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/graphics/engine3d/influences/influence_area.h"
#include "core_engine/graphics/engine3d/influences/influence_areas.h"
#include "core_engine/graphics/engine3d/mesh/mesh.h"
#include "core_engine/misc/logging/logger.h"
#include "core_engine/resource_system/resource.h"
#include "core_engine/resource_system_extension/types/3d/resource_mesh_convert.h"
#include "tests/core_engine/resource_system_extension/types/3d/mesh_round_trip.h"
#include "tests/core_engine/resource_system_extension/types/3d/mesh_test_blobs.h"
#include "tests/support/recording_logger.h"

namespace {

const char* const kModule = "Resource Mesh";
// Messages are compared whole, so the trailing newline is part of the expectation.
const std::string kMissing = "Normals are missing in the volume, mesh should be stored again.\n";

std::vector<std::string> logged(RecordingLogger& logger, const std::string& module, int level) {
  std::vector<std::string> out;
  for (const auto& call : logger.take()) {
    if (call.module == module && call.level == level) out.push_back(call.message);
  }
  return out;
}

// A tetrahedron of four vertices and four faces, in the buffer form with
// `normals` normals and the given faces.
std::string packed(const std::vector<std::vector<uint32_t>>& faces, uint32_t normals) {
  // Layout: vertex count, coordinates, face count, indices, normal count, normals. No index count
  // is stored per face, so callers must give three indices each.
  mesh_test::Writer w;
  w.pu(4);
  for (float f : {0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 1.f}) w.f32(f);
  w.pu(static_cast<uint32_t>(faces.size()));
  for (const auto& face : faces) {
    for (uint32_t i : face) w.pu(i);
  }
  w.pu(normals);
  for (uint32_t n = 0; n < normals * 3; ++n) w.f32(0.5f);
  return w.bytes();
}

// By the right-hand rule each face points outward: {0, 2, 1} gives (0, 0, -1). Together they close
// the tetrahedron, which the convexity check in BufferForm relies on.
const std::vector<std::vector<uint32_t>> kFaces = {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}};

TEST(PackedPolygonVolume, RecordForm) {
  struct Case {
    const char* name;
    std::vector<float> vertices;  // empty: no "vertexs_array"
    std::vector<int32_t> faces;   // empty: no "faces_array"
    bool normals;
    bool gives_volume;
    size_t vertex_count;
    std::vector<std::string> warnings;
  };
  // 7 / 3 leaves two whole vertices and the 9 is dropped; the faces of that case therefore use
  // only indices 0 and 1.
  const std::vector<float> seven = {0, 0, 0, 1, 0, 0, 9};
  const std::vector<float> four = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1};
  const Case cases[] = {
      {"seven floats give two vertices", seven, {0, 1, 1}, true, true, 2, {}},
      {"no faces: null, no log", four, {}, true, false, 0, {}},
      {"no vertices: null, no log", {}, {0, 1, 2}, true, false, 0, {}},
      {"no normals: a warning", four, {0, 1, 2, 1, 2, 3, 7}, false, true, 4, {kMissing}},
      {"an index past the vertices: null",
       four,
       {0, 1, 4},
       true,
       false,
       0,
       {"Volume triangle index 4 is past its 4 vertices, volume refused\n"}},
      {"a negative index: null",
       four,
       {0, -1, 2},
       true,
       false,
       0,
       {"Volume triangle index -1 is past its 4 vertices, volume refused\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingLogger logger;
    DynamicDataStruct record;
    // An empty list leaves the variable out of the record altogether, so these cases test a
    // missing array and not an empty one.
    if (!c.vertices.empty()) *record.set_float_array_var("vertexs_array") = c.vertices;
    if (!c.faces.empty()) *record.set_int_array_var("faces_array") = c.faces;
    if (c.normals) *record.set_float_array_var("normals_array") = {0, 0, 1};
    const std::unique_ptr<PolygonVolume> volume = read_polygon_volume(record);
    // Checked before the null test below, so that the log of a refused volume is verified too.
    EXPECT_EQ(logged(logger, kModule, Logger::WARNING), c.warnings);
    ASSERT_EQ(volume != nullptr, c.gives_volume);
    if (!volume) continue;
    EXPECT_EQ(volume->get_vertices().size(), c.vertex_count);
    // Leftover indices are dropped: seven give 7 / 3 * 3 = 6. In the "no normals" case the seventh
    // is 7, past the four vertices, and yet the volume is accepted because it belongs to no whole
    // triangle.
    EXPECT_EQ(volume->get_index_count(), c.faces.size() / 3 * 3);
    // The record form is expected to leave the flag as a fresh volume has it, whereas the buffer
    // form computes it.
    EXPECT_EQ(volume->is_convex(), PolygonVolume().is_convex());
  }
}

TEST(PackedPolygonVolume, BufferForm) {
  struct Case {
    const char* name;
    std::string bytes;
    bool gives_volume;
    std::vector<std::string> warnings;
  };
  const Case cases[] = {
      {"with normals", packed(kFaces, 4), true, {}},
      {"without normals: one warning", packed(kFaces, 0), true, {kMissing}},
      {"an index past the vertices: null", packed({{0, 1, 4}}, 1), false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingLogger logger;
    DynamicBuffer in(c.bytes.data(), c.bytes.size());
    const std::unique_ptr<PolygonVolume> volume = read_polygon_volume(in);
    EXPECT_EQ(in.remaining(), 0u);  // consumed in every case
    EXPECT_EQ(logged(logger, kModule, Logger::WARNING), c.warnings);
    ASSERT_EQ(volume != nullptr, c.gives_volume);
    if (!volume) continue;
    EXPECT_EQ(volume->get_vertices().size(), 4u);
    // The convexity flag is computed: a closed tetrahedron is convex.
    EXPECT_TRUE(volume->is_convex());
    // Stored normals are passed over.
    ASSERT_EQ(volume->get_normal_count(), 4u);
    // `packed` writes 0.5 into every normal component, so any other x shows that the normal was
    // computed.
    EXPECT_NE(volume->get_normals()[0].x, 0.5f);
  }
}

TEST(PackedPolygonVolume, CutOrLyingBuffersThrow) {
  const std::string whole = packed(kFaces, 4);
  // The cuts fall at the vertex count, among the coordinates and inside the last normal. The last
  // one shows that normals must be present in full even though their values are not used.
  for (size_t cut : {size_t{1}, size_t{20}, whole.size() - 2}) {
    SCOPED_TRACE(cut);
    DynamicBuffer in(whole.data(), cut);
    EXPECT_THROW(read_polygon_volume(in), std::out_of_range);
  }
  mesh_test::Writer lying;
  // Claims 2^29 vertices, 6 GiB at 12 bytes each, with nothing behind the count; the reader must
  // throw out_of_range.
  lying.pu(1u << 29);
  DynamicBuffer in(lying.out.data, lying.out.size);
  EXPECT_THROW(read_polygon_volume(in), std::out_of_range);
}

TEST(PackedPolygonVolume, WrittenVolumesReadBack) {
  PolygonVolume volume;
  volume.set_vertices({{0, 0, 0}, {2, 0, 0}, {0, 2, 0}, {0, 0, 2}});
  volume.set_triangles({{{0, 2, 1}}, {{0, 1, 3}}, {{0, 3, 2}}, {{1, 2, 3}}});
  ASSERT_EQ(volume.get_normal_count(), 0u);
  DynamicBuffer out;
  ASSERT_TRUE(write_volume(out, volume));
  // Writing fills in the normals of the volume passed, going from none to four. The comparison of
  // normals further down depends on this having happened.
  EXPECT_EQ(volume.get_normal_count(), 4u);

  RecordingLogger logger;
  DynamicBuffer in(out.data, out.size);
  // write_volume puts the volume type first, and read_polygon_volume starts after it, so the type
  // has to be consumed here.
  EXPECT_EQ(in.read_packed_uint(), static_cast<uint32_t>(Volume::POLYGON));
  const std::unique_ptr<PolygonVolume> back = read_polygon_volume(in);
  ASSERT_TRUE(back);
  EXPECT_EQ(in.remaining(), 0u);
  EXPECT_TRUE(mesh_round_trip::same_points(back->get_vertices(), volume.get_vertices()));
  EXPECT_EQ(back->get_indices(), volume.get_indices());
  EXPECT_TRUE(mesh_round_trip::same_points(back->get_normals(), volume.get_normals()));
  // An empty log also shows that the written normals were found, as their absence would give a
  // warning.
  EXPECT_TRUE(logger.take().empty());
}

TEST(PackedPolygonVolume, OlderMeshBlobsKeepTheirPolygonAreas) {
  PolygonVolume volume;
  volume.set_vertices({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}});
  volume.set_triangles({{{0, 2, 1}}, {{0, 1, 3}}, {{0, 3, 2}}, {{1, 2, 3}}});
  mesh_test::Writer areas;
  // The area section of this version: an area count, then for each area its volume, led by the
  // type, and its name.
  areas.pu(1);
  write_volume(areas.out, volume);
  areas.str("pool");

  mesh_test::MeshRecord mesh;
  mesh.surfaces = {mesh_test::surface("Body")};
  // The writer copies this section as it stands for any version, so its layout has to suit the 7
  // passed to raw_blob.
  mesh.areas = areas.bytes();
  const std::string blob = mesh_test::raw_blob(7, {mesh});
  Resource resource;
  resource.set_storage_type(Resource::STORAGE_RAW);
  resource.get_raw_buffer().append_bytes(blob.data(), blob.size());
  std::vector<CountedPtr<Mesh>> meshes;
  ResourceMeshConvert::convert_mesh_blob(meshes, resource);
  ASSERT_EQ(meshes.size(), 1u);
  const InfluenceAreas& read = *meshes[0]->get_influence_areas();
  ASSERT_EQ(read.get_area_count(), 1u);
  EXPECT_EQ(read.get_area(0)->name, "pool");
  // The cast relies on the area having been written from a PolygonVolume above.
  const auto& polygon = static_cast<const PolygonVolume&>(*read.get_area(0)->volume);
  EXPECT_TRUE(mesh_round_trip::same_points(polygon.get_vertices(), volume.get_vertices()));
  EXPECT_EQ(polygon.get_indices(), volume.get_indices());
}

}  // namespace
