/*
 * Checks the path from animation records to the names and values the game uses. ModelAnimationList
 * reads ids per model, with a general list behind them, and copies them into Lua tables.
 * ObjectAnimationData keeps a static table of playback settings by name, and its instances build
 * composite names from their own fields and the states of an AnimationNamingSource. Malformed
 * entries are skipped with a warning, so many tests count log messages as well as results. The
 * settings table is never emptied here, so entries from one test remain for later ones in the same
 * process.
 */
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <lua.hpp>

#include "game_engine/objects/visual/animation_naming_source.h"
#include "game_engine/objects/visual/model_animation_list.h"
#include "game_engine/objects/visual/object_animation_data.h"
#include "tests/support/lua_chunk.h"
#include "tests/support/recording_logger.h"

namespace {

// A source whose states the test sets.
class StateSource : public AnimationNamingSource {
 public:
  bool is_moving() const override { return moving; }
  bool is_mounted() const override { return mounted; }
  bool is_armed() const override { return armed; }
  bool has_animation(const std::string& name) const override { return known.contains(name); }

  bool moving = false;
  bool mounted = false;
  bool armed = false;
  // Read by the checked form of the composite name. It starts empty, so the object has no
  // animations until a test fills it.
  std::set<std::string> known;
};

// A record of the "animation_list" form with good entries and bad ones.
DynamicDataStruct make_animation_list() {
  DynamicDataStruct all;
  // Whole numbers are accepted from int, double and short variables alike.
  all.set_int_var("walk", 100);
  all.set_double_var("run", 101.0);
  all.set_short_int_var("sit", 102);
  // Digits in a text are not converted; the variable's type decides.
  all.set_str_var("bad_text", "103");
  // 5e9 is above 2147483647, the largest 32-bit id, and the entry after it is infinite. Both have
  // to be refused before a conversion, which would be undefined for them.
  all.set_double_var("too_big", 5e9);
  all.set_double_var("not_finite", 1.0 / 0.0);
  // General entries are found by name, so one with a number for a key is skipped, and it does not
  // become "77" either.
  all.set_int_var(77, 104);
  // The long form of an entry: a record with the id and an override flag, where the short form is
  // a bare number.
  DynamicDataStruct wave;
  wave.set_int_var("id", 201);
  wave.set_bool_var("override", true);
  DynamicDataStruct no_id;
  no_id.set_bool_var("override", true);
  DynamicDataStruct odd_flag;
  odd_flag.set_int_var("id", 202);
  // The id is valid, but a flag of the wrong type rejects the whole entry, so looking it up gives
  // 0 and not 202.
  odd_flag.set_str_var("override", "yes");
  DynamicDataStruct model;
  model.set_int_var("walk", 200);
  model.set_dynamic_data_struct_var("wave", &wave);
  model.set_dynamic_data_struct_var("no_id", &no_id);
  model.set_dynamic_data_struct_var("odd_flag", &odd_flag);
  DynamicDataStruct models;
  models.set_dynamic_data_struct_var(12, &model);
  // Models are keyed by number. The same record under the text "12" is refused, and model 13 is
  // refused because its value is not a record.
  models.set_dynamic_data_struct_var("12", &model);
  models.set_int_var(13, 5);
  DynamicDataStruct record;
  record.set_dynamic_data_struct_var(ModelAnimationList::kAnimationsKey, &all);
  record.set_dynamic_data_struct_var(ModelAnimationList::kModelAnimationsKey, &models);
  return record;
}

TEST(ModelAnimationList, LoadsBothListsAndSkipsWhatIsNotAnEntry) {
  RecordingLogger logger;
  ModelAnimationList list;
  list.load(make_animation_list());
  struct Row {
    int32_t model;
    const char* name;
    int32_t id;
    uint8_t flag;
  };
  // Model 0 stands for the general list. A model without an entry of its own falls back to it:
  // model 12 has no "run" and gets 101, model 5 is unknown and gets 100 for "walk". A name found
  // in neither gives id 0 and flag 0.
  const Row rows[] = {
      {0, "walk", 100, 0},    {0, "run", 101, 0},   {0, "sit", 102, 0},      {12, "walk", 200, 0},
      {12, "wave", 201, 1},   {12, "run", 101, 0},  {5, "walk", 100, 0},     {0, "wave", 0, 0},
      {0, "bad_text", 0, 0},  {0, "too_big", 0, 0}, {0, "not_finite", 0, 0}, {12, "no_id", 0, 0},
      {12, "odd_flag", 0, 0}, {13, "walk", 100, 0}, {0, "77", 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.model) + " " + row.name);
    EXPECT_EQ(list.get_animation_value(row.model, row.name), row.id);
    EXPECT_EQ(list.get_override_flag(row.model, row.name), row.flag);
  }
  // Three general entries (walk, run, sit) and two of model 12 (walk, wave).
  EXPECT_EQ(list.size(), 5u);
  // One line per skipped entry: four of every model's, two of model 12's,
  // the model named by a text and model 13's number.
  EXPECT_EQ(logger.take_messages(ModelAnimationList::kModule, Logger::WARNING).size(), 8u);

  // Lists of another type load nothing.
  DynamicDataStruct wrong;
  wrong.set_int_var(ModelAnimationList::kAnimationsKey, 1);
  wrong.set_str_var(ModelAnimationList::kModelAnimationsKey, "x");
  ModelAnimationList empty;
  empty.load(wrong);
  EXPECT_EQ(empty.size(), 0u);
  // One warning for each list of the wrong type. The eight from before were removed by the earlier
  // take_messages.
  EXPECT_EQ(logger.take_messages(ModelAnimationList::kModule, Logger::WARNING).size(), 2u);
}

TEST(ModelAnimationList, FillsTheLuaTables) {
  RecordingLogger logger;
  ModelAnimationList list;
  list.load(make_animation_list());
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  // A table already there keeps its other entries; a strict metatable has
  // no say.
  ASSERT_EQ(run_lua_chunk(L,
                          "animation_list = { kept = 1 } model_animation_list = 3 "
                          "setmetatable(_G, { __newindex = function() error('strict') end })"),
            "");
  // The number 3 held by model_animation_list is replaced by a table. Assigning globals in the
  // usual way would call __newindex for missing names and raise the error.
  list.load_to_lua(L);
  EXPECT_EQ(eval_lua_expression(L, "animation_list.walk"), "100");
  EXPECT_EQ(eval_lua_expression(L, "animation_list.kept"), "1");
  EXPECT_EQ(eval_lua_expression(L, "model_animation_list[12].wave"), "201");
  // The fallback to the general list belongs to the C++ lookup and is not written out: in Lua,
  // model 12 holds just its own entries, and there is no table for model 0.
  EXPECT_EQ(eval_lua_expression(L, "model_animation_list[12].run"), "nil");
  EXPECT_EQ(eval_lua_expression(L, "model_animation_list[0]"), "nil");
  lua_close(L);
}

class ObjectAnimationDataTest : public ::testing::Test {
 protected:
  RecordingLogger logger;
};

TEST_F(ObjectAnimationDataTest, SetAnimationListFillsRecordsAndSkipsTheRest) {
  DynamicDataStruct attack;
  attack.set_int_var("layer", 1);
  // A fractional value for an integer field is cut, not rounded: 70.9 becomes 70.
  attack.set_double_var("priority", 70.9);
  attack.set_short_int_var("category", 3);
  attack.set_int_var("flags", 0x104);
  attack.set_bool_var("idle", false);
  attack.set_bool_var("enqueue", true);
  attack.set_bool_var("restart", true);
  attack.set_bool_var("hide_weapons", true);
  attack.set_double_var("speed", 1.5);
  DynamicDataStruct overrides;
  overrides.set_bool_var("walk", true);
  overrides.set_bool_var("run", true);
  // A numeric key names no animation to override. It is left out without a warning, as the total
  // of seven below shows.
  overrides.set_int_var(4, 1);
  attack.set_dynamic_data_struct_var("overrides", &overrides);
  // Fields of the wrong types are skipped, the entry keeps its defaults.
  DynamicDataStruct odd;
  odd.set_str_var("layer", "1");
  odd.set_int_var("idle", 1);
  // 1e20 is too large even for a 64-bit integer, so flags keeps its default of 0.
  odd.set_double_var("flags", 1e20);
  odd.set_str_var("speed", "fast");
  odd.set_int_var("overrides", 3);
  DynamicDataStruct numbered;
  numbered.set_int_var("layer", 2);
  DynamicDataStruct list;
  list.set_dynamic_data_struct_var("naming_attack", &attack);
  list.set_dynamic_data_struct_var("naming_odd", &odd);
  list.set_dynamic_data_struct_var(5, &numbered);
  list.set_int_var("naming_plain", 3);
  list.set_str_var("naming_text", "x");
  // The table is static, so the entries are reached through the class and need no instance.
  ObjectAnimationData::set_animation_list(list);

  const ObjectAnimation* entry = ObjectAnimationData::get_animation("naming_attack");
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->layer, 1);
  EXPECT_EQ(entry->priority, 70);
  EXPECT_EQ(entry->category, 3);
  EXPECT_EQ(entry->flags, 0x104);
  EXPECT_FALSE(entry->idle);
  EXPECT_TRUE(entry->enqueue);
  EXPECT_TRUE(entry->restart);
  EXPECT_TRUE(entry->hide_weapons);
  EXPECT_FLOAT_EQ(entry->speed, 1.5f);
  EXPECT_EQ(entry->overrides, (std::set<std::string>{"walk", "run"}));

  const ObjectAnimation* defaults = ObjectAnimationData::get_animation("naming_odd");
  ASSERT_NE(defaults, nullptr);
  EXPECT_EQ(defaults->layer, 0);
  EXPECT_FALSE(defaults->idle);
  EXPECT_EQ(defaults->flags, 0);
  EXPECT_FLOAT_EQ(defaults->speed, 1.0f);
  EXPECT_TRUE(defaults->overrides.empty());

  ASSERT_NE(ObjectAnimationData::get_animation(""), nullptr);
  EXPECT_EQ(ObjectAnimationData::get_animation("")->layer, 2);
  EXPECT_EQ(ObjectAnimationData::get_animation("naming_plain"), nullptr);
  EXPECT_EQ(ObjectAnimationData::get_animation("naming_text"), nullptr);
  EXPECT_EQ(ObjectAnimationData::get_animation("5"), nullptr);
  // Five fields of naming_odd, two plain variables.
  EXPECT_EQ(logger.take_messages(ObjectAnimationData::kModule, Logger::WARNING).size(), 7u);

  // A later record changes only what it names.
  DynamicDataStruct later;
  later.set_int_var("layer", 9);
  ObjectAnimationData::set_animation("naming_attack", later);
  // Read through the pointer taken before the update: a change is made in place, so pointers to an
  // entry stay valid and see the new values. Fields the record does not name, such as restart,
  // keep theirs.
  EXPECT_EQ(entry->layer, 9);
  EXPECT_TRUE(entry->restart);
  EXPECT_EQ(ObjectAnimationData::get_animation("naming_attack"), entry);
}

TEST_F(ObjectAnimationDataTest, CompositeNamesFollowTheTable) {
  ObjectAnimationData data;
  data.stance = "combat";
  data.item = "sword";
  data.secondary_item = "dagger";
  data.ride_prefix = "ride_";
  // Neither this field nor idle_name belongs in a composite name; the marker text would show up in
  // the results if one were used.
  data.sub_item = "ignored";
  data.idle_name = "ignored";
  StateSource source;
  struct Case {
    const char* what;
    bool moving, mounted, armed;
    const char* name;
  };
  // The parts come in a fixed order: ride prefix, base name, stance, "_moving", then "_wpn_" with
  // the item. A secondary item adds just "_2", and its own name never appears. The stance does not
  // depend on the source, so it is present in every row.
  const Case cases[] = {
      {"standing", false, false, false, "attack_combat"},
      {"moving", true, false, false, "attack_combat_moving"},
      {"mounted", false, true, false, "ride_attack_combat"},
      {"armed", false, false, true, "attack_combat_wpn_sword_2"},
      {"all", true, true, true, "ride_attack_combat_moving_wpn_sword_2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    source.moving = c.moving;
    source.mounted = c.mounted;
    source.armed = c.armed;
    EXPECT_EQ(data.get_composite_animation_name(&source, "attack"), c.name);
  }
  // The source still has the three states of the last case set, so the following names differ
  // through the fields alone.
  data.secondary_item.clear();
  EXPECT_EQ(data.get_composite_animation_name(&source, "attack"),
            "ride_attack_combat_moving_wpn_sword");
  // Without a main item the weapon part goes altogether, although the source is armed and a
  // secondary item is set.
  data.item.clear();
  data.secondary_item = "dagger";
  EXPECT_EQ(data.get_composite_animation_name(&source, "attack"), "ride_attack_combat_moving");
  // A null source counts as not moving, mounted or armed, which leaves the base and the stance.
  EXPECT_EQ(data.get_composite_animation_name(nullptr, "attack"), "attack_combat");

  // The checked form keeps only the parts the object has.
  data.item = "sword";
  source.known = {"ride_attack", "ride_attack_moving", "ride_attack_moving_wpn_sword_2"};
  // Parts are tried one after another, and one is kept if the name so far plus that part is known.
  // "ride_attack_combat" is unknown, so the stance is dropped; "ride_attack_moving" is known.
  // "ride_attack_moving_wpn_sword" is not, so the weapon is dropped and "_2" is never reached,
  // although the full name with it is known.
  EXPECT_EQ(data.get_composite_animation_name(&source, "attack", true), "ride_attack_moving");
  // With the step in between known, the same call gets as far as the "_2" name.
  source.known.insert("ride_attack_moving_wpn_sword");
  EXPECT_EQ(data.get_composite_animation_name(&source, "attack", true),
            "ride_attack_moving_wpn_sword_2");
  // Without a source no part can be confirmed, so even the stance is left out, unlike in the
  // unchecked form.
  EXPECT_EQ(data.get_composite_animation_name(nullptr, "attack", true), "attack");
}

TEST_F(ObjectAnimationDataTest, TheIdleNameLeavesOutStanceAndMountAndRestoresThem) {
  ObjectAnimationData data;
  data.stance = "combat";
  data.item = "sword";
  data.ride_prefix = "ride_";
  StateSource source;
  source.mounted = true;
  source.moving = true;
  source.armed = true;
  EXPECT_EQ(data.get_composite_idle_animation_name(&source), "idle_moving_wpn_sword");
  // The fields are read back because the idle name is built without them on the same object; a
  // caller must find them unchanged.
  EXPECT_EQ(data.stance, "combat");
  EXPECT_EQ(data.ride_prefix, "ride_");

  // Restored when a step throws.
  class ThrowingSource : public StateSource {
   public:
    // Thrown while the name is being built, when the stance and ride prefix have to be put back on
    // the way out as well.
    bool is_armed() const override { throw std::runtime_error("gone"); }
  } throwing;
  EXPECT_THROW(data.get_composite_idle_animation_name(&throwing), std::runtime_error);
  EXPECT_EQ(data.stance, "combat");
  EXPECT_EQ(data.ride_prefix, "ride_");
}

}  // namespace

namespace {

// The table lives as long as the process: this test leaves it full (CTest
// runs each test in a process of its own).
TEST_F(ObjectAnimationDataTest, TheTableTakesABoundedNumberOfNames) {
  DynamicDataStruct record;
  record.set_int_var("layer", 1);
  ObjectAnimationData::set_animation("bounded_first", record);
  // Starts from the current count, as the table may already hold entries of earlier tests. Each
  // pass adds one new name, so the loop ends with the table exactly full.
  for (size_t i = ObjectAnimationData::get_animation_count();
       i < ObjectAnimationData::kMaxAnimations; ++i) {
    ObjectAnimationData::set_animation("bounded_" + std::to_string(i), record);
  }
  EXPECT_EQ(ObjectAnimationData::get_animation_count(), ObjectAnimationData::kMaxAnimations);
  // Drops whatever was logged so far, so that the single warning counted below belongs to the
  // refused name.
  logger.take();
  ObjectAnimationData::set_animation("one_more", record);
  EXPECT_EQ(ObjectAnimationData::get_animation("one_more"), nullptr);
  EXPECT_EQ(logger.take_messages(ObjectAnimationData::kModule, Logger::WARNING).size(), 1u);
  // Known names still change.
  record.set_int_var("layer", 2);
  // The limit applies to new names. An update needs no further room, so it must succeed with the
  // table full.
  ObjectAnimationData::set_animation("bounded_first", record);
  EXPECT_EQ(ObjectAnimationData::get_animation("bounded_first")->layer, 2);
}

}  // namespace
