// The mesh manager with the resource manager's thread: MESH resources packed
// by the writer and TEXTURE resources, served from the SDB files of a disk
// store, on the recording back end.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/graphics/engine3d/mesh/surface.h"
#include "core_engine/graphics/engine3d/mesh_utils/mesh_utils.h"
#include "core_engine/graphics/engine3d/renderizer/renderizer.h"
#include "core_engine/math/volumes/box_volume.h"
#include "core_engine/resource_system/manager/resource_manager.h"
#include "core_engine/resource_system/retrievers/disk/disk_retriever.h"
#include "core_engine/resource_system_extension/bindings/animation_manager/animation_manager.h"
#include "core_engine/resource_system_extension/bindings/mesh_manager/mesh_manager.h"
#include "core_engine/resource_system_extension/bindings/mesh_manager/resource_mesh.h"
#include "core_engine/resource_system_extension/bindings/texture_manager.h"
#include "core_engine/resource_system_extension/types/2d/resource_types_2d.h"
#include "core_engine/resource_system_extension/types/3d/resource_mesh_convert.h"
#include "core_engine/resource_system_extension/types/3d/resource_types_3d.h"
#include "tests/core_engine/resource_system/manager/resource_test_world.h"
#include "tests/core_engine/resource_system/manager/start_resource_manager.h"
#include "tests/core_engine/resource_system_extension/types/2d/texture_resource_forms.h"
#include "tests/core_engine/resource_system_extension/types/2d/texture_store.h"
#include "tests/core_engine/resource_system_extension/types/3d/animation_test_clips.h"
#include "tests/support/recording_renderizer.h"
#include "tests/support/run_frames_until.h"
#include "tests/support/temp_dir.h"

namespace {

using texture_forms::StoredRow;

// Resource ids: the first two are textures, kHut to kArmed are intact meshes and the last two are
// animations. The tests use them both to ask for resources and as the references stored inside the
// meshes.
constexpr int32_t kGrass = 12, kRock = 13, kHut = 30, kTower = 31, kArmed = 32, kWalk = 70,
                  kRun = 71;
// Meshes that name themselves or each other; damaged ones from kDamaged on.
constexpr int32_t kSelfTextured = 40, kSelfAnimated = 41, kPing = 42, kPong = 43,
                  kPingAnimated = 44, kPongAnimated = 45, kDamaged = 1000, kDamagedCount = 300;

// A box whose surface names `texture` in one slot.
CountedPtr<Mesh> textured_box(float size, int32_t texture) {
  BoxVolume box;
  box.set(Vector3D(-size, -size, -size), Vector3D(size, size, size));
  auto mesh = CountedPtr<Mesh>::adopt(new Mesh());
  MeshUtils::mesh_from_polygon_volume(box, *mesh);
  for (uint32_t i = 0; i < mesh->get_surface_count(); ++i) {
    // assign replaces whatever slots the surface had, so each surface ends with exactly one,
    // naming the given texture id.
    mesh->get_surface(i)->texture_slots.assign(1, TextureSlot(0, 1, texture));
  }
  return mesh;
}

// A box naming `animation` as its animation.
CountedPtr<Mesh> animated_box(int32_t animation) {
  CountedPtr<Mesh> mesh = textured_box(1, kGrass);
  // The object pointer stays empty and just the id is given: loading has to turn the id into an
  // animation.
  mesh->bindings.emplace_back(CountedPtr<ITSManagedObject>(), animation);
  return mesh;
}

// Two boxes naming the grass, cut off somewhere: some fail before their
// first mesh, some after it (having asked for the grass).
std::unique_ptr<Resource> damaged_mesh(int k) {
  std::unique_ptr<Resource> whole =
      ResourceMeshConvert::pack_meshes({textured_box(1, kGrass), textured_box(2, kGrass)});
  const DynamicBuffer& raw = whole->get_raw_buffer();
  DynamicBuffer cut;
  // Keeps between 5 and 94 percent of the bytes: of 1000 bytes, k = 0 keeps 50, k = 10 keeps 150
  // and k = 89 keeps 940, after which k = 90 starts again at 50. The 64-bit factor keeps the
  // product from overflowing before the division.
  cut.append_bytes(raw.data, raw.size * uint64_t(5 + k % 90) / 100);
  auto damaged = std::make_unique<Resource>();
  damaged->set_storage_type(Resource::STORAGE_RAW);
  damaged->set_raw_data(std::move(cut));
  return damaged;
}

std::unique_ptr<Resource> png_texture(uint8_t seed) {
  texture_forms::PngForm form;
  form.frames = {texture_forms::png(4, 4, seed)};
  return texture_forms::raw_resource(form.bytes(), "");
}

class MeshLoadingThreads : public testing::Test {
 protected:
  void SetUp() override {
    // Must come before create_renderer, so that asking for "opengl" gives the recording back end
    // and not a real one.
    RecordingRenderizer::install_factory();
    renderer.reset(Renderizer::create_renderer("opengl", 0, nullptr));
    ASSERT_TRUE(renderer);
    std::vector<StoredRow> rows;
    rows.push_back({kGrass, "TEXTURE", "grass", "grass.png", png_texture(3)});
    rows.push_back({kRock, "TEXTURE", "rock", "rock.png", png_texture(9)});
    rows.push_back({kHut, "MESH", "hut", "hut.msh",
                    ResourceMeshConvert::pack_meshes({textured_box(1, kGrass)})});
    // Two meshes packed into one resource, both naming the rock, for the test that counts the
    // texture uses of levels.
    rows.push_back(
        {kTower, "MESH", "tower", "tower.msh",
         ResourceMeshConvert::pack_meshes({textured_box(2, kRock), textured_box(1, kRock)})});
    CountedPtr<Mesh> armed = textured_box(1, kGrass);
    // Run, the higher id, goes in before walk, so an order sorted by id would not pass for the
    // stored order.
    armed->bindings.emplace_back(CountedPtr<ITSManagedObject>(), kRun);
    armed->bindings.emplace_back(CountedPtr<ITSManagedObject>(), kWalk);
    rows.push_back(
        {kArmed, "MESH", "armed", "armed.msh", ResourceMeshConvert::pack_meshes({armed})});
    rows.push_back({kSelfTextured, "MESH", "self textured", "self.msh",
                    ResourceMeshConvert::pack_meshes({textured_box(1, kSelfTextured)})});
    rows.push_back({kSelfAnimated, "MESH", "self animated", "self.msh",
                    ResourceMeshConvert::pack_meshes({animated_box(kSelfAnimated)})});
    rows.push_back({kPing, "MESH", "ping", "ping.msh",
                    ResourceMeshConvert::pack_meshes({textured_box(1, kPong)})});
    rows.push_back({kPong, "MESH", "pong", "pong.msh",
                    ResourceMeshConvert::pack_meshes({textured_box(1, kPing)})});
    rows.push_back({kPingAnimated, "MESH", "ping", "ping.msh",
                    ResourceMeshConvert::pack_meshes({animated_box(kPongAnimated)})});
    rows.push_back({kPongAnimated, "MESH", "pong", "pong.msh",
                    ResourceMeshConvert::pack_meshes({animated_box(kPingAnimated)})});
    // Ids 1000 to 1299. Since the cut repeats every 90 meshes, each length turns up at least three
    // times.
    for (int k = 0; k < kDamagedCount; ++k) {
      rows.push_back({kDamaged + k, "MESH", "damaged", "damaged.msh", damaged_mesh(k)});
    }
    for (int32_t id : {kWalk, kRun}) {
      rows.push_back({id, "ANIMATION", "clip", "clip.anm",
                      std::make_unique<Resource>(animation_test::raw_resource(
                          id, animation_test::raw_bytes_of(*animation_test::sample_clip(), 1)))});
    }
    store = texture_forms::open_texture_store(folder.path().string(), rows);
    ASSERT_TRUE(store);
    // The resource manager needs the entity types before it can create entities, so they are
    // registered while it is started; MESH uses ResourceMesh, which holds the meshes themselves.
    resources = resource_test::start_resource_manager(world, *store, 20, [](EntityManager& m) {
      register_2d_resource_types(m);
      register_resource_types_3d(m);
      m.register_entity_type("resource_MESH", &ResourceMesh::create);
    });
    ASSERT_NE(resources, nullptr);
    world.manager->register_entity_type("texture_manager", &TextureManager::create);
    world.manager->initialize_entity("texture_manager", 0, "texture_manager", nullptr);
    world.manager->register_entity_type("animation_manager", &AnimationManager::create);
    world.manager->initialize_entity("animation_manager", 0, "animation_manager", nullptr);
    world.manager->register_entity_type("mesh_manager", &MeshManager::create);
    world.manager->initialize_entity("mesh_manager", 0, "mesh_manager", nullptr);
    textures = TextureManager::get_singleton_instance();
    meshes = MeshManager::get_singleton_instance();
    ASSERT_TRUE(textures && meshes);
    // The texture manager has to know that the grass is a texture before a mesh names it, so the
    // tests wait for that knowledge to arrive.
    ASSERT_TRUE(run_until([&] { return textures->is_texture_resource(kGrass); }));
  }
  // The manager's thread uses the store: the entities go first.
  void TearDown() override {
    // The renderer goes second, so it is still there while the entities are taken down.
    world.system.reset();
    renderer.reset();
  }

  // World and renderer advance together; without end_frame the renderer would stay within a single
  // frame for the whole test.
  void frame() {
    world.frame(20);
    renderer->end_frame();
  }
  bool run_until(const std::function<bool()>& done) {
    return run_frames_until(done, [this] { frame(); });
  }

  // The world is declared after the store and the folder, so it is destroyed before them even when
  // TearDown has left parts of it.
  std::unique_ptr<Renderizer> renderer;
  TempDir folder;
  std::unique_ptr<DiskRetriever> store;
  resource_test::World world;
  ResourceManager* resources = nullptr;
  TextureManager* textures = nullptr;
  MeshManager* meshes = nullptr;
};

TEST_F(MeshLoadingThreads, StoredMeshArrivesWithItsTexturesAndGivesThemBack) {
  Mesh* hut = meshes->get_mesh(kHut);
  // Stays null until the signal arrives, so it serves both as the condition to wait for and as the
  // mesh that was announced.
  Mesh* told = nullptr;
  meshes->get_mesh_loaded_signal(kHut)->connect([&](Mesh* m) { told = m; });
  ASSERT_TRUE(run_until([&] { return told != nullptr; }));
  // The pointer returned before anything was loaded is the one that gets filled, so callers may
  // keep it.
  EXPECT_EQ(told, hut);
  EXPECT_TRUE(hut->is_loaded());
  EXPECT_EQ(hut->get_resource_id(), kHut);
  const uint32_t grass = textures->check_if_registered(kGrass);
  // 0 stands for a texture that is not registered.
  ASSERT_NE(grass, 0u);
  // The stored resource id 12 has become a texture of the renderer, the same one the texture
  // manager has registered for the grass.
  EXPECT_EQ(hut->get_surface(0)->texture_slots[0].renderer_texture, grass);
  auto* entity = dynamic_cast<ResourceMesh*>(world.manager->get_entity("resource", kHut));
  ASSERT_NE(entity, nullptr);
  EXPECT_EQ(entity->get_mesh_count(), 1u);

  meshes->release_mesh(kHut);
  ASSERT_TRUE(run_until([&] { return !world.manager->get_entity("resource", kHut); }));
  // The use the mesh took went back with the resource.
  ASSERT_TRUE(run_until([&] {
    const uint32_t id = textures->check_if_registered(kGrass);
    // A texture whose record has already been dropped is as good as one with no uses, and looking
    // up the record of id 0 is avoided.
    return id == 0 || textures->get_record(id)->use_count == 0;
  }));
}

TEST_F(MeshLoadingThreads, LevelsGiveBackEveryUse) {
  meshes->get_mesh(kTower);
  // The entity is looked up only after the load, and it stays because release_mesh has not been
  // called yet.
  ASSERT_TRUE(run_until([&] { return meshes->is_really_loaded(kTower); }));
  auto* entity = dynamic_cast<ResourceMesh*>(world.manager->get_entity("resource", kTower));
  ASSERT_NE(entity, nullptr);
  ASSERT_EQ(entity->get_mesh_count(), 2u);
  ASSERT_NE(entity->get_combined_mesh(), nullptr);
  // One past the last level answers null, so a caller can step through the levels until it gets
  // null.
  EXPECT_EQ(entity->get_mesh_at(2), nullptr);
  const uint32_t rock = textures->check_if_registered(kRock);
  ASSERT_NE(rock, 0u);
  // Both levels and the combined mesh took a use each.
  EXPECT_GE(textures->get_record(rock)->use_count, 3);
  meshes->release_mesh(kTower);
  ASSERT_TRUE(run_until([&] { return !world.manager->get_entity("resource", kTower); }));
  // Waited for separately from the entity, because the texture manager may get the uses back some
  // frames after the mesh has gone.
  ASSERT_TRUE(run_until([&] {
    const uint32_t id = textures->check_if_registered(kRock);
    return id == 0 || textures->get_record(id)->use_count == 0;
  }));
}

TEST_F(MeshLoadingThreads, AnimationReferencesComeBackInStoredOrder) {
  Mesh* armed = meshes->get_mesh(kArmed);
  ASSERT_TRUE(run_until([&] { return meshes->is_really_loaded(kArmed); }));
  auto* entity = dynamic_cast<ResourceMesh*>(world.manager->get_entity("resource", kArmed));
  ASSERT_NE(entity, nullptr);
  AnimationManager* animations = AnimationManager::get_singleton_instance();
  ASSERT_NE(animations, nullptr);
  const auto& bindings = entity->get_mesh()->bindings;
  ASSERT_EQ(bindings.size(), 2u);
  EXPECT_EQ(bindings[0].second, kRun);
  EXPECT_EQ(bindings[1].second, kWalk);
  for (const auto& [animation, id] : bindings) {
    ASSERT_TRUE(animation) << id;
    // The binding must hold the very object the animation manager shares, not a copy. The cast
    // brings both sides to the base type that the binding stores.
    EXPECT_EQ(static_cast<ITSManagedObject*>(animations->get_animation(id).get()), animation.get());
    // Pairs with the get_animation call in the check above.
    animations->release_animation(id);
  }
  // The copy handed out carries them too.
  ASSERT_TRUE(run_until([&] { return armed->is_loaded(); }));
  EXPECT_EQ(armed->bindings.size(), 2u);
}

}  // namespace

namespace {

// A mesh that waits for itself, or for one that waits for it, would never finish. All four cases
// must end because the named resource has the wrong type: a MESH stands where a TEXTURE or
// ANIMATION is expected.
TEST_F(MeshLoadingThreads, MeshesNamingThemselvesOrEachOtherEndAndGo) {
  struct Case {
    const char* what;
    std::vector<int32_t> ids;
  };
  const Case cases[] = {{"itself as texture", {kSelfTextured}},
                        {"itself as animation", {kSelfAnimated}},
                        {"each other as texture", {kPing, kPong}},
                        {"each other as animation", {kPingAnimated, kPongAnimated}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // All ids of a case are asked for before any frame runs, so both meshes of a pair are on their
    // way at the same time.
    for (int32_t id : c.ids) meshes->get_mesh(id);
    // Loaded without the bad dependency, or failed; never left waiting.
    EXPECT_TRUE(run_until([&] {
      for (int32_t id : c.ids) {
        if (!meshes->is_really_loaded(id)) return false;
      }
      return true;
    }));
    // Each case is released and gone before the next one starts, so a mesh left over is reported
    // under its own case.
    for (int32_t id : c.ids) meshes->release_mesh(id);
    EXPECT_TRUE(run_until([&] {
      for (int32_t id : c.ids) {
        if (world.manager->get_entity("resource", id)) return false;
      }
      return true;
    }));
  }
  const std::vector<std::string> lines = world.log_lines(Logger::WARNING);
  // Checks the ping side of each pair, 42 naming 43 and 44 naming 45; the other direction is left
  // unchecked.
  for (const char* line : {"Resource 40 names resource 40 (MESH, not TEXTURE)",
                           "Resource 41 names resource 41 (MESH, not ANIMATION)",
                           "Resource 42 names resource 43 (MESH, not TEXTURE)",
                           "Resource 44 names resource 45 (MESH, not ANIMATION)"}) {
    EXPECT_TRUE(resource_test::World::contains(lines, line)) << line;
  }
}

// The grass is shared by the hut and the damaged meshes, so a use that a failed mesh forgets to
// give back shows up as a count that stays too high.
TEST_F(MeshLoadingThreads, DamagedMeshesAreLetGoWithTheirTextureUses) {
  // The hut holds the grass throughout: its uses are the count to come back to.
  meshes->get_mesh(kHut);
  ASSERT_TRUE(run_until([&] { return meshes->is_really_loaded(kHut); }));
  const uint32_t grass = textures->check_if_registered(kGrass);
  ASSERT_NE(grass, 0u);
  // Taken after the hut has loaded and before any damaged mesh is asked for, so it counts none of
  // their uses.
  const int32_t held = textures->get_record(grass)->use_count;

  for (int k = 0; k < kDamagedCount; ++k) meshes->get_mesh(kDamaged + k);
  ASSERT_TRUE(run_until([&] {
    for (int k = 0; k < kDamagedCount; ++k) {
      // For a mesh this has to become true after a failure too, unlike in the animation manager;
      // otherwise the wait for the damaged ones would never end.
      if (!meshes->is_really_loaded(kDamaged + k)) return false;
    }
    return true;
  }));
  // The failed meshes were asked for like the others, so they need their release as well before
  // their entities can go.
  for (int k = 0; k < kDamagedCount; ++k) meshes->release_mesh(kDamaged + k);
  // Counts the damaged entities that are left, so a failure can say how many stayed behind.
  auto alive = [&] {
    int n = 0;
    for (int k = 0; k < kDamagedCount; ++k)
      n += world.manager->get_entity("resource", kDamaged + k) != nullptr;
    return n;
  };
  EXPECT_TRUE(run_until([&] { return alive() == 0; })) << alive() << " still alive";
  // The record can be read without a check for null, because the hut keeps the grass registered
  // during the whole wait.
  EXPECT_TRUE(run_until([&] { return textures->get_record(grass)->use_count == held; }))
      << textures->get_record(grass)->use_count << " uses against " << held;
  // Released last; letting the hut go earlier would change the count being compared and could drop
  // the record.
  meshes->release_mesh(kHut);
}

}  // namespace
