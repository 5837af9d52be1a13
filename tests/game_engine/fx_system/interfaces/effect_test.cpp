// The effect interface over a small manager face: the tick guard, the time
// gathered while out of view, children, named events, the box, the live
// counter, the creator registry and the library base.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core_engine/math/volumes/box_volume.h"
#include "core_engine/math/volumes/sphere_volume.h"
#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct.h"
#include "core_engine/scene/logic/nodes/volume_node.h"
#include "core_engine/scene/logic/scenegraph/root_node.h"
#include "core_engine/scene/visual/nodes/client_scene_graph.h"
#include "core_engine/scene/visual/nodes/light_node.h"
#include "game_engine/fx_system/interfaces/c_reference_point.h"
#include "game_engine/fx_system/interfaces/effect_creator_registry.h"
#include "game_engine/fx_system/interfaces/effect_event.h"
#include "game_engine/fx_system/interfaces/effect_event_table.h"
#include "game_engine/fx_system/interfaces/effect_library.h"
#include "game_engine/fx_system/interfaces/effect_node.h"
#include "tests/game_engine/fx_system/interfaces/fx_test_support.h"
#include "tests/support/recording_logger.h"

using Effect::CSPEffect;
using fx_test::TestEffect;
using fx_test::TestManager;

namespace {

// One update() call and the conditions it meets: whether the manager has moved on to a new tick,
// the milliseconds passed, whether the node is in view, and whether the effect accepts the time it
// is given.
struct Step {
  bool new_tick;
  float elapsed;
  bool active;
  bool consume;
};

// A run of steps with the times that must reach the effect's processing, in order, and the time
// still stored at the end.
struct TickCase {
  const char* name;
  bool with_node;
  bool dead;
  std::vector<Step> steps;
  std::vector<float> processed;
  float left;
};

TEST(EffectUpdateTest, TickGuardAndGatheredTime) {
  // A second update in one tick is dropped and its 33 ms are not stored either. Time out of view
  // adds up to 99. When processing refuses the time it is offered again with the next step, 33 and
  // then 66. A dead effect neither runs nor stores, while one without a node stores all 66 and
  // never runs.
  const std::vector<TickCase> cases = {
      {"two updates in one tick",
       true,
       false,
       {{true, 33, true, true}, {false, 33, true, true}},
       {33},
       0},
      {"three ticks out of view",
       true,
       false,
       {{true, 33, false, true}, {true, 33, false, true}, {true, 33, true, true}},
       {99},
       0},
      {"process false keeps the time",
       true,
       false,
       {{true, 33, true, false}, {true, 33, true, true}},
       {33, 66},
       0},
      {"dead", true, true, {{true, 33, true, true}, {true, 33, true, true}}, {}, 0},
      {"no node", false, false, {{true, 33, true, true}, {true, 33, true, true}}, {}, 66},
  };
  for (const TickCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Fresh for each case, so ticks do not carry over. The manager and the graph are declared
    // before the effect and therefore outlive it.
    TestManager manager;
    Scene::ClientSceneGraph graph;
    auto effect = CSPEffect::adopt(new TestEffect());
    auto* test = static_cast<TestEffect*>(effect.get());
    if (c.with_node) {
      ASSERT_TRUE(effect->attach_node(graph.get_root_node(), false, nullptr, false, true));
    }
    if (c.dead) effect->die();
    for (const Step& step : c.steps) {
      if (step.new_tick) ++manager.tick;
      // Set by hand in place of the camera distance test that a drawn frame would make.
      if (effect->get_node()) effect->get_node()->set_active(step.active);
      test->consume = step.consume;
      effect->update(step.elapsed);
    }
    // Fatal, because the loop below indexes `processed` by the expected count.
    ASSERT_EQ(test->processed.size(), c.processed.size());
    for (size_t i = 0; i < c.processed.size(); ++i) {
      EXPECT_NEAR(test->processed[i], c.processed[i], 1e-3f);
    }
    EXPECT_NEAR(effect->get_accumulated_time(), c.left, 1e-3f);
  }
}

TEST(EffectUpdateTest, WithoutManagerNothingRuns) {
  auto effect = CSPEffect::adopt(new TestEffect());
  // No TestManager exists in this test. The update must find that out and return without
  // processing anything.
  effect->update(33);
  EXPECT_TRUE(static_cast<TestEffect*>(effect.get())->processed.empty());
}

// Counts its runs in an int owned by the test, so a test can tell which of two events with the
// same name was run. The int must outlive the event.
class CountingEvent : public Effect::EffectEvent {
 public:
  CountingEvent(const std::string& name, int* runs) : EffectEvent(name, true, false), runs(runs) {}
  void run() override { ++*runs; }
  int* runs;
};

TEST(EffectTest, ChildrenEventsBoxAndCounters) {
  RecordingLogger logger;
  TestManager manager;
  // Both counters are static and shared by every test in the process, so the checks compare with
  // the values at the start and not with fixed numbers.
  const int32_t live_before = Effect::IEffect::get_live_count();
  const int32_t serial_before = Effect::IEffect::get_serial_counter();
  auto parent = CSPEffect::adopt(new TestEffect());
  // Never registered, counted all the same.
  EXPECT_EQ(Effect::IEffect::get_live_count(), live_before + 1);
  EXPECT_EQ(parent->get_serial(), serial_before + 1);

  const BoxVolume& box = parent->get_box();
  // An effect with no size of its own still has a small box, 0.1 to each side of the origin.
  EXPECT_FLOAT_EQ(box.get_min_x(), -0.1f);
  EXPECT_FLOAT_EQ(box.get_min_y(), -0.1f);
  EXPECT_FLOAT_EQ(box.get_min_z(), -0.1f);
  EXPECT_FLOAT_EQ(box.get_max_x(), 0.1f);
  EXPECT_FLOAT_EQ(box.get_max_y(), 0.1f);
  EXPECT_FLOAT_EQ(box.get_max_z(), 0.1f);

  // Two children from the description, one refused by the manager.
  DynamicDataStruct description;
  std::vector<DynamicDataStruct> records(3);
  // Makes the manager refuse the middle record. A refused child uses up no id, so the first and
  // third records become children 0 and 1.
  records[1].set_int_var("fail", 1);
  description.set_dynamic_data_struct_array_var("child_effects", &records);
  parent->add_child_effects(description);
  ASSERT_EQ(parent->get_children(), (std::vector<int32_t>{0, 1}));
  EXPECT_EQ(parent->get_live_children(), 2);
  EXPECT_EQ(manager.get_effect(1)->get_parent_effect(), parent.get());
  auto unregistered = CSPEffect::adopt(new TestEffect());
  // This effect was never added to the manager. Neither it nor null is taken as a child, so the
  // count stays at 2.
  parent->add_child(unregistered.get());
  parent->add_child(nullptr);
  EXPECT_EQ(parent->get_live_children(), 2);

  // The slot of a dead child is set to -1 and not erased, so the other children keep their places
  // in the list.
  parent->Callback_child_is_dead(1);
  EXPECT_EQ(parent->get_children(), (std::vector<int32_t>{0, -1}));
  EXPECT_EQ(parent->get_live_children(), 1);
  EXPECT_TRUE(logger.take_messages("IEffect", 1).empty());
  // Child 1 has already been reported dead. The -1 matters because it equals the mark of an empty
  // slot: a plain search would find that slot and lower the live count a second time. Both must be
  // refused with a message and leave the count at 1.
  for (int32_t id : {1, -1}) {
    parent->Callback_child_is_dead(id);
    EXPECT_EQ(parent->get_live_children(), 1);
    EXPECT_EQ(logger.take_messages("IEffect", 1),
              std::vector<std::string>{"Callback_child_is_dead try to send an invalid ID\n"});
  }

  int first_runs = 0, second_runs = 0;
  // An effect keeps one event per name. The second "hit" is refused with a message and the first
  // stays in place, so only first_runs goes up below.
  parent->register_event(Effect::CSPEffectEvent::adopt(new CountingEvent("hit", &first_runs)));
  parent->register_event(Effect::CSPEffectEvent::adopt(new CountingEvent("hit", &second_runs)));
  EXPECT_EQ(logger.take_messages("FXManager", 1),
            std::vector<std::string>{"Evento ya registrado: hit"});
  parent->process_event("hit");
  EXPECT_EQ(first_runs, 1);
  EXPECT_EQ(second_runs, 0);
  parent->process_event("miss");
  EXPECT_EQ(logger.take_messages("FXManager", 1),
            std::vector<std::string>{" IEffect::process_event error:  event not found miss"});

  // A clone is a fresh effect that keeps only the resource id.
  parent->set_resource_id(42);
  CSPEffect copy = parent->clone(nullptr, 9);
  EXPECT_EQ(copy->get_resource_id(), 42);
  EXPECT_EQ(copy->get_id(), 9);
  EXPECT_NE(copy->get_serial(), parent->get_serial());
  EXPECT_TRUE(copy->get_children().empty());
  // The clone did not take over the parent's events, so its "hit" runs nothing and the count stays
  // at 1.
  copy->process_event("hit");
  EXPECT_EQ(first_runs, 1);

  // Points made by an effect follow its id.
  parent->set_id(5);
  Effect::CSPReferencePoint point = parent->make_reference_point();
  EXPECT_EQ(point->get_effect_id(), 5);

  copy.reset();
  unregistered.reset();
  parent.reset();
  // The manager still holds the two children made from the description. They have to go as well
  // before the live count can return to where it began.
  manager.effects.clear();
  EXPECT_EQ(Effect::IEffect::get_live_count(), live_before);
}

TEST(EffectTest, AttachNeedsASceneTree) {
  TestManager manager;
  Scene::ClientSceneGraph graph;
  auto effect = CSPEffect::adopt(new TestEffect());
  std::unique_ptr<Scene::Node> loose(new Scene::Node());
  EXPECT_FALSE(effect->attach_node(nullptr, false, nullptr, false, true));
  // A node that belongs to no scene graph is refused just like null, and the effect is left
  // without a node.
  EXPECT_FALSE(effect->attach_node(loose.get(), false, nullptr, false, true));
  EXPECT_EQ(effect->get_node(), nullptr);

  // A light hangs under the volume with a sphere of its reach; the effect's
  // end takes it along.
  ASSERT_TRUE(effect->attach_node(graph.get_root_node(), false, nullptr, false, true));
  Effect::EffectNode* node = effect->get_node();
  Scene::LightNode* light = graph.create_light_node();
  light->get_light().set_type(0);
  // The range is set before add_light(), which sizes the light's sphere from it.
  light->get_light().range_end = 5.0f;
  node->add_light(light);
  EXPECT_EQ(light->get_parent(), node->get_visibility_volume());
  auto* sphere = dynamic_cast<SphereVolume*>(node->get_light_volume()->get_original_volume());
  ASSERT_NE(sphere, nullptr);
  // The sphere is larger or smaller than the light's range by a fixed factor, so the expected
  // radius is 5 times that constant.
  EXPECT_FLOAT_EQ(sphere->get_radius(), 5.0f * Effect::EffectNode::kLightVolumeFactor);
  // Takes away the light together with the volume made for it. A new light can then be added, and
  // this one stays attached until the effect leaves this graph.
  node->remove_light();
  EXPECT_EQ(node->get_light(), nullptr);
  EXPECT_EQ(node->get_light_volume(), nullptr);
  node->add_light(graph.create_light_node());
  EXPECT_NE(node->get_light(), nullptr);

  // The scene graph goes first: the node's end clears the effect's pointers.
  auto graph2 = std::make_unique<Scene::ClientSceneGraph>();
  // The effect still has its node in the first graph. Attaching again moves it over, and
  // get_scene_graph() then names the new graph.
  ASSERT_TRUE(effect->attach_node(graph2->get_root_node(), true, nullptr, true, true));
  EXPECT_EQ(effect->get_scene_graph(), graph2.get());
  EXPECT_TRUE(effect->get_node()->get_camera_matrix());
  // The effect outlives its scene here. All three pointers must be null afterwards, since each led
  // into the graph just freed.
  graph2.reset();
  EXPECT_EQ(effect->get_node(), nullptr);
  EXPECT_EQ(effect->get_parent_node(), nullptr);
  EXPECT_EQ(effect->get_scene_graph(), nullptr);
}

// Has the signature the registry expects of a creator, and passes the parent and id on to the new
// effect.
CSPEffect make_test_effect(Effect::IEffect* parent, int32_t id) {
  return CSPEffect::adopt(new TestEffect(parent, id));
}

TEST(EffectCreatorRegistryTest, CreatesByTypeName) {
  EXPECT_FALSE(Effect::EffectCreatorRegistry::register_creator("", make_test_effect));
  // A null creator is turned down on registration, so create() never has one to call.
  EXPECT_FALSE(Effect::EffectCreatorRegistry::register_creator("test_fx", nullptr));
  EXPECT_TRUE(Effect::EffectCreatorRegistry::register_creator("test_fx", make_test_effect));
  EXPECT_TRUE(Effect::EffectCreatorRegistry::has_creator("test_fx"));
  CSPEffect made = Effect::EffectCreatorRegistry::create("test_fx", nullptr, 3);
  ASSERT_TRUE(made);
  EXPECT_EQ(made->get_id(), 3);
  // An unknown type name gives an empty pointer, which callers have to check.
  EXPECT_FALSE(Effect::EffectCreatorRegistry::create("beam_fx", nullptr, 3));
  // The registry is shared by the whole process, so the entry must not stay behind for later
  // tests.
  Effect::EffectCreatorRegistry::unregister_creator("test_fx");
  EXPECT_FALSE(Effect::EffectCreatorRegistry::create("test_fx", nullptr, 3));
}

// The smallest working library: load() fills the table of names and positions, and create_effect()
// consults it before making anything.
class NamesLibrary : public Effect::EffectLibrary {
 public:
  NamesLibrary() : EffectLibrary("effects/test_fx_library.xml", 3) {}
  bool load() override {
    names = {{"a", 0}, {"b", 1}};
    return true;
  }
  bool save() override { return true; }
  CSPEffect create_effect(const std::string& name, Effect::IEffect* parent, int32_t id) override {
    // find_position() gives -1 for an unknown name, and the caller then gets an empty pointer.
    // Position 0 is a valid hit, hence the comparison with zero.
    return find_position(name) < 0 ? CSPEffect() : make_test_effect(parent, id);
  }
};

TEST(EffectLibraryTest, NamesAndCreation) {
  NamesLibrary library;
  EXPECT_EQ(library.get_file_name(), "effects/test_fx_library.xml");
  EXPECT_EQ(library.get_library_number(), 3);
  // The constructor only stores the file name and number. There are no names until load() is
  // called.
  EXPECT_EQ(library.begin(), library.end());
  ASSERT_TRUE(library.load());
  std::vector<std::string> seen;
  for (const auto& entry : library) seen.push_back(entry.first);
  // Sorted first, so the test does not depend on the order in which the library walks its names.
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(library.find_position("b"), 1);
  EXPECT_EQ(library.find_position("c"), -1);
  EXPECT_TRUE(library.create_effect("a", nullptr, 1));
  EXPECT_FALSE(library.create_effect("c", nullptr, 1));
}

TEST(EffectEventTest, LoadingStep) {
  Effect::EffectEvent event("projmodifier", false, true);
  DynamicDataStruct description;
  // The id is read from a float and cut, so 7.9 gives 7.
  description.set_float_var("id", 7.9f);
  description.set_float_var("enabled", 1.0f);
  ASSERT_TRUE(event.load(description));
  EXPECT_EQ(event.get_id(), 7);
  EXPECT_TRUE(event.is_enabled());
  EXPECT_TRUE(event.get_flag());
  // Loading from an empty record succeeds as well. The earlier id does not survive and falls back
  // to 0, while the event stays enabled.
  ASSERT_TRUE(event.load(DynamicDataStruct()));
  EXPECT_EQ(event.get_id(), 0);
  EXPECT_TRUE(event.is_enabled());
}

// Removes itself from the table while it runs.
class LeavingEvent : public Effect::EffectEvent {
 public:
  // Holds the table by a plain pointer. The table keeps a counted reference to the event, so a
  // counted one back would form a cycle and neither would be freed.
  LeavingEvent(Effect::EffectEventTable* table, int* runs)
      : EffectEvent("trail_end", true, false), table(table), runs(runs) {}
  void run() override {
    ++*runs;
    // Last statement on purpose: it drops the table's reference to this event, so no member should
    // be touched after it. The table in turn has to stand a change to its queue while running it.
    table->remove_event(this);
  }
  Effect::EffectEventTable* table;
  int* runs;
};

TEST(EffectEventTableTest, QueuesByName) {
  auto table = Effect::CSPEffectEventTable::adopt(new Effect::EffectEventTable());
  int shows = 0, ends = 0;
  auto show = Effect::CSPEffectEvent::adopt(new CountingEvent("trail_show", &shows));
  auto end = Effect::CSPEffectEvent::adopt(new LeavingEvent(table.get(), &ends));
  table->register_event(show);
  // Unlike an effect's own events, the table accepts the same event twice and would run it twice.
  table->register_event(show);
  table->register_event(end);
  ASSERT_NE(table->get_queue("trail_show"), nullptr);
  EXPECT_EQ(table->get_queue("trail_show")->events.size(), 2u);
  EXPECT_EQ(table->get_queue("none"), nullptr);

  // Takes out one entry per call, so the event registered twice is still there once.
  table->remove_event(show.get());
  EXPECT_EQ(table->get_queue("trail_show")->events.size(), 1u);
  Effect::EffectEvent stranger("trail_show", true, false);
  // It has the name of a filled queue but is not in it. Removal goes by the object and not by its
  // name, so the queue keeps its entry. The next call does the same with a name that has no queue.
  table->remove_event(&stranger);
  Effect::EffectEvent unnamed("other", true, false);
  table->remove_event(&unnamed);
  EXPECT_EQ(table->get_queue("trail_show")->events.size(), 1u);

  table->run_events("trail_show");
  table->run_events("trail_end");
  // The event removed itself in the first run, so this one finds an empty queue and `ends` stays
  // at 1. The queue itself remains and can still be looked up.
  table->run_events("trail_end");
  EXPECT_EQ(shows, 1);
  EXPECT_EQ(ends, 1);
  EXPECT_TRUE(table->get_queue("trail_end")->events.empty());

  // The base point has no table.
  Effect::CReferencePoint point;
  EXPECT_FALSE(point.get_event_table());
}

}  // namespace
