#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <sigc++/sigc++.h>

#include "core_engine/misc/basic_types/counted_ptr.h"
#include "core_engine/scene/visual/nodes/static_mesh_node.h"
#include "game_engine/environment/terrain/types/mapobject_instance.h"
#include "game_engine/environment/terrain/types/mapobject_template.h"

class Mesh;

namespace Scene {
class SceneGraph;
}  // namespace Scene

namespace Terrain {

class MapObjectNodeOwner;
class RegionBase;

// The scene node of one map object: one mesh slot per mesh of its
// template, each with the template's matrix. Meshes the template does not
// hold are asked of the mesh manager and set as they arrive; once every
// slot holds its mesh the node counts as loaded and tells its owner, once.
// Its "COLLISION" influence volumes become static collision volumes of the
// region. Follows the world map's "day" and "night" hours when that entity
// offers them.
//
// Made, changed and destroyed on the main thread; find_by_id may be asked
// on any thread.
class MapObjectNode : public Scene::StaticMeshNode {
 public:
  // The influence areas that become collision volumes.
  static constexpr const char* kCollisionArea = "COLLISION";
  // The mesh property naming the dynamic object a slot stands for.
  static constexpr const char* kDobName = "dob_name";

  // Data and graph may be none: a node for a dynamic object gets its
  // template through set_template and setup_from_template.
  MapObjectNode(MapobjectInstance* data, MapObjectNodeOwner* owner, Scene::SceneGraph* graph);
  ~MapObjectNode() override;

  // The live node of that map-object id, or none.
  static MapObjectNode* find_by_id(uint32_t id);

  MapobjectInstance* get_data() const { return data_.get(); }
  // The data's map-object id; 0 without data.
  uint32_t get_id() const { return data_ ? data_->get_id() : 0; }
  MapobjectTemplate* get_template() const { return template_.get(); }
  // The template's MAPOBJECT resource id; -1 without one.
  int32_t get_template_id() const;
  Scene::SceneGraph* get_scene_graph() const { return graph_; }
  void set_scene_graph(Scene::SceneGraph* graph) { graph_ = graph; }

  // Set by the owner of a dynamic map object.
  int32_t get_mode() const { return mode_; }
  void set_mode(int32_t mode) { mode_ = mode; }
  bool is_loaded() const { return loaded_; }
  bool is_night() const { return night_; }

  // Keeps the template and announces it; the slots follow with
  // setup_from_template.
  void set_template(MapobjectTemplate* mapobject_template);
  // Rebuilds the slots from the template.
  void setup_from_template();

  // Whether a slot of the node handled the event `state`; none does.
  virtual bool trigger_event(int32_t state);
  // Every slot hidden (on) or shown.
  void hide(bool on);
  void show_slot(size_t index, bool visible) { set_mesh_visible(index, visible); }
  // The slot's "dob_name" template mesh property; empty when it has none.
  std::string get_dob_name(size_t index) const;

  // A static collision volume for every "COLLISION" area of the template's
  // meshes: a child of this node holding a copy of the volume, added to the
  // region's collision group (not filed in the spatial index).
  void unpack_collisions(RegionBase& region);
  // Collision data of the map object; kept, not read.
  std::vector<std::vector<uint8_t>> collision_blobs;

  sigc::signal<void>& get_template_set_signal() { return template_set_; }
  sigc::signal<void>& get_loaded_signal() { return loaded_signal_; }

 private:
  struct Pending {
    int32_t resource_id;
    sigc::connection connection;
  };

  void clear_slots();
  void mesh_arrived(size_t index, Mesh* mesh);
  void check_ready();
  void connect_hours();

  CountedPtr<MapobjectInstance> data_;
  CountedPtr<MapobjectTemplate> template_;
  MapObjectNodeOwner* owner_;
  Scene::SceneGraph* graph_;
  int32_t mode_ = 0;
  bool loaded_ = false;
  bool owner_told_ = false;
  bool night_ = false;
  // The mesh each slot was built from, none while it is awaited.
  std::vector<Mesh*> sources_;
  // The slots whose mesh the mesh manager has yet to announce.
  std::vector<bool> waiting_;
  // The mesh-manager ids this node holds a use of.
  std::vector<Pending> requested_;
  size_t awaited_ = 0;
  std::vector<sigc::connection> hour_connections_;
  sigc::signal<void> template_set_;
  sigc::signal<void> loaded_signal_;
};

}  // namespace Terrain
