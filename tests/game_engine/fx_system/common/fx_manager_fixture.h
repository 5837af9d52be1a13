#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/entity_system/entity_manager.h"
#include "core_engine/entity_system/entity_system.h"
#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct.h"
#include "core_engine/misc/config/global_vars.h"
#include "core_engine/misc/timers/central_timer.h"
#include "core_engine/platform/manual_clock.h"
#include "core_engine/scene/logic/scenegraph/root_node.h"
#include "core_engine/scene/visual/nodes/client_scene_graph.h"
#include "game_engine/fx_system/common/fx_manager.h"
#include "game_engine/fx_system/interfaces/c_reference_point.h"
#include "game_engine/fx_system/interfaces/effect_base.h"
#include "game_engine/fx_system/interfaces/effect_creator_registry.h"
#include "tests/support/recording_logger.h"

namespace fx_manager_test {

// What probe effects did, in order: "process <serial>", "destroy <serial>".
inline std::vector<std::string>& effect_log() {
  static std::vector<std::string> list;
  return list;
}

// A kind that the tests file under the creator names they need. It hangs
// its node under the manager's scene graph when it starts, records its
// processing and its destruction, and fails on request: "fail_load" in the
// loaded description, "fail_start" in the loaded or the started one.
class ProbeEffect : public Effect::EffectBase {
 public:
  explicit ProbeEffect(Effect::IEffect* parent = nullptr, int32_t id = -1)
      : EffectBase(parent, id) {}
  ProbeEffect(const ProbeEffect& source, Effect::IEffect* parent, int32_t id)
      : EffectBase(source, parent, id),
        fail_start(source.fail_start),
        duration(source.duration),
        label(source.label) {}
  ~ProbeEffect() override { effect_log().push_back("destroy " + std::to_string(get_serial())); }

  static Effect::CSPEffect make(Effect::IEffect* parent, int32_t id) {
    return Effect::CSPEffect::adopt(new ProbeEffect(parent, id));
  }

  bool process(float elapsed) override {
    processed.push_back(elapsed);
    effect_log().push_back("process " + std::to_string(get_serial()));
    if (on_process) on_process(*this);
    return true;
  }
  void draw(float, CustomRenderList&, const Matrix4D*, const Matrix4D&) override {}
  Effect::CSPEffect clone(Effect::IEffect* parent, int32_t id) override {
    return Effect::CSPEffect::adopt(new ProbeEffect(*this, parent, id));
  }
  bool load(const DynamicDataStruct& description) override {
    if (description.lookup("fail_load")) return false;
    fail_start = description.lookup("fail_start") != nullptr;
    if (const auto* d = description.lookup("duration")) duration = d->to_int();
    if (const auto* l = description.lookup("label")) label = l->c_str();
    return true;
  }
  bool start(const Effect::CSPReferencePoint& point, const DynamicDataStruct* description,
             float offset) override {
    ++starts;
    started_with_point = static_cast<bool>(point);
    start_offset = offset;
    if (fail_start || (description && description->lookup("fail_start"))) return false;
    auto* manager = Effect::IFXManager::get_instance();
    Scene::ClientSceneGraph* graph = manager ? manager->get_scene_graph() : nullptr;
    if (graph) attach_node(graph->get_root_node(), false, nullptr, false, true);
    return true;
  }
  bool start_between(const Effect::CSPReferencePoint& source,
                     const Effect::CSPReferencePoint& target) override {
    ++starts;
    return source && target && !fail_start;
  }
  bool is_finished() override { return dead || finished; }
  int32_t get_duration() override { return duration; }
  void execute_action(const DynamicDataStruct&) override { ++actions; }
  void reload() override { ++reloads; }
  void stop_emitting_and_die() override { ++stops; }

  std::vector<float> processed;
  std::function<void(ProbeEffect&)> on_process;
  bool fail_start = false;
  bool finished = false;
  int32_t duration = 0;
  std::string label;
  int starts = 0;
  int stops = 0;
  int actions = 0;
  int reloads = 0;
  bool started_with_point = false;
  float start_offset = -1.0f;
};

// Files the probe under each name while it lives.
class ProbeCreators {
 public:
  explicit ProbeCreators(std::vector<std::string> kinds) : names(std::move(kinds)) {
    for (const std::string& name : names) {
      Effect::EffectCreatorRegistry::register_creator(name, &ProbeEffect::make);
    }
  }
  ~ProbeCreators() {
    for (const std::string& name : names) Effect::EffectCreatorRegistry::unregister_creator(name);
  }
  ProbeCreators(const ProbeCreators&) = delete;
  ProbeCreators& operator=(const ProbeCreators&) = delete;

 private:
  std::vector<std::string> names;
};

inline ProbeEffect* as_probe(Effect::IEffect* effect) {
  return dynamic_cast<ProbeEffect*>(effect);
}

inline DynamicDataStruct record(const std::string& type) {
  DynamicDataStruct d;
  d.set_str_var("effect_type", type.c_str());
  return d;
}

// A real entity system on a manual clock with the manager registered as
// "fx_manager":0 and a client scene graph for the effects' nodes.
class FXManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    effect_log().clear();
    system = std::make_unique<EntitySystem>();
    entities = system->get_entity_manager();
    entities->register_entity_type(Effect::FXManager::kEntityType, &Effect::FXManager::create);
    entities->initialize_entity(Effect::FXManager::kEntityType, 0, Effect::FXManager::kEntityType,
                                nullptr);
    system->update();
    manager =
        dynamic_cast<Effect::FXManager*>(entities->get_entity(Effect::FXManager::kEntityType, 0));
    ASSERT_NE(manager, nullptr);
    manager->set_scene_graph(&graph);
  }
  void TearDown() override { system.reset(); }

  // The clock moves on by `ms`, then the manager ticks once by hand.
  void tick_after(int64_t ms) {
    clock.advance_milliseconds(ms);
    timer.update();
    manager->tick();
  }
  // One frame of the application: clock, central timer, entity system.
  void frame() {
    clock.advance_milliseconds(1);
    timer.update();
    system->update();
  }
  // Frames of 1 ms for `ms`: the central timer fires what is due.
  void run_ms(int64_t ms) {
    for (int64_t i = 0; i < ms; ++i) {
      clock.advance_milliseconds(1);
      timer.update();
    }
  }
  Effect::CSPReferencePoint point() {
    return Effect::CSPReferencePoint::adopt(new Effect::CReferencePoint(1.0f));
  }
  std::vector<std::string> logged(const std::string& part) {
    std::vector<std::string> out;
    for (const auto& call : logger.take()) {
      if (call.message.find(part) != std::string::npos) out.push_back(call.module);
    }
    return out;
  }

  RecordingLogger logger;
  ManualClock clock;
  CentralTimer timer;
  GlobalVars vars;
  Scene::ClientSceneGraph graph;
  std::unique_ptr<EntitySystem> system;
  EntityManager* entities = nullptr;
  Effect::FXManager* manager = nullptr;
};

}  // namespace fx_manager_test
