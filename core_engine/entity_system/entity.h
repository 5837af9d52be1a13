#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <sigc++/sigc++.h>

#include "core_engine/entity_system/entity_extension.h"
#include "core_engine/entity_system/entity_info.h"
#include "core_engine/entity_system/message.h"
#include "core_engine/entity_system/message_handler_table.h"
#include "core_engine/entity_system/message_poster.h"
#include "core_engine/platform/mutex.h"

class EntityManager;
class EntityMessageQueue;

// The base of every component that takes part in the message system: an
// address, a handler table by message type, a poster to send through,
// optional extensions that handle messages on its behalf, and a recursive
// mutex for state it shares with other threads.
//
// An entity is dispatched on the thread that processes its queue, or
// synchronously on the caller's thread through input_message; dispatch itself
// takes no lock.
class Entity : public sigc::trackable {
 public:
  // (name, instance) of the entity.
  using AddressSignal = sigc::signal<void, const std::string&, int32_t>;

  Entity();
  virtual ~Entity();
  Entity(const Entity&) = delete;
  Entity& operator=(const Entity&) = delete;

  // Entities are made and freed by the thousand (one per resource): their
  // blocks are kept for reuse by the thread that made them instead of going
  // through the heap's bins each time. Over-aligned classes use the heap.
  static void* operator new(size_t size);
  static void* operator new(size_t size, std::align_val_t alignment);
  static void operator delete(void* block, size_t size) noexcept;
  static void operator delete(void* block, size_t size, std::align_val_t alignment) noexcept;

  // ---- virtual operations ----

  // Messages without a handler, and those whose handler does not skip it.
  // True when the message was handled.
  virtual bool process_message(Message* msg);
  // "shutdown_entity": answers "ready_to_shutdown" to entity_manager:0; one
  // from the network is refused. Overrides call it when they are ready, and
  // refuse a network one themselves before doing anything.
  virtual void shutdown_entity(Message* msg);
  // "recipient_not_available": nothing.
  virtual void recipient_not_available(Message* msg);
  // Registers the two handlers above; overrides add theirs and call it.
  virtual void register_message_handlers();
  // True when register_message_handlers adds the same member handlers for
  // every object of the entity's class and does nothing else: the entity
  // manager then builds the class's table once and shares it. A class that
  // answers true promises it for its subclasses too.
  virtual bool handlers_by_class() const { return false; }
  // Dispatches the message; true when a handler took it over (re-sent or
  // freed it), after which the caller must not touch it.
  virtual bool inner_input_message(Message* msg);
  virtual std::string get_description();
  virtual void inner_creation_notify(Message* init_msg);
  virtual void creation_notify(Message* init_msg);
  virtual void inner_deletion_notify();
  virtual void deletion_notify();

  // register_message_handlers, or the class's shared table when
  // handlers_by_class(). Called once, by the entity manager.
  void install_message_handlers();

  // ---- identity and wiring ----

  // The name is cut to EntityInfo::kMaxNameLength characters.
  void set_info(const char* name, int32_t instance);
  const char* get_name() const { return info_.name; }
  int32_t get_instance() const { return info_.instance; }
  const EntityInfo& get_info() const { return info_; }

  void set_message_poster(MessagePoster* poster);
  MessagePoster* get_message_poster() const { return poster_; }
  // Binds the entity to a queue of its own instead of its poster's.
  void set_message_queue(EntityMessageQueue* queue);
  // The own queue when set, else the poster's queue, else null.
  EntityMessageQueue* get_message_queue() const {
    if (own_queue_) return own_queue_;
    return poster_ ? poster_->get_queue() : nullptr;
  }
  // Called by a manager as it registers the entity: later changes of its
  // poster or queue make remembered routes be asked for again.
  void mark_routed() { routed_.store(true, std::memory_order_release); }

  // Whether messages held for the entity's address reach it once it exists.
  bool& takes_undelivered_messages() { return takes_undelivered_messages_; }
  // Whether set_info ran after a manager registered the entity: until then
  // its address is the one it was registered at.
  bool renamed_since_routed() const { return renamed_since_routed_; }

  int lock() { return mutex_.lock(); }
  int unlock() { return mutex_.unlock(); }
  bool try_lock() { return mutex_.try_lock(); }

  // While blocked the entity drops what it sends and refuses what it is given.
  void block_messages() { blocked_ = true; }
  void unblock_messages() { blocked_ = false; }
  bool is_blocked() const { return blocked_; }

  // While disabled every message goes to process_message.
  void set_handlers_enabled(bool on) { handlers_enabled_ = on; }
  bool get_handlers_enabled() const { return handlers_enabled_; }

  // The type of the message this entity is dispatching on the calling
  // thread; empty outside a dispatch. Kept per thread: a threaded entity's
  // immediate handlers run while its own thread dispatches.
  const char* get_current_type() const;

  // Asks for the entity's removal: the manager that registered the entity
  // queues it, then the deletion signal is emitted.
  void suicide();
  // Emitted by suicide; the entity manager removes the entity in answer.
  AddressSignal& deletion_signal() { return deletion_signal_; }
  // Emitted by the entity manager when it has removed the entity.
  AddressSignal& removal_signal() { return removal_signal_; }

  // ---- handlers ----

  // A member function of this entity's class T.
  template <typename T>
  void add_message_handler(const std::string& type, void (T::*handler)(Message*),
                           bool skip_process_message = true);
  // A function given the entity and the message.
  void add_function_handler(const std::string& type, std::function<void(Entity*, Message*)> handler,
                            bool skip_process_message = true);
  // A member function of extension class X: it runs on the first extension,
  // in the order they were added, that answers the type and is an X.
  template <typename X>
  void add_extension_handler(const std::string& type, void (X::*handler)(Message*),
                             bool skip_process_message = true);
  bool has_message_handler(const std::string& type) const {
    return handlers_ && handlers_->contains(type);
  }
  std::vector<std::string> get_message_types() const {
    return handlers_ ? handlers_->get_types() : std::vector<std::string>();
  }

  // The entity owns the extension from now on; returns it. Adding one that is
  // already there logs a warning and changes nothing.
  EntityExtension* add_extension(std::unique_ptr<EntityExtension> extension);
  // Hands the extension back to the caller; null, with a warning, when it was
  // not added (nothing at all when the entity never had extensions).
  std::unique_ptr<EntityExtension> remove_extension(EntityExtension* extension);

  // ---- sending ----

  // Sends `msg`, or a new message, as `type` to the recipient. The sender is
  // the given one when its name is not empty, else this entity. Sending adds
  // one life, except for the message being dispatched, whose dispatcher's
  // hold passes on. A message with life below 0 is not sent.
  void send_message(const char* type, const char* recipient_name, int32_t recipient_instance,
                    Message* msg = nullptr, const char* sender_name = nullptr,
                    int32_t sender_instance = 0);
  void send_message(const std::string& type, const std::string& recipient_name,
                    int32_t recipient_instance, Message* msg = nullptr,
                    const std::string& sender_name = std::string(), int32_t sender_instance = 0);
  // Posts a filled message to the own queue, else the poster's. Without a
  // poster, or while blocked, the message is freed.
  void send_message(Message* msg);
  // A copy of the template, or a message from this entity of the current
  // type; the caller holds it.
  Message* new_msg(const Message* message_template = nullptr);
  // Frees a message the caller holds (also the one being dispatched).
  void delete_msg(Message* msg);
  // Sends a copy on, from this entity, with this entity appended to the
  // copy's metadata "forward_chain" (lists "names" and "instances"). The
  // message given stays with the caller.
  void forward_message(const Message* msg, const char* recipient_name, int32_t recipient_instance);
  void forward_message(const Message* msg, const std::string& recipient_name,
                       int32_t recipient_instance);

  // ---- delivering, on the caller's thread ----

  // False when blocked or when the message was not taken over; the caller
  // keeps it then.
  bool input_message(Message* msg) {
    if (!msg || blocked_) return false;
    return inner_input_message(msg);
  }
  // With a message: gives it the type and delivers it. Without one: delivers
  // a new message of that type from this entity and frees it unless taken
  // over.
  bool input_message(const char* type, Message* msg = nullptr);
  bool input_message(const std::string& type, Message* msg = nullptr);

  // The long form on standard error; a null message is logged.
  static void print_message(const Message* msg, const std::string& prefix);

 protected:
  // "(name:instance) ", the start of log lines that name the entity.
  std::string log_prefix() const;
  // True, with a warning, for a message that came from the network: handlers
  // of local-only types (shutdown, registrations, scripts) refuse those.
  bool refused_from_network(const Message* msg) const;

 private:
  void refuse_handler(const std::string& type);
  // Kept out of inner_input_message, whose frame it would enlarge.
  [[gnu::noinline]] void warn_unhandled(const char* type, const Message* msg) const;
  // Adds to the entity's own table; a shared one is copied first (it stays
  // alive, so a handler of it may still be running).
  void set_handler(const std::string& type, MessageHandlerTable::Handler handler);
  // Clears the dispatcher's reference to the message: it is taken over.
  static void release_watch(Message* msg);

  // The manager that registered the entity answers its suicide through
  // this, as the first listener of the deletion signal would, without a
  // slot of its own (three allocations per entity); cleared with the
  // signal's slots when the entity is removed. By token: the manager may go
  // first.
  friend class EntityManager;
  std::weak_ptr<EntityManager*> registrar_;

  Mutex mutex_{nullptr, false};
  bool takes_undelivered_messages_ = true;
  bool blocked_ = false;
  bool handlers_enabled_ = true;
  // Beside the flags an activation reads: it then need not read the address.
  bool renamed_since_routed_ = false;
  // Set once a manager has registered the entity: from then on a remembered
  // route may lead to its queue.
  std::atomic<bool> routed_{false};
  // The flags share one word: an entity is made per resource, and each
  // padded word would be one more to write.
  bool handlers_shared_ = false;
  MessagePoster* poster_ = nullptr;
  EntityMessageQueue* own_queue_ = nullptr;
  std::unique_ptr<std::vector<std::unique_ptr<EntityExtension>>> extensions_;
  // Null until the first handler; shared with the entity's class when
  // handlers_shared_.
  std::shared_ptr<MessageHandlerTable> handlers_;
  EntityInfo info_;
  AddressSignal removal_signal_;
  AddressSignal deletion_signal_;
};

template <typename T>
void Entity::add_message_handler(const std::string& type, void (T::*handler)(Message*),
                                 bool skip_process_message) {
  static_assert(std::is_base_of_v<Entity, T>, "handlers are member functions of entities");
  const T* self = dynamic_cast<T*>(this);
  if (!self || !handler) {
    refuse_handler(type);
    return;
  }
  MessageHandlerTable::Handler h;
  h.kind = MessageHandlerTable::ENTITY_MEMBER;
  // Bound to no object: a table shared by a class calls it on each of them.
  h.call_member = [handler](Entity& entity, Message* msg) {
    (static_cast<T&>(entity).*handler)(msg);
  };
  h.skip_process_message = skip_process_message;
  set_handler(type, std::move(h));
}

template <typename X>
void Entity::add_extension_handler(const std::string& type, void (X::*handler)(Message*),
                                   bool skip_process_message) {
  static_assert(std::is_base_of_v<EntityExtension, X>,
                "extension handlers are member functions of extensions");
  if (!handler) {
    refuse_handler(type);
    return;
  }
  MessageHandlerTable::Handler h;
  h.kind = MessageHandlerTable::EXTENSION_MEMBER;
  h.call_extension = [handler](EntityExtension& extension, Message* msg) {
    X* x = dynamic_cast<X*>(&extension);
    if (!x) return false;
    (x->*handler)(msg);
    return true;
  };
  h.skip_process_message = skip_process_message;
  set_handler(type, std::move(h));
}
