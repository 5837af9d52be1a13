/*
 * Checks which draw operations a CustomRenderList takes from a mesh, and with which world matrix,
 * when it is fed through add_mesh, add_mesh_split, add_mesh_surfaces, render_batch or a
 * RenderListSet. The fixture supplies global variables, a recording renderer and a fixed
 * translation, and fill_mesh builds render lists whose operations can be told apart by address.
 * Tests feed a mesh, then compare the raw pointers in instances with the operations stored in
 * mesh.renderables, so the mesh must stay alive until the checks are done.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core_engine/graphics/engine3d/mesh/mesh.h"
#include "core_engine/graphics/engine3d/mesh/poly_array.h"
#include "core_engine/graphics/engine3d/mesh/surface.h"
#include "core_engine/graphics/engine3d/render_lists/custom_render_list.h"
#include "core_engine/graphics/engine3d/render_lists/render_list_set.h"
#include "core_engine/graphics/engine3d/renderer/material_state.h"
#include "core_engine/graphics/engine3d/renderizer/geometry_chunk.h"
#include "core_engine/graphics/engine3d/renderizer/instance_render_state.h"
#include "core_engine/graphics/engine3d/renderizer/render_list.h"
#include "core_engine/graphics/engine3d/renderizer/renderizer.h"
#include "core_engine/math/matrix4d.h"
#include "core_engine/math/vector3d.h"
#include "core_engine/misc/config/global_vars.h"
#include "tests/support/memory_material.h"
#include "tests/support/recording_renderizer.h"

namespace {

// Compares bit for bit without tolerance, so 0.0 and -0.0 count as different. Both sides here come
// from the same arithmetic on the same inputs.
bool same(const Matrix4D& a, const Matrix4D& b) {
  return std::memcmp(a.m, b.m, sizeof(a.m)) == 0;
}

class QuietGlobalVars : public GlobalVars {
 public:
  bool save(const std::string&) override { return true; }
};

// A material whose shader's blend flag the test sets.
class BlendShader : public MemoryShader {
 public:
  BlendShader() : MemoryShader("blend", {}) {}
  bool is_transparent() const override { return blend; }
  bool blend = false;
};

CountedPtr<IMaterial> make_material(bool blend = false) {
  // adopt takes over the reference a new object starts with. The material gets a handle of its
  // own, so the shader lives on when this local handle goes.
  auto shader = CountedPtr<BlendShader>::adopt(new BlendShader());
  shader->blend = blend;
  return CountedPtr<IMaterial>::adopt(
      new MemoryMaterial(CountedPtr<MemoryShader>(shader.get()), {}));
}

CountedPtr<RenderOperation> make_operation(CountedPtr<IMaterial> material, Surface* surface) {
  auto op = CountedPtr<RenderOperation>::adopt(new RenderOperation());
  op->material = std::move(material);
  op->surface = surface;
  return op;
}

class FeedingTest : public ::testing::Test {
 protected:
  // The factory must be installed before create_renderer, because the static_cast is valid only if
  // the created object is a RecordingRenderizer. The atlas variable starts at 0, so a test gets
  // the ordinary item lists unless it asks otherwise.
  void SetUp() override {
    vars = std::make_unique<QuietGlobalVars>();
    vars->set_int_var("vg_force_atlas_drawsets", 0);
    RecordingRenderizer::install_factory();
    renderer.reset(
        static_cast<RecordingRenderizer*>(Renderizer::create_renderer("opengl", 0, nullptr)));
    ASSERT_TRUE(renderer);
    translate.load_identity();
    translate.set_translation(Vector3D(1, 2, 3));
  }
  void TearDown() override {
    // Reverse of SetUp: the variables still exist while the renderer is destroyed.
    renderer.reset();
    vars.reset();
  }

  // `lists` render lists of one three-vertex chunk; each has a primary and a
  // secondary operation per material, all on `surface`.
  void fill_mesh(Mesh& mesh, size_t lists, const std::vector<CountedPtr<IMaterial>>& materials,
                 Surface* surface = nullptr) {
    for (size_t l = 0; l < lists; ++l) {
      auto list = CountedPtr<RenderList>::adopt(new RenderList());
      list->chunk = CountedPtr<GeometryChunk>::adopt(new GeometryChunk(0, &mesh));
      list->chunk->vertex_count = 3;
      std::vector<CountedPtr<RenderOperation>> primary, secondary;
      for (const auto& m : materials) {
        // Primary and secondary get separate objects even for the same material, since the tests
        // tell the two sets apart by address.
        primary.push_back(make_operation(m, surface));
        secondary.push_back(make_operation(m, surface));
      }
      list->set_operations(primary);
      list->set_secondary_operations(secondary);
      mesh.renderables.push_back(list);
    }
  }

  std::unique_ptr<QuietGlobalVars> vars;
  std::unique_ptr<RecordingRenderizer> renderer;
  Matrix4D translate;
};

}  // namespace

// Feeds a fresh mesh per row and looks up the expected operations by list and item list. For the
// level, a request for 1 draws list 3 of six but stays at 1 of four, and a request for 7 with two
// lists ends at index 1. For the items, pass mode 1 takes items[1] and mode 5 the secondary items,
// unless the mesh is excluded and the forcing variable is 0.
TEST_F(FeedingTest, AddMeshPicksListItemsAndMatrix) {
  struct Case {
    std::string name;
    size_t lists;
    uint32_t level;
    uint16_t pass_mode;
    uint8_t no_atlas;
    int force_atlas;
    size_t expected_list;
    // -1 the secondary items, else the primary item list.
    int expected_items;
  };
  const std::vector<Case> cases = {
      {"six lists at level 1 raise to 3", 6, 1, 0, 0, 0, 3, 0},
      {"four lists keep the level", 4, 1, 0, 0, 0, 1, 0},
      {"level past the lists takes the last", 2, 7, 0, 0, 0, 1, 0},
      {"reflection pass draws item list 1", 1, 0, 1, 0, 0, 0, 1},
      {"atlas mode takes the secondary operations", 1, 0, 5, 0, 0, 0, -1},
      {"excluded mesh keeps the primary ones", 1, 0, 5, 1, 0, 0, 0},
      {"forced atlas overrides the exclusion", 1, 0, 5, 1, 1, 0, -1},
      {"forced atlas in an ordinary pass", 1, 0, 0, 0, 1, 0, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    vars->set_int_var("vg_force_atlas_drawsets", c.force_atlas);
    Mesh mesh;
    mesh.no_atlas_drawsets = c.no_atlas;
    fill_mesh(mesh, c.lists, {make_material(), make_material()});
    CustomRenderList list;
    list.add_mesh(mesh, nullptr, translate, c.pass_mode, c.level, nullptr);
    RenderList& used = *mesh.renderables[c.expected_list];
    const RenderList::ItemList& items =
        c.expected_items < 0 ? used.secondary_items : used.items[c.expected_items];
    ASSERT_EQ(list.instances.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
      EXPECT_EQ(list.instances[i], items[i].get());
      // With the reflection on the right, the mirror acts on mesh coordinates before the
      // translation moves them.
      const Matrix4D expected =
          c.pass_mode == 1 ? translate * CustomRenderList::reflection_matrix() : translate;
      EXPECT_TRUE(same(list.instances[i]->state->world_matrix, expected));
    }
  }
}

// Of two operations on one visible surface, the one with the empty material is dropped, which
// leaves 1. Hiding the surface then drops the other too.
TEST_F(FeedingTest, SkipsHiddenSurfacesAndMissingMaterials) {
  Mesh mesh;
  PolyArray* p = mesh.add_surface_with_polyarray();
  ASSERT_TRUE(p);
  Surface* surface = mesh.get_surface(0);
  fill_mesh(mesh, 1, {make_material(), CountedPtr<IMaterial>()}, surface);
  CustomRenderList list;
  list.add_mesh(mesh, nullptr, translate, 0, 0, nullptr);
  EXPECT_EQ(list.instances.size(), 1u);
  surface->visible = false;
  list.clear();
  list.add_mesh(mesh, nullptr, translate, 0, 0, nullptr);
  EXPECT_TRUE(list.instances.empty());
}

// The first feed of a mesh with no renderables builds them from its surfaces but adds nothing; the
// second finds them and adds one operation. Such a mesh therefore shows up one feed late.
TEST_F(FeedingTest, MeshWithoutRenderListsIsBuiltAndAddsNothing) {
  Mesh mesh;
  PolyArray* p = mesh.add_surface_with_polyarray();
  mesh.get_surface(0)->set_material(make_material());
  p->primitive_type = PolyArray::PRIM_TRIANGLES;
  auto positions = p->positions();
  for (int i = 0; i < 3; ++i) positions->push_back({0, static_cast<float>(i), 0});
  CustomRenderList list;
  list.add_mesh(mesh, nullptr, translate, 0, 0, nullptr);
  EXPECT_TRUE(list.instances.empty());
  ASSERT_FALSE(mesh.renderables.empty());
  // The next frame draws the built list.
  list.add_mesh(mesh, nullptr, translate, 0, 0, nullptr);
  EXPECT_EQ(list.instances.size(), 1u);
}

// One of three conditions is enough to send an operation to the blended list: the shader's flag,
// an opacity below 0xFF or a transparent state. With none of them it goes to the opaque list. Flag
// value 2 additionally puts the items[1] operation into the reflection list.
TEST_F(FeedingTest, SplitSendsDrawablesByBlendOpacityAndState) {
  struct Case {
    std::string name;
    bool blend;
    uint8_t opacity;
    bool transparent_state;
    uint32_t flags;
    bool blended;
  };
  const std::vector<Case> cases = {
      {"opaque", false, 0xFF, false, 0, false},
      {"shader blend flag", true, 0xFF, false, 0, true},
      {"opacity below full", false, 0x80, false, 0, true},
      {"transparent state", false, 0xFF, true, 0, true},
      {"reflection flag adds the mirrored drawable", false, 0xFF, false, 2, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Mesh mesh;
    // Six lists and level 1 is the setup in which add_mesh would draw list 3, so a difference
    // between the two entry points shows.
    fill_mesh(mesh, 6, {make_material(c.blend)});
    MaterialState state;
    state.transparent = c.transparent_state;
    CustomRenderList opaque, blended, reflection;
    CustomRenderList::add_mesh_split(c.flags, &opaque, &blended, &reflection, mesh, nullptr,
                                     translate, 1, &state, c.opacity);
    // No raise to list 3 here.
    RenderList& used = *mesh.renderables[1];
    CustomRenderList& target = c.blended ? blended : opaque;
    ASSERT_EQ(target.instances.size(), 1u);
    EXPECT_EQ(target.instances[0], used.items[0][0].get());
    EXPECT_EQ((c.blended ? opaque : blended).instances.size(), 0u);
    EXPECT_TRUE(same(target.instances[0]->state->world_matrix, translate));
    if (c.flags & 2) {
      ASSERT_EQ(reflection.instances.size(), 1u);
      EXPECT_EQ(reflection.instances[0], used.items[1][0].get());
      EXPECT_TRUE(same(reflection.instances[0]->state->world_matrix,
                       translate * CustomRenderList::reflection_matrix()));
    } else {
      EXPECT_TRUE(reflection.instances.empty());
    }
  }
}

// Both routes share the mesh's operations, so equal pointer vectors mean the same operations in
// the same order. One of the two materials blends, hence 1 opaque and 1 blended instance, while
// the reflection list takes both.
TEST_F(FeedingTest, AliasesGiveTheListsOfTheirCalls) {
  Mesh mesh;
  fill_mesh(mesh, 2, {make_material(), make_material(true)});
  RenderList node_list;
  node_list.light_indices.add(4);
  MaterialState state;

  RenderListSet set;
  set.queue_mesh_render(2, mesh, &node_list, translate, 1, &state, 0xFF);
  CustomRenderList opaque, blended, reflection;
  CustomRenderList::add_mesh_split(2, &opaque, &blended, &reflection, mesh,
                                   &node_list.light_indices, translate, 1, &state, 0xFF);
  EXPECT_EQ(set.lists[0]->instances, opaque.instances);
  EXPECT_EQ(set.lists[2]->instances, blended.instances);
  EXPECT_EQ(set.lists[1]->instances, reflection.instances);
  EXPECT_EQ(opaque.instances.size(), 1u);
  EXPECT_EQ(blended.instances.size(), 1u);
  EXPECT_EQ(reflection.instances.size(), 2u);
  // Both calls passed light index 4, yet the list holds it once: repeated feeding does not pile up
  // duplicates.
  EXPECT_EQ(mesh.renderables[1]->light_indices.indices, std::vector<uint32_t>{4});

  CustomRenderList batch, direct;
  // render_batch has no light or level argument and matches add_mesh with null lights and level 0;
  // the 1 is the pass mode.
  batch.render_batch(mesh, translate, 1, &state);
  direct.add_mesh(mesh, nullptr, translate, 1, 0, &state);
  EXPECT_EQ(batch.instances, direct.instances);
  EXPECT_EQ(batch.instances.size(), 2u);
}

// add_mesh_surfaces makes operations of its own, one for each of the two surfaces, and the list
// has to own them: kept holds the counted handles, instances the raw pointers to the same objects.
TEST_F(FeedingTest, MeshSurfacesAreKept) {
  Mesh mesh;
  mesh.add_surface_with_polyarray();
  mesh.add_surface_with_polyarray();
  CustomRenderList list;
  list.add_mesh_surfaces(mesh, nullptr, translate);
  ASSERT_EQ(list.kept.size(), 2u);
  ASSERT_EQ(list.instances.size(), 2u);
  EXPECT_EQ(list.instances[1]->surface, mesh.get_surface(1));
  EXPECT_TRUE(same(list.instances[1]->state->world_matrix, translate));
  // The list holds the only reference.
  EXPECT_EQ(list.kept[0].get(), list.instances[0]);
  EXPECT_EQ(list.instances[0]->ref_count, 1);
}
