#include "core_engine/misc/utilities/application_loop.h"

#include <atomic>

namespace {
std::atomic<ApplicationLoop*> holder{nullptr};
}  // namespace

ApplicationLoop::ApplicationLoop() {
  ApplicationLoop* none = nullptr;
  holder.compare_exchange_strong(none, this);
}

ApplicationLoop::~ApplicationLoop() {
  ApplicationLoop* self = this;
  holder.compare_exchange_strong(self, nullptr);
}

ApplicationLoop* get_main_loop_holder() {
  return holder.load();
}
