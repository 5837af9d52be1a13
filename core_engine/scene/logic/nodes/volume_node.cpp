/*
 * Derives a node's world-space volume and box from its local-space original. Transform
 * notifications and new originals all end in update_volume, which rewrites the copy, then the
 * bounds, then asks the index to refile the node and finally calls volume_updated.
 */
#include "core_engine/scene/logic/nodes/volume_node.h"

namespace Scene {

namespace {

void set_bit(uint8_t& flags, uint8_t bit, bool on) {
  flags = on ? (flags | bit) : (flags & ~bit);
}

}  // namespace

VolumeNode::VolumeNode() = default;

VolumeNode::~VolumeNode() {
  lock();
  if (spatial_index_ && spatial_object_) spatial_index_->remove(spatial_object_);
  unlock();
  release_volumes();
}

void VolumeNode::volume_updated() {}

void VolumeNode::volume_changed() {}

int32_t VolumeNode::get_type() const {
  return 0;
}

int32_t VolumeNode::get_preferred_spatial_layer() const {
  return 0;
}

void VolumeNode::set_update_spatial(bool on) {
  set_bit(volume_flags_, UPDATE_SPATIAL, on);
}

void VolumeNode::set_unbounded(bool on) {
  if (is_unbounded() == on) return;
  set_bit(volume_flags_, UNBOUNDED, on);
  // Unlike update_volume, this refiles even when UPDATE_SPATIAL is off.
  if (spatial_index_ && spatial_object_) spatial_index_->update(spatial_object_);
}

void VolumeNode::set_use_second_box(bool on) {
  set_bit(volume_flags_, USE_SECOND_BOX, on);
}

Volume* VolumeNode::get_volume() {
  return original_ ? transformed_.get() : nullptr;
}

void VolumeNode::set_original_volume(Volume* volume, bool owned) {
  lock();
  if (volume && volume == original_) {
    // The volume already held: deleting it first would leave nothing to
    // clone. It keeps the ownership it had.
    transformed_ = volume->clone();
  } else {
    release_volumes();
    if (volume) transformed_ = volume->clone();
    original_ = volume;
    set_bit(volume_flags_, OWNS_ORIGINAL, volume && owned);
  }
  // With a null volume the hook still runs, but update_volume returns at once, so bounds_ keeps
  // its last box.
  volume_changed();
  update_volume();
  unlock();
}

int32_t VolumeNode::get_spatial_layer() const {
  return spatial_object_ ? spatial_object_->layer : 0;
}

void VolumeNode::update_volume() {
  if (!original_ || !transformed_) return;
  Matrix4D world = get_world_matrix();
  // Works on a local matrix, so the node's own transform keeps its rotation and scaling.
  if (!get_can_rotate()) world.clear_rotation_scaling();
  original_->transform_into(*transformed_, world);
  bounds_ = get_use_second_box() ? transformed_->get_second_aabb() : transformed_->get_aabb();
  // bounds_ is rewritten by now, so an index that asks the node for its box gets the new one.
  if (spatial_index_ && spatial_object_ && get_update_spatial()) {
    spatial_index_->update(spatial_object_);
  }
  volume_updated();
}

void VolumeNode::refresh_volume() {
  volume_changed();
  update_volume();
}

void VolumeNode::release_volumes() {
  transformed_.reset();
  // An owned original belongs to this node alone.
  if (owns_original_volume()) std::unique_ptr<Volume> owned(original_);
  // Cleared after the ownership test above has used them; left set, they would make a second
  // release delete the same volume again.
  original_ = nullptr;
  set_bit(volume_flags_, OWNS_ORIGINAL, false);
}

void VolumeNode::own_transform_changed(const TransformChange&) {
  update_volume();
}

void VolumeNode::ancestor_transform_changed(const TransformChange&) {
  update_volume();
}

void VolumeNode::set_active(bool) {}

}  // namespace Scene
