/*
 * Checks how a mesh is turned into one render list: surfaces are merged into a shared vertex and
 * index buffer, and each gets an operation that addresses its range. Helpers build surfaces from
 * short specs whose vertex positions encode surface and vertex number, and read the buffers back
 * for comparison. The tests cover index repair, refused builds, sorting of late materials, flags,
 * skinned layouts and updates in place. The fixture makes the settings first, then the renderer
 * that reads them, and the tests build their meshes after that.
 */
#include "core_engine/graphics/engine3d/mesh/create_renderable.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/graphics/engine3d/mesh/mesh.h"
#include "core_engine/graphics/engine3d/renderizer/render_list.h"
#include "core_engine/graphics/engine3d/renderizer/renderizer.h"
#include "core_engine/misc/config/global_vars.h"
#include "tests/support/memory_material.h"
#include "tests/support/recording_logger.h"
#include "tests/support/recording_renderizer.h"

namespace {

// Claims success without storing anything, so settings changed here stay within the test.
class QuietGlobalVars : public GlobalVars {
 public:
  bool save(const std::string&) override { return true; }
};

// A named material whose readiness the test sets.
class LoadingMaterial : public MemoryMaterial {
 public:
  explicit LoadingMaterial(const std::string& material_name) : MemoryMaterial({}, {}) {
    name = material_name;
  }
  bool is_ready() const override { return ready; }
  // Read at build time through is_ready, so a test can have a build put off and then go through
  // with the same material.
  bool ready = true;
};

CountedPtr<LoadingMaterial> material(const std::string& name) {
  return CountedPtr<LoadingMaterial>::adopt(new LoadingMaterial(name));
}

// Describes one surface for add. Left at the defaults it is an unindexed, unskinned triangle list
// of three vertices with no material. The type is a bare number so that unsupported kinds can be
// asked for as well.
struct SurfaceSpec {
  SurfaceSpec(std::string n, uint32_t v = 3, std::vector<uint16_t> i = {},
              uint32_t t = PolyArray::PRIM_TRIANGLES, std::string m = "", bool skin = false)
      : name(std::move(n)),
        vertices(v),
        indices(std::move(i)),
        type(t),
        material_name(std::move(m)),
        skinned(skin) {}

  std::string name;
  uint32_t vertices;
  std::vector<uint16_t> indices;
  uint32_t type;
  std::string material_name;
  bool skinned;
};

// Vertex i of surface s sits at (s, i, 0).
PolyArray* add(Mesh& mesh, const SurfaceSpec& spec) {
  // Read before the surface is added, so it equals the index that the new surface will get.
  const float s = static_cast<float>(mesh.get_surface_count());
  PolyArray* p = mesh.add_surface_with_polyarray();
  Surface* surface = mesh.get_surface(mesh.get_surface_count() - 1);
  surface->set_name(spec.name);
  // The temporary handle ends with this statement; the reference the surface takes keeps the
  // material alive.
  if (!spec.material_name.empty())
    surface->set_material(CountedPtr<IMaterial>(material(spec.material_name).get()));
  p->primitive_type = spec.type;
  auto positions = p->positions();
  auto skin = p->skin_weights();
  for (uint32_t i = 0; i < spec.vertices; ++i) {
    positions->push_back({s, static_cast<float>(i), 0});
    // Puts a one in the first bone and the first weight, which the layout tests look for at bytes
    // 44 and 48 of a vertex. Without skin data the list stays empty, and the surface counts as
    // unskinned.
    if (spec.skinned) skin->push_back({{1, 0, 0, 0}, {1, 0, 0}, 1});
  }
  auto indices = p->indices();
  for (uint16_t i : spec.indices) indices->push_back(i);
  return p;
}

std::vector<uint8_t> bytes_of(VertexBuffer& buffer) {
  uint32_t size = 0;
  std::unique_ptr<uint8_t[]> data = buffer.read_back(size);
  return std::vector<uint8_t>(data.get(), data.get() + size);
}

std::vector<uint16_t> indices_of(IndexBuffer& buffer) {
  uint32_t size = 0;
  std::unique_ptr<uint8_t[]> data = buffer.read_back(size);
  std::vector<uint16_t> out(size / 2);
  std::memcpy(out.data(), data.get(), out.size() * 2);
  return out;
}

// Copies the value out because a byte offset need not be aligned for T. There is no range check:
// offset + sizeof(T) must not exceed the size of the buffer.
template <typename T>
T read(const std::vector<uint8_t>& bytes, size_t offset) {
  T value;
  std::memcpy(&value, bytes.data() + offset, sizeof(T));
  return value;
}

class CreateRenderableTest : public ::testing::Test {
 protected:
  void SetUp() override { make_renderer(1); }
  void TearDown() override {
    renderer.reset();
    vars.reset();
  }
  // The bone limit is read when the renderer is made.
  void make_renderer(int hw_skinning) {
    // A test may call this again to get another bone limit, so the old renderer has to go before
    // its settings are replaced.
    renderer.reset();
    vars = std::make_unique<QuietGlobalVars>();
    vars->set_int_var("vg_enable_hw_skinning", hw_skinning, GlobalVars::VAR);
    vars->set_int_var("vg_enable_hw_skinning", hw_skinning);
    RecordingRenderizer::install_factory();
    renderer.reset(
        static_cast<RecordingRenderizer*>(Renderizer::create_renderer("opengl", 0, nullptr)));
    ASSERT_TRUE(renderer);
  }
  // Keeps the warnings of one module and empties the log, so anything else recorded up to then is
  // lost and the next call sees later entries alone.
  std::vector<std::string> messages(const std::string& module) {
    std::vector<std::string> out;
    for (const auto& call : logger.take()) {
      if (call.module == module && call.level == Logger::WARNING) out.push_back(call.message);
    }
    return out;
  }

  RecordingLogger logger;
  std::unique_ptr<QuietGlobalVars> vars;
  std::unique_ptr<RecordingRenderizer> renderer;
};

}  // namespace

TEST_F(CreateRenderableTest, OperationsAddressTheirRangesOfOneBuffer) {
  Mesh mesh;
  add(mesh, {"a", 3, {0, 1, 2}});
  // Surface a brings 3 vertices and 3 indices, so b starts at vertex 3 and index 3. Its indices
  // are shifted by 3 in the shared buffer: 0, 2, 3 become 3, 5, 6.
  add(mesh, {"b", 4, {0, 1, 2, 0, 2, 3}});
  mesh.create_renderable();
  ASSERT_EQ(mesh.renderables.size(), 1u);
  RenderList& list = *mesh.renderables[0];
  ASSERT_EQ(list.operation_count, 2u);
  const RenderOperation& second = *list.operations[1];
  EXPECT_EQ(second.base_vertex_index, 3u);
  EXPECT_EQ(second.start_index, 3u);
  EXPECT_EQ(second.index_count, 6u);
  EXPECT_EQ(second.vertex_count, 4u);
  EXPECT_EQ(second.primitive_count, 2u);
  EXPECT_EQ(second.name, "b");
  EXPECT_EQ(second.surface, mesh.get_surface(1));
  ASSERT_TRUE(list.chunk);
  EXPECT_EQ(list.chunk->kind, 5u);
  EXPECT_EQ(list.chunk->owner, &mesh);
  EXPECT_EQ(list.chunk->index_count, 9u);
  EXPECT_EQ(list.chunk->vertex_count, 7u);
  ASSERT_TRUE(list.chunk->index_buffer);
  EXPECT_EQ(indices_of(*list.chunk->index_buffer),
            (std::vector<uint16_t>{0, 1, 2, 3, 4, 5, 3, 5, 6}));
  ASSERT_TRUE(list.chunk->vertex_buffer);
  EXPECT_EQ(list.chunk->stream_kind, 1u);
  const std::vector<uint8_t> b = bytes_of(*list.chunk->vertex_buffer);
  ASSERT_EQ(b.size(), 7u * 32);
  // Buffer vertex 4 is vertex 1 of surface b, 4 less the base of 3, which add placed at (1, 1, 0).
  EXPECT_EQ(read<float>(b, 4 * 32), 1.0f);      // surface 1's first vertex
  EXPECT_EQ(read<float>(b, 4 * 32 + 4), 1.0f);  // its vertex 1
}

TEST_F(CreateRenderableTest, PrimitiveCountsByKind) {
  std::vector<uint16_t> triangles(36);
  // Counting modulo 8 keeps all 36 indices within the 8 vertices, so no triangle is dropped and
  // the count stays 12.
  for (size_t i = 0; i < triangles.size(); ++i) triangles[i] = static_cast<uint16_t>(i % 8);
  struct Case {
    const char* name;
    SurfaceSpec surface;
    uint32_t primitives;
  };
  // Lists divide by their group size, 36 / 3 = 12 and 6 / 2 = 3. Strips share vertices and make n
  // - 2 triangles or n - 1 lines, so 4 vertices give 2 or 3.
  const Case cases[] = {
      {"36 indices", {"s", 8, triangles, PolyArray::PRIM_TRIANGLES}, 12},
      {"36 vertices", {"s", 36, {}, PolyArray::PRIM_TRIANGLES}, 12},
      {"strip of 4", {"s", 4, {}, PolyArray::PRIM_TRIANGLE_STRIP}, 2},
      {"line strip of 4", {"s", 4, {}, PolyArray::PRIM_LINE_STRIP}, 3},
      {"lines", {"s", 6, {}, PolyArray::PRIM_LINES}, 3},
      {"points", {"s", 5, {}, PolyArray::PRIM_POINTS}, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Mesh mesh;
    add(mesh, c.surface);
    mesh.create_renderable();
    ASSERT_NE(mesh.get_renderable(0), nullptr);
    const RenderList& list = *mesh.get_renderable(0);
    EXPECT_EQ(list.chunk->kind, c.surface.type);
    EXPECT_EQ(list.operations[0]->primitive_count, c.primitives);
    ASSERT_EQ(list.secondary_operation_count, 1u);
    EXPECT_EQ(list.secondary_operations[0]->primitive_count, c.primitives);
    EXPECT_EQ(static_cast<bool>(list.chunk->index_buffer), !c.surface.indices.empty());
  }
}

TEST_F(CreateRenderableTest, IndicesPastTheirVerticesNeverReachTheBuffer) {
  struct Case {
    const char* name;
    std::vector<SurfaceSpec> surfaces;
    // The merged index list and each operation's index count.
    std::vector<uint16_t> merged;
    // A surface that loses all its primitives still keeps its operation, with a count of 0, so
    // operations stay in step with surfaces.
    std::vector<uint32_t> counts;
    const char* logged;  // null: nothing
  };
  // In lists a bad index costs its whole group, and an incomplete group at the end is cut: 0, 1,
  // 2, 0, 1, 5000, 2 keeps 0, 1, 2. In strips the position of an index decides the winding, so the
  // bad index is replaced and the length kept: 0, 1, 9, 2, 3 becomes 0, 1, 1, 2, 3. The limit is
  // the surface's own vertex count, tested on the index as it was before the base is added.
  const Case cases[] = {
      {"a triangle naming a missing vertex goes, the rest stays",
       {{"tri", 3, {0, 1, 2, 0, 1, 5000, 2}}},
       {0, 1, 2},
       {3},
       "Mesh m: index 5000 past its 3 vertices, primitive dropped"},
      {"a partial last triangle is cut", {{"tri", 3, {0, 1, 2, 2, 1}}}, {0, 1, 2}, {3}, nullptr},
      {"lines in pairs",
       {{"l", 3, {0, 1, 1, 7, 2}, PolyArray::PRIM_LINES}},
       {0, 1},
       {2},
       "Mesh m: index 7 past its 3 vertices, primitive dropped"},
      {"points one by one",
       {{"p", 2, {0, 9, 1}, PolyArray::PRIM_POINTS}},
       {0, 1},
       {2},
       "Mesh m: index 9 past its 2 vertices, primitive dropped"},
      {"a strip repeats the index before, keeping the winding after",
       {{"s", 4, {0, 1, 9, 2, 3}, PolyArray::PRIM_TRIANGLE_STRIP}},
       {0, 1, 1, 2, 3},
       {5},
       "Mesh m: index 9 past its 4 vertices, primitive dropped"},
      {"a strip starting badly takes its first good index",
       {{"s", 3, {8, 0, 1, 2}, PolyArray::PRIM_LINE_STRIP}},
       {0, 0, 1, 2},
       {4},
       "Mesh m: index 8 past its 3 vertices, primitive dropped"},
      // An index of the next surface's range is still past this one's.
      {"a second surface reaching into no vertex",
       {{"a", 3, {0, 1, 3}}, {"b", 3, {0, 1, 2}}},
       {3, 4, 5},
       {0, 3},
       "Mesh m: index 3 past its 3 vertices, primitive dropped"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Mesh mesh;
    mesh.set_name("m");
    for (const SurfaceSpec& spec : c.surfaces) add(mesh, spec);
    logger.take();
    mesh.create_renderable();
    const std::vector<std::string> logged = messages("CreateRenderable");
    EXPECT_EQ(logged, c.logged ? std::vector<std::string>{c.logged} : std::vector<std::string>{});
    ASSERT_NE(mesh.get_renderable(0), nullptr);
    const RenderList& list = *mesh.get_renderable(0);
    ASSERT_TRUE(list.chunk->index_buffer);
    EXPECT_EQ(indices_of(*list.chunk->index_buffer), c.merged);
    ASSERT_EQ(list.operations.size(), c.counts.size());
    for (size_t k = 0; k < c.counts.size(); ++k) {
      EXPECT_EQ(list.operations[k]->index_count, c.counts[k]) << k;
    }
    EXPECT_EQ(list.chunk->index_count, c.merged.size());
  }
}

TEST_F(CreateRenderableTest, RefusedBuildsLeaveTheMeshAsItWas) {
  struct Case {
    const char* name;
    std::vector<SurfaceSpec> surfaces;
    std::vector<std::string> logged;
  };
  // Two times 35000 is 70000 vertices, beyond the 65536 that a 16-bit index can address.
  std::vector<SurfaceSpec> big(2, SurfaceSpec{"half", 35000, {0, 1, 2}});
  const Case cases[] = {
      {"type 1", {{"a", 3, {}, 1}}, {"Unsupported primitive type"}},
      {"type 4", {{"a", 3, {}, 4}}, {"Unsupported primitive type"}},
      {"type 9", {{"a", 3, {}, 9}}, {"Unsupported primitive type"}},
      {"mixed", {{"a", 3, {}, 5}, {"b", 4, {}, 6}}, {"Unsupported primitive type"}},
      {"70000 indexed vertices", big, {"Mesh has more than 65536 vertices"}},
      {"no vertices", {{"a", 0}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Mesh mesh;
    for (const SurfaceSpec& s : c.surfaces) add(mesh, s);
    // An earlier list stays.
    auto earlier = CountedPtr<RenderList>::adopt(new RenderList());
    // Recognised by its address afterwards: a refused build must neither drop nor replace a list
    // already there.
    mesh.renderables = {earlier};
    logger.take();
    mesh.create_renderable();
    EXPECT_EQ(messages("CreateRenderable"), c.logged);
    ASSERT_EQ(mesh.renderables.size(), 1u);
    EXPECT_EQ(mesh.get_renderable(0), earlier.get());
  }

  // Without indices the same vertices build.
  Mesh unindexed;
  add(unindexed, {"half", 35000});
  add(unindexed, {"half", 35000});
  unindexed.create_renderable();
  ASSERT_NE(unindexed.get_renderable(0), nullptr);
  EXPECT_EQ(unindexed.get_renderable(0)->chunk->vertex_count, 70000u);
  EXPECT_EQ(unindexed.get_renderable(0)->operations[1]->base_vertex_index, 35000u);

  // Vertices counted, with normals, but no surface has positions: the
  // buffer would hold none of them, so nothing is built.
  Mesh counted;
  PolyArray* p = add(counted, {"a", 0});
  p->vertex_count = 7;
  p->normals()->push_back({0, 0, 1});
  counted.create_renderable();
  EXPECT_EQ(counted.get_renderable(0), nullptr);
}

TEST_F(CreateRenderableTest, WaitsForMaterialsAndLeavesALockedList) {
  Mesh mesh;
  add(mesh, {"a", 3});
  auto loading = material("stone");
  loading->ready = false;
  // The local handle stays on the material the surface now holds, so its readiness can be flipped
  // between builds.
  mesh.get_surface(0)->set_material(CountedPtr<IMaterial>(loading.get()));
  mesh.create_renderable();
  EXPECT_EQ(mesh.get_renderable(0), nullptr);
  EXPECT_TRUE(logger.take().empty());
  loading->ready = true;
  mesh.create_renderable();
  RenderList* built = mesh.get_renderable(0);
  ASSERT_NE(built, nullptr);
  EXPECT_EQ(built->operations[0]->material.get(), loading.get());

  // From here on the list is locked: the surface added next does not reach it, and its single
  // operation stays.
  mesh.set_renderable_flags();
  add(mesh, {"b", 4});
  mesh.create_renderables(4);
  EXPECT_EQ(mesh.get_renderable(0), built);
  EXPECT_EQ(built->operation_count, 1u);
}

TEST_F(CreateRenderableTest, LateMaterialsAreSortedBehindAndDrawnAlone) {
  for (const char* late :
       {"wall_at", "fronds.big", "glass", "scissor", "hair_long", "character.armor", "meshfx1"}) {
    EXPECT_TRUE(is_late_material(material(late).get())) << late;
  }
  EXPECT_FALSE(is_late_material(material("stone").get()));
  EXPECT_FALSE(is_late_material(nullptr));

  // With no late material one secondary operation spans the whole mesh: 3 + 6 indices, 3 + 4
  // vertices and 1 + 2 triangles.
  Mesh plain;
  add(plain, {"a", 3, {0, 1, 2}, 5, "stone"});
  add(plain, {"b", 4, {0, 1, 2, 1, 2, 3}, 5, "wood"});
  plain.create_renderable();
  ASSERT_NE(plain.get_renderable(0), nullptr);
  const RenderList& one = *plain.get_renderable(0);
  ASSERT_EQ(one.secondary_operation_count, 1u);
  const RenderOperation& all = *one.secondary_operations[0];
  EXPECT_EQ(all.start_index, 0u);
  EXPECT_EQ(all.base_vertex_index, 0u);
  EXPECT_EQ(all.index_count, 9u);
  EXPECT_EQ(all.vertex_count, 7u);
  EXPECT_EQ(all.primitive_count, 3u);
  EXPECT_EQ(all.mode, 0u);

  Mesh mesh;
  add(mesh, {"window", 3, {0, 1, 2}, 5, "glass"});
  add(mesh, {"wall", 4, {0, 1, 2, 1, 2, 3}, 5, "stone"});
  add(mesh, {"roof", 3, {0, 1, 2}, 5, "tiles"});
  // Surface 2 is still the roof here. The build moves the glass window to the end, which makes the
  // roof surface 1 and accounts for the option mode of operation 1.
  mesh.get_surface(2)->flag_one = true;
  mesh.create_renderable();
  ASSERT_NE(mesh.get_renderable(0), nullptr);
  const RenderList& list = *mesh.get_renderable(0);
  // Sorting reorders the mesh's own surfaces, not just the operations. Indices taken before a
  // build may point at another surface after it, while name lookup and surface_index follow the
  // move.
  EXPECT_EQ(mesh.get_surface(2)->get_name(), "window");
  EXPECT_EQ(mesh.get_surface_by_name("window"), mesh.get_surface(2));
  EXPECT_EQ(mesh.get_surface_by_name("wall"), mesh.get_surface(0));
  for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(mesh.get_surface(i)->surface_index, i);
  ASSERT_EQ(list.operation_count, 3u);
  EXPECT_EQ(list.operations[0]->mode, 0u);
  EXPECT_EQ(list.operations[1]->mode, RenderOperation::MODE_SURFACE_OPTION);
  EXPECT_EQ(list.operations[2]->mode, RenderOperation::MODE_SECONDARY_GROUP);
  // Wall and roof come first with 6 + 3 = 9 indices and 4 + 3 = 7 vertices, so the window starts
  // at index 9 and vertex 7.
  EXPECT_EQ(list.operations[2]->start_index, 9u);
  ASSERT_EQ(list.secondary_operation_count, 2u);
  // The ordinary surfaces are drawn as one range named after the first of them; the late window
  // gets a range of its own.
  const RenderOperation& ordinary = *list.secondary_operations[0];
  EXPECT_EQ(ordinary.start_index, 0u);
  EXPECT_EQ(ordinary.index_count, 9u);
  EXPECT_EQ(ordinary.vertex_count, 7u);
  EXPECT_EQ(ordinary.primitive_count, 3u);
  EXPECT_EQ(ordinary.name, "wall");
  const RenderOperation& glass = *list.secondary_operations[1];
  EXPECT_EQ(glass.name, "window");
  EXPECT_EQ(glass.start_index, 9u);
  EXPECT_EQ(glass.base_vertex_index, 7u);
  EXPECT_EQ(glass.mode, RenderOperation::MODE_SECONDARY_GROUP);
  EXPECT_EQ(list.secondary_items.size(), 2u);
  EXPECT_EQ(list.items[0].size(), 3u);
  EXPECT_EQ(list.items[1].size(), 3u);
}

TEST_F(CreateRenderableTest, BodyFlagsAndPendingFlags) {
  const std::vector<std::string> body = {"face", "arms", "torso", "legs", "gauntlets"};
  struct Case {
    const char* name;
    std::vector<std::string> surfaces;
    uint32_t pending;
    uint32_t flags;
  };
  std::vector<std::string> with_skirt = body;
  with_skirt.push_back("pollera");
  std::vector<std::string> without_legs = body;
  without_legs.erase(without_legs.begin() + 3);
  // Flag 1 needs all five body surfaces, and pollera on top of them adds 2. Pending flags are
  // combined with these by or: 4 stays 4 where no body is present.
  const Case cases[] = {
      {"body", body, 0, 1},
      {"with pollera", with_skirt, 0, 3},
      {"without legs", without_legs, 0, 0},
      {"pending flags", body, RenderList::FLAG_BLOB, RenderList::FLAG_BLOB | 1},
      {"pending flags alone", {"rock"}, 4, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Mesh mesh;
    for (const std::string& name : c.surfaces) add(mesh, {name, 3});
    mesh.render_flags = c.pending;
    mesh.create_renderable();
    ASSERT_NE(mesh.get_renderable(0), nullptr);
    EXPECT_EQ(mesh.get_renderable(0)->flags, c.flags);
    // The pending flags are used up by the build, so a later one does not apply them again.
    EXPECT_EQ(mesh.render_flags, 0u);
  }
}

TEST_F(CreateRenderableTest, BodyPartValuesOfSkinnedSurfaces) {
  Mesh mesh;
  add(mesh, {"cape", 2});
  add(mesh, {"legs", 2, {}, 5, "", true});
  add(mesh, {"facial_hair", 2, {}, 5, "", true});
  add(mesh, {"torso", 1, {}, 5, "", true});
  add(mesh, {"boots", 1, {}, 5, "", true});
  add(mesh, {"pollera", 1, {}, 5, "", true});
  mesh.create_renderable();
  ASSERT_NE(mesh.get_renderable(0), nullptr);
  const GeometryChunk& chunk = *mesh.get_renderable(0)->chunk;
  // One skinned surface puts the whole mesh into the 64-byte layout, the unskinned cape included.
  EXPECT_EQ(chunk.stream_kind, 5u);
  ASSERT_TRUE(chunk.vertex_buffer);
  const std::vector<uint8_t> b = bytes_of(*chunk.vertex_buffer);
  // One value per vertex in surface order: two each for cape, legs and facial_hair, then one each
  // for torso, boots and pollera. The unskinned cape gets 0, as do torso and boots.
  const float expected[] = {0, 0, 3, 3, 5, 5, 0, 0, 5};
  ASSERT_EQ(b.size(), std::size(expected) * 64);
  for (size_t v = 0; v < std::size(expected); ++v)
    EXPECT_EQ(read<float>(b, v * 64 + 40), expected[v]) << v;
  // The unskinned surface's vertices carry no bone.
  EXPECT_EQ(read<uint32_t>(b, 48), 0u);
  EXPECT_EQ(read<float>(b, 2 * 64 + 48), 1.0f);
}

TEST_F(CreateRenderableTest, SkinnedMeshesPastTheHardwareBonesKeepVerticesInMainMemory) {
  struct Case {
    const char* name;
    int hw_skinning;
    bool cpu;
  };
  // With the setting off, the 3 used bones exceed what the hardware takes, so the vertices stay in
  // main memory; with 48 they fit.
  const Case cases[] = {{"no hardware skinning", 0, true}, {"48 hardware bones", 1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    make_renderer(c.hw_skinning);
    Mesh mesh;
    mesh.create_skeleton(3);
    ASSERT_EQ(mesh.get_skeleton()->used_bone_count, 3);
    add(mesh, {"legs", 3, {0, 1, 2}, 5, "", true});
    add(mesh, {"arms", 2, {}, 5, "", false});
    mesh.create_renderable();
    ASSERT_NE(mesh.get_renderable(0), nullptr);
    const GeometryChunk& chunk = *mesh.get_renderable(0)->chunk;
    EXPECT_EQ(chunk.stream_kind, 5u);
    EXPECT_EQ(static_cast<bool>(chunk.cpu_vertices), c.cpu);
    EXPECT_EQ(static_cast<bool>(chunk.vertex_buffer), !c.cpu);
    EXPECT_TRUE(chunk.index_buffer);
    EXPECT_EQ(mesh.get_renderable(0)->operations[0]->skeleton, mesh.get_skeleton());
    if (c.cpu) {
      // Position, normal, coordinates, body part, bones and weights.
      float fields[16];
      // Skips the first 64-byte vertex to read vertex 1 of legs. Field 1 is its y, field 10 at
      // byte 40 the body part value 3, byte 44 the bone and field 12 at byte 48 the weight.
      std::memcpy(fields, chunk.cpu_vertices.get() + 64, sizeof fields);
      EXPECT_EQ(fields[1], 1.0f);
      EXPECT_EQ(fields[10], 3.0f);
      EXPECT_EQ(chunk.cpu_vertices[64 + 44], 1);
      EXPECT_EQ(fields[12], 1.0f);
    } else {
      EXPECT_EQ(chunk.vertex_buffer->get_desc().kind, 5u);
    }
  }
}

TEST_F(CreateRenderableTest, PolygonNormalsStayWithTheirOwnSurface) {
  Mesh mesh;
  // A box converted from a polygon volume: a normal per face corner.
  PolyArray* box = add(mesh, {"box", 8, {0, 1, 2}});
  auto normals = box->normals();
  // Six faces of two triangles with three corners give 36 normals for only 8 vertices. The 28 in
  // excess must not spill into the vertices of the next surface.
  for (int i = 0; i < 36; ++i) normals->push_back({1, 0, 0});
  PolyArray* next = add(mesh, {"next", 3, {0, 1, 2}});
  auto own = next->normals();
  for (int i = 0; i < 3; ++i) own->push_back({0, 0, 1});
  add(mesh, {"bare", 2, {0, 1, 1}});
  mesh.create_renderable();
  ASSERT_NE(mesh.get_renderable(0), nullptr);
  const GeometryChunk& chunk = *mesh.get_renderable(0)->chunk;
  EXPECT_EQ(chunk.stream_kind, 2u);
  const std::vector<uint8_t> b = bytes_of(*chunk.vertex_buffer);
  ASSERT_EQ(b.size(), 13u * 32);
  // Vertices 0 to 7 belong to box, 8 to 10 to next, and 11 and 12 to bare, which has no normals
  // and gets zeros. The normal starts at byte 12, so its z is at byte 20.
  for (size_t v = 0; v < 13; ++v) {
    const float x = v < 8 ? 1.0f : 0.0f;
    const float z = v >= 8 && v < 11 ? 1.0f : 0.0f;
    EXPECT_EQ(read<float>(b, v * 32 + 12), x) << v;
    EXPECT_EQ(read<float>(b, v * 32 + 20), z) << v;
  }
}

TEST_F(CreateRenderableTest, UpdateRefillsDynamicMeshesInPlace) {
  struct Case {
    const char* name;
    uint8_t dynamic;
    uint32_t surfaces;
    bool grow;
    bool same_list;
    float first_x;
    std::vector<std::string> logged;
  };
  // With an unchanged vertex count the same list and buffer are refilled. A grown count is logged
  // and rebuilt into a new list, which also shows the new position. A mesh that is not dynamic is
  // left alone, so x stays 0.
  const Case cases[] = {
      {"one surface", 1, 1, false, true, 7.0f, {}},
      {"two surfaces", 1, 2, false, true, 7.0f, {}},
      {"count changed", 1, 1, true, false, 7.0f, {"vertex buffer count != polyarray vertex count"}},
      {"two surfaces, count changed",
       1,
       2,
       true,
       false,
       7.0f,
       {"vertex buffer count != polyarray vertex count"}},
      {"not dynamic", 0, 1, false, true, 0.0f, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Mesh mesh;
    // Has to be set before the build, as the vertex buffer is created dynamic or not from it.
    mesh.dynamic = c.dynamic;
    for (uint32_t s = 0; s < c.surfaces; ++s) add(mesh, {"s", 3, {0, 1, 2}, 5, "", true});
    mesh.create_renderable();
    ASSERT_NE(mesh.get_renderable(0), nullptr);
    RenderList* list = mesh.get_renderable(0);
    VertexBuffer* buffer = list->chunk->vertex_buffer.get();
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer->get_desc().is_dynamic(), c.dynamic != 0);
    PolyArray* p = mesh.get_surface(0)->get_polyarray();
    (*p->positions())[0].x = 7.0f;
    if (c.grow) p->positions()->push_back({1, 1, 1});
    logger.take();
    mesh.update_renderable();
    EXPECT_EQ(messages("Mesh::update_renderable"), c.logged);
    ASSERT_NE(mesh.get_renderable(0), nullptr);
    EXPECT_EQ(mesh.get_renderable(0) == list, c.same_list);
    VertexBuffer& now = *mesh.get_renderable(0)->chunk->vertex_buffer;
    if (c.same_list) {
      EXPECT_EQ(&now, buffer);
    }
    const std::vector<uint8_t> b = bytes_of(now);
    EXPECT_EQ(read<float>(b, 0), c.first_x);
    EXPECT_EQ(now.get_desc().vertex_count, 3 * c.surfaces + (c.grow ? 1 : 0));
  }
}
