/*
 * Test doubles for the effect system: an effect that stores the elapsed times and draw arguments
 * it is given, and a manager that hands out such effects. Constructing the manager publishes it
 * through IFXManager, so it has to exist before the code under test looks for a manager. Effects
 * made by add_effect get rising ids and live in the map, and tests may also put in or erase
 * entries by hand.
 */
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "core_engine/graphics/engine3d/render_lists/custom_render_list.h"
#include "core_engine/math/matrix4d.h"
#include "core_engine/math/vector3d.h"
#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct.h"
#include "core_engine/scene/visual/nodes/client_scene_graph.h"
#include "game_engine/fx_system/interfaces/effect_base.h"
#include "game_engine/fx_system/interfaces/i_fx_manager.h"

namespace fx_test {

// An effect that records what the shared code asks of it.
class TestEffect : public Effect::EffectBase {
 public:
  explicit TestEffect(Effect::IEffect* parent = nullptr, int32_t id = -1)
      : EffectBase(parent, id) {}
  // Just the base part is built from the source. The recordings, consume and position start at
  // their defaults, so cloning an effect placed at (1, 2, 3) does not carry that position over.
  TestEffect(const TestEffect& source, Effect::IEffect* parent, int32_t id)
      : EffectBase(source, parent, id) {}

  bool process(float elapsed) override {
    processed.push_back(elapsed);
    return consume;
  }
  void draw(float elapsed, CustomRenderList& camera, const Matrix4D* camera_matrix,
            const Matrix4D&) override {
    ++draws;
    last_camera = &camera;
    had_camera_matrix = camera_matrix != nullptr;
    (void)elapsed;
  }
  const Vector3D& get_position() const override { return position; }
  void set_position(const Vector3D& p) override { position = p; }
  Effect::CSPEffect clone(Effect::IEffect* parent, int32_t id) override {
    return Effect::CSPEffect::adopt(new TestEffect(*this, parent, id));
  }

  std::vector<float> processed;
  bool consume = true;
  int draws = 0;
  CustomRenderList* last_camera = nullptr;
  bool had_camera_matrix = false;
  Vector3D position;
};

// The manager face over a plain map, published while it lives.
class TestManager : public Effect::IFXManager {
 public:
  TestManager() { Effect::IFXManager::publish(this); }

  uint32_t get_tick_counter() const override { return tick; }
  Effect::IEffect* get_effect(int32_t id) const override {
    auto found = effects.find(id);
    return found == effects.end() ? nullptr : found->second.get();
  }
  // Records with "fail" set give -1.
  int32_t add_effect(const DynamicDataStruct& description, Effect::IEffect* parent) override {
    // The key's presence decides, not its value. Returning here leaves next_id alone, so a failed
    // call uses up no id.
    if (description.lookup("fail")) return -1;
    const int32_t id = next_id++;
    // An effect stored by hand under the same id is replaced, as ids count up from 0.
    effects[id] = Effect::CSPEffect::adopt(new TestEffect(parent, id));
    return id;
  }
  bool are_effects_enabled() const override { return enabled; }
  Scene::ClientSceneGraph* get_scene_graph() const override { return graph; }

  uint32_t tick = 1;
  bool enabled = true;
  Scene::ClientSceneGraph* graph = nullptr;
  std::map<int32_t, Effect::CSPEffect> effects;
  int32_t next_id = 0;
};

}  // namespace fx_test
