#pragma once

#include <functional>
#include <string>
#include <utility>

#include "core_engine/scene/logic/scenegraph/scene_influencer.h"

class RenderListSet;

namespace Scene {

// The scene node of a sky object: every frame it applies to, it runs the
// object's render step with the frame's lists. Rooms drop it when it goes.
class SkyInfluencer : public SceneInfluencer {
 public:
  using Step = std::function<void(RenderListSet&)>;

  SkyInfluencer(std::string node_name, Step render_step)
      : name(std::move(node_name)), step(std::move(render_step)) {}

  bool applies() override { return static_cast<bool>(step); }
  void apply(RenderListSet& lists) override {
    if (step) step(lists);
  }
  std::string get_type_name() const override { return "Sky Influencer"; }
  const std::string& get_name() const { return name; }
  void set_name(const std::string& new_name) { name = new_name; }

 private:
  std::string name;
  Step step;
};

}  // namespace Scene
