#include "core_engine/misc/utilities/application_loop.h"

#include <atomic>
#include <memory>
#include <mutex>

#include "core_engine/misc/utilities/loop_client.h"

namespace {
std::atomic<ApplicationLoop*> holder{nullptr};

// The holder set_client makes: one client frame per loop frame.
class ClientLoop : public ApplicationLoop {
 public:
  explicit ClientLoop(LoopClient* client) : client_(client) {}

  bool run_frame() override {
    client_->frame();
    return client_->quit_requested();
  }
  bool restart_requested() override { return client_->restart_requested(); }

 private:
  LoopClient* client_;
};

// set_client and destroy run on the main thread; the lock keeps a stray
// call from elsewhere from racing them.
std::mutex owned_mutex;
std::unique_ptr<ClientLoop> owned;
}  // namespace

ApplicationLoop::ApplicationLoop() {
  ApplicationLoop* none = nullptr;
  holder.compare_exchange_strong(none, this);
}

ApplicationLoop::~ApplicationLoop() {
  ApplicationLoop* self = this;
  holder.compare_exchange_strong(self, nullptr);
}

bool ApplicationLoop::set_client(LoopClient* client) {
  if (!client) return false;
  std::lock_guard<std::mutex> hold(owned_mutex);
  if (holder.load()) return false;
  auto loop = std::make_unique<ClientLoop>(client);
  // Another loop may have been constructed meanwhile; only one holds.
  if (holder.load() != loop.get()) return false;
  owned = std::move(loop);
  return true;
}

void ApplicationLoop::destroy() {
  std::unique_ptr<ClientLoop> gone;
  {
    std::lock_guard<std::mutex> hold(owned_mutex);
    gone = std::move(owned);
  }
}

ApplicationLoop* get_main_loop_holder() {
  return holder.load();
}
