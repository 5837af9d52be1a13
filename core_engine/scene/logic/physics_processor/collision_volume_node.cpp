/*
 * Ties a volume node to the Bullet object that represents it. Entering a tree or being activated
 * asks the scene graph's processor to register the node; leaving, deactivation and destruction go
 * back to the processor remembered in registered_with_. While an object exists, volume changes
 * pass through sync_collision_object(), which turns the node's world matrix into Bullet's
 * transform and shape scaling. Bullet keeps plain pointers to shapes and mesh data, so the order
 * of release matters throughout.
 */
#include "core_engine/scene/logic/physics_processor/collision_volume_node.h"

#include <cmath>

#include <btBulletCollisionCommon.h>

#include "core_engine/math/matrix4d.h"
#include "core_engine/math/volumes/height_map_volume.h"
#include "core_engine/math/volumes/polygon_volume.h"
#include "core_engine/misc/logging/logger.h"
#include "core_engine/scene/logic/nodes/spatial_index.h"
#include "core_engine/scene/logic/physics_processor/collision_constants.h"
#include "core_engine/scene/logic/scenegraph/physics_processor.h"
#include "core_engine/scene/logic/scenegraph/root_node.h"
#include "core_engine/scene/logic/scenegraph/scene_graph.h"
#include "core_engine/scene/logic/spatial_index/grid_spatial_index.h"

namespace Scene {

namespace {

bool finite_matrix(const Matrix4D& m) {
  for (float v : m.m) {
    if (!std::isfinite(v)) return false;
  }
  return true;
}

// Bullet's ray test on a height field walks every cell the whole ray
// crosses, inside the field or not: a spacing near zero makes one ray take
// practically for ever. Spacings finer than this are taken as this.
constexpr float kMinTerrainSpacing = 1.0e-3f;

// Keeps the sign, so a mirrored field stays mirrored: 0.0004 becomes 0.001 and -0.0004 becomes
// -0.001. Infinities and NaN also end up at the minimum size.
float terrain_spacing(float value) {
  if (!std::isfinite(value) || std::fabs(value) < kMinTerrainSpacing) {
    return std::signbit(value) ? -kMinTerrainSpacing : kMinTerrainSpacing;
  }
  return value;
}

}  // namespace

CollisionVolumeNode::CollisionVolumeNode() {
  set_name("Collision volume node");
}

CollisionVolumeNode::~CollisionVolumeNode() {
  if (collision_object_) {
    notify_nearby_bodies();
    // The processor holding the object takes it out of its world, in a tree
    // or not; one already gone has taken it out itself.
    if (registered_with_) registered_with_->unregister_collision_volume(this);
    // This must precede the deletion of shape_, which the Bullet object may still point to and
    // which the release leaves alone.
    release_collision_object();
  }
  if (owns_shape_) delete shape_;
  shape_ = nullptr;
}

void CollisionVolumeNode::add_collision_group(int32_t type) {
  // Type 3 uses bit 17 and type 17 the top bit, 31. Without the range test, type -1 would flip bit
  // 13, which is PASSABLE, and type 18 would shift by the full word width, which is undefined.
  if (type < 0 || type >= GROUP_TYPES) return;
  flags_ |= uint32_t{1} << (GROUP_SHIFT + type);
}

void CollisionVolumeNode::remove_collision_group(int32_t type) {
  if (type < 0 || type >= GROUP_TYPES) return;
  flags_ &= ~(uint32_t{1} << (GROUP_SHIFT + type));
}

bool CollisionVolumeNode::has_collision_group(int32_t type) const {
  if (type < 0 || type >= GROUP_TYPES) return false;
  return (flags_ & (uint32_t{1} << (GROUP_SHIFT + type))) != 0;
}

std::vector<int32_t> CollisionVolumeNode::get_collision_groups() const {
  std::vector<int32_t> groups;
  for (int32_t type = 0; type < GROUP_TYPES; ++type) {
    if (has_collision_group(type)) groups.push_back(type);
  }
  return groups;
}

AABB CollisionVolumeNode::get_collision_aabb() const {
  AABB box;
  if (!collision_object_ || !collision_object_->getCollisionShape()) return box;
  btVector3 lo, hi;
  collision_object_->getCollisionShape()->getAabb(collision_object_->getWorldTransform(), lo, hi);
  box.get_pos() = Vector3D(lo.x(), lo.y(), lo.z());
  box.get_pos_size() = Vector3D(hi.x(), hi.y(), hi.z());
  return box;
}

bool CollisionVolumeNode::is_concave() const {
  const Volume* volume = get_original_volume();
  if (!volume || volume->get_type() != Volume::POLYGON) return false;
  return !static_cast<const PolygonVolume*>(volume)->is_convex();
}

void CollisionVolumeNode::set_shape(btCollisionShape* shape, bool owned) {
  // Refused only while the object uses shape_ itself, since deleting that would leave Bullet a
  // dangling pointer. An object on a shape built from the volume does not block the change, and
  // keeps its built shape.
  if (collision_object_ && collision_object_->getCollisionShape() == shape_ && shape_ != shape) {
    // The registered object still carries the old shape.
    log_message("Collision shape of a registered node kept\n", "PhysicsProcessorBullet",
                Logger::WARNING, "core_engine/scene/logic/physics_processor/collision_volume_node",
                __LINE__);
    // Ownership passed to the node with the call, so a refused shape has to be freed here or it
    // would leak.
    if (owned) delete shape;
    return;
  }
  // Passing the current shape again deletes nothing and only changes who owns it.
  if (shape_ != shape && owns_shape_) delete shape_;
  shape_ = shape;
  owns_shape_ = owned;
}

int32_t CollisionVolumeNode::get_type() const {
  return get_kind() == 1 ? 1 : 0;
}

SceneGraph* CollisionVolumeNode::get_scene_graph() const {
  // A null tree and a root that is not a RootNode both give null, so callers must test the result.
  const auto* root = dynamic_cast<const RootNode*>(get_tree());
  return root ? root->get_scene_graph() : nullptr;
}

void CollisionVolumeNode::entered_tree() {
  SceneGraph* graph = get_scene_graph();
  if (graph && graph->get_physics()) graph->get_physics()->register_collision_volume(this);
}

void CollisionVolumeNode::leaving_tree() {
  if (!collision_object_) return;
  notify_nearby_bodies();
  if (registered_with_) registered_with_->unregister_collision_volume(this);
}

void CollisionVolumeNode::set_active(bool on) {
  if (!on) {
    // Uses the remembered processor rather than looking one up through the tree, so switching off
    // does not depend on the scene graph.
    if (collision_object_ && registered_with_) registered_with_->unregister_collision_volume(this);
    return;
  }
  if (collision_object_ || !get_tree()) return;
  SceneGraph* graph = get_scene_graph();
  if (graph && graph->get_physics()) graph->get_physics()->register_collision_volume(this);
}

void CollisionVolumeNode::volume_updated() {
  if (collision_object_) sync_collision_object();
}

void CollisionVolumeNode::sync_collision_object() {
  if (!collision_object_) return;
  const Matrix4D& world = get_world_matrix();
  // One non-finite box in Bullet's tree spoils every later query.
  if (!finite_matrix(world)) return;
  btTransform& transform = collision_object_->getWorldTransform();
  const Vector3D position = world.get_translation();
  if (get_type() == 1) {
    // Bodies of type 1 ignore the node's rotation and scale. Half the box's width and depth are
    // added to the node's position: x 10 with width 2 puts the origin at 11.
    transform.setBasis(btMatrix3x3::getIdentity());
    const AABB& box = get_aabb();
    transform.setOrigin(btVector3(position.x + box.get_width() * 0.5f,
                                  position.y + BODY_VERTICAL_AMOUNT,
                                  position.z + box.get_depth() * 0.5f));
  } else {
    Matrix4D rotation = IDENTITY;
    Vector3D scale, shear;
    // Bullet's transform should hold a pure rotation, so the scale is split off and given to the
    // shape below. Shear is dropped.
    world.QDUDecomposition(rotation, scale, shear);
    // Bullet takes the elements row by row, while the indices here run with the first one fastest.
    // Swapping them would transpose the basis, which for a rotation means turning the opposite
    // way.
    transform.setBasis(btMatrix3x3(rotation.get(0, 0), rotation.get(1, 0), rotation.get(2, 0),
                                   rotation.get(0, 1), rotation.get(1, 1), rotation.get(2, 1),
                                   rotation.get(0, 2), rotation.get(1, 2), rotation.get(2, 2)));
    transform.setOrigin(
        btVector3(position.x + offset_.x, position.y + offset_.y, position.z + offset_.z));
    btCollisionShape* shape = collision_object_->getCollisionShape();
    btVector3 scaling(scale.x, scale.y, scale.z);
    // A height field keeps its cell spacing under the node's scale.
    if (shape->getShapeType() == TERRAIN_SHAPE_PROXYTYPE) {
      const auto* volume = get_original_volume();
      const float cell = volume && volume->get_type() == Volume::HEIGHT_MAP
                             ? static_cast<const HeightMapVolume*>(volume)->get_cell_size()
                             : 1.0f;
      // A scale of (2, 3, 2) with cell size 0.5 gives (1, 3, 1): the cell size affects the two
      // horizontal axes, never the height. The minimum spacing is applied after this product,
      // because a small scale and a small cell can fall below it together.
      scaling *= btVector3(cell, 1.0f, cell);
      scaling.setX(terrain_spacing(scaling.x()));
      scaling.setZ(terrain_spacing(scaling.z()));
    }
    // A triangle mesh rebuilds its tree on every new scaling.
    if (!(shape->getLocalScaling() == scaling)) shape->setLocalScaling(scaling);
  }
  // Comes last, so the processor sees the final transform and scaling.
  if (get_tree() && registered_with_) registered_with_->update_collision_object_box(this);
}

void CollisionVolumeNode::notify_nearby_bodies() {
  SceneGraph* graph = get_scene_graph();
  if (!graph || !graph->get_spatial_index()) return;
  // The buffer size and the limit given to the query must stay equal. Bodies beyond that limit are
  // not told.
  std::vector<VolumeNode*> found(NEARBY_BODY_LIMIT);
  const AABB bounds = get_aabb();
  const uint32_t count = graph->get_spatial_index()->query_layer_boxes(
      found.data(), NEARBY_BODY_LIMIT, &bounds, 1, 1, false);
  for (uint32_t i = 0; i < count; ++i) {
    if (found[i]->get_kind() == 1 && found[i]->get_parent()) {
      found[i]->get_parent()->nearby_collision_removed();
    }
  }
}

void CollisionVolumeNode::release_collision_object() {
  // Users go before what they use: the object points to the shape, a mesh shape to the vertex
  // array, and that to the index and vertex storage. shape_ is left for the destructor or
  // set_shape().
  collision_object_.reset();
  built_shape_.reset();
  mesh_.reset();
  indices_.clear();
  indices_.shrink_to_fit();
  shape_data_.clear();
  shape_data_.shrink_to_fit();
  registered_with_ = nullptr;
}

}  // namespace Scene
