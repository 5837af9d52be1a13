#pragma once

#include <cstdint>

// The enumerations of the game objects. Scripts see each enumerator as a Lua
// constant of the same name and value, so a value, once published, never
// changes. Families whose names are too plain for the global scope (EMIT,
// DEFAULT, NONE ...) sit in a struct of their own.

// The fields of an action's record.
enum ActionField : int32_t {
  AC_ACTION_NAME = 0,
  AC_ACTION_INDEX = 1,
  AC_FUNCTION_NAME = 2,
  AC_DOID = 3,
  AC_TARGET_DOID = 4,
  AC_RADIUS = 5,
  AC_TARGET_DATA = 6,
  AC_LAST_EVENT = 7,
};

// The two sides of an action: done by the acting object, or received by
// another.
struct ActionSide {
  enum Value : int32_t {
    EMIT = 0,
    RECEIVE = 1,
  };
};

// How an action runs. DEFAULT, given as an interval or a duration, stands
// for the action's registered value.
struct ActionRun {
  enum Value : int32_t {
    INMEDIATE = 0,
    CONSTANT = -1,
    START_CONSTANT = -2,
    DEFAULT = -5,
  };
};

// The state ids: the ids of the ActionHandler's state table (1 and 3 to 30;
// 0 and 2 have no state). STATE_MAX closes the list.
enum ObjectState : int32_t {
  STATE_DEAD = 1,
  STATE_STARTING_GAME = 3,
  STATE_STANDING_IDLE = 4,
  STATE_SIT = 5,
  STATE_FIGHTING = 6,
  STATE_COMMERCING = 7,
  STATE_DOING_EMOTE = 8,
  STATE_CASTING = 9,
  STATE_MEDITATING = 10,
  STATE_COMBAT_MODE = 11,
  STATE_DOING_FLAG_CAPTURE = 12,
  STATE_SHOOTING_MODE = 13,
  STATE_STAND_BY = 14,
  STATE_UNENCUMBERED = 15,
  STATE_ENCUMBERED = 16,
  STATE_WEIGHT_LIMIT = 17,
  STATE_ARENA = 18,
  STATE_ENABLED = 19,
  STATE_KNOCK_DOWN = 20,
  STATE_STUN = 21,
  STATE_DIZZY = 22,
  STATE_SLEEP = 23,
  STATE_DANCING = 24,
  STATE_CARRYING = 25,
  STATE_FROZEN = 26,
  STATE_OPEN = 27,
  STATE_INTERACTIVE = 28,
  STATE_LIMIT_MOVEMENT = 29,
  STATE_COMBAT = 30,
  STATE_MAX = 31,
};

// The two modes of a state: one of a category, or a value of its own.
enum StateMode : int32_t {
  STATE_MODE_SWITCH = 1,
  STATE_MODE_VAR = 2,
};

// The state categories; a state of STATE_CATEGORY_NONE has a value of its
// own instead of replacing another.
enum StateCategoryId : int32_t {
  STATE_CATEGORY_NONE = -1,
  STATE_CATEGORY_MOVEMENT = 1,
  STATE_CATEGORY_MISC = 2,
  STATE_CATEGORY_SYSTEM = 3,
  STATE_CATEGORY_INVENTORY_LOAD = 4,
  STATE_CATEGORY_MAX = 5,
};

// The values of the combat stance.
enum CombatStance : int32_t {
  STATE_COMBAT_OFFENSIVE = 0,
  STATE_COMBAT_DEFENSIVE = 1,
};

// The priority levels of states and categories, increasing. The levels
// above PRIORITY_LOW are those the state table's priorities use.
enum StatePriority : int32_t {
  PRIORITY_MIN = 5,
  PRIORITY_VERY_LOW = STATE_UNENCUMBERED,
  PRIORITY_LOW = STATE_COMBAT,
  PRIORITY_NORMAL = 50,
  PRIORITY_HIGH = 70,
  PRIORITY_VERY_HIGH = 85,
  PRIORITY_MAX = 100,
};

// Action flags: THREADED runs the action's script functions as coroutines
// (the ActionHandler's ActionInfo::kThreadedFlag).
enum ActionFlag : int32_t {
  ACTION_FLAG_THREADED = 1,
};

// The object kinds that ActionableObject::get_object_type answers.
enum ObjectType : int32_t {
  DYNAMIC_OBJECT_CLIENT = 0,
  DYNAMIC_MAPOBJECT_CLIENT = 1,
  PLAYER_CLIENT = 2,
};

// The kinds of an object's visual slots.
struct SlotKind {
  enum Value : int32_t {
    NONE = -1,
    MESH = 0,
    BINDABLEOBJECT = 1,
    ANIMATION = 2,
    TEXTURE = 3,
    MAPOBJECT = 4,
    HEAD_MESH = 5,
    MATERIAL = 6,
  };
};
