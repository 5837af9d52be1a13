#pragma once

#include <memory>
#include <vector>

#include "core_engine/scene/logic/nodes/spatial_index.h"
#include "core_engine/scene/logic/nodes/spatial_object.h"
#include "core_engine/scene/logic/nodes/volume_node.h"

// A spatial index that files nothing: insert gives the node an object in
// layer `insert_layer`, and update and remove are counted. remove deletes
// the object as a real index does.
class RecordingSpatialIndex : public Scene::SpatialIndex {
 public:
  void insert(Scene::VolumeNode* node) override {
    auto object = std::make_unique<Scene::SpatialObject>(node, node->get_type(), node->get_aabb());
    object->layer = insert_layer;
    object->inserted = true;
    node->set_spatial_object(object.release());
    node->set_spatial_index(this);
    ++object_count_;
  }

  void update(Scene::SpatialObject* object) override {
    ++updates;
    updated_bounds.push_back(object->owner->get_aabb());
  }

  void remove(Scene::SpatialObject* object) override {
    ++removals;
    std::unique_ptr<Scene::SpatialObject> owned(object);
    owned->owner->set_spatial_object(nullptr);
    --object_count_;
  }

  int32_t insert_layer = 0;
  int updates = 0;
  int removals = 0;
  std::vector<AABB> updated_bounds;
};
