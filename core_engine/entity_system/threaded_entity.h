#pragma once

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <utility>

#include "core_engine/entity_system/entity.h"
#include "core_engine/entity_system/message.h"
#include "core_engine/entity_system/message_handler_table.h"

class Thread;

// An entity with a thread of its own. It stays on its ordinary queue, but
// while its thread runs, what is delivered to it goes to an inbox and is
// handled on that thread, which also calls thread_iteration once per pass.
// Types registered as immediate are handled at once on the delivering
// thread, under the entity mutex, and may overlap the handlers of the
// entity's thread: state both kinds of handler touch is guarded by that
// mutex.
class ThreadedEntity : public Entity {
 public:
  ThreadedEntity();
  // Stops the thread and frees the inbox if nobody did it before. Owners
  // stop earlier: a subclass is already gone when this runs.
  ~ThreadedEntity() override;

  bool inner_input_message(Message* msg) override;
  // The entity manager removes the entity: the thread stops and what waits
  // in the inbox is freed before the entity is deleted.
  void inner_deletion_notify() override;

  // Once per pass of the entity's thread, after the inbox. The base yields
  // for a microsecond (plus the program's extra sleep).
  virtual void thread_iteration();

  // Starts the thread, named after the entity; nothing when it runs.
  void start_thread();
  // The same, to resume after stop_thread.
  void restart_thread();
  // Ends the thread and waits for it; the pass under way (its iteration
  // included) finishes first. Called on the entity's own thread it only
  // asks the loop to end.
  void stop_thread();
  // stop_thread, then frees every message left in the inbox.
  void stop_and_flush();
  bool is_running() const { return running_.load(); }
  // Messages waiting for the entity's thread.
  size_t get_inbox_size();

  // The member function handles the type on the delivering thread even
  // while the entity's thread runs; it is also the type's ordinary handler.
  template <typename T>
  void add_immediate_message_handler(const std::string& type, void (T::*handler)(Message*));
  bool is_immediate_type(const std::string& type) const { return immediate_.contains(type); }

 private:
  // The body of the entity's thread.
  void thread_loop();
  // Under control_: joins a thread whose loop has ended or is told to.
  void join_thread();
  bool on_own_thread() const;

  // Read by the loop at every pass, written by whoever starts or stops it.
  std::atomic<bool> running_{false};
  std::unique_ptr<Thread> thread_;
  // Guarded by the entity mutex.
  std::deque<Message*> inbox_;
  MessageHandlerTable immediate_;
  // Serialises starting, stopping and joining between threads.
  std::mutex control_;
  // A thread was started and is not joined yet.
  bool joinable_ = false;
};

template <typename T>
void ThreadedEntity::add_immediate_message_handler(const std::string& type,
                                                   void (T::*handler)(Message*)) {
  static_assert(std::is_base_of_v<ThreadedEntity, T>,
                "handlers are member functions of threaded entities");
  T* self = dynamic_cast<T*>(this);
  if (self && handler) {
    MessageHandlerTable::Handler h;
    h.kind = MessageHandlerTable::ENTITY_MEMBER;
    h.call = [self, handler](Message* msg) { (self->*handler)(msg); };
    h.skip_process_message = false;
    immediate_.set(type, std::move(h));
  }
  // Logs the refusal of a missing or foreign handler.
  add_message_handler(type, handler, false);
}
