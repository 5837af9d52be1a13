#pragma once

#include <cstdint>
#include <string>

#include "core_engine/misc/basic_types/counted_ptr.h"
#include "core_engine/misc/basic_types/managed_object.h"
#include "game_engine/fx_system/interfaces/aligned_object.h"

class DynamicDataStruct;

namespace Effect {

// Base of an effect's named events and of the modifiers of info billboards
// and projectiles. Plain count, starting at the creator's 1.
class EffectEvent : public IManagedObject, public AlignedObject {
 public:
  // `event_name` is the subclass's class name or the event's name.
  EffectEvent(std::string event_name, bool enabled, bool flag);
  ~EffectEvent() override;

  // What the event does; called by IEffect::process_event, and by the owner
  // for modifiers. The base does nothing.
  virtual void run();
  // Subclasses call it at the end of their constructor (a base constructor
  // cannot reach the subclass's override). The base does nothing.
  virtual void initialise();

  // The shared loading step: "id" (a float, as an integer; 0 when absent)
  // and "enabled" (true when non-zero; unchanged when absent), then
  // read_parameters.
  bool load(const DynamicDataStruct& description);

  const std::string& get_name() const { return name; }
  int32_t get_id() const { return id; }
  bool is_enabled() const { return enabled; }
  void set_enabled(bool on) { enabled = on; }
  bool get_flag() const { return flag; }

 protected:
  // The subclass's own keys; the base reads none and answers true.
  virtual bool read_parameters(const DynamicDataStruct& description);

  std::string name;
  int32_t id = 0;
  bool enabled;
  bool flag;
};

using CSPEffectEvent = CountedPtr<EffectEvent>;

}  // namespace Effect
