/*
 * Works out where an effect hangs. A node with an influence area comes first, then a followed
 * effect, and failing both the last cached position. load and the setters choose the source, and
 * get_position and get_transform test for it in that same order. The node is held as a plain
 * pointer, so set_node listens to its destroyed signal and anchor_lost clears the pointer in time.
 * A followed effect is held by id and looked up through the manager at each call.
 */
#include "game_engine/fx_system/interfaces/c_reference_point.h"

#include "core_engine/graphics/engine3d/influences/influence_areas.h"
#include "core_engine/graphics/engine3d/mesh/mesh.h"
#include "core_engine/math/volumes/volume.h"
#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct.h"
#include "core_engine/misc/logging/logger.h"
#include "core_engine/scene/logic/scenegraph/root_node.h"
#include "core_engine/scene/visual/nodes/static_mesh_node.h"
#include "game_engine/fx_system/interfaces/i_effect.h"
#include "game_engine/fx_system/interfaces/i_fx_manager.h"

namespace Effect {

namespace {

const char* const MODULE = "CReferencePoint";
const char* const SOURCE = "game_engine/fx_system/interfaces/c_reference_point";

// Null for a missing node, for a node outside a tree, and for a tree whose top is not a RootNode.
Scene::RootNode* root_of(Scene::Node* node) {
  return node ? dynamic_cast<Scene::RootNode*>(node->get_tree()) : nullptr;
}

}  // namespace

// The type check keeps a number or string from being taken for an address; what the pointer points
// to remains the caller's knowledge.
void* read_local_pointer(const DynamicDataStruct& description, const char* key) {
  const DynamicDataStruct::Var* value = description.lookup(key);
  if (!value || value->type() != DynamicDataStruct::T_POINTER) return nullptr;
  return value->to_pointer();
}

CReferencePoint::CReferencePoint(float point_scale) : scale(point_scale) {}

// The bases are built fresh, so the copy has its own count and no listeners on lost. The scale is
// set here because the assignment does not carry it over.
CReferencePoint::CReferencePoint(const CReferencePoint& other)
    : IManagedObject(), sigc::trackable(), scale(other.scale) {
  *this = other;
}

CReferencePoint& CReferencePoint::operator=(const CReferencePoint& other) {
  if (this == &other) return *this;
  // Written directly rather than through set_effect_id, so assigning does not emit lost.
  effect_id = other.effect_id;
  set_node(other.node);
  area = other.area;
  relative_position = other.relative_position;
  cached_position = other.cached_position;
  return *this;
}

CReferencePoint::~CReferencePoint() = default;

bool CReferencePoint::load(const DynamicDataStruct& description) {
  if (auto* anchor = static_cast<Scene::StaticMeshNode*>(
          read_local_pointer(description, "static_mesh_node"))) {
    set_node(anchor);
    const DynamicDataStruct::Var* index_value = description.lookup("id_influence");
    const int32_t index = index_value ? static_cast<int32_t>(index_value->to_float()) : 0;
    Mesh* mesh = anchor->get_mesh_if_exists(0);
    // A node without a mesh is logged but stays the anchor; just the area is left unset.
    if (!mesh) {
      log_message("Trying to use an uninitialized map object node\n", MODULE, Logger::ERROR_MINOR,
                  SOURCE, __LINE__);
    } else if (InfluenceAreas* areas = mesh->get_influence_areas(); areas && index >= 0) {
      InfluenceArea* found = areas->get_area(static_cast<uint32_t>(index));
      // An area is accepted only with a volume, which area_position relies on when it dereferences
      // it.
      if (found && found->volume) {
        area = found;
        const Vector3D extent = found->volume->get_aabb().get_size();
        // Adds half the box: a size of 2, 4, 6 adds 1, 2, 3. The keys read below replace
        // components instead of adding to them, so relative_position_y of 0 then leaves 1, 0, 3.
        relative_position =
            relative_position +
            Vector3D(extent.x * kAreaFactorX, extent.y * kAreaFactorY, extent.z * kAreaFactorZ);
      }
    }
  }
  if (const DynamicDataStruct::Var* x = description.lookup("relative_position_x")) {
    relative_position.x = x->to_float();
  }
  if (const DynamicDataStruct::Var* y = description.lookup("relative_position_y")) {
    relative_position.y = y->to_float();
  }
  if (const DynamicDataStruct::Var* z = description.lookup("relative_position_z")) {
    relative_position.z = z->to_float();
  }
  return true;
}

// Needs both node and area set; the callers test for them. The cache receives the absolute
// position, and get_position takes the root's off its own result.
Vector3D CReferencePoint::area_position() {
  cached_position =
      node->get_world_position() + area->volume->get_aabb().get_pos() + relative_position;
  return cached_position;
}

Vector3D CReferencePoint::root_position() {
  Scene::RootNode* root = root_of(node);
  return root ? root->get_world_position() : Vector3D();
}

Vector3D CReferencePoint::get_position(int32_t) {
  if (node && area) return area_position() - root_position();
  if (effect_id != -1) {
    IFXManager* manager = IFXManager::get_instance();
    if (IEffect* followed = manager ? manager->get_effect(effect_id) : nullptr) {
      // When the effect can no longer be found this is skipped, and the position from the last
      // successful lookup is answered.
      cached_position = followed->get_position() + relative_position;
    }
    return cached_position;
  }
  return cached_position - root_position();
}

// Translations here are absolute, whereas get_position answers a node anchor relative to its root.
// With no source left the previous matrix is returned, identity at first. The reference is to a
// member that later calls overwrite.
const Matrix4D& CReferencePoint::get_transform(int32_t) {
  if (node && area) {
    // Only the transform moves: the cached position keeps the area's
    // absolute position instead of drifting by the node's on every call.
    transform.load_translate(area_position());
  } else if (effect_id != -1) {
    IFXManager* manager = IFXManager::get_instance();
    if (IEffect* followed = manager ? manager->get_effect(effect_id) : nullptr) {
      cached_position = followed->get_position() + relative_position;
      transform.load_translate(cached_position);
    }
  }
  return transform;
}

float CReferencePoint::get_full_visibility_distance() {
  return kFullVisibilityDistance;
}

Scene::StaticMeshNode* CReferencePoint::get_node() {
  return node;
}

void CReferencePoint::notify_arrival(int32_t, const Vector3D&, const Vector3D&, int32_t) {}

void CReferencePoint::launch_effect_at_bone(int32_t, const std::string&, const Vector3D&, int32_t) {
}

int32_t CReferencePoint::add_bone_point(const std::string&, const Vector3D&) {
  return -1;
}

Scene::SceneGraph* CReferencePoint::get_scene_graph() {
  Scene::RootNode* root = root_of(node);
  return root ? root->get_scene_graph() : nullptr;
}

CSPEffectEventTable CReferencePoint::get_event_table() {
  return {};
}

Vector3D CReferencePoint::get_scale() {
  return Vector3D(scale);
}

void CReferencePoint::set_effect(const IEffect* effect) {
  set_effect_id(effect ? effect->get_id() : -1);
}

// Emits lost just on the change from a real id to -1; going from 5 to 7, or setting -1 twice, is
// silent. The new id is stored first, so listeners already see it.
void CReferencePoint::set_effect_id(int32_t id) {
  const bool was_following = effect_id != -1;
  effect_id = id;
  if (was_following && id == -1) lost.emit();
}

void CReferencePoint::set_node(Scene::StaticMeshNode* new_node) {
  // The same node is passed over only while its watch is live; otherwise it is connected again.
  if (new_node == node && destroyed_watch.connected()) return;
  // Cut before switching, so the destruction of the former node no longer reaches this point.
  destroyed_watch.disconnect();
  node = new_node;
  if (node) {
    // The node is bound to the slot so that anchor_lost can tell which node the signal concerns.
    destroyed_watch = node->destroyed.connect(
        sigc::bind(sigc::mem_fun(*this, &CReferencePoint::anchor_lost), node));
  }
}

void CReferencePoint::anchor_lost(Scene::StaticMeshNode* from) {
  // Ignores a signal about a node that is not the present anchor.
  if (!node || from != node) return;
  destroyed_watch.disconnect();
  node = nullptr;
  area.reset();
  // Emitted after node and area are cleared, so listeners find the point without its anchor. The
  // cached position is kept and still answers get_position.
  lost.emit();
}

}  // namespace Effect
