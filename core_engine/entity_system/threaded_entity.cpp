#include "core_engine/entity_system/threaded_entity.h"

#include "core_engine/misc/logging/logger.h"
#include "core_engine/network/system_utilities.h"
#include "core_engine/platform/thread.h"

namespace {
// The threaded entity whose loop runs on this thread, if any.
thread_local const ThreadedEntity* own_loop = nullptr;
}  // namespace

ThreadedEntity::ThreadedEntity() : thread_(std::make_unique<Thread>()) {
  thread_->signal_run.connect([this] { thread_loop(); });
}

ThreadedEntity::~ThreadedEntity() {
  stop_and_flush();
}

bool ThreadedEntity::inner_input_message(Message* msg) {
  if (!msg) return false;
  if (msg->is_type("shutdown_entity")) {
    // The server does not stop local threads.
    if (refused_from_network(msg)) return false;
    // The shutdown handler runs here, with the entity's thread gone.
    stop_thread();
    return Entity::inner_input_message(msg);
  }
  if (!running_.load()) return Entity::inner_input_message(msg);

  lock();
  bool consumed = true;
  for (;;) {
    if (immediate_.contains(msg->get_type())) {
      consumed = Entity::inner_input_message(msg);
      break;
    }
    if (msg->is_script_watched()) {
      // Scripts lose their hold before the entity's thread can reach the
      // message. The release runs script code, so not under the entity
      // mutex; the type may have turned immediate meanwhile: decide again.
      unlock();
      msg->release_script_watch();
      lock();
      continue;
    }
    // The entity's thread must share no body with the deliverer's copies.
    msg->detach_data();
    // The inbox holds it now; a dispatch that handed it over lets go.
    if (msg->dispatch_watch) {
      *msg->dispatch_watch = nullptr;
      msg->dispatch_watch = nullptr;
    }
    inbox_.push_back(msg);
    break;
  }
  unlock();
  return consumed;
}

void ThreadedEntity::inner_deletion_notify() {
  stop_and_flush();
  Entity::inner_deletion_notify();
}

void ThreadedEntity::thread_iteration() {
  sleep_us(1);
}

void ThreadedEntity::start_thread() {
  // Its loop runs already (or is ending at the caller's own request).
  if (on_own_thread()) return;
  std::lock_guard<std::mutex> hold(control_);
  if (running_.load()) return;
  join_thread();
  running_ = true;
  const int error = thread_->start(get_name());
  if (error != 0) {
    running_ = false;
    log_message(
        log_prefix() + "Could not start the entity's thread, error " + std::to_string(error),
        "ThreadedEntity", Logger::ERROR_SEVERE, "core_engine/entity_system/threaded_entity",
        __LINE__);
    return;
  }
  joinable_ = true;
}

void ThreadedEntity::restart_thread() {
  start_thread();
}

void ThreadedEntity::stop_thread() {
  if (on_own_thread()) {
    // A thread cannot wait for itself: the loop ends after this pass and the
    // next start or stop from elsewhere joins it.
    running_ = false;
    return;
  }
  std::lock_guard<std::mutex> hold(control_);
  running_ = false;
  join_thread();
}

void ThreadedEntity::stop_and_flush() {
  stop_thread();
  std::deque<Message*> left;
  lock();
  left.swap(inbox_);
  unlock();
  for (Message* msg : left) Message::destroy(msg);
}

size_t ThreadedEntity::get_inbox_size() {
  lock();
  const size_t size = inbox_.size();
  unlock();
  return size;
}

void ThreadedEntity::join_thread() {
  if (!joinable_) return;
  thread_->join();
  joinable_ = false;
}

bool ThreadedEntity::on_own_thread() const {
  return own_loop == this;
}

void ThreadedEntity::thread_loop() {
  own_loop = this;
  // Kept across passes: an idle pass swaps two empty deques and allocates
  // nothing.
  std::deque<Message*> batch;
  while (running_.load()) {
    lock();
    batch.swap(inbox_);
    unlock();
    for (Message* msg : batch) {
      // The base dispatch: this thread is where the message was meant to go.
      if (!Entity::inner_input_message(msg) && --msg->life <= 0) Message::destroy(msg);
    }
    batch.clear();
    thread_iteration();
  }
  own_loop = nullptr;
}
