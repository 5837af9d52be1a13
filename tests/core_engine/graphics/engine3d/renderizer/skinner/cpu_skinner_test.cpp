/*
 * Skins meshes on the CPU and checks the result in two places: the vertex buffer that
 * skin_vertices uploads to, and the surface arrays that process_skeleton rewrites in the mesh
 * itself. The fixture creates a recording renderer whose skinning buffer is plain memory, builds a
 * skeleton in which just bone 1 is displaced, and hangs a one-operation render list on the mesh. A
 * test skins the chunk and then reads the uploaded bytes back at the chunk's skin_offset. The
 * renderer has to exist before skinning, since the buffer read back belongs to it.
 */
#include "core_engine/graphics/engine3d/renderizer/skinner/cpu_skinner.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core_engine/graphics/engine3d/mesh/bone.h"
#include "core_engine/graphics/engine3d/mesh/mesh.h"
#include "core_engine/graphics/engine3d/mesh/poly_array.h"
#include "core_engine/graphics/engine3d/mesh/skeleton.h"
#include "core_engine/graphics/engine3d/mesh/surface.h"
#include "core_engine/graphics/engine3d/renderizer/geometry_chunk.h"
#include "core_engine/graphics/engine3d/renderizer/render_list.h"
#include "core_engine/graphics/engine3d/renderizer/render_operation.h"
#include "core_engine/graphics/engine3d/renderizer/renderizer.h"
#include "core_engine/graphics/engine3d/renderizer/skinner/bone_index_table.h"
#include "core_engine/graphics/engine3d/renderizer/skinner/skinning_constants.h"
#include "core_engine/math/matrix4d.h"
#include "core_engine/misc/config/global_vars.h"
#include "tests/support/memory_material.h"
#include "tests/support/memory_material_parameters.h"
#include "tests/support/memory_vertex_buffer.h"
#include "tests/support/recording_logger.h"
#include "tests/support/recording_renderizer.h"

namespace {

// Reports success without writing, so a test run leaves no saved settings behind.
class QuietGlobalVars : public GlobalVars {
 public:
  bool save(const std::string&) override { return true; }
};

// Input vertex as the skinner reads it: the three marker words sit at byte offsets 32, 36 and 40,
// the bone bytes at 44 and the weights at 48. Each marker has its own value, so a word copied to
// the wrong place shows up.
struct CpuVertex {
  float position[3] = {1, 2, 3};
  float normal[3] = {0, 0, 1};
  float uv[2] = {0.25f, 0.75f};
  uint32_t word32 = 0xAAAAAAAA;
  uint32_t word36 = 0x36363636;
  uint32_t word40 = 0x40404040;
  uint8_t bones[4] = {1, 0, 0, 0};
  float weights[4] = {1, 0, 0, 0};
};
static_assert(sizeof(CpuVertex) == kSkinVertexBytes);

// Output vertex, the same 64 bytes arranged differently: the marker at offset 24 pushes uv from 24
// to 28, and the bone bytes and first three weights give way to zeros from 44 to 59.
struct SkinnedVertex {
  float position[3];
  float normal[3];
  uint32_t marker;
  float uv[2];
  uint32_t word36;
  uint32_t word40;
  uint8_t zeros[16];
  uint32_t word60;
};
static_assert(sizeof(SkinnedVertex) == kSkinVertexBytes);

// Starts from the identity so that the result is a pure translation with no rotation or scale.
Matrix4D moved(float x, float y, float z) {
  Matrix4D m;
  m.load_identity();
  m.set_translation(Vector3D(x, y, z));
  return m;
}

// Gives each test a fresh renderer, and so a skinning buffer that no other test has written to.
class CpuSkinnerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The settings object is created before the renderer and, in TearDown, released after it, so
    // it exists for the renderer's whole life.
    vars = std::make_unique<QuietGlobalVars>();
    RecordingRenderizer::install_factory();
    // The downcast relies on install_factory having run just before, which makes create_renderer
    // return the recording type.
    renderer.reset(
        static_cast<RecordingRenderizer*>(Renderizer::create_renderer("opengl", 0, nullptr)));
    ASSERT_TRUE(renderer);
  }
  void TearDown() override {
    renderer.reset();
    vars.reset();
  }

  // `bones` bones at the origin; bone 1's skin matrix moves by (0, 1, 0).
  static Skeleton* make_skeleton(Mesh& mesh, uint32_t bones) {
    Skeleton* s = mesh.create_skeleton(bones);
    for (uint32_t i = 0; i < bones; ++i) {
      auto b = std::make_unique<Bone>();
      b->set_name("bone" + std::to_string(i));
      b->set_local_matrix(moved(0, 0, 0));
      s->add_bone(std::move(b));
    }
    // The rest transforms are computed while all bones are still at the origin. Posing bone 1
    // afterwards is what makes its skin matrix differ from the identity; the closing update then
    // brings the skin matrices up to date. Callers need at least two bones, because bone 1 is
    // posed without a check.
    s->update_bone_transforms();
    s->get_bone(1)->set_pose_matrix(moved(0, 1, 0));
    s->update();
    return s;
  }

  // The mesh's first render list with one operation over the vertices.
  RenderOperation* set_chunk(Mesh& mesh, const std::vector<CpuVertex>& vertices) {
    // Here adopt takes over the reference that a new object starts with, so the list ends up owned
    // by the mesh alone once this function returns.
    auto list = CountedPtr<RenderList>::adopt(new RenderList());
    list->chunk = CountedPtr<GeometryChunk>::adopt(new GeometryChunk(0, &mesh));
    list->chunk->vertex_count = static_cast<uint32_t>(vertices.size());
    list->chunk->cpu_vertices = std::make_unique<uint8_t[]>(vertices.size() * kSkinVertexBytes);
    if (!vertices.empty()) {
      std::memcpy(list->chunk->cpu_vertices.get(), vertices.data(),
                  vertices.size() * kSkinVertexBytes);
    }
    auto op = CountedPtr<RenderOperation>::adopt(new RenderOperation());
    op->vertex_count = static_cast<uint32_t>(vertices.size());
    list->set_operations({op});
    // Any earlier list is dropped, so renderables[0] is the one just built. The returned operation
    // is a borrowed pointer that lives as long as this list does.
    mesh.renderables.clear();
    mesh.renderables.push_back(list);
    return op.get();
  }

  // Reads back count vertices starting at vertex index first, not at a byte offset. A missing or
  // too short buffer yields zero-filled vertices instead of reading out of bounds.
  std::vector<SkinnedVertex> uploaded(uint32_t first, uint32_t count) {
    auto* buffer = static_cast<MemoryVertexBuffer*>(renderer->skinning_buffer.get());
    // A fatal ASSERT needs a function returning void, so the check is non-fatal here and the
    // pointer is tested again below.
    EXPECT_TRUE(buffer);
    std::vector<SkinnedVertex> out(count);
    // The sum is widened to 64 bits so that a large first cannot wrap round and pass the range
    // check.
    if (buffer && (uint64_t{first} + count) * kSkinVertexBytes <= buffer->bytes.size()) {
      std::memcpy(out.data(), buffer->bytes.data() + size_t{first} * kSkinVertexBytes,
                  size_t{count} * kSkinVertexBytes);
    }
    return out;
  }

  std::unique_ptr<QuietGlobalVars> vars;
  std::unique_ptr<RecordingRenderizer> renderer;
  CpuSkinner skinner;
};

}  // namespace

TEST_F(CpuSkinnerTest, BlendsBoneMatricesByWeight) {
  struct Case {
    std::string name;
    std::array<uint8_t, 4> bones;
    std::array<float, 4> weights;
    std::vector<uint8_t> palette;
    std::array<float, 3> expected;
  };
  // Vertices start at (1, 2, 3) and bone 1 adds 1 to y. Half and half gives 0.5 * 3 + 0.5 * 2 =
  // 2.5. In the third case the 0.4 after the zero weight is ignored and nothing is renormalised,
  // so the whole position shrinks to 0.6 * (1, 3, 3) = (0.6, 1.8, 1.8).
  const std::vector<Case> cases = {
      {"full weight on bone 1", {1, 0, 0, 0}, {1, 0, 0, 0}, {}, {1, 3, 3}},
      {"half and half", {1, 0, 0, 0}, {0.5f, 0.5f, 0, 0}, {}, {1, 2.5f, 3}},
      {"a zero weight ends the sum", {1, 0, 1, 0}, {0.6f, 0, 0.4f, 0}, {}, {0.6f, 1.8f, 1.8f}},
      {"palette maps byte i to table[i]", {0, 0, 0, 0}, {1, 0, 0, 0}, {1, 0}, {1, 3, 3}},
      {"bone past the skeleton is the identity", {200, 0, 0, 0}, {1, 0, 0, 0}, {}, {1, 2, 3}},
      {"byte past the palette is the identity", {5, 0, 0, 0}, {1, 0, 0, 0}, {1, 0}, {1, 2, 3}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Mesh mesh;
    Skeleton* skeleton = make_skeleton(mesh, 3);
    CpuVertex v;
    std::memcpy(v.bones, c.bones.data(), 4);
    std::memcpy(v.weights, c.weights.data(), 16);
    RenderOperation* op = set_chunk(mesh, {v});
    if (!c.palette.empty()) {
      // With palette {1, 0}, bone byte 0 selects bone 1. Without a palette the byte is the bone
      // number itself.
      op->bone_palette = CountedPtr<IManagedObject>::adopt(new BoneIndexTable(c.palette));
    }
    GeometryChunk& chunk = *mesh.renderables[0]->chunk;
    ASSERT_TRUE(skinner.skin_vertices(mesh, skeleton, chunk, op));
    // The renderer outlives the loop's iterations, so the upload position is taken from the chunk
    // instead of being assumed to be zero.
    const SkinnedVertex out = uploaded(chunk.skin_offset, 1)[0];
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(out.position[i], c.expected[i], 1e-5f) << i;
    // Translation leaves the normal alone.
    const float scale = c.weights[0] == 0.6f ? 0.6f : 1.0f;
    // The normal is summed with the same weights, so the truncated case leaves it at length 0.6 as
    // well.
    EXPECT_NEAR(out.normal[2], scale, 1e-5f);
  }
}

TEST_F(CpuSkinnerTest, SkinnedVertexLayoutAndUpload) {
  Mesh mesh;
  Skeleton* skeleton = make_skeleton(mesh, 2);
  mesh.skinning_dirty = 1;
  std::vector<CpuVertex> vertices(3);
  // Makes one vertex differ from the others, so that a copy in the wrong order is noticed.
  vertices[2].uv[0] = 0.5f;
  RenderOperation* op = set_chunk(mesh, vertices);
  GeometryChunk& chunk = *mesh.renderables[0]->chunk;

  ASSERT_TRUE(skinner.skin_vertices(mesh, skeleton, chunk, op));
  EXPECT_EQ(chunk.skin_offset, 0u);
  // A successful skinning clears the dirty flag.
  EXPECT_EQ(mesh.skinning_dirty, 0);
  auto* buffer = static_cast<MemoryVertexBuffer*>(renderer->skinning_buffer.get());
  ASSERT_TRUE(buffer);
  EXPECT_EQ(buffer->written, 3u);
  // A second draw goes after the first.
  ASSERT_TRUE(skinner.skin_vertices(mesh, skeleton, chunk, op));
  EXPECT_EQ(chunk.skin_offset, 3u);
  EXPECT_EQ(buffer->written, 6u);

  // Vertices 3 to 5 are those of the second draw, which checks that appending writes whole
  // vertices and not just the counters.
  const auto out = uploaded(3, 3);
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(out[i].marker, 0xFFFFFFFFu);
    EXPECT_EQ(out[i].uv[0], vertices[i].uv[0]);
    EXPECT_EQ(out[i].uv[1], vertices[i].uv[1]);
    // Words 36 and 40 trade places, and the input's word 40 appears once more at offset 60.
    EXPECT_EQ(out[i].word36, vertices[i].word40);
    EXPECT_EQ(out[i].word40, vertices[i].word36);
    EXPECT_EQ(out[i].word60, vertices[i].word40);
    for (uint8_t z : out[i].zeros) EXPECT_EQ(z, 0);
  }
}

TEST_F(CpuSkinnerTest, NothingSkinnedAnswersFalse) {
  RecordingLogger logger;
  Mesh mesh;
  mesh.set_name("huge");
  Skeleton* skeleton = make_skeleton(mesh, 2);
  RenderOperation* op = set_chunk(mesh, std::vector<CpuVertex>(40000));
  GeometryChunk& chunk = *mesh.renderables[0]->chunk;
  // An arbitrary non-zero offset and a set dirty flag show that a refused call changes neither.
  chunk.skin_offset = 7;
  mesh.skinning_dirty = 1;
  EXPECT_FALSE(skinner.skin_vertices(mesh, skeleton, chunk, op));
  EXPECT_FALSE(skinner.skin_vertices(mesh, skeleton, chunk, op));
  EXPECT_EQ(chunk.skin_offset, 7u);
  EXPECT_EQ(mesh.skinning_dirty, 1);
  const auto calls = logger.take();
  // Two refused calls give a single warning, so a mesh drawn every frame does not flood the log.
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].message, "Mesh huge has more than 32768 vertices, not skinned on the CPU\n");
  EXPECT_EQ(calls[0].module, "Mesh Process Skeleton");
  EXPECT_EQ(calls[0].level, Logger::WARNING);

  // The skeleton is created directly because make_skeleton poses bone 1 and cannot build one
  // without bones.
  Mesh empty_skeleton;
  Skeleton* none = empty_skeleton.create_skeleton(0);
  RenderOperation* small = set_chunk(empty_skeleton, std::vector<CpuVertex>(2));
  EXPECT_FALSE(
      skinner.skin_vertices(empty_skeleton, none, *empty_skeleton.renderables[0]->chunk, small));
  Mesh no_list;
  EXPECT_FALSE(skinner.skin_vertices(no_list, skeleton, chunk, op));
}

TEST_F(CpuSkinnerTest, MinimalModeShiftsIntoAtlasCells) {
  renderer->minimal_mode = true;
  Mesh mesh;
  Skeleton* skeleton = make_skeleton(mesh, 2);
  std::vector<CpuVertex> vertices(4);
  vertices[0].uv[0] = -0.5f;  // face cell
  vertices[1].uv[0] = 1.5f;   // eye cell
  vertices[2].uv[0] = 0.5f;   // neither
  vertices[3].uv[0] = 1.5f;   // past the operation's range
  RenderOperation* op = set_chunk(mesh, vertices);
  // The chunk still holds four vertices but this operation covers only 0 to 2, which leaves vertex
  // 3 to the second operation.
  op->vertex_count = 3;
  op->base_vertex_index = 0;
  // EyeID 5.7 is expected to pick entry 1 of the offset tables and FaceID 2.0 entry 2, so the
  // parameter value is not used directly as an index.
  auto eye = CountedPtr<MaterialParameter>::adopt(new MemoryFloatParameter("EyeID", 5.7f));
  auto face = CountedPtr<MaterialParameter>::adopt(new MemoryFloatParameter("FaceID", 2.0f));
  auto material = MemoryMaterial::make("face", {eye, face});
  // The operation takes its own reference: the local handle is declared after the mesh and is
  // therefore destroyed before it.
  op->material = CountedPtr<IMaterial>(material.get());
  // A second operation reaching past the vertices is clipped.
  auto far = CountedPtr<RenderOperation>::adopt(new RenderOperation());
  far->material = op->material;
  far->base_vertex_index = 3;
  far->vertex_count = 1000;
  mesh.renderables[0]->operations.push_back(far);

  GeometryChunk& chunk = *mesh.renderables[0]->chunk;
  ASSERT_TRUE(skinner.skin_vertices(mesh, skeleton, chunk, op));
  const auto out = uploaded(chunk.skin_offset, 4);
  EXPECT_FLOAT_EQ(out[0].uv[0], -0.5f + kFaceAtlasOffsetU[2]);
  EXPECT_FLOAT_EQ(out[0].uv[1], 0.75f + kFaceAtlasOffsetV[2]);
  EXPECT_FLOAT_EQ(out[1].uv[0], 1.5f + kFaceAtlasOffsetU[1]);
  EXPECT_FLOAT_EQ(out[1].uv[1], 0.75f + kFaceAtlasOffsetV[1]);
  EXPECT_FLOAT_EQ(out[2].uv[0], 0.5f);
  EXPECT_FLOAT_EQ(out[2].uv[1], 0.75f);
  // Only the second operation covers vertex 3, so this shift shows that the operations of the list
  // are walked, not just the one passed in. Its range of 1000 from vertex 3 is cut to the one
  // vertex left.
  EXPECT_FLOAT_EQ(out[3].uv[0], 1.5f + kFaceAtlasOffsetU[1]);
}

TEST_F(CpuSkinnerTest, ProcessSkeletonSkinsSurfaceArrays) {
  RecordingLogger logger;
  Mesh mesh;
  mesh.set_name("body");
  make_skeleton(mesh, 2);
  PolyArray* good = mesh.add_surface_with_polyarray();
  PolyArray* bad = mesh.add_surface_with_polyarray();
  auto positions = good->positions();
  auto normals = good->normals();
  auto weights = good->skin_weights();
  // Full weight on bone 1; half on each bone; count 9 counts as 4; count 0
  // stays.
  positions->push_back({1, 2, 3});
  positions->push_back({1, 2, 3});
  positions->push_back({1, 2, 3});
  positions->push_back({1, 2, 3});
  for (int i = 0; i < 4; ++i) normals->push_back({0, 0, 1});
  // An entry holds four bone bytes, three stored weights and a count of influences.
  weights->push_back({{1, 0, 0, 0}, {1, 0, 0}, 1});
  weights->push_back({{1, 0, 0, 0}, {0.5f, 0.5f, 0}, 2});
  // Three weights of 0.25 leave 0.25 for the fourth influence, which is not stored. Bone 1 gives
  // 0.25 * 3 and the other three, with 200 acting as the identity, 0.75 * 2, so y becomes 2.25.
  weights->push_back({{1, 0, 200, 0}, {0.25f, 0.25f, 0.25f}, 9});
  weights->push_back({{1, 0, 0, 0}, {1, 0, 0}, 0});
  // Two positions but a single weight entry: the lists do not match, so the surface is reported
  // and its positions stay as they were.
  bad->positions()->push_back({1, 2, 3});
  bad->positions()->push_back({4, 5, 6});
  bad->skin_weights()->push_back({{1, 0, 0, 0}, {1, 0, 0}, 1});

  skinner.process_skeleton(mesh);
  auto p = good->positions();
  EXPECT_NEAR((*p.operator->())[0].y, 3.0f, 1e-5f);
  EXPECT_NEAR((*p.operator->())[1].y, 2.5f, 1e-5f);
  // 0.25 on bone 1, the rest on bone 0 or the identity.
  EXPECT_NEAR((*p.operator->())[2].y, 2.25f, 1e-5f);
  EXPECT_NEAR((*p.operator->())[3].y, 2.0f, 1e-5f);
  auto q = bad->positions();
  EXPECT_EQ((*q.operator->())[0].y, 2.0f);
  const auto calls = logger.take();
  bool found = false;
  // Searches for the message instead of counting, so other log lines do not disturb the test.
  for (const auto& call : calls) {
    if (call.message == "Invalid weight list in mesh body\n") {
      found = true;
      EXPECT_EQ(call.module, "Mesh Process Skeleton");
      EXPECT_EQ(call.level, Logger::ERROR_SEVERE);
    }
  }
  EXPECT_TRUE(found);
}
