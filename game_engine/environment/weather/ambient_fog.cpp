/*
 * Makes a fog component whose colour starts as opaque black; only the constructor taking a name
 * calls start_up, which sets the update interval to 0.
 */
#include "game_engine/environment/weather/ambient_fog.h"

#include "core_engine/graphics/types/rgba_color.h"

AmbientFog::AmbientFog() : IComponent("Default Ambient Fog") {
  influencer.fog.set_color(RGBA_Color(0, 0, 0, 255));
}

AmbientFog::AmbientFog(const std::string& fog_name) : IComponent(fog_name) {
  influencer.fog.set_color(RGBA_Color(0, 0, 0, 255));
  start_up();
}

AmbientFog::~AmbientFog() = default;

void AmbientFog::start_up() {
  set_update_interval(0);
}
