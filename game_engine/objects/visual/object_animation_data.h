#pragma once

#include <cstddef>
#include <string>

#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct.h"
#include "game_engine/objects/visual/object_animation.h"

class AnimationNamingSource;

// An object's animation naming data, and the process's animation table
// (ObjectAnimation entries by name, made on first use and never removed).
//
// The composite name of a base name, part by part in this order:
//
//   | part                     | added when                              |
//   |--------------------------|-----------------------------------------|
//   | ride_prefix, in front    | the source is mounted, ride_prefix set  |
//   | the base name            | always                                  |
//   | "_" + stance             | stance set                              |
//   | "_moving"                | the source is moving                    |
//   | "_wpn_" + item           | the source is armed, item set           |
//   | "_2"                     | the "_wpn_" part added, secondary_item  |
//   |                          | set                                     |
//
// The checked form keeps a part only when the source has an animation of
// the name with it (the base name is always kept). idle_name, sub_item,
// exclusive and on_wait are the scripts' own and take no part.
//
// The table's records come from the server's start data and from
// resources: a field of another type is skipped with one WARNING (module
// kModule), never read as another type. Main thread only.
class ObjectAnimationData {
 public:
  static constexpr const char* kModule = "Object Animation Data";
  static constexpr const char* kIdleName = "idle";
  // Entries are never removed, and their names come from outside: the
  // table takes this many at most.
  static constexpr size_t kMaxAnimations = 4096;

  // ---- the animation table ----
  // The entry of that name; null when absent.
  static ObjectAnimation* get_animation(const std::string& name);
  // Fills the entry of that name (made with the defaults when absent, while
  // the table has room; otherwise skipped with a WARNING) from
  // the record's keys, each read only when present: "layer", "priority",
  // "category", "flags" (numbers, stored as integers), "idle", "enqueue",
  // "restart", "hide_weapons" (booleans), "speed" (a number) and
  // "overrides" (a record whose variable names are added to the entry's).
  static void set_animation(const std::string& name, const DynamicDataStruct& record);
  // set_animation for each record-valued variable, under its name; one
  // named by a number fills the entry of the empty name. Other variables
  // are skipped with a WARNING.
  static void set_animation_list(const DynamicDataStruct& list);
  static size_t get_animation_count();

  // ---- composite names ----
  // The name for the source, by the table above; `checked` for the checked
  // form. A null source is neither mounted, moving nor armed, and has no
  // animation.
  std::string get_composite_animation_name(const AnimationNamingSource* source,
                                           const std::string& name, bool checked = false);
  // The composite name of "idle" without the stance and as if not mounted;
  // both are restored afterwards, also when a step throws.
  std::string get_composite_idle_animation_name(const AnimationNamingSource* source);

  std::string stance;
  std::string idle_name;
  std::string item;
  std::string sub_item;
  std::string secondary_item;
  bool exclusive = false;
  std::string on_wait;
  std::string ride_prefix;
};
