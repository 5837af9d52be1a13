/*
 * Keeps a sky's bodies by name and gives the scene node a callback into the virtual render step,
 * so a derived sky draws through the same node.
 */
#include "game_engine/environment/weather/sky_base.h"

#include "game_engine/environment/weather/sky_body.h"

SkyBase::SkyBase(const std::string& sky_name)
    : IComponent(sky_name),
      render_list(CountedPtr<CustomRenderList>::adopt(new CustomRenderList())),
      influencer(sky_name, [this](RenderListSet& lists) { render(lists); }) {}

SkyBase::~SkyBase() {
  bodies.clear();
}

void SkyBase::construct() {}

SkyBody* SkyBase::add_body(const std::string& body_name) {
  auto body = std::make_unique<SkyBody>(body_name);
  SkyBody* made = body.get();
  // A body already under this name is destroyed here, ending any pointer to it.
  bodies.insert_or_assign(body_name, std::move(body));
  return made;
}

void SkyBase::render(RenderListSet&) {}

SkyBody* SkyBase::get_body(const std::string& body_name) const {
  auto found = bodies.find(body_name);
  return found == bodies.end() ? nullptr : found->second.get();
}
