#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "core_engine/graphics/engine3d/animation/animation.h"
#include "core_engine/graphics/engine3d/animation/animator.h"
#include "core_engine/misc/basic_types/counted_ptr.h"
#include "core_engine/misc/timers/chronometer.h"
#include "core_engine/scene/visual/nodes/static_mesh_node.h"

namespace Scene {

// A mesh node whose slots each play one skeletal clip. A clip bound before
// it has loaded waits; the first update after it loads starts it.
class AnimatedMeshNode : public StaticMeshNode {
 public:
  AnimatedMeshNode();
  ~AnimatedMeshNode() override;

  // The static node's set_mesh, then the source's first bound clip.
  void set_mesh(Mesh* source, size_t index = 0) override;
  // Nothing for a null clip or a slot without a skinned mesh.
  void set_animation(const CountedPtr<Animation>& animation, size_t index = 0);
  // Advances every playing slot by the milliseconds since the last update.
  virtual void update();
  void queue_meshes(RenderListSet& lists) override;
  // Only the passes from 3 on.
  void draw_custom_pass(CustomRenderList& list, uint32_t pass_id) override;

  Animator* get_animator(size_t index) const {
    return index < animators.size() ? animators[index].get() : nullptr;
  }

  Chronometer clock{true};
  std::vector<std::unique_ptr<Animator>> animators;
  std::vector<CountedPtr<Animation>> animations;

 private:
  void create_animator(size_t index);
};

}  // namespace Scene
