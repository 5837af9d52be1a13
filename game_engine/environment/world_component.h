#pragma once

#include <memory>
#include <string>
#include <utility>

#include "core_engine/misc/basic_types/counted_ptr.h"
#include "game_engine/environment/i_component.h"
#include "game_engine/environment/i_description.h"

class Entity;

// The component the world map keeps for the whole world: it ties the
// terrain manager entity (not owned) to the world's atmosphere (owned, held
// as its component base so that this library needs no atmosphere type).
class WorldComponent : public IComponent {
 public:
  // Ticks every frame (with nothing to do).
  WorldComponent() = default;
  // A named world component does not tick.
  explicit WorldComponent(const std::string& component_name);
  ~WorldComponent() override;

  void set_terrain_manager(Entity* manager) { terrain_manager = manager; }
  Entity* get_terrain_manager() const { return terrain_manager; }
  void set_atmosphere(std::unique_ptr<IComponent> component) { atmosphere = std::move(component); }
  IComponent* get_atmosphere() const { return atmosphere.get(); }
  void stop_updates() { set_update_interval(0); }
  // Stores the description and drops the reference passed in.
  void add_description(const std::string& description_name, CountedPtr<IDescription> description);
  void update(float elapsed) override;

 private:
  Entity* terrain_manager = nullptr;
  std::unique_ptr<IComponent> atmosphere;
};
