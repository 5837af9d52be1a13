/*
 * Decodes fuzz input into a volume, puts it through a physics scene and checks that the scene
 * still answers queries. One Reader takes the input front to back: a parent byte, a kind byte with
 * the volume's data, two positions and a scale, so changing the order of reads changes what saved
 * inputs mean. The scene is shared by all inputs, so each run deletes its node before
 * reference_found makes the final check.
 */
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include <btBulletCollisionCommon.h>

#include "core_engine/math/volumes/box_volume.h"
#include "core_engine/math/volumes/height_map_volume.h"
#include "core_engine/math/volumes/polygon_volume.h"
#include "core_engine/scene/logic/physics_processor/collision_volume_node.h"
#include "core_engine/scene/logic/physics_processor/physics_processor_bullet.h"
#include "core_engine/scene/logic/scenegraph/room_node.h"
#include "core_engine/scene/logic/scenegraph/scene_graph.h"
#include "core_engine/scene/logic/scenegraph/static_object_node.h"
#include "fuzz/support/quiet_stdout.h"

namespace {

struct Reader {
  // A value that no longer fits reads as zero and drops the bytes left: with 3 bytes left, a float
  // gives 0, and so does a byte read after it. The copy avoids unaligned reads from data.
  template <typename T>
  T get() {
    T v{};
    if (size >= sizeof v) {
      std::memcpy(&v, data, sizeof v);
      data += sizeof v;
      size -= sizeof v;
    } else {
      size = 0;
    }
    return v;
  }
  Vector3D vector() {
    const float x = get<float>(), y = get<float>(), z = get<float>();
    return {x, y, z};
  }
  const uint8_t* data;
  size_t size;
};

// One scene for the whole run, its full refresh done, with a reference box
// that every input must leave findable.
struct World {
  World() {
    physics = new Scene::PhysicsProcessorBullet(&graph);
    room = graph.create_room(0);
    holder = graph.create_static_object_node();
    holder->set_kind(2);
    room->add_child(holder, true);
    reference = graph.create_collision_volume_node(false);
    auto box = std::make_unique<BoxVolume>();
    box->set(Vector3D(-1, 0, -1), 2, 2, 2);
    reference->set_original_own_volume(box.release());
    reference->set_position(900, 0, 900);
    holder->add_child(reference, true);
    physics->refresh_pending_boxes();
  }

  bool reference_found() {
    struct Finder : btBroadphaseAabbCallback {
      bool process(const btBroadphaseProxy* proxy) override {
        // Keeps a hit once made, since other boxes may be reported after it.
        found = found || proxy->m_clientObject == target;
        return true;
      }
      const void* target = nullptr;
      bool found = false;
    } finder;
    finder.target = reference->get_collision_object();
    // The reference box reaches from 899 to 901 in x and z and from 0 to 2 in y, so this query
    // lies inside it.
    physics->get_broadphase()->aabbTest(btVector3(899.5f, 1.0f, 899.5f),
                                        btVector3(900.5f, 1.5f, 900.5f), finder);
    return finder.found;
  }

  Scene::SceneGraph graph{true, 32.0f, -1024, -1024, 2048, 2048, 8};
  Scene::PhysicsProcessorBullet* physics;
  Scene::RoomNode* room;
  Scene::StaticObjectNode* holder;
  Scene::CollisionVolumeNode* reference;
};

std::unique_ptr<Volume> make_volume(Reader& in) {
  switch (in.get<uint8_t>() % 3) {
    case 0: {
      auto box = std::make_unique<BoxVolume>();
      const Vector3D at = in.vector();
      const Vector3D size = in.vector();
      box->set(at, size.x, size.y, size.z);
      return box;
    }
    case 1: {
      auto polygon = std::make_unique<PolygonVolume>();
      const uint16_t count = in.get<uint16_t>() % 4097;
      std::vector<Vector3D> vertices;
      // The loop stops short of count only when the input has run out. The index count below then
      // reads as 0, so no index can point past the vertices that were left out.
      for (uint16_t i = 0; i < count && in.size > 0; ++i) vertices.push_back(in.vector());
      polygon->set_vertices(vertices);
      polygon->set_stride(in.get<uint8_t>() % 2 ? 4 : 3);
      std::vector<uint16_t> indices(in.get<uint8_t>());
      // Indices stay below count; a count of 0 takes modulus 1 to avoid dividing by zero. Their
      // number is not rounded to the stride, so 7 indices may come with a stride of 3.
      for (uint16_t& i : indices) i = in.get<uint16_t>() % (count ? count : 1);
      polygon->set_indices(indices);
      polygon->compute_normals();
      polygon->update_is_convex();
      return polygon;
    }
    default: {
      auto map = std::make_unique<HeightMapVolume>();
      const int32_t width = in.get<uint8_t>() + 1, depth = in.get<uint8_t>() + 1;
      const Vector3D at = in.vector();
      const float cell = in.get<float>();
      // Sides run from 1 to 256, so at most 65536 samples; those the input doesn't cover are 0.
      std::vector<uint16_t> samples(size_t(width) * depth);
      for (uint16_t& s : samples) s = in.get<uint16_t>();
      map->set(at, samples, width, depth, cell);
      return map;
    }
  }
}

}  // namespace

// Bytes as a collision volume: registered in a world past its first full
// refresh (so the box updates of a move run too), moved, crossed by a ray
// and taken out. A non-finite box left in Bullet's tree would hide the
// reference box from later queries without any sanitizer noticing.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  QuietStdout quiet;
  // Never deleted, but still reachable through the static pointer, so it is no leak.
  static World* world = new World;
  Reader in{data, size};
  const bool under_static = in.get<uint8_t>() & 1;
  auto* node = world->graph.create_collision_volume_node(false);
  node->set_original_own_volume(make_volume(in).release());
  node->set_position(in.vector());
  Scene::Node* parent = under_static ? static_cast<Scene::Node*>(world->holder) : world->room;
  parent->add_child(node, true);
  // The first position was set before the node joined the scene; this one and the scale change a
  // node already in it.
  node->set_position(in.vector());
  node->set_scale(in.get<float>());
  btCollisionWorld::ClosestRayResultCallback ray(btVector3(-100, 100, -100),
                                                 btVector3(100, -100, 100));
  // Bullet tests both ways: the ray meets an object whose group shares a bit with 0x102 and whose
  // mask contains 4.
  ray.m_collisionFilterGroup = 4;
  ray.m_collisionFilterMask = 0x102;
  world->physics->get_collision_world()->rayTest(ray.m_rayFromWorld, ray.m_rayToWorld, ray);
  delete node;
  if (!world->reference_found()) std::abort();
  return 0;
}
