// The mesh manager with a recorder for the resource manager, MESH resources
// delivered by real resource entities: requests, releases, arrivals
// announced one a frame, and failures.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/graphics/engine3d/mesh_utils/mesh_utils.h"
#include "core_engine/graphics/engine3d/renderizer/renderizer.h"
#include "core_engine/math/volumes/box_volume.h"
#include "core_engine/misc/logging/logger.h"
#include "core_engine/resource_system/resource.h"
#include "core_engine/resource_system_extension/bindings/mesh_manager/mesh_manager.h"
#include "core_engine/resource_system_extension/bindings/mesh_manager/resource_mesh.h"
#include "core_engine/resource_system_extension/types/2d/resource_texture.h"
#include "core_engine/resource_system_extension/types/3d/resource_mesh_convert.h"
#include "tests/core_engine/resource_system/manager/resource_test_world.h"
#include "tests/support/recording_renderizer.h"

namespace {

using resource_test::Recorder;

// `size` is half an edge: a size of 1 gives a cube from -1 to 1.
CountedPtr<Mesh> box_mesh(float size) {
  BoxVolume box;
  box.set(Vector3D(-size, -size, -size), Vector3D(size, size, size));
  auto mesh = CountedPtr<Mesh>::adopt(new Mesh());
  MeshUtils::mesh_from_polygon_volume(box, *mesh);
  return mesh;
}

// Puts a recorder in the resource manager's place, so requests can be counted with sent() while
// the test decides when a resource arrives. make_resource builds the entity, deliver or fail sends
// the manager its notice, and timer_frame lets one announcement out. Keeping these steps apart
// lets a test look at the state between arrival and announcement.
class MeshManagerTest : public testing::Test {
 protected:
  void SetUp() override {
    RecordingRenderizer::install_factory();
    renderer.reset(Renderizer::create_renderer("opengl", 0, nullptr));
    ASSERT_TRUE(renderer);
    world.manager->register_entity_type("resource_MESH", &ResourceMesh::create);
    world.manager->register_entity_type("resource_TEXTURE", &ResourceTexture::create);
    world.manager->register_entity_type("mesh_manager", &MeshManager::create);
    resources = world.add_recorder("resource_manager", 0);
    world.manager->initialize_entity("mesh_manager", 0, "mesh_manager", nullptr);
    manager = MeshManager::get_singleton_instance();
    ASSERT_NE(manager, nullptr);
    // Lets the start-up messages pass before the test begins.
    world.frames();
  }
  void TearDown() override {
    // The entities go before the renderer, so meshes still held by the manager are freed while it
    // exists.
    world.system.reset();
    renderer.reset();
  }

  // A MESH entity of a box of `size` held by the recorder "holder":0; the
  // test delivers its notice to the manager.
  Entity* make_resource(int32_t id, float size, const char* type = "resource_MESH",
                        bool without_meshes = false, const char* parent = "holder") {
    // The recorder is made once and shared by later resources. With "holder" as parent the test
    // sends the manager's notice itself; with "mesh_manager" as parent the manager hears of the
    // resource without deliver().
    if (!world.manager->get_entity("holder", 0)) world.add_recorder("holder", 0);
    auto* init = new Message;
    std::vector<std::string> names = {parent};
    std::vector<int32_t> instances = {0};
    init->set_string_array_var("parent_names", &names);
    init->set_int_array_var("parent_instances", &instances);
    // A MESH resource gets real packed data, with an empty mesh list when `without_meshes` is set.
    // Another type only gets the dummy flag, which is enough for a test of the wrong type.
    if (std::string(type) == "resource_MESH") {
      std::unique_ptr<Resource> packed = ResourceMeshConvert::pack_meshes(
          without_meshes ? std::vector<CountedPtr<Mesh>>{}
                         : std::vector<CountedPtr<Mesh>>{box_mesh(size)});
      packed->set_id(id);
      packed->set_name("MESH");
      packed->set_description("box " + std::to_string(id));
      init->set_pointer_var("packed_data", packed.release());
    } else {
      init->set_int_var("dummy_resource", 0);
    }
    world.manager->initialize_entity("resource", id, type, init);
    return world.manager->get_entity("resource", id);
  }
  // "resource_loaded" of the entity to the manager, handled.
  void deliver(int32_t id, Entity* entity) {
    auto* note = new Message;
    note->set_int_var("resource_id", id);
    note->set_pointer_var("resource_ptr", entity);
    world.post("resource_loaded", "mesh_manager", 0, note, "resource", id);
    // This frame handles the message but makes no announcement: in the arrivals test `told` is
    // still empty after three deliveries.
    world.frames(1);
  }
  void fail(int32_t id) {
    auto* note = new Message;
    note->set_int_var("resource_id", id);
    note->set_str_var("reason", "error in resource");
    world.post("resource_load_failed", "mesh_manager", 0, note, "resource", id);
    world.frames(1);
  }
  // One frame of the timers: at most one announcement.
  void timer_frame() { world.frame(20); }

  // Counts the recorded messages of one type for one id. The is_var check keeps messages without
  // an "id" out of the count.
  size_t sent(const std::string& type, int32_t id) {
    size_t n = 0;
    for (const Message& m : resources->received) {
      n += type == m.get_type() && m.is_var("id") && m.get_int_var("id") == id;
    }
    return n;
  }

  std::unique_ptr<Renderizer> renderer;
  resource_test::World world;
  Recorder* resources = nullptr;
  MeshManager* manager = nullptr;
};

TEST_F(MeshManagerTest, RequestsShareOneMeshAndReleasesBeforeArrivalSendNothing) {
  Mesh* first = manager->get_mesh(5);
  Mesh* second = manager->get_mesh(5);
  EXPECT_EQ(first, second);
  world.frames();
  // Two calls to get_mesh make one request; the second only raises the use count to 2.
  ASSERT_EQ(sent("request_resource_load", 5), 1u);
  const Message request = resources->of_type("request_resource_load")[0];
  EXPECT_EQ(request.get_int_var("priority"), 10);
  EXPECT_EQ(request.get_int_var("dont_fail"), 0);
  EXPECT_FALSE(request.metadata.is_var("static_skeleton"));
  EXPECT_EQ(manager->get_entries().at(5)->use_count, 2);
  EXPECT_GT(first->get_surface_count(), 0u);
  // The placeholder's shape, not a point.
  BoxVolume bounds;
  // A box with some width and height proves there is something to see while the real mesh loads.
  first->compute_bounding_box(bounds);
  EXPECT_LT(bounds.get_min_x(), bounds.get_max_x());
  EXPECT_LT(bounds.get_min_y(), bounds.get_max_y());

  // A recorder stands as resource 5, so that an unparent message sent on release would be seen and
  // counted.
  Recorder* resource = world.add_recorder("resource", 5);
  auto* entity = make_resource(6, 1);
  deliver(6, entity);  // unrequested: unparented
  world.frames();
  manager->get_mesh(7, true);
  // The first request decides the flag: the later call with false sends nothing, and the one
  // message keeps static_skeleton true.
  manager->get_mesh(7, false);
  world.frames();
  EXPECT_TRUE(
      resources->of_type("request_resource_load").back().metadata.get_bool_var("static_skeleton"));
  EXPECT_EQ(sent("request_resource_load", 7), 1u);

  manager->release_mesh(5);
  EXPECT_EQ(manager->get_entries().at(5)->use_count, 1);
  // The use count goes from 2 to 1 to 0, and at 0 the entry is removed.
  manager->release_mesh(5);
  EXPECT_EQ(manager->get_entries().count(5), 0u);
  // Releasing an id without an entry, whether already released or never requested, has to be
  // harmless.
  manager->release_mesh(5);
  manager->release_mesh(99);
  world.frames();
  // Released before its resource arrived: nothing to unparent yet.
  EXPECT_EQ(resource->count("resource_unparent"), 0u);
}

TEST_F(MeshManagerTest, ArrivalsAreAnnouncedOneAFrameInOrder) {
  Mesh* a = manager->get_mesh(10);
  Mesh* b = manager->get_mesh(11);
  Mesh* c = manager->get_mesh(12);
  std::vector<Mesh*> told;
  manager->get_mesh_loaded_signal(10)->connect([&](Mesh* m) { told.push_back(m); });
  manager->get_mesh_loaded_signal(11)->connect([&](Mesh* m) { told.push_back(m); });
  manager->get_mesh_loaded_signal(12)->connect([&](Mesh* m) { told.push_back(m); });
  int a_loaded = 0;
  // The mesh has a loaded signal of its own besides the manager's; it is expected to fire once for
  // this mesh.
  a->get_loaded_signal().connect([&](LoadableObject*) { ++a_loaded; });
  Entity* ra = make_resource(10, 1);
  Entity* rb = make_resource(11, 2);
  Entity* rc = make_resource(12, 3);
  world.frames();
  deliver(10, ra);
  deliver(11, rb);
  deliver(12, rc);
  // A mesh counts as loaded as soon as its arrival is handled, before anyone has been told.
  EXPECT_TRUE(manager->is_really_loaded(10));
  EXPECT_TRUE(told.empty());
  // Released before its announcement: never announced.
  manager->release_mesh(12);
  timer_frame();
  EXPECT_EQ(told, (std::vector<Mesh*>{a}));
  timer_frame();
  // The first of these two frames announces b. The second would give c its turn, and nothing may
  // come of it.
  timer_frame();
  EXPECT_EQ(told, (std::vector<Mesh*>{a, b}));
  EXPECT_EQ(a_loaded, 1);
  EXPECT_EQ(a->get_resource_id(), 10);
  EXPECT_EQ(manager->get_entries().at(10)->name, "box 10");
  // After the release `c` may point to a freed mesh, so it is only compared here and never
  // followed.
  EXPECT_EQ(std::count(told.begin(), told.end(), c), 0);
  manager->release_mesh(10);
  world.frames();
  // Empties the log, so the single warning counted below comes from asking for the signal of a
  // released mesh.
  world.logger.take();
  EXPECT_EQ(manager->get_mesh_loaded_signal(10), nullptr);
  EXPECT_EQ(world.log_lines(Logger::WARNING).size(), 1u);
}

TEST_F(MeshManagerTest, FailuresKeepThePlaceholderAndTellAtOnce) {
  Mesh* mesh = manager->get_mesh(20);
  world.frames();
  std::vector<Mesh*> told;
  manager->get_mesh_loaded_signal(20)->connect([&](Mesh* m) { told.push_back(m); });
  world.logger.take();
  // No timer_frame follows: a failure is told while its message is handled and does not wait in
  // line like an arrival.
  fail(20);
  EXPECT_EQ(told, (std::vector<Mesh*>{mesh}));
  // Loaded here means settled: a failed mesh counts as loaded too, with the placeholder as its
  // final content.
  EXPECT_TRUE(manager->is_really_loaded(20));
  EXPECT_EQ(manager->get_entries().at(20)->name, "error mesh");
  EXPECT_GT(mesh->get_surface_count(), 0u);
  EXPECT_TRUE(resource_test::World::contains(world.log_lines(Logger::INFO),
                                             "Mesh resource 20 failed (error in resource)"));
  // Asking again for a failed mesh shares the entry and doesn't request the resource a second
  // time.
  manager->get_mesh(20);
  world.frames();
  EXPECT_EQ(sent("request_resource_load", 20), 1u);

  // Mesh 21 was never requested, so there is no entry to mark and the notice is only logged.
  fail(21);
  EXPECT_TRUE(resource_test::World::contains(world.log_lines(Logger::ERROR_SEVERE),
                                             "resource_load_failed: failed unrequested mesh?\n"));

  manager->get_mesh(22);
  Entity* texture = make_resource(22, 1, "resource_TEXTURE");
  world.frames();
  world.logger.take();
  // An entity of the wrong type is logged and otherwise ignored: unlike a failure, it leaves the
  // entry unloaded.
  deliver(22, texture);
  EXPECT_TRUE(
      resource_test::World::contains(world.log_lines(Logger::ERROR_SEVERE),
                                     "resource_loaded: loaded resource (22)is not a mesh!\n"));
  EXPECT_FALSE(manager->is_really_loaded(22));
}

TEST_F(MeshManagerTest, LastReleaseOfALoadedMeshUnparentsItsResource) {
  manager->get_mesh(45);
  manager->get_mesh(45);
  // The manager is the resource's parent and hears of it by itself.
  auto* resource =
      dynamic_cast<ResourceEntity*>(make_resource(45, 1, "resource_MESH", false, "mesh_manager"));
  ASSERT_NE(resource, nullptr);
  world.frames();
  ASSERT_TRUE(manager->is_really_loaded(45));
  // The manager is a parent once, however many users the mesh has. The first release below
  // therefore leaves the count at 1, and only the second brings it to 0.
  EXPECT_EQ(resource->get_parent_count(), 1u);
  manager->release_mesh(45);
  world.frames();
  EXPECT_EQ(resource->get_parent_count(), 1u);
  manager->release_mesh(45);
  world.frames();
  EXPECT_EQ(resource->get_parent_count(), 0u);
}

TEST_F(MeshManagerTest, UnrequestedArrivalIsUnparented) {
  // The manager is made the parent without asking for the mesh.
  auto* resource =
      dynamic_cast<ResourceEntity*>(make_resource(46, 1, "resource_MESH", false, "mesh_manager"));
  ASSERT_NE(resource, nullptr);
  ASSERT_EQ(resource->get_parent_count(), 1u);
  // Made, loaded, announced to the manager, unparented: a frame each.
  world.frames(10);
  EXPECT_EQ(manager->get_entries().count(46), 0u);
  EXPECT_FALSE(manager->is_really_loaded(46));
  // Looked up again because a resource without parents may be deleted, which would leave the
  // earlier pointer dangling. Both outcomes, gone or without parents, are accepted.
  auto* still = dynamic_cast<ResourceEntity*>(world.manager->get_entity("resource", 46));
  EXPECT_TRUE(still == nullptr || still->get_parent_count() == 0u);
}

TEST_F(MeshManagerTest, ResourceWithoutMeshesEndsAsAFailure) {
  Mesh* mesh = manager->get_mesh(40);
  // Remembered so the end of the test can tell that the placeholder was not emptied by the empty
  // resource.
  const uint32_t surfaces = mesh->get_surface_count();
  std::vector<Mesh*> told;
  manager->get_mesh_loaded_signal(40)->connect([&](Mesh* m) { told.push_back(m); });
  // The entity has the right type but holds no mesh, so it gets past the type check and ends as a
  // failure, with the entry named "error mesh".
  Entity* empty = make_resource(40, 1, "resource_MESH", true);
  world.frames();
  deliver(40, empty);
  // At once, with the placeholder kept.
  EXPECT_EQ(told, (std::vector<Mesh*>{mesh}));
  EXPECT_TRUE(manager->is_really_loaded(40));
  EXPECT_EQ(manager->get_entries().at(40)->name, "error mesh");
  EXPECT_EQ(mesh->get_surface_count(), surfaces);
}

TEST_F(MeshManagerTest, NoticesFromTheNetworkAreRefused) {
  manager->get_mesh(41);
  Entity* resource = make_resource(41, 1);
  world.frames();
  world.logger.take();
  auto* note = new Message;
  note->set_int_var("resource_id", 41);
  // The notice carries a real, fitting resource, so the network flag is the only reason left to
  // refuse it.
  note->set_pointer_var("resource_ptr", resource);
  note->set_from_network(true);
  world.post("resource_loaded", "mesh_manager", 0, note, "resource", 41);
  auto* failed = new Message;
  failed->set_int_var("resource_id", 41);
  failed->set_from_network(true);
  world.post("resource_load_failed", "mesh_manager", 0, failed, "resource", 41);
  world.frames();
  // Either notice, if accepted, would make this true, since failures also count as loaded. One
  // check therefore covers both, and the two warnings show that each was refused by itself.
  EXPECT_FALSE(manager->is_really_loaded(41));
  EXPECT_EQ(world.log_lines(Logger::WARNING).size(), 2u);
}

}  // namespace
