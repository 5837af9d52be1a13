// Info billboards made by the manager from descriptions: the life span and
// its default, the text and its warning, the modifier list and its
// warnings, the colour fades, the lerp and the fly's minimum speed.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/graphics/engine3d/render_lists/custom_render_list.h"
#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct.h"
#include "game_engine/fx_system/info_billboard/c_info_billboard.h"
#include "game_engine/fx_system/info_billboard/info_billboard_modifier.h"
#include "tests/game_engine/fx_system/common/fx_manager_fixture.h"

namespace info_billboard_test {
namespace {

using Effect::CInfoBillboard;
using Effect::InfoBillboardModifier;

// Adds the billboard's creator to the manager fixture, so add_effect can build billboards from a
// record's type name. The helpers make such records, look the effects up again and move them to a
// given age.
class InfoBillboardTest : public fx_manager_test::FXManagerTest {
 protected:
  void SetUp() override {
    FXManagerTest::SetUp();
    Effect::EffectCreatorRegistry::register_creator(CInfoBillboard::kType, &CInfoBillboard::create);
  }
  void TearDown() override {
    // The registry is static and outlives the fixture, so the entry is taken out again before the
    // base class tears down.
    Effect::EffectCreatorRegistry::unregister_creator(CInfoBillboard::kType);
    FXManagerTest::TearDown();
  }
  // A null text leaves the variable out of the record altogether, which is how the missing text
  // case is made.
  static DynamicDataStruct billboard(const char* text) {
    DynamicDataStruct d = fx_manager_test::record(CInfoBillboard::kType);
    if (text) d.set_str_var("text", text);
    return d;
  }
  // Null when the id is gone or belongs to another kind of effect. The pointer is borrowed from
  // the manager and is good only while the effect lives, so tests that outlast the life span look
  // it up again.
  CInfoBillboard* get(int32_t id) { return dynamic_cast<CInfoBillboard*>(manager->get_effect(id)); }
  // Ages the billboard to `age` ms through manager ticks, then draws it once.
  void age_to(CInfoBillboard& b, float age) {
    // Ticks only by the difference: going from age 50 to 100 is one tick of 50 ms. A target at or
    // below the current age adds no time, so callers must list their ages in rising order.
    const auto step = static_cast<int64_t>(age - b.get_age());
    if (step > 0) tick_after(step);
    b.draw(0.0f, list, nullptr, IDENTITY);
  }

  // Handed to each draw() call as its render list. The tests look at the billboard's state and not
  // at what lands in here.
  CustomRenderList list;
};

TEST_F(InfoBillboardTest, WithoutLifeSpanItLivesThreeSeconds) {
  const int32_t id = manager->add_effect(billboard("12"), nullptr);
  ASSERT_NE(get(id), nullptr);
  EXPECT_EQ(get(id)->get_total_time_live(), 3000.0f);
  EXPECT_EQ(get(id)->get_text(), "12");
  EXPECT_NE(get(id)->get_node(), nullptr);
  // 14 * 200 = 2800 ms, then 199 makes 2999 and the billboard is still there. The last millisecond
  // reaches 3000 exactly and the manager lets it go, so the end comes on reaching the life span,
  // not on passing it.
  for (int i = 0; i < 14; ++i) tick_after(200);
  ASSERT_NE(get(id), nullptr);
  EXPECT_FALSE(get(id)->is_finished());
  tick_after(199);
  ASSERT_NE(get(id), nullptr);
  tick_after(1);
  EXPECT_EQ(manager->get_effect(id), nullptr);

  DynamicDataStruct short_one = billboard("1");
  short_one.set_float_var("total_time_live", 500.0f);
  short_one.set_float_var("scale_factor", 2.0f);
  // Above the byte range on purpose: 300 is held at 255 and does not wrap round to 44. Red and
  // alpha are not given and come out as 255.
  short_one.set_float_var("color_g", 300.0f);
  short_one.set_float_var("color_b", 10.0f);
  const int32_t second = manager->add_effect(short_one, nullptr);
  ASSERT_NE(get(second), nullptr);
  EXPECT_EQ(get(second)->get_total_time_live(), 500.0f);
  EXPECT_EQ(get(second)->get_scale_factor(), 2.0f);
  EXPECT_EQ(get(second)->get_color(), RGBA_Color(255, 255, 10, 255));
}

TEST_F(InfoBillboardTest, AMissingTextWarnsAndStillShows) {
  // Drops what was logged so far, so that the exact comparison below sees only this effect's
  // warnings.
  logger.take();
  const int32_t id = manager->add_effect(billboard(nullptr), nullptr);
  ASSERT_NE(get(id), nullptr);
  // The placeholder is a real text, so the effect still starts and gets a node. A missing text is
  // a warning and not a failure.
  EXPECT_EQ(get(id)->get_text(), "text_not_found");
  EXPECT_EQ(logger.take_messages("CInfoBillboard", Logger::WARNING),
            std::vector<std::string>{"Init Fail: Text Was not found.\n"});
  EXPECT_NE(get(id)->get_node(), nullptr);
  // Without a description there is nothing to build.
  Effect::CSPEffect bare = CInfoBillboard::create(nullptr, -1);
  EXPECT_FALSE(bare->start(Effect::CSPReferencePoint(), nullptr, 0.0f));
}

TEST_F(InfoBillboardTest, ModifiersWithoutTypeOrOfUnknownTypeAreSkipped) {
  DynamicDataStruct d = billboard("7");
  // The list is itself a record whose entries are the modifiers. Five entries go in: two good
  // ones, one without a type, one of an unknown type and one that is no record at all.
  DynamicDataStruct* list_record = d.set_dynamic_data_struct_var("modifiers");
  DynamicDataStruct untyped;
  untyped.set_float_var("fly_speed", 3.0f);
  list_record->set_dynamic_data_struct_var("a_untyped", &untyped);
  DynamicDataStruct fly;
  fly.set_str_var("type", "fly");
  fly.set_float_var("fly_speed", 2.0f);
  // Ids are read from floats and cut, not rounded: 4.7 becomes 4.
  fly.set_float_var("id", 4.7f);
  list_record->set_dynamic_data_struct_var("b_fly", &fly);
  DynamicDataStruct odd;
  odd.set_str_var("type", "spin");
  list_record->set_dynamic_data_struct_var("c_odd", &odd);
  // A plain number where a modifier record is expected.
  list_record->set_float_var("d_number", 1.0f);
  DynamicDataStruct color;
  // Nothing but the type is given. Such a modifier is still added to the list but reports itself
  // as not enabled, as checked below.
  color.set_str_var("type", "color");
  list_record->set_dynamic_data_struct_var("e_color", &color);
  logger.take();
  const int32_t id = manager->add_effect(d, nullptr);
  ASSERT_NE(get(id), nullptr);
  // The record's own order, whichever it is.
  auto modifiers = get(id)->get_modifiers();
  // Fatal, since the swap and the checks after it index both entries.
  ASSERT_EQ(modifiers.size(), 2u);
  // `modifiers` is a local copy of the list, so swapping its entries leaves the billboard's own
  // order alone.
  if (modifiers[0]->get_kind() != InfoBillboardModifier::FLY) std::swap(modifiers[0], modifiers[1]);
  EXPECT_EQ(modifiers[0]->get_kind(), InfoBillboardModifier::FLY);
  EXPECT_EQ(modifiers[0]->get_speed(), 2.0f);
  EXPECT_EQ(modifiers[0]->get_id(), 4);
  EXPECT_EQ(modifiers[0]->get_name(), "InfoBillboardModifier");
  EXPECT_TRUE(modifiers[0]->is_enabled());
  EXPECT_EQ(modifiers[1]->get_kind(), InfoBillboardModifier::COLOR);
  EXPECT_FALSE(modifiers[1]->is_enabled());
  std::vector<std::string> warnings;
  for (const auto& call : logger.take()) {
    if (call.level == Logger::WARNING) warnings.push_back(call.module + ": " + call.message);
  }
  // The order of the warnings follows the record's order, which the test leaves open. Sorting
  // makes them comparable with the alphabetical list below, one warning for each of the three bad
  // entries.
  std::sort(warnings.begin(), warnings.end());
  EXPECT_EQ(warnings,
            (std::vector<std::string>{"ParticleEmitterTemplate: Invalid Type On Modifier List",
                                      "ParticleEmitterTemplate: Modifier haven't type parameter",
                                      "SimpleParticleEmitter: Unknow Modifier Type\n"}));
}

TEST_F(InfoBillboardTest, TheColorModifierFadesInAndOut) {
  DynamicDataStruct d = billboard("99");
  DynamicDataStruct* list_record = d.set_dynamic_data_struct_var("modifiers");
  DynamicDataStruct color;
  color.set_str_var("type", "color");
  // With the default life of 3000 ms the fade in covers ages 0 to 200 and the fade out covers 2500
  // to 3000.
  color.set_float_var("fade_in_duration", 200.0f);
  color.set_float_var("fade_out_duration", 500.0f);
  // Red and alpha start and end at 255, so any change in alpha comes from the fades. Green has
  // only an end value and climbs from 0 over the whole life.
  for (const char* key : {"init_color_r", "end_color_r", "init_color_a", "end_color_a"}) {
    color.set_float_var(key, 255.0f);
  }
  color.set_float_var("end_color_g", 255.0f);
  list_record->set_dynamic_data_struct_var("fade", &color);
  const int32_t id = manager->add_effect(d, nullptr);
  CInfoBillboard* b = get(id);
  ASSERT_NE(b, nullptr);
  struct Row {
    float age;
    int alpha;
    int green;
  };
  // Alpha at 50 is 255 * 50 / 200, about 63, and at 2750 it is 255 * 250 / 500, about 127. Green
  // is 255 * age / 3000, so 1500 gives 127 and 2900 gives 246. The fades leave green alone.
  const std::vector<Row> rows = {
      {0, 0, 0},        {50, 63, 4},      {100, 127, 8},    {200, 255, 17},
      {1500, 255, 127}, {2500, 255, 212}, {2750, 127, 233}, {2900, 51, 246},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.age);
    // The last age is 2900, short of the 3000 ms life, so `b` stays valid through the loop.
    age_to(*b, r.age);
    EXPECT_NEAR(b->get_render_color().alpha, r.alpha, 1);
    EXPECT_NEAR(b->get_render_color().green, r.green, 1);
    EXPECT_EQ(b->get_render_color().red, 255);
  }
}

TEST_F(InfoBillboardTest, TheLerpModifierBlendsTowardsTheTextColour) {
  DynamicDataStruct d = billboard("5");
  d.set_float_var("color_r", 200.0f);
  d.set_float_var("color_g", 100.0f);
  d.set_float_var("color_b", 0.0f);
  d.set_float_var("total_time_live", 1000.0f);
  DynamicDataStruct* list_record = d.set_dynamic_data_struct_var("modifiers");
  DynamicDataStruct lerp;
  lerp.set_str_var("type", "lerp_colors");
  lerp.set_float_var("fade_in_duration", 100.0f);
  lerp.set_float_var("fade_out_duration", 200.0f);
  // The only end colour given. The other end channels and the whole start colour stay at zero.
  lerp.set_float_var("end_color_b", 200.0f);
  list_record->set_dynamic_data_struct_var("lerp", &lerp);
  CInfoBillboard* b = get(manager->add_effect(d, nullptr));
  ASSERT_NE(b, nullptr);
  struct Row {
    float age;
    RGBA_Color expected;
  };
  // At 50 the fade in is half done, from black to (200, 100, 0). At 500 the text colour shows
  // unchanged. The fade out starts at 800, so 900 is halfway to (0, 0, 200), which gives (100, 50,
  // 100). Alpha is not blended and stays 255.
  const std::vector<Row> rows = {
      {50, RGBA_Color(100, 50, 0, 255)},
      {500, RGBA_Color(200, 100, 0, 255)},
      {900, RGBA_Color(100, 50, 100, 255)},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.age);
    age_to(*b, r.age);
    const RGBA_Color& c = b->get_render_color();
    EXPECT_NEAR(c.red, r.expected.red, 1);
    EXPECT_NEAR(c.green, r.expected.green, 1);
    EXPECT_NEAR(c.blue, r.expected.blue, 1);
    EXPECT_EQ(c.alpha, r.expected.alpha);
  }
}

TEST_F(InfoBillboardTest, FlyingWithNegativeAccelerationKeepsTheMinimumSpeed) {
  DynamicDataStruct d = billboard("3");
  DynamicDataStruct* list_record = d.set_dynamic_data_struct_var("modifiers");
  DynamicDataStruct fly;
  fly.set_str_var("type", "fly");
  fly.set_float_var("fly_speed", 4.0f);
  // Slows the flight by 1 m/s in each 0.1 s step, so the speed would turn negative after the
  // fourth step if the minimum did not hold it at 1.
  fly.set_float_var("fly_accel", -10.0f);
  fly.set_float_var("fly_min_speed", 1.0f);
  list_record->set_dynamic_data_struct_var("up", &fly);
  CInfoBillboard* b = get(manager->add_effect(d, nullptr));
  ASSERT_NE(b, nullptr);
  EXPECT_FLOAT_EQ(b->get_position().y, 0.0f);
  // Refers to the billboard's own modifier, so its speed can be watched as time passes. The loop
  // ends at 2000 ms, inside the default life.
  const InfoBillboardModifier& m = *b->get_modifiers()[0];
  float previous = b->get_position().y;
  float lowest = m.get_speed();
  for (int i = 1; i <= 20; ++i) {
    age_to(*b, static_cast<float>(i * 100));
    lowest = std::min(lowest, m.get_speed());
    // Always upwards, never slower than the minimum.
    EXPECT_GT(b->get_position().y, previous);
    previous = b->get_position().y;
  }
  // The lowest speed seen is exactly the minimum: it was reached and never undercut, not even for
  // one step.
  EXPECT_FLOAT_EQ(lowest, 1.0f);
  EXPECT_FLOAT_EQ(m.get_speed(), 1.0f);
  // 0.1 s steps at 4, 3, 2, 1, then 1 m/s.
  EXPECT_NEAR(b->get_position().y, 0.4f + 0.3f + 0.2f + 0.1f * 17, 1e-4f);
}

}  // namespace
}  // namespace info_billboard_test
