#pragma once

#include <cstddef>
#include <string>
#include <unordered_map>

#include <sigc++/trackable.h>

#include "core_engine/misc/basic_types/counted_ptr.h"
#include "core_engine/misc/timers/chronometer.h"
#include "core_engine/misc/timers/frame_timer_event.h"
#include "game_engine/environment/i_description.h"

// Named, counted descriptions and a frame timer that calls `update` with the
// seconds since construction. The timer runs every frame until
// set_update_interval (0).
class DescriptionRegistry : public sigc::trackable {
 public:
  DescriptionRegistry();
  virtual ~DescriptionRegistry();
  DescriptionRegistry(const DescriptionRegistry&) = delete;
  DescriptionRegistry& operator=(const DescriptionRegistry&) = delete;

  // The periodic work of a subclass; `elapsed` grows from construction.
  virtual void update(float elapsed);

  // 0 stops the timer; another value starts it when stopped and makes it
  // fire every that many frames.
  void set_update_interval(int frames);
  // Replaces (and releases) an entry of the same name; null is stored too.
  void add_description(const std::string& name, const CountedPtr<IDescription>& description);
  // A new reference, or empty; never adds an entry.
  CountedPtr<IDescription> get_description(const std::string& name) const;
  size_t get_description_count() const { return descriptions.size(); }

 private:
  void on_descriptor_timer();

  FrameTimerEvent descriptor_timer;
  Chronometer clock;
  std::unordered_map<std::string, CountedPtr<IDescription>> descriptions;
};
