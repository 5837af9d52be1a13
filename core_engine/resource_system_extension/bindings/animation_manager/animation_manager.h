#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>

#include "core_engine/entity_system/entity.h"
#include "core_engine/entity_system/message.h"
#include "core_engine/graphics/engine3d/animation/animation.h"
#include "core_engine/misc/basic_types/counted_ptr.h"
#include "core_engine/resource_system/manager/resource_entity.h"
#include "core_engine/resource_system_extension/bindings/animation_manager/animation_entry.h"

// The entity "animation_manager":0 that hands out skeletal animations by
// resource id. Callers get a counted pointer to one shared Animation per id
// at once; it is empty until the ANIMATION resource arrives, then its
// contents are copied in place, it is marked loaded and its loaded signal
// fires. The manager gives the resource entity back as soon as it has
// copied it. Entries are never removed while the manager lives.
//
// Main thread only: no lock is taken. Resource notices from the network are
// refused.
class AnimationManager : public Entity {
 public:
  using EntryMap = std::unordered_map<int32_t, std::unique_ptr<AnimationEntry>>;

  // Requests carry this priority.
  static constexpr int32_t kRequestPriority = -10;

  // The newest manager becomes the instance; a second one is logged.
  AnimationManager();
  ~AnimationManager() override;

  static AnimationManager* get_singleton_instance();
  // A factory for "animation_manager".
  static std::unique_ptr<Entity> create();

  void register_message_handlers() override;
  // Asks the list manager for the animations' list.
  void creation_notify(Message* init_msg) override;

  // The id's animation, with one added reference. The first call for an id
  // copies a loaded ANIMATION resource entity at once when one exists, and
  // otherwise requests the resource.
  CountedPtr<Animation> get_animation(int32_t id);
  // get_animation without keeping the reference.
  void load_animation(int32_t id);
  // Does nothing: entries stay for the manager's life.
  void release_animation(int32_t id);
  // The id's animation is marked loaded.
  bool is_really_loaded(int32_t id);
  // Copies a loaded ANIMATION resource into its entry (made when missing),
  // marks the animation loaded and announces it.
  void on_resource_loaded(ResourceEntity* resource);

  EntryMap entries;

 private:
  void on_resource_loaded_message(Message* msg);
  void on_resource_load_failed(Message* msg);
  void on_resource_list_by_type(Message* msg);
  // Logs and answers true for a notice from the network.
  bool refused_from_network(const Message* msg);
};
