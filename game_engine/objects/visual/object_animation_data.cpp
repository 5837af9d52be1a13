/*
 * Keeps one process-wide table of how each named animation is played, and builds composite names
 * from an object's state. Records are merged into the table field by field, so a later record
 * changes just the fields it names with a usable value. Names are built by adding parts to a base
 * name in a fixed order, from the strings held in ObjectAnimationData and the state the naming
 * source reports. The idle form reuses that builder with two of those strings emptied for the
 * length of the call.
 */
#include "game_engine/objects/visual/object_animation_data.h"

#include <map>
#include <utility>

#include "core_engine/misc/logging/logger.h"
#include "game_engine/objects/visual/animation_naming_source.h"
#include "game_engine/objects/visual/record_numbers.h"

namespace {

constexpr const char* kSource = "game_engine/objects/visual/object_animation_data.cpp";

void warn(const std::string& text) {
  log_message(text, ObjectAnimationData::kModule, Logger::WARNING, kSource, __LINE__);
}

std::map<std::string, ObjectAnimation, std::less<>>& animation_table() {
  // A std::map keeps its nodes in place, so a pointer from get_animation stays valid while other
  // names are added.
  static std::map<std::string, ObjectAnimation, std::less<>> table;
  return table;
}

// Puts the value back when it leaves scope, however it leaves.
class Restore {
 public:
  explicit Restore(std::string& value) : value_(value), saved_(value) {}
  // Runs on an exception too. The referenced string must outlive this object.
  ~Restore() { value_ = std::move(saved_); }
  Restore(const Restore&) = delete;
  Restore& operator=(const Restore&) = delete;

 private:
  std::string& value_;
  std::string saved_;
};

// Reads `key` of the record through `read` when present; a value it refuses
// is logged.
template <typename T>
void read_field(const DynamicDataStruct& record, const char* key, const std::string& entry, T& out,
                bool (*read)(const DynamicDataStruct::Var&, T&)) {
  const DynamicDataStruct::Var* value = record.lookup(key);
  if (!value) return;
  // Read into a temporary, so a refused value leaves the field as it was, whatever the reader
  // wrote.
  T read_value{};
  if (read(*value, read_value)) {
    out = read_value;
  } else {
    warn("Skipping '" + std::string(key) + "' of animation '" + entry + "': a " +
         DynamicDataStruct::type_name(value->type()) + " of no use here");
  }
}

bool read_bool(const DynamicDataStruct::Var& value, bool& out) {
  // Strict: a number is refused here, unlike the override flag of ModelAnimationList, which
  // accepts one.
  if (value.type() != DynamicDataStruct::T_BOOL) return false;
  out = value.to_bool();
  return true;
}

}  // namespace

ObjectAnimation* ObjectAnimationData::get_animation(const std::string& name) {
  auto& table = animation_table();
  const auto found = table.find(name);
  return found == table.end() ? nullptr : &found->second;
}

size_t ObjectAnimationData::get_animation_count() {
  return animation_table().size();
}

void ObjectAnimationData::set_animation(const std::string& name, const DynamicDataStruct& record) {
  auto& table = animation_table();
  auto found = table.find(name);
  if (found == table.end()) {
    // The limit applies to new names only; entries already in a full table can still be changed.
    if (table.size() >= kMaxAnimations) {
      warn("Skipping animation '" + name + "': the animation table is full");
      return;
    }
    // The entry is added before its fields are read, so a record whose fields are all refused
    // still leaves one with the defaults.
    found = table.emplace(name, ObjectAnimation()).first;
  }
  ObjectAnimation& entry = found->second;
  // Absent fields keep their value: an entry with speed 2 that gets a record holding only "layer"
  // still has speed 2.
  read_field(record, "layer", name, entry.layer, record_numbers::to_int32);
  read_field(record, "priority", name, entry.priority, record_numbers::to_int32);
  read_field(record, "category", name, entry.category, record_numbers::to_int32);
  read_field(record, "flags", name, entry.flags, record_numbers::to_int32);
  read_field(record, "idle", name, entry.idle, read_bool);
  read_field(record, "enqueue", name, entry.enqueue, read_bool);
  read_field(record, "restart", name, entry.restart, read_bool);
  read_field(record, "hide_weapons", name, entry.hide_weapons, read_bool);
  read_field(record, "speed", name, entry.speed, record_numbers::to_float);
  const DynamicDataStruct::Var* overrides = record.lookup("overrides");
  if (!overrides) return;
  if (overrides->type() != DynamicDataStruct::T_DDS) {
    warn("Skipping 'overrides' of animation '" + name + "': not a record");
    return;
  }
  for (const DynamicDataStruct::VarKey& key :
       record.get_dynamic_data_struct_var("overrides").get_var_list()) {
    // Only the keys count, not the values stored under them. Names are added to those already
    // there, so a later record cannot take one away.
    if (key.kind == DynamicDataStruct::VarKey::NAMED) entry.overrides.insert(key.name);
  }
}

void ObjectAnimationData::set_animation_list(const DynamicDataStruct& list) {
  // A handle of its own to walk: walking needs one that is not const.
  DynamicDataStruct view(list);
  for (auto it = view.begin(); it != view.end(); ++it) {
    const DynamicDataStruct::VarKey& key = it.key();
    if (it->type() != DynamicDataStruct::T_DDS) {
      warn("Skipping animation '" + key.to_string() + "': not a record");
      continue;
    }
    set_animation(key.kind == DynamicDataStruct::VarKey::NAMED ? key.name : "",
                  DynamicDataStruct::get_dynamic_data_struct_var(it));
  }
}

std::string ObjectAnimationData::get_composite_animation_name(const AnimationNamingSource* source,
                                                              const std::string& name,
                                                              bool checked) {
  // Without a source all three are false, which leaves the stance as the one part that can be
  // added.
  const bool mounted = source && source->is_mounted();
  const bool moving = source && source->is_moving();
  const bool armed = source && source->is_armed();
  std::string out = name;
  // A part stays unless the checked form finds no animation with it.
  const auto add = [&](std::string candidate) {
    // Checks the whole name built so far, not the part alone. A refused part is left out and the
    // next is tried without it: if "run_low" is missing, "run_moving" is asked for next. In
    // checked form without a source, nothing is added.
    if (checked && !(source && source->has_animation(candidate))) return false;
    out = std::move(candidate);
    return true;
  };
  // The order of these steps fixes the name. For "run" with ride prefix "ride_", stance "low",
  // item "bow" and a secondary item, an unchecked call for a mounted, moving, armed object gives
  // "ride_run_low_moving_wpn_bow_2".
  if (mounted && !ride_prefix.empty()) add(ride_prefix + out);
  if (!stance.empty()) add(out + "_" + stance);
  if (moving) add(out + "_moving");
  if (armed && !item.empty()) {
    // The "_2" follows only an accepted weapon part, and the secondary item's own text is not
    // used.
    if (add(out + "_wpn_" + item) && !secondary_item.empty()) add(out + "_2");
  }
  return out;
}

std::string ObjectAnimationData::get_composite_idle_animation_name(
    const AnimationNamingSource* source) {
  // The builder reads these strings directly, so they are emptied for the call instead of being
  // passed in. The result is built before the two guards put them back.
  const Restore keep_stance(stance);
  const Restore keep_ride_prefix(ride_prefix);
  stance.clear();
  ride_prefix.clear();
  // Moving and weapon parts can still be added to the idle name.
  return get_composite_animation_name(source, kIdleName);
}
