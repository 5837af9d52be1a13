#pragma once

#include <map>
#include <memory>
#include <string>

#include "core_engine/graphics/engine3d/render_lists/custom_render_list.h"
#include "core_engine/graphics/engine3d/renderer/material_state.h"
#include "core_engine/misc/basic_types/counted_ptr.h"
#include "game_engine/environment/i_component.h"
#include "game_engine/environment/weather/sky_influencer.h"

class RenderListSet;
class SkyBody;

// What the skies share: the scene node through which the atmosphere adds
// the sky to the scene, a material state, a render list and the sky bodies
// by name, which the sky owns. Each named constructor of a sky runs its
// construction step.
class SkyBase : public IComponent {
 public:
  explicit SkyBase(const std::string& sky_name);
  // Destroys the bodies.
  ~SkyBase() override;

  // Builds the sky's geometry and settings.
  virtual void construct();
  // A new body of that name in place of any other of the name.
  virtual SkyBody* add_body(const std::string& body_name);
  // The per-frame step the scene runs through the node.
  virtual void render(RenderListSet& lists);

  // None for a name without body.
  SkyBody* get_body(const std::string& body_name) const;
  Scene::SkyInfluencer& get_influencer() { return influencer; }

  MaterialState material_state;
  CountedPtr<CustomRenderList> render_list;
  std::map<std::string, std::unique_ptr<SkyBody>> bodies;

 private:
  Scene::SkyInfluencer influencer;
};
