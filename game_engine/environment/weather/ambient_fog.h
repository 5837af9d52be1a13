#pragma once

#include <string>

#include "core_engine/scene/visual/nodes/fog_influencer.h"
#include "game_engine/environment/i_component.h"

// The component that carries the scene's fog node. Its fog is opaque
// black; weather fog goes to the renderer instead, so nothing writes it
// after construction.
class AmbientFog : public IComponent {
 public:
  AmbientFog();
  // Runs the start-up step.
  explicit AmbientFog(const std::string& fog_name);
  ~AmbientFog() override;

  // No per-frame work: the frame timer stops.
  virtual void start_up();

  Scene::FogInfluencer& get_influencer() { return influencer; }
  const Engine3D::Fog& get_fog() const { return influencer.fog; }

 private:
  Scene::FogInfluencer influencer;
};
