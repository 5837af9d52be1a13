/*
 * Gives projectile tests a live effect manager and mesh manager inside a test entity world, with
 * recording targets and effects that log the calls they get. SetUp brings up the renderer, then
 * the world and its entities, runs frames, and only then fetches the two managers and attaches the
 * scene graph and projectile creator. Tests pass descriptions to the effect manager and get
 * projectiles back by id, while meshes reach the mesh manager as packed resources announced by a
 * message. TearDown dismantles the creator, the world and the renderer in the reverse order.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/graphics/engine3d/mesh/mesh.h"
#include "core_engine/graphics/engine3d/mesh_utils/mesh_utils.h"
#include "core_engine/graphics/engine3d/renderizer/renderizer.h"
#include "core_engine/math/volumes/box_volume.h"
#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct.h"
#include "core_engine/resource_system/resource.h"
#include "core_engine/resource_system_extension/bindings/mesh_manager/mesh_manager.h"
#include "core_engine/resource_system_extension/bindings/mesh_manager/resource_mesh.h"
#include "core_engine/resource_system_extension/types/3d/resource_mesh_convert.h"
#include "core_engine/scene/visual/nodes/client_scene_graph.h"
#include "game_engine/fx_system/common/fx_manager.h"
#include "game_engine/fx_system/interfaces/c_reference_point.h"
#include "game_engine/fx_system/interfaces/effect_base.h"
#include "game_engine/fx_system/interfaces/effect_creator_registry.h"
#include "game_engine/fx_system/interfaces/effect_library.h"
#include "game_engine/fx_system/projectile_system/projectile_element.h"
#include "tests/core_engine/resource_system/manager/resource_test_world.h"
#include "tests/support/recording_renderizer.h"

namespace projectile_test {

// A target that stands where the test puts it and records arrivals.
class RecordingPoint : public Effect::CReferencePoint {
 public:
  // The arguments of one notify_arrival call, copied by value so a test can read them after the
  // call has returned.
  struct Arrival {
    int32_t id;
    Vector3D position, direction;
    int32_t type;
  };
  explicit RecordingPoint(const Vector3D& at = Vector3D()) : where(at) {}
  // The id is ignored, so every query gets the same place. A test moves the target by assigning
  // `where`, and the next query sees it.
  Vector3D get_position(int32_t) override { return where; }
  void notify_arrival(int32_t id, const Vector3D& position, const Vector3D& direction,
                      int32_t type) override {
    // Appended rather than overwritten, so a projectile that reported its arrival twice would show
    // as two entries.
    arrivals.push_back({id, position, direction, type});
  }
  Vector3D where;
  std::vector<Arrival> arrivals;
};

inline CountedPtr<RecordingPoint> recording_point(const Vector3D& at = Vector3D()) {
  return CountedPtr<RecordingPoint>::adopt(new RecordingPoint(at));
}

// An effect carried by a projectile; it records what it is told, in order.
class CarriedEffect : public Effect::EffectBase {
 public:
  explicit CarriedEffect(Effect::IEffect* parent = nullptr, int32_t id = -1)
      : EffectBase(parent, id) {}
  bool process(float) override { return true; }
  void draw(float, CustomRenderList&, const Matrix4D*, const Matrix4D&) override {}
  bool start(const Effect::CSPReferencePoint& point, const DynamicDataStruct*,
             float offset) override {
    started_at = point;
    start_offset = offset;
    events.push_back("start");
    return true;
  }
  bool start_between(const Effect::CSPReferencePoint& source,
                     const Effect::CSPReferencePoint& target) override {
    // Logged before the points are checked, so a refused call leaves its event too.
    events.push_back("start_between");
    // Both points must be set; a null source or target makes the start fail.
    return source && target;
  }
  void parent_finished(Effect::IEffect* parent) override {
    finished_parent = parent;
    events.push_back("parent_finished");
  }
  void stop_emitting_and_die() override { events.push_back("stop"); }
  void execute_action(const DynamicDataStruct& d) override {
    // The number becomes part of the entry: action 3 is logged as "action 3".
    events.push_back("action " + std::to_string(d.get_int_var("action")));
  }
  // Stays unfinished for good, so whoever polls this has to end the effect some other way.
  bool is_finished() override { return false; }

  Effect::CSPReferencePoint started_at;
  float start_offset = -1.0f;
  Effect::IEffect* finished_parent = nullptr;
  std::vector<std::string> events;
};

// Every name makes a carried effect.
class CarriedLibrary : public Effect::EffectLibrary {
 public:
  CarriedLibrary() : EffectLibrary("carried.xml", 0) {}
  // Loading and saving succeed without touching a file, so the name given to the base class need
  // not exist on disk.
  bool load() override { return true; }
  bool save() override { return true; }
  Effect::CSPEffect create_effect(const std::string& name, Effect::IEffect* parent,
                                  int32_t id) override {
    // Names are kept in call order, which shows both that this library was asked and for what.
    names.push_back(name);
    return Effect::CSPEffect::adopt(new CarriedEffect(parent, id));
  }
  std::vector<std::string> names;
};

// Component by component, exactly.
inline void expect_same(const Vector3D& a, const Vector3D& b) {
  EXPECT_EQ(a.x, b.x) << a << " vs " << b;
  EXPECT_EQ(a.y, b.y) << a << " vs " << b;
  EXPECT_EQ(a.z, b.z) << a << " vs " << b;
}

// `size` is half an edge: 2 gives a box from -2 to 2 on each axis, so the largest x of its bounds
// is `size` itself.
inline CountedPtr<Mesh> box_mesh(float size) {
  BoxVolume box;
  box.set(Vector3D(-size, -size, -size), Vector3D(size, size, size));
  auto mesh = CountedPtr<Mesh>::adopt(new Mesh());
  MeshUtils::mesh_from_polygon_volume(box, *mesh);
  // A stored surface without texture is dropped on reading.
  for (uint32_t i = 0; i < mesh->get_surface_count(); ++i) {
    mesh->get_surface(i)->add_texture_slot(0, 1, 77);
  }
  return mesh;
}

// A flight from `from` to `to` on visual 0 (a mesh, unless a test
// registers otherwise).
inline DynamicDataStruct flight(const Vector3D& from, const Vector3D& to, float speed) {
  DynamicDataStruct d;
  d.set_str_var("effect_type", "projectile");
  d.set_int_var("mesh_id", 0);
  d.set_float_var("speed", speed);
  d.set_float_var("source_position_x", from.x);
  d.set_float_var("source_position_y", from.y);
  d.set_float_var("source_position_z", from.z);
  d.set_float_var("target_position_x", to.x);
  d.set_float_var("target_position_y", to.y);
  d.set_float_var("target_position_z", to.z);
  return d;
}

// The recording renderer, a real entity system with a recorder as the
// resource manager, the mesh manager, the effect manager on a client
// scene graph and the projectile creator filed.
class ProjectileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Must come before create_renderer, which then builds the recording renderer under the
    // "opengl" name.
    RecordingRenderizer::install_factory();
    renderer.reset(Renderizer::create_renderer("opengl", 0, nullptr));
    ASSERT_TRUE(renderer);
    world = std::make_unique<resource_test::World>();
    EntityManager& entities = *world->manager;
    // Types are registered before entities are made from them. No resource_MESH is made here;
    // deliver_mesh relies on this registration later.
    entities.register_entity_type("resource_MESH", &ResourceMesh::create);
    entities.register_entity_type("mesh_manager", &MeshManager::create);
    entities.register_entity_type(Effect::FXManager::kEntityType, &Effect::FXManager::create);
    resources = world->add_recorder("resource_manager", 0);
    // The parent that deliver_mesh names for its resource entities.
    world->add_recorder("holder", 0);
    entities.initialize_entity("mesh_manager", 0, "mesh_manager", nullptr);
    entities.initialize_entity(Effect::FXManager::kEntityType, 0, Effect::FXManager::kEntityType,
                               nullptr);
    // The managers are fetched after these frames, not right after the initialize_entity calls,
    // and the assertion below stops the test if either is still absent.
    world->frames();
    meshes = MeshManager::get_singleton_instance();
    fx = Effect::FXManager::get_fx_manager();
    ASSERT_TRUE(meshes && fx);
    // The manager gets the address of a fixture member. That member outlives it, because TearDown
    // destroys the world before the fixture's own members go.
    fx->set_scene_graph(&graph);
    Effect::EffectCreatorRegistry::register_creator(Effect::ProjectileElement::kType,
                                                    &Effect::ProjectileElement::create);
  }
  void TearDown() override {
    Effect::EffectCreatorRegistry::unregister_creator(Effect::ProjectileElement::kType);
    // The world is null when SetUp stopped at the renderer assertion, hence the check. The system
    // goes first and the renderer last, so entities being destroyed can still reach the renderer.
    if (world) world->system.reset();
    world.reset();
    renderer.reset();
  }

  // A MESH resource of a box of `size` delivered to the mesh manager and
  // announced by its timer.
  void deliver_mesh(int32_t id, float size) {
    auto* init = new Message;
    std::vector<std::string> names = {"holder"};
    std::vector<int32_t> instances = {0};
    init->set_string_array_var("parent_names", &names);
    init->set_int_array_var("parent_instances", &instances);
    std::unique_ptr<Resource> packed = ResourceMeshConvert::pack_meshes({box_mesh(size)});
    packed->set_id(id);
    packed->set_name("MESH");
    packed->set_description("box");
    // The message carries a plain pointer, so release() gives up ownership here; keeping it would
    // destroy the resource at the end of this function while the entity uses it.
    init->set_pointer_var("packed_data", packed.release());
    world->manager->initialize_entity("resource", id, "resource_MESH", init);
    // The resource entity has to exist before the note below can carry its pointer.
    world->frames();
    auto* note = new Message;
    note->set_int_var("resource_id", id);
    note->set_pointer_var("resource_ptr", world->manager->get_entity("resource", id));
    world->post("resource_loaded", "mesh_manager", 0, note, "resource", id);
    for (int i = 0; i < 4; ++i) world->frame(20);
  }

  // Null for an effect of another class as well, since the cast fails then.
  Effect::ProjectileElement* projectile(int32_t id) {
    return dynamic_cast<Effect::ProjectileElement*>(fx->get_effect(id));
  }
  // A projectile made by the manager from its description; null on -1.
  Effect::ProjectileElement* add(const DynamicDataStruct& d) {
    return projectile(fx->add_effect(d, nullptr));
  }
  // Taking also removes the messages, so each call sees just what was logged since the previous
  // one.
  std::vector<std::string> logged(const std::string& module, int level = 1) {
    return world->logger.take_messages(module, level);
  }

  std::unique_ptr<Renderizer> renderer;
  std::unique_ptr<resource_test::World> world;
  // These three pointers are borrowed from the world and dangle once TearDown has reset it.
  resource_test::Recorder* resources = nullptr;
  MeshManager* meshes = nullptr;
  Effect::FXManager* fx = nullptr;
  Scene::ClientSceneGraph graph;
};

}  // namespace projectile_test
