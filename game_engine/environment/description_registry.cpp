/*
 * Stores descriptions by name and turns the ticks of a frame timer into calls of the virtual
 * `update`. The timer handler reads the chronometer and passes on the total time, not the time
 * since the last tick. The base `update` does nothing, so a subclass supplies the periodic work.
 */
#include "game_engine/environment/description_registry.h"

#include <cstdint>

#include <sigc++/functors/mem_fun.h>

#include "game_engine/environment/environment_constants.h"

DescriptionRegistry::DescriptionRegistry()
    : descriptor_timer("descriptor_timer", 1, 1), clock(true) {
  // The sigc::trackable base lets sigc++ drop this slot when the registry is destroyed.
  descriptor_timer.event.connect(sigc::mem_fun(*this, &DescriptionRegistry::on_descriptor_timer));
  descriptor_timer.start();
}

DescriptionRegistry::~DescriptionRegistry() {
  descriptor_timer.stop();
  descriptions.clear();
}

void DescriptionRegistry::update(float) {}

void DescriptionRegistry::set_update_interval(int frames) {
  // Negative counts stop the timer too, so the cast below sees positive values alone.
  if (frames <= 0) {
    descriptor_timer.stop();
    return;
  }
  const auto interval = static_cast<uint32_t>(frames);
  descriptor_timer.set_retrigger_interval(interval);
  if (!descriptor_timer.is_started()) {
    descriptor_timer.set_wait_time(interval);
    descriptor_timer.start();
  }
}

void DescriptionRegistry::add_description(const std::string& name,
                                          const CountedPtr<IDescription>& description) {
  // Assignment takes the new reference before it drops the old one.
  descriptions[name] = description;
}

CountedPtr<IDescription> DescriptionRegistry::get_description(const std::string& name) const {
  auto found = descriptions.find(name);
  return found == descriptions.end() ? CountedPtr<IDescription>() : found->second;
}

void DescriptionRegistry::on_descriptor_timer() {
  const auto elapsed_ms = static_cast<uint64_t>(clock.get_time());
  // The clock's milliseconds become seconds: 1500 gives 1.5.
  update(static_cast<float>(elapsed_ms) / environment_constants::kRegistryTimeScale);
}
