/*
 * Pins the numeric values of constants that scripts rely on. One test compares constants with
 * literals, one matches the state constants against the names and size of ActionHandler's state
 * table, and one looks for duplicate values inside each family. The last two share the list from
 * state_constants(), so a state added there enters both. A constant's spelling is test data here:
 * NAMED records it as text and the state test derives the expected table name from it.
 */
#include <cctype>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "game_engine/core/action_handler/action_handler.h"
#include "game_engine/core/action_handler/action_info.h"
#include "game_engine/core/action_handler/state_data.h"
#include "game_engine/objects/definitions/object_definitions.h"
#include "tests/support/recording_logger.h"

namespace {

// Keeps the spelling next to the value, so a failure can print the name and the state test can
// compare it with the table.
struct Named {
  const char* name;
  int32_t value;
};

// Stringizes the argument as written, qualifier included: NAMED(SlotKind::MESH) gives
// "SlotKind::MESH". It expands to a braced initializer, so it fits only where a Named is being
// initialized.
#define NAMED(x) \
  { #x, x }

// Compares with literals, so renumbering an enum fails here even if the C++ code would still agree
// with itself.
TEST(ObjectDefinitions, TheFixedValuesAreThoseScriptsRelyOn) {
  struct Fixed {
    const char* name;
    int32_t value, want;
  };
  // A name may appear in two rows when two facts matter: PRIORITY_VERY_LOW must equal both
  // STATE_UNENCUMBERED and 15, which fixes that state at 15 as well. PRIORITY_LOW is tied to
  // STATE_COMBAT, itself fixed at 30.
  const Fixed fixed[] = {
      {"EMIT", ActionSide::EMIT, 0},
      {"RECEIVE", ActionSide::RECEIVE, 1},
      {"INMEDIATE", ActionRun::INMEDIATE, 0},
      {"CONSTANT", ActionRun::CONSTANT, -1},
      {"DEFAULT", ActionRun::DEFAULT, -5},
      {"STATE_DEAD", STATE_DEAD, 1},
      {"STATE_STARTING_GAME", STATE_STARTING_GAME, 3},
      {"STATE_STANDING_IDLE", STATE_STANDING_IDLE, 4},
      {"STATE_SIT", STATE_SIT, 5},
      {"STATE_FIGHTING", STATE_FIGHTING, 6},
      {"STATE_COMMERCING", STATE_COMMERCING, 7},
      {"STATE_DOING_EMOTE", STATE_DOING_EMOTE, 8},
      {"STATE_CASTING", STATE_CASTING, 9},
      {"STATE_SHOOTING_MODE", STATE_SHOOTING_MODE, 13},
      {"STATE_ENCUMBERED", STATE_ENCUMBERED, 16},
      {"STATE_ENABLED", STATE_ENABLED, 19},
      {"STATE_CARRYING", STATE_CARRYING, 25},
      {"STATE_OPEN", STATE_OPEN, 27},
      {"STATE_COMBAT", STATE_COMBAT, 30},
      {"STATE_MAX", STATE_MAX, 31},
      {"STATE_MODE_SWITCH", STATE_MODE_SWITCH, 1},
      {"STATE_MODE_VAR", STATE_MODE_VAR, 2},
      {"STATE_CATEGORY_NONE", STATE_CATEGORY_NONE, -1},
      {"STATE_CATEGORY_MOVEMENT", STATE_CATEGORY_MOVEMENT, 1},
      {"STATE_CATEGORY_MISC", STATE_CATEGORY_MISC, 2},
      {"STATE_CATEGORY_SYSTEM", STATE_CATEGORY_SYSTEM, 3},
      {"STATE_CATEGORY_INVENTORY_LOAD", STATE_CATEGORY_INVENTORY_LOAD, 4},
      {"STATE_CATEGORY_MAX", STATE_CATEGORY_MAX, 5},
      {"STATE_COMBAT_OFFENSIVE", STATE_COMBAT_OFFENSIVE, 0},
      {"STATE_COMBAT_DEFENSIVE", STATE_COMBAT_DEFENSIVE, 1},
      {"PRIORITY_MIN", PRIORITY_MIN, 5},
      {"PRIORITY_VERY_LOW", PRIORITY_VERY_LOW, STATE_UNENCUMBERED},
      {"PRIORITY_VERY_LOW", PRIORITY_VERY_LOW, 15},
      {"PRIORITY_LOW", PRIORITY_LOW, STATE_COMBAT},
      {"ACTION_FLAG_THREADED", ACTION_FLAG_THREADED, 1},
      {"ACTION_FLAG_THREADED", ACTION_FLAG_THREADED, ActionInfo::kThreadedFlag},
      {"DYNAMIC_OBJECT_CLIENT", DYNAMIC_OBJECT_CLIENT, 0},
      {"DYNAMIC_MAPOBJECT_CLIENT", DYNAMIC_MAPOBJECT_CLIENT, 1},
      {"PLAYER_CLIENT", PLAYER_CLIENT, 2},
      {"NONE", SlotKind::NONE, -1},
      {"MESH", SlotKind::MESH, 0},
      {"BINDABLEOBJECT", SlotKind::BINDABLEOBJECT, 1},
      {"ANIMATION", SlotKind::ANIMATION, 2},
      {"TEXTURE", SlotKind::TEXTURE, 3},
      {"MAPOBJECT", SlotKind::MAPOBJECT, 4},
      {"HEAD_MESH", SlotKind::HEAD_MESH, 5},
      {"MATERIAL", SlotKind::MATERIAL, 6},
  };
  for (const Fixed& f : fixed) EXPECT_EQ(f.value, f.want) << f.name;
}

// Every state constant before STATE_MAX, in the scripts' order.
const std::vector<Named>& state_constants() {
  // Order matters, because the state table test demands strictly increasing values. With
  // STATE_STARTING_GAME fixed at 3 and STATE_COMBAT at 30, the 28 entries from one to the other
  // can only be consecutive, so STATE_MEDITATING has to be 10.
  static const std::vector<Named> states = {
      NAMED(STATE_DEAD),
      NAMED(STATE_STARTING_GAME),
      NAMED(STATE_STANDING_IDLE),
      NAMED(STATE_SIT),
      NAMED(STATE_FIGHTING),
      NAMED(STATE_COMMERCING),
      NAMED(STATE_DOING_EMOTE),
      NAMED(STATE_CASTING),
      NAMED(STATE_MEDITATING),
      NAMED(STATE_COMBAT_MODE),
      NAMED(STATE_DOING_FLAG_CAPTURE),
      NAMED(STATE_SHOOTING_MODE),
      NAMED(STATE_STAND_BY),
      NAMED(STATE_UNENCUMBERED),
      NAMED(STATE_ENCUMBERED),
      NAMED(STATE_WEIGHT_LIMIT),
      NAMED(STATE_ARENA),
      NAMED(STATE_ENABLED),
      NAMED(STATE_KNOCK_DOWN),
      NAMED(STATE_STUN),
      NAMED(STATE_DIZZY),
      NAMED(STATE_SLEEP),
      NAMED(STATE_DANCING),
      NAMED(STATE_CARRYING),
      NAMED(STATE_FROZEN),
      NAMED(STATE_OPEN),
      NAMED(STATE_INTERACTIVE),
      NAMED(STATE_LIMIT_MOVEMENT),
      NAMED(STATE_COMBAT),
  };
  return states;
}

TEST(ObjectDefinitions, TheStateIdsAreTheActionHandlersStateTable) {
  RecordingLogger logger;
  ActionHandler handler;
  // Catches an entry dropped from the list, which the loop below could not notice.
  ASSERT_EQ(state_constants().size(), 29u);
  int32_t last = 0;
  for (const Named& state : state_constants()) {
    SCOPED_TRACE(state.name);
    // Increasing in the scripts' order, as the table's ids are.
    EXPECT_GT(state.value, last);
    last = state.value;
    const StateData* data = handler.get_state_data(state.value);
    // Has to be an ASSERT, since data is dereferenced below.
    ASSERT_NE(data, nullptr);
    // Cuts the six characters of "STATE_" and lowers the rest: STATE_STANDING_IDLE must be called
    // "standing_idle" in the table.
    std::string want = std::string(state.name).substr(6);
    // std::tolower is undefined for negative values other than EOF, hence the cast through
    // unsigned char.
    for (char& c : want) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(data->name, want);
  }
  // STATE_MAX closes the table.
  EXPECT_EQ(handler.get_state_table_size(), static_cast<size_t>(STATE_MAX));
  // Ids run from 0 to 30 in a table of 31, so STATE_MAX is the first id past the end and must give
  // null.
  EXPECT_EQ(handler.get_state_data(STATE_MAX), nullptr);
}

TEST(ObjectDefinitions, EachFamilyHasDistinctValuesAndPrioritiesIncrease) {
  // Uniqueness holds within a family, not across them: ActionSide::EMIT and ActionRun::INMEDIATE
  // are both 0.
  const std::vector<std::vector<Named>> families = {
      {NAMED(AC_ACTION_NAME), NAMED(AC_ACTION_INDEX), NAMED(AC_FUNCTION_NAME), NAMED(AC_DOID),
       NAMED(AC_TARGET_DOID), NAMED(AC_RADIUS), NAMED(AC_TARGET_DATA), NAMED(AC_LAST_EVENT)},
      {NAMED(ActionSide::EMIT), NAMED(ActionSide::RECEIVE)},
      {NAMED(ActionRun::INMEDIATE), NAMED(ActionRun::CONSTANT), NAMED(ActionRun::START_CONSTANT),
       NAMED(ActionRun::DEFAULT)},
      state_constants(),
      {NAMED(STATE_MODE_SWITCH), NAMED(STATE_MODE_VAR)},
      {NAMED(STATE_CATEGORY_NONE), NAMED(STATE_CATEGORY_MOVEMENT), NAMED(STATE_CATEGORY_MISC),
       NAMED(STATE_CATEGORY_SYSTEM), NAMED(STATE_CATEGORY_INVENTORY_LOAD),
       NAMED(STATE_CATEGORY_MAX)},
      {NAMED(STATE_COMBAT_OFFENSIVE), NAMED(STATE_COMBAT_DEFENSIVE)},
      {NAMED(DYNAMIC_OBJECT_CLIENT), NAMED(DYNAMIC_MAPOBJECT_CLIENT), NAMED(PLAYER_CLIENT)},
      {NAMED(SlotKind::NONE), NAMED(SlotKind::MESH), NAMED(SlotKind::BINDABLEOBJECT),
       NAMED(SlotKind::ANIMATION), NAMED(SlotKind::TEXTURE), NAMED(SlotKind::MAPOBJECT),
       NAMED(SlotKind::HEAD_MESH), NAMED(SlotKind::MATERIAL)},
  };
  for (const std::vector<Named>& family : families) {
    std::set<int32_t> values;
    // insert() reports false for a value already present, so the name printed is the later one of
    // a clashing pair.
    for (const Named& n : family) EXPECT_TRUE(values.insert(n.value).second) << n.name;
  }

  const Named priorities[] = {
      NAMED(PRIORITY_MIN),  NAMED(PRIORITY_VERY_LOW),  NAMED(PRIORITY_LOW), NAMED(PRIORITY_NORMAL),
      NAMED(PRIORITY_HIGH), NAMED(PRIORITY_VERY_HIGH), NAMED(PRIORITY_MAX)};
  // Comparing neighbours with a strict less-than also proves the priorities distinct, so they need
  // no row among the families.
  for (size_t i = 1; i < std::size(priorities); ++i) {
    EXPECT_LT(priorities[i - 1].value, priorities[i].value) << priorities[i].name;
  }
}

}  // namespace
