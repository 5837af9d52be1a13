/*
 * Keeps the world's atmosphere alive and passes descriptions to the registry; its update does
 * nothing, and the named constructor sets the update interval to 0.
 */
#include "game_engine/environment/world_component.h"

#include <utility>

WorldComponent::WorldComponent(const std::string& component_name) : IComponent(component_name) {
  set_update_interval(0);
}

// The atmosphere goes first, then the name, then the registry.
WorldComponent::~WorldComponent() {
  atmosphere.reset();
}

void WorldComponent::add_description(const std::string& description_name,
                                     CountedPtr<IDescription> description) {
  DescriptionRegistry::add_description(description_name, description);
}

void WorldComponent::update(float) {}
