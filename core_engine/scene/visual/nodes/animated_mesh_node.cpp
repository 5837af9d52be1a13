/*
 * Plays one skeletal clip per mesh slot and poses the meshes right before they are queued for
 * drawing. The slot index ties animators and animations to the base node's slots. A clip is stored
 * first; its animator is made at once if the clip is loaded, otherwise by a later update. Each
 * update steps the running animators by the time on one shared clock, then passes the new pose to
 * the mesh.
 */
#include "core_engine/scene/visual/nodes/animated_mesh_node.h"

#include "core_engine/graphics/engine3d/mesh/skeleton.h"

namespace Scene {

namespace {

constexpr uint32_t FIRST_ANIMATED_PASS = 3;
// Play once through with bones written.
constexpr int32_t PLAY_FLAGS = 3;

}  // namespace

AnimatedMeshNode::AnimatedMeshNode() {
  set_name("Animated Mesh Node");
}

AnimatedMeshNode::~AnimatedMeshNode() {
  // Animators write into the slots' skeletons: they go first.
  animators.clear();
}

void AnimatedMeshNode::set_mesh(Mesh* source, size_t index) {
  // copy_structure replaces the skeleton the old animator writes into.
  if (index < animators.size()) animators[index].reset();
  StaticMeshNode::set_mesh(source, index);
  if (!source) return;
  // Only the first binding counts. One that is not an Animation casts to null, which set_animation
  // ignores.
  for (const auto& binding : source->bindings) {
    auto* animation = dynamic_cast<Animation*>(binding.first.get());
    set_animation(CountedPtr<Animation>(animation), index);
    break;
  }
}

void AnimatedMeshNode::set_animation(const CountedPtr<Animation>& animation, size_t index) {
  Mesh* mesh = get_mesh_if_exists(index);
  if (!animation || !mesh || !mesh->get_skeleton()) return;
  animators.resize(slots.size());
  animations.resize(slots.size());
  animators[index].reset();
  animations[index] = animation;
  if (animation->is_loaded()) create_animator(index);
}

void AnimatedMeshNode::create_animator(size_t index) {
  Mesh* mesh = get_mesh_if_exists(index);
  if (!mesh || !mesh->get_skeleton()) return;
  auto animator = std::make_unique<Animator>(0);
  animator->start(mesh->get_skeleton(), 1, animations[index], "unknown", "", PLAY_FLAGS);
  animator->start_play();
  animator->update(0.0f);
  mesh->apply_skeleton_lod(0);
  animators[index] = std::move(animator);
}

void AnimatedMeshNode::update() {
  const auto elapsed = static_cast<float>(clock.get_time());
  for (size_t i = 0; i < animations.size(); ++i) {
    if (!animations[i]) continue;
    if (i >= animators.size()) animators.resize(i + 1);
    if (!animators[i]) {
      // A clip that loaded since the last update starts from here.
      if (animations[i]->is_loaded()) create_animator(i);
      // The new animator has already had its zero step, so the elapsed time is not added: a clip
      // found loaded 16 ms after the last update starts at 0, not at 16.
      continue;
    }
    Mesh* mesh = get_mesh_if_exists(i);
    if (!mesh) continue;
    animators[i]->update(elapsed);
    mesh->apply_skeleton_lod(0);
  }
  clock.reset();
}

void AnimatedMeshNode::queue_meshes(RenderListSet& lists) {
  // Posing comes before queuing. An extra update in the same frame does no harm, as it adds only
  // the time since the previous one.
  update();
  StaticMeshNode::queue_meshes(lists);
}

void AnimatedMeshNode::draw_custom_pass(CustomRenderList& list, uint32_t pass_id) {
  if (pass_id < FIRST_ANIMATED_PASS) return;
  StaticMeshNode::draw_custom_pass(list, pass_id);
}

}  // namespace Scene
