// MESH resource entities made as the resource manager makes them, with a
// recorder for a parent: the meshes of their blob, the combined
// level-of-detail mesh, the error mesh, failures, and the textures they ask
// for.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/graphics/engine3d/influences/influence_area.h"
#include "core_engine/graphics/engine3d/influences/influence_areas.h"
#include "core_engine/graphics/engine3d/mesh/surface.h"
#include "core_engine/graphics/engine3d/mesh_utils/mesh_utils.h"
#include "core_engine/graphics/engine3d/renderizer/render_list.h"
#include "core_engine/graphics/engine3d/renderizer/renderizer.h"
#include "core_engine/graphics/engine3d/resources/renderables/painting_component.h"
#include "core_engine/math/volumes/box_volume.h"
#include "core_engine/math/volumes/polygon_volume.h"
#include "core_engine/misc/logging/logger.h"
#include "core_engine/resource_system/resource.h"
#include "core_engine/resource_system_extension/bindings/animation_manager/animation_manager.h"
#include "core_engine/resource_system_extension/bindings/mesh_manager/resource_mesh.h"
#include "core_engine/resource_system_extension/bindings/texture_manager.h"
#include "core_engine/resource_system_extension/shader_system/shader_manager.h"
#include "core_engine/resource_system_extension/types/3d/resource_mesh_convert.h"
#include "tests/core_engine/resource_system/manager/resource_test_world.h"
#include "tests/support/recording_renderizer.h"

namespace {

using resource_test::Recorder;

// Both the packed resource's id and the entity's instance number. A test that starts a second
// entity kills the first and runs the frames before reusing it, and the number also shows up in
// the expected log line of the empty blob.
constexpr int32_t kMesh = 50;

// The box runs from -size to size on each axis, so box_mesh(1) is 2 units wide and box_mesh(2) is
// 4. Different sizes stand for different levels of detail.
CountedPtr<Mesh> box_mesh(float size) {
  BoxVolume box;
  box.set(Vector3D(-size, -size, -size), Vector3D(size, size, size));
  auto mesh = CountedPtr<Mesh>::adopt(new Mesh());
  MeshUtils::mesh_from_polygon_volume(box, *mesh);
  return mesh;
}

// Every surface given one slot of kind 1 naming `texture_id`.
CountedPtr<Mesh> textured(CountedPtr<Mesh> mesh, int32_t texture_id) {
  for (uint32_t i = 0; i < mesh->get_surface_count(); ++i) {
    Surface& s = *mesh->get_surface(i);
    // set_texture_id writes into a slot that exists already, so a surface without slots has to get
    // slot 0 first. On a surface with several slots only slot 0 changes.
    if (s.texture_slots.empty()) {
      s.add_texture_slot(0, 1, texture_id);
    } else {
      s.set_texture_id(0, texture_id);
    }
  }
  return mesh;
}

// Each test packs meshes into a resource, starts an entity from it and reads the outcome in two
// places: the entity's own getters and the messages that the two recorders received. The recorder
// standing as "resource_manager" never answers a load request, so an entity that waits for a
// dependency stays waiting until it is killed.
class ResourceMeshTest : public testing::Test {
 protected:
  void SetUp() override {
    // The factory has to be in place before create_renderer is called, because a later test casts
    // the renderer to RecordingRenderizer without a check.
    RecordingRenderizer::install_factory();
    renderer.reset(Renderizer::create_renderer("opengl", 0, nullptr));
    ASSERT_TRUE(renderer);
    world.manager->register_entity_type("resource_MESH", &ResourceMesh::create);
    resources = world.add_recorder("resource_manager", 0);
    parent = world.add_recorder("mesh_parent", 0);
  }
  void TearDown() override {
    // Entities still alive go with the system, and they may give textures back to the renderer as
    // they go, so the renderer is reset after it.
    world.system.reset();
    renderer.reset();
  }

  // The entity of `packed` (a dummy without it) with "mesh_parent":0 as
  // its parent, requesting with `metadata`; its creation frame run.
  ResourceMesh* start(std::unique_ptr<Resource> packed, const DynamicDataStruct& metadata = {}) {
    // The braces make a list of one record, which means one parent, "mesh_parent":0. An empty
    // record still counts as a parent, one that sets no options.
    return start_with_parents(std::move(packed), {metadata});
  }
  // The same with one parent per metadata record, in that order:
  // "mesh_parent":0, then "mesh_parent":1 and so on.
  ResourceMesh* start_with_parents(std::unique_ptr<Resource> packed,
                                   std::vector<DynamicDataStruct> metadata_list) {
    auto* init = new Message;
    std::vector<std::string> names;
    std::vector<int32_t> instances;
    // Names, instances and metadata are parallel arrays: entry i of each describes the same
    // parent. Two records give the names "mesh_parent" twice and the instances 0 and 1.
    for (size_t i = 0; i < metadata_list.size(); ++i) {
      names.push_back("mesh_parent");
      instances.push_back(static_cast<int32_t>(i));
      // SetUp has made instance 0 already. Higher ones are added only when absent, so a test that
      // loops over cases keeps the same recorder, along with the messages it has collected so far.
      if (i > 0 && !world.manager->get_entity("mesh_parent", static_cast<int32_t>(i))) {
        world.add_recorder("mesh_parent", static_cast<int32_t>(i));
      }
    }
    init->set_string_array_var("parent_names", &names);
    init->set_int_array_var("parent_instances", &instances);
    init->set_dynamic_data_struct_array_var("metadata_list", &metadata_list);
    // Id, name and description are set here whatever the caller packed; "hut" is the name the
    // tests later expect on the meshes. release() hands on the bare pointer, so a caller that
    // wants to compare the record later must keep its address beforehand.
    if (packed) {
      packed->set_id(kMesh);
      packed->set_name("MESH");
      packed->set_description("hut");
      init->set_pointer_var("packed_data", packed.release());
    } else {
      init->set_int_var("dummy_resource", 0);
    }
    world.manager->initialize_entity("resource", kMesh, "resource_MESH", init);
    // The entity is looked up before the frames run and returned after them. The cast gives null
    // when no entity was made or it has another type, which is why the tests check the result
    // before using it.
    auto* made = dynamic_cast<ResourceMesh*>(world.manager->get_entity("resource", kMesh));
    world.frames();
    return made;
  }

  // The list is posted before the texture manager exists, and the frames at the end let the
  // messages arrive. A row without a type, such as {600, "grass"}, serves as a texture; others
  // name their type, such as "MATERIAL".
  void start_texture_manager(const std::vector<resource_test::ListRow>& rows) {
    resource_test::start_list_manager(world);
    resource_test::post_list(world, rows);
    world.manager->register_entity_type("texture_manager", &TextureManager::create);
    world.manager->initialize_entity("texture_manager", 0, "texture_manager", nullptr);
    world.frames();
  }

  // The ids the entity asked the resource manager for.
  std::vector<int32_t> requested() {
    // A request may carry a single "id", an "id_list" or both, and all of them are gathered.
    // Sorting frees the tests from the order of the requests, while an id asked for twice would
    // still appear twice.
    std::vector<int32_t> ids;
    for (const Message& m : resources->received) {
      if (std::string(m.get_type()) != "request_resource_load") continue;
      if (m.is_var("id")) ids.push_back(m.get_int_var("id"));
      if (m.is_var("id_list")) {
        for (int32_t id : m.get_int_array_var("id_list")) ids.push_back(id);
      }
    }
    std::sort(ids.begin(), ids.end());
    return ids;
  }

  // Declared before the world, so it is destroyed after it, the same order that TearDown follows.
  std::unique_ptr<Renderizer> renderer;
  resource_test::World world;
  Recorder* resources = nullptr;
  Recorder* parent = nullptr;
};

// With one level, get_mesh() is that level and there is no combined mesh; with two, get_mesh() is
// the combined mesh and the levels are reached by index. An index below zero or past the last
// level gives null.
TEST_F(ResourceMeshTest, OneMeshIsTheMeshAndSeveralGiveTheCombinedMesh) {
  ResourceMesh* one = start(ResourceMeshConvert::pack_meshes({box_mesh(1)}));
  ASSERT_NE(one, nullptr);
  EXPECT_EQ(parent->count("resource_loaded"), 1u);
  ASSERT_EQ(one->get_mesh_count(), 1u);
  EXPECT_EQ(one->get_mesh(), one->get_mesh_at(0));
  EXPECT_EQ(one->get_mesh_at(1), nullptr);
  EXPECT_EQ(one->get_mesh_at(-1), nullptr);
  EXPECT_EQ(one->get_combined_mesh(), nullptr);
  EXPECT_EQ(one->get_mesh()->get_name(), "hut");
  EXPECT_TRUE(one->get_mesh()->is_loaded());
  // The second half uses the same id, so the first entity has to be gone before start() is called
  // again.
  world.manager->kill_entity("resource", kMesh);
  world.frames();

  ResourceMesh* two = start(ResourceMeshConvert::pack_meshes({box_mesh(2), box_mesh(1)}));
  ASSERT_NE(two, nullptr);
  ASSERT_EQ(two->get_mesh_count(), 2u);
  ASSERT_NE(two->get_combined_mesh(), nullptr);
  EXPECT_EQ(two->get_mesh(), two->get_combined_mesh());
  EXPECT_EQ(two->get_mesh_at(2), nullptr);
  // Index 1 is the last valid one with two levels. The resource's description names the later
  // level too, not just the first.
  EXPECT_EQ(two->get_mesh_at(1)->get_name(), "hut");
}

// The option sits in the parent's metadata, not in the resource, and shows as vertex_buffer_flag 1
// on a level. Both levels are checked, since an option applied to the first one alone would pass a
// shorter test.
TEST_F(ResourceMeshTest, KeepCopyReachesEveryLevel) {
  DynamicDataStruct options;
  options.set_int_var("keep_copy", 1);
  ResourceMesh* two = start(ResourceMeshConvert::pack_meshes({box_mesh(2), box_mesh(1)}), options);
  ASSERT_NE(two, nullptr);
  ASSERT_EQ(two->get_mesh_count(), 2u);
  EXPECT_EQ(two->get_mesh_at(0)->vertex_buffer_flag, 1);
  EXPECT_EQ(two->get_mesh_at(1)->vertex_buffer_flag, 1);
}

// Without packed data the entity builds its own mesh. Type, version 0 and description come from
// the entity, but the mesh still carries the requested id, 50.
TEST_F(ResourceMeshTest, DummyIsThePlaceholderNamedErrorMesh) {
  ResourceMesh* dummy = start(nullptr);
  ASSERT_NE(dummy, nullptr);
  EXPECT_EQ(dummy->get_type(), "MESH");
  EXPECT_EQ(dummy->get_version(), 0u);
  EXPECT_EQ(dummy->get_description(), "error mesh");
  Mesh* mesh = dummy->get_mesh();
  ASSERT_NE(mesh, nullptr);
  EXPECT_EQ(mesh->get_resource_id(), kMesh);
  EXPECT_GT(mesh->get_surface_count(), 0u);
  InfluenceAreas* areas = mesh->get_influence_areas();
  ASSERT_NE(areas, nullptr);
  ASSERT_EQ(areas->get_areas_by_name("COLLISION").size(), 1u);
  // The area is the mesh's bounding box: its corners, two triangles a side.
  const auto* volume =
      dynamic_cast<const PolygonVolume*>(areas->get_areas_by_name("COLLISION")[0]->volume.get());
  ASSERT_NE(volume, nullptr);
  EXPECT_EQ(volume->get_vertices().size(), 8u);
  EXPECT_EQ(volume->get_triangles().size(), 12u);
  // The placeholder's box: the loaded mesh keeps no vertices of its own.
  BoxVolume box;
  MeshUtils::make_placeholder_mesh(IDENTITY)->compute_bounding_box(box);
  // If the box were flat along x, its minimum and maximum would coincide and the corner count
  // below could not reach 8.
  ASSERT_LT(box.get_min_x(), box.get_max_x());
  // Each coordinate must equal the box's minimum or maximum exactly, which leaves 2 * 2 * 2 = 8
  // possible points. Eight vertices giving eight different entries therefore cover each corner
  // once; a repeated corner would make the set smaller.
  std::set<std::tuple<float, float, float>> corners;
  for (const Vector3D& v : volume->get_vertices()) {
    EXPECT_TRUE(v.x == box.get_min_x() || v.x == box.get_max_x()) << v.x;
    EXPECT_TRUE(v.y == box.get_min_y() || v.y == box.get_max_y()) << v.y;
    EXPECT_TRUE(v.z == box.get_min_z() || v.z == box.get_max_z()) << v.z;
    corners.emplace(v.x, v.y, v.z);
  }
  EXPECT_EQ(corners.size(), 8u);
}

TEST_F(ResourceMeshTest, CutBlobFailsTheResourceAndEmptyBlobLogs) {
  std::unique_ptr<Resource> packed = ResourceMeshConvert::pack_meshes({box_mesh(1), box_mesh(2)});
  DynamicBuffer& raw = packed->get_raw_buffer();
  // Only the recorded size shrinks, by a quarter: 1000 bytes would become 750. Two boxes of
  // similar packed size split near the middle, so the cut falls inside the second mesh and the
  // first can still be read.
  raw.size -= raw.size / 4;
  ResourceMesh* cut = start(std::move(packed));
  ASSERT_NE(cut, nullptr);
  EXPECT_EQ(parent->count("resource_load_failed"), 1u);
  EXPECT_EQ(parent->count("resource_loaded"), 0u);
  // Failure is reported to the parent, yet the entity stays and keeps the one mesh read before the
  // data ran out.
  EXPECT_EQ(cut->get_mesh_count(), 1u);
  world.manager->kill_entity("resource", kMesh);
  world.frames();

  // Taking the log empties it, so the line looked for below must come from the empty resource.
  world.logger.take();
  ResourceMesh* empty = start(ResourceMeshConvert::pack_meshes({}));
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->get_mesh(), nullptr);
  // The parent's messages are not cleared between the halves. The cut resource added no
  // "resource_loaded", so this one belongs to the empty blob, which counts as loaded although it
  // has no mesh.
  EXPECT_EQ(parent->count("resource_loaded"), 1u);
  EXPECT_TRUE(resource_test::World::contains(world.log_lines(Logger::ERROR_MINOR),
                                             "Mesh resource 50 has no meshes"));
}

TEST_F(ResourceMeshTest, TexturesAreAskedForUnlessAParentWillNotWait) {
  start_texture_manager({{600, "grass"}, {601, "rock"}});
  ResourceMesh* waiting = start(ResourceMeshConvert::pack_meshes({textured(box_mesh(1), 600)}));
  ASSERT_NE(waiting, nullptr);
  // Texture 600 is requested and nobody answers, so the parent hears nothing about loading yet.
  EXPECT_EQ(requested(), (std::vector<int32_t>{600}));
  EXPECT_EQ(parent->count("resource_loaded"), 0u);
  world.manager->kill_entity("resource", kMesh);
  world.frames();

  // Drops the first entity's request, or requested() would still return 600 for the second one.
  resources->received.clear();
  DynamicDataStruct options;
  options.set_int_var("dont_wait_textures", 1);
  ResourceMesh* quick =
      start(ResourceMeshConvert::pack_meshes({textured(box_mesh(1), 601)}), options);
  ASSERT_NE(quick, nullptr);
  EXPECT_TRUE(requested().empty());
  EXPECT_EQ(parent->count("resource_loaded"), 1u);
  // The surfaces took their texture from the texture manager at arrival.
  TextureManager* textures = TextureManager::get_singleton_instance();
  ASSERT_NE(textures, nullptr);
  // check_if_registered turns a resource id into the renderer's texture number, with 0 for an id
  // that is not registered. The surface's slot must hold that same number.
  const uint32_t rock = textures->check_if_registered(601);
  ASSERT_NE(rock, 0u);
  EXPECT_EQ(quick->get_mesh()->get_surface(0)->texture_slots[0].renderer_texture, rock);
  // Read before the kill, because the record may be gone afterwards. The check below counts a
  // missing registration as 0 uses, so either a lower count or no record at all satisfies it.
  const int32_t uses = textures->get_record(rock)->use_count;
  world.manager->kill_entity("resource", kMesh);
  world.frames();
  // Given back when the entity went.
  EXPECT_LT(textures->check_if_registered(601) == 0 ? 0 : textures->get_record(rock)->use_count,
            uses);
}

// apply_textures and release_textures are called directly on a mesh, without an entity, so the
// counts checked here come from these two calls alone. The same id, 700, is tried on a surface
// with one slot and on one with two, because the number of slots decides which manager is asked.
TEST_F(ResourceMeshTest, SingleSlotMaterialsAreMaterialsAndSeveralSlotsTextures) {
  start_texture_manager({{600, "grass"}, {700, "stone", "MATERIAL"}});
  world.manager->register_entity_type("shader_manager", &ShaderManager::create);
  world.manager->initialize_entity("shader_manager", 0, "shader_manager", nullptr);
  world.frames();
  ShaderManager* shaders = ShaderManager::get_instance();
  TextureManager* textures = TextureManager::get_singleton_instance();
  ASSERT_TRUE(shaders && textures);

  CountedPtr<Mesh> mesh = MeshUtils::make_placeholder_mesh(IDENTITY);
  mesh->copy_from(*box_mesh(1));
  ASSERT_GE(mesh->get_surface_count(), 3u);
  // Surfaces from index 3 on lose their slots so that they ask for nothing; otherwise they could
  // add uses to the counts checked below.
  for (uint32_t i = 3; i < mesh->get_surface_count(); ++i)
    mesh->get_surface(i)->texture_slots.clear();
  Surface& single_material = *mesh->get_surface(0);
  single_material.texture_slots.assign(1, TextureSlot(0, 1, 700));
  Surface& single_texture = *mesh->get_surface(1);
  single_texture.texture_slots.assign(1, TextureSlot(0, 1, 600));
  Surface& two_slots = *mesh->get_surface(2);
  // Both slots begin with 700 and the second is then changed to 600, so one surface holds a
  // refused id next to a good one.
  two_slots.texture_slots.assign(2, TextureSlot(0, 1, 700));
  two_slots.texture_slots[1].texture_id = 600;

  ResourceMesh::apply_textures(*mesh);
  ASSERT_EQ(shaders->get_material_table().count(700), 1u);
  EXPECT_EQ(single_material.get_material().get(),
            shaders->get_material_table().at(700).material.get());
  // The slot began as kind 1. Becoming kind 5 marks it as resolved to a material, while the first
  // slot of the two-slot surface keeps kind 1.
  EXPECT_EQ(single_material.texture_slots[0].kind, 5);
  const uint32_t grass = textures->check_if_registered(600);
  ASSERT_NE(grass, 0u);
  EXPECT_EQ(single_texture.texture_slots[0].renderer_texture, grass);
  // The material's id on a surface of two slots is asked of the texture
  // manager, which refuses it.
  EXPECT_EQ(two_slots.texture_slots[0].kind, 1);
  EXPECT_EQ(two_slots.texture_slots[0].renderer_texture, 0u);
  EXPECT_EQ(two_slots.texture_slots[1].renderer_texture, grass);
  // One use comes from the single-texture surface and one from the second slot of the two-slot
  // surface. The refused id adds none.
  EXPECT_EQ(textures->get_record(grass)->use_count, 2);

  ResourceMesh::release_textures(*mesh);
  // Release undoes each use: the count of 2 falls to 0 and the texture is no longer registered,
  // and the material leaves the table as well.
  EXPECT_EQ(shaders->get_material_table().count(700), 0u);
  EXPECT_EQ(textures->check_if_registered(600), 0u);
}

// Two rules are checked together. Parents are scanned in order, and the scan ends at the first one
// that will not wait for textures; animations named by the mesh's bindings are requested and
// awaited whatever the parents say.
TEST_F(ResourceMeshTest, ParentsAreReadInOrderAndAnimationsAreAwaitedRegardless) {
  constexpr int32_t kGrass = 600, kWalk = 800, kRun = 801;
  start_texture_manager(
      {{kGrass, "grass"}, {kWalk, "walk", "ANIMATION"}, {kRun, "run", "ANIMATION"}});
  world.manager->register_entity_type("animation_manager", &AnimationManager::create);
  world.manager->initialize_entity("animation_manager", 0, "animation_manager", nullptr);
  world.frames();
  ASSERT_NE(AnimationManager::get_singleton_instance(), nullptr);
  // Made ahead of the loop, which clears this recorder's messages before start_with_parents would
  // have had a chance to create it.
  world.add_recorder("mesh_parent", 1);
  DynamicDataStruct none, quick, skeleton;
  quick.set_int_var("dont_wait_textures", 1);
  skeleton.set_int_var("static_skeleton", 1);
  struct Case {
    const char* name;
    std::vector<DynamicDataStruct> parents;
    bool waits_textures;
    bool static_skeleton;
  };
  // For {quick, skeleton} the scan ends at parent 0, so static_skeleton is never read. For
  // {skeleton, quick} parent 0 sets it and parent 1 then ends the scan, so textures are not
  // awaited and the skeleton option still holds.
  const Case cases[] = {
      {"no option", {none, none}, true, false},
      {"the first parent will not wait", {quick, none}, false, false},
      {"a later parent will not wait", {none, quick}, false, false},
      // The scan ends at the parent that will not wait.
      {"an option past it is not read", {quick, skeleton}, false, false},
      {"an option before it is", {skeleton, quick}, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    resources->received.clear();
    for (int i = 0; i < 2; ++i) {
      static_cast<Recorder*>(world.manager->get_entity("mesh_parent", i))->received.clear();
    }
    CountedPtr<Mesh> mesh = textured(box_mesh(1), kGrass);
    // Each binding has an id but a null object, so the entity has to ask for it. They are added in
    // descending order, 801 before 800, which requested() evens out by sorting.
    mesh->bindings.emplace_back(CountedPtr<ITSManagedObject>(), kRun);
    mesh->bindings.emplace_back(CountedPtr<ITSManagedObject>(), kWalk);
    std::unique_ptr<Resource> packed = ResourceMeshConvert::pack_meshes({mesh});
    // The address is kept before ownership moves on, to check below that the entity holds this
    // very record.
    Resource* record = packed.get();
    ResourceMesh* entity = start_with_parents(std::move(packed), c.parents);
    ASSERT_NE(entity, nullptr);
    // The animations are expected in each case and the texture only when it is awaited, so the
    // sorted list is either 600, 800, 801 or 800, 801.
    std::vector<int32_t> expected = {kWalk, kRun};
    if (c.waits_textures) expected.push_back(kGrass);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(requested(), expected);
    // Still waiting for the animations either way.
    EXPECT_EQ(parent->count("resource_loaded"), 0u);
    EXPECT_EQ(parent->count("resource_load_failed"), 0u);
    // Held while it waits.
    ASSERT_EQ(entity->get_resource(), record);
    // The option moves from the parent's metadata onto the resource record, and its presence is
    // what counts.
    EXPECT_EQ(record->is_var("static_skeleton"), c.static_skeleton);
    world.manager->kill_entity("resource", kMesh);
    world.frames();
  }
}

// One parent asking to skip is enough, whether it comes first or later.
TEST_F(ResourceMeshTest, SkipLodProcessFromAnyParentReachesTheLevels) {
  DynamicDataStruct none, skip;
  skip.set_int_var("skip_lod_process", 1);
  struct Case {
    const char* name;
    std::vector<DynamicDataStruct> parents;
    bool painted;
  };
  const Case cases[] = {{"no option", {none, none}, true},
                        {"the first parent skips", {skip, none}, false},
                        {"a later parent skips", {none, skip}, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A character's levels: a surface named "face" makes the combined mesh
    // one colour set for every level unless the process is skipped.
    std::vector<CountedPtr<Mesh>> levels = {textured(box_mesh(2), 600), textured(box_mesh(1), 600)};
    // The levels were given a texture id above because surfaces without a texture are dropped on
    // reading, and the named surface has to survive that.
    for (const CountedPtr<Mesh>& level : levels) level->get_surface(0)->set_name("face");
    ResourceMesh* two = start_with_parents(ResourceMeshConvert::pack_meshes(levels), c.parents);
    ASSERT_NE(two, nullptr);
    ASSERT_EQ(two->get_mesh_count(), 2u);
    Mesh* combined = two->get_combined_mesh();
    ASSERT_NE(combined, nullptr);
    ASSERT_NE(combined->get_renderable(0), nullptr);
    // The result of the cast adds 1 for each PaintingComponent and 0 for other components. One is
    // expected when the process runs and none when it is skipped.
    size_t painting = 0;
    for (const auto& component : combined->get_renderable(0)->components) {
      painting += dynamic_cast<PaintingComponent*>(component.get()) != nullptr;
    }
    EXPECT_EQ(painting, c.painted ? 1u : 0u);
    world.manager->kill_entity("resource", kMesh);
    world.frames();
  }
}

// An id of 0 stands for no texture and must not be deleted, and one id held in both fields must be
// deleted once, not twice.
TEST_F(ResourceMeshTest, EmbeddedTexturesAreQueuedOnceEachWhenTheEntityGoes) {
  auto* recording = static_cast<RecordingRenderizer*>(renderer.get());
  struct Case {
    const char* name;
    uint32_t first, second;
    std::vector<int64_t> deleted;
  };
  const Case cases[] = {{"none uploaded", 0, 0, {}},
                        {"both", 7001, 7002, {7001, 7002}},
                        {"one id twice", 7003, 7003, {7003}},
                        {"the second only", 0, 7004, {7004}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Surfaces without a texture are dropped when read.
    ResourceMesh* one = start(ResourceMeshConvert::pack_meshes({textured(box_mesh(1), 600)}));
    ASSERT_NE(one, nullptr);
    ASSERT_NE(one->get_mesh(), nullptr);
    ASSERT_GT(one->get_mesh()->get_surface_count(), 0u);
    // The ids are written by hand after loading, as if the two textures had been uploaded.
    one->get_mesh()->impostor_texture_id = c.first;
    one->get_mesh()->impostor_second_texture_id = c.second;
    // Ending a frame first carries out anything queued while loading, and clearing the calls then
    // leaves only what the kill causes.
    renderer->end_frame();
    recording->clear_calls();
    world.manager->kill_entity("resource", kMesh);
    world.frames();
    // Deletes wait in a queue until a frame ends, so without this call none would be recorded.
    renderer->end_frame();
    std::vector<int64_t> deleted;
    for (const RecordingRenderizer::Call& call : recording->calls()) {
      if (call.name == "delete_texture") deleted.push_back(call.args.at(0));
    }
    std::sort(deleted.begin(), deleted.end());
    EXPECT_EQ(deleted, c.deleted);
  }
}

}  // namespace
