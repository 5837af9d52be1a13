#include "core_engine/entity_system/entity.h"

#include <algorithm>
#include <cstring>
#include <iostream>
#include <mutex>
#include <string_view>
#include <typeindex>
#include <typeinfo>
#include <unordered_map>

#include "core_engine/entity_system/entity_manager.h"
#include "core_engine/entity_system/message_poster.h"
#include "core_engine/entity_system/route_cache.h"
#include "core_engine/misc/basic_types/thread_block_pool.h"
#include "core_engine/misc/logging/logger.h"

namespace {
const char* const kModule = "Entity";
const char* const kSource = "core_engine/entity_system/entity";

void log_at(const std::string& text, int level, int line) {
  log_message(text, kModule, level, kSource, line);
}

// One dispatch running on this thread; frames of nested dispatches (of this
// entity or others) are linked innermost first.
struct DispatchFrame {
  const Entity* entity;
  const DispatchFrame* outer;
  char type[Message::kMaxTypeLength + 1];
};
thread_local const DispatchFrame* innermost_dispatch = nullptr;

// Links a frame for the length of a dispatch.
class DispatchScope {
 public:
  DispatchScope(const Entity* entity, const Message& msg) {
    frame_.entity = entity;
    frame_.outer = innermost_dispatch;
    length_ = msg.get_type_length();
    // Most types are short: a fixed copy of a few words, which the type's
    // buffer always has, beats a call. Only the type's own bytes otherwise.
    static_assert(Message::kMaxTypeLength + 1 >= kShortType);
    if (length_ < kShortType) {
      std::memcpy(frame_.type, msg.get_type(), kShortType);
    } else {
      std::memcpy(frame_.type, msg.get_type(), length_ + 1);
    }
    innermost_dispatch = &frame_;
  }
  ~DispatchScope() { innermost_dispatch = frame_.outer; }
  DispatchScope(const DispatchScope&) = delete;
  DispatchScope& operator=(const DispatchScope&) = delete;

  const char* type() const { return frame_.type; }
  std::string_view type_view() const { return {frame_.type, length_}; }

 private:
  static constexpr size_t kShortType = 32;

  DispatchFrame frame_;
  size_t length_;
};

// The shared handler tables by most derived class. Never destroyed: entities
// in static objects may be made or dispatched during the exit.
struct ClassTables {
  std::mutex mutex;
  std::unordered_map<std::type_index, std::shared_ptr<MessageHandlerTable>> tables;
};

ClassTables& class_tables() {
  union Holder {
    Holder() : tables() {}
    ~Holder() {}
    ClassTables tables;
  };
  static Holder holder;
  return holder.tables;
}

// A class's table stays in the tables above for good: its entities point at
// it without counting, which would make every creation and deletion change
// one count shared by all threads.
std::shared_ptr<MessageHandlerTable> uncounted(const std::shared_ptr<MessageHandlerTable>& table) {
  return std::shared_ptr<MessageHandlerTable>(std::shared_ptr<MessageHandlerTable>(), table.get());
}
}  // namespace

Entity::Entity() = default;

void* Entity::operator new(size_t size) {
  return ThreadBlockPool::allocate(size);
}

void* Entity::operator new(size_t size, std::align_val_t alignment) {
  return ::operator new(size, alignment);
}

void Entity::operator delete(void* block, size_t size) noexcept {
  ThreadBlockPool::release(block, size);
}

// The unsized form: clang before 19 declares no sized deallocation unless
// asked to (-fsized-deallocation).
void Entity::operator delete(void* block, size_t, std::align_val_t alignment) noexcept {
  ::operator delete(block, alignment);
}

Entity::~Entity() = default;

// ---- virtual operations ----

bool Entity::process_message(Message*) {
  return false;
}

void Entity::shutdown_entity(Message* msg) {
  // The answer is a local message: the server must not have it sent.
  if (refused_from_network(msg)) return;
  send_message("ready_to_shutdown", "entity_manager", 0);
}

void Entity::recipient_not_available(Message*) {}

void Entity::register_message_handlers() {
  add_message_handler("shutdown_entity", &Entity::shutdown_entity, true);
  add_message_handler("recipient_not_available", &Entity::recipient_not_available, true);
}

bool Entity::inner_input_message(Message* msg) {
  if (!msg) return false;
  // A handler may deliver another message to this entity synchronously; the
  // outer dispatch's type comes back when this frame ends.
  const DispatchScope scope(this, *msg);
  const char* const current_type = scope.type();

  // `held` is this dispatch's reference: a handler that re-sends or frees the
  // message clears it. The message may already be watched by an outer
  // dispatch of the same message, which gets its watch back afterwards.
  Message* held = msg;
  Message** outer_watch = msg->dispatch_watch;
  msg->dispatch_watch = &held;

  const MessageHandlerTable::Handler* handler =
      handlers_enabled_ && handlers_ ? handlers_->find(scope.type_view()) : nullptr;
  if (handler) {
    const bool skip = handler->skip_process_message;
    if (handler->kind == MessageHandlerTable::EXTENSION_MEMBER) {
      if (extensions_) {
        for (const auto& extension : *extensions_) {
          if (extension->answers(current_type) && handler->call_extension(*extension, msg)) break;
        }
      }
    } else if (handler->call_member) {
      handler->call_member(*this, msg);
    } else {
      handler->call(msg);
    }
    // A message taken over by its handler may be gone already.
    if (!skip && held) process_message(msg);
  } else {
    const bool handled = process_message(msg);
    if (!handled && held && !(msg->options & Message::MO_DROP_IF_NO_HANDLER)) {
      warn_unhandled(current_type, msg);
    }
  }

  if (held) {
    msg->dispatch_watch = outer_watch;
    return false;
  }
  // Taken over: no dispatcher holds it any longer, the outer one included.
  if (outer_watch) *outer_watch = nullptr;
  return true;
}

void Entity::warn_unhandled(const char* type, const Message* msg) const {
  log_at(log_prefix() + "Unhandled message type (" + type + ") from " + msg->sender.to_string(),
         Logger::WARNING, __LINE__);
}

const char* Entity::get_current_type() const {
  for (const DispatchFrame* frame = innermost_dispatch; frame; frame = frame->outer) {
    if (frame->entity == this) return frame->type;
  }
  return "";
}

std::string Entity::get_description() {
  return "Entity " + info_.to_string();
}

void Entity::install_message_handlers() {
  if (!handlers_by_class()) {
    register_message_handlers();
    return;
  }
  const std::type_info& type = typeid(*this);
  // A class's table never changes once made, and entities of one class are
  // often made one after another: the last one this thread found is kept.
  thread_local const std::type_info* last_type = nullptr;
  thread_local std::shared_ptr<MessageHandlerTable> last_table;
  if (last_type == &type) {
    handlers_ = uncounted(last_table);
    handlers_shared_ = true;
    return;
  }
  const std::type_index key(type);
  ClassTables& shared = class_tables();
  {
    std::lock_guard<std::mutex> hold(shared.mutex);
    auto found = shared.tables.find(key);
    if (found != shared.tables.end()) {
      handlers_ = uncounted(found->second);
      handlers_shared_ = true;
      last_type = &type;
      last_table = found->second;
      return;
    }
  }
  register_message_handlers();
  // A class that bound a handler to this object after all keeps its table.
  if (!handlers_ || handlers_->has_bound_handlers()) return;
  std::lock_guard<std::mutex> hold(shared.mutex);
  // Another thread may have built the class's table meanwhile: the first stays.
  handlers_ = uncounted(shared.tables.emplace(key, handlers_).first->second);
  handlers_shared_ = true;
}

void Entity::inner_creation_notify(Message*) {}

void Entity::creation_notify(Message*) {}

void Entity::inner_deletion_notify() {}

void Entity::deletion_notify() {}

// ---- identity and wiring ----

void Entity::set_info(const char* name, int32_t instance) {
  if (routed_.load(std::memory_order_acquire)) renamed_since_routed_ = true;
  info_.set(name, instance);
}

// Pushes remember where an address's messages go: they must ask again, once
// a manager may have answered with this entity's queue.
void Entity::set_message_poster(MessagePoster* poster) {
  if (poster_ == poster) return;
  poster_ = poster;
  if (routed_.load(std::memory_order_acquire)) RouteCache::forget_all();
}

void Entity::set_message_queue(EntityMessageQueue* queue) {
  if (own_queue_ == queue) return;
  own_queue_ = queue;
  if (routed_.load(std::memory_order_acquire)) RouteCache::forget_all();
}

void Entity::suicide() {
  if (!registrar_.expired()) EntityManager::on_registered_suicide(registrar_, this);
  deletion_signal_.emit(std::string(info_.name), info_.instance);
}

std::string Entity::log_prefix() const {
  return "(" + info_.to_string() + ") ";
}

bool Entity::refused_from_network(const Message* msg) const {
  if (!msg || !msg->is_from_network()) return false;
  log_at(log_prefix() + "Refused " + msg->get_type() + " from the network: " + msg->short_form(),
         Logger::WARNING, __LINE__);
  return true;
}

// ---- handlers ----

void Entity::add_function_handler(const std::string& type,
                                  std::function<void(Entity*, Message*)> handler,
                                  bool skip_process_message) {
  if (!handler) {
    refuse_handler(type);
    return;
  }
  MessageHandlerTable::Handler h;
  h.kind = MessageHandlerTable::FUNCTION;
  h.call = [this, handler = std::move(handler)](Message* msg) { handler(this, msg); };
  h.skip_process_message = skip_process_message;
  set_handler(type, std::move(h));
}

void Entity::set_handler(const std::string& type, MessageHandlerTable::Handler handler) {
  if (!handlers_) {
    handlers_ = std::make_shared<MessageHandlerTable>();
  } else if (handlers_shared_) {
    handlers_ = std::make_shared<MessageHandlerTable>(*handlers_);
    handlers_shared_ = false;
  }
  handlers_->set(type, std::move(handler));
}

void Entity::refuse_handler(const std::string& type) {
  log_at(log_prefix() + "Refused a handler for " + type +
             ": no function, or a member of another class",
         Logger::ERROR_MINOR, __LINE__);
}

EntityExtension* Entity::add_extension(std::unique_ptr<EntityExtension> extension) {
  if (!extension) return nullptr;
  if (!extensions_) extensions_ = std::make_unique<std::vector<std::unique_ptr<EntityExtension>>>();
  for (const auto& known : *extensions_) {
    if (known.get() == extension.get()) {
      log_at("Entity extension already registered", Logger::WARNING, __LINE__);
      // Owned already, by the list.
      return extension.release();
    }
  }
  extensions_->push_back(std::move(extension));
  return extensions_->back().get();
}

std::unique_ptr<EntityExtension> Entity::remove_extension(EntityExtension* extension) {
  if (!extensions_) return nullptr;
  const auto it = std::find_if(extensions_->begin(), extensions_->end(),
                               [&](const auto& known) { return known.get() == extension; });
  if (it == extensions_->end()) {
    log_at("Entity extension not registered", Logger::WARNING, __LINE__);
    return nullptr;
  }
  std::unique_ptr<EntityExtension> removed = std::move(*it);
  extensions_->erase(it);
  return removed;
}

// ---- sending ----

void Entity::send_message(const char* type, const char* recipient_name, int32_t recipient_instance,
                          Message* msg, const char* sender_name, int32_t sender_instance) {
  if (!msg) {
    msg = new Message;
  } else if (msg->life < 0) {
    log_at(log_prefix() + "Sending a message with deletion flag", Logger::WARNING, __LINE__);
    return;
  }
  msg->set_type(type);
  if (sender_name && *sender_name) {
    msg->set_sender(sender_name, sender_instance);
  } else {
    msg->sender = info_;
  }
  if (recipient_name == info_.name) {
    // To itself (resources tell themselves they are complete): the address
    // is at hand whole, no need to measure and copy the name.
    msg->recipient = info_;
    msg->recipient.instance = recipient_instance;
  } else {
    msg->set_recipient(recipient_name, recipient_instance);
  }
  // A message re-sent from inside its own dispatch keeps its life: the
  // dispatcher's hold passes to this send.
  if (!msg->dispatch_watch) ++msg->life;
  send_message(msg);
}

void Entity::send_message(const std::string& type, const std::string& recipient_name,
                          int32_t recipient_instance, Message* msg, const std::string& sender_name,
                          int32_t sender_instance) {
  send_message(type.c_str(), recipient_name.c_str(), recipient_instance, msg, sender_name.c_str(),
               sender_instance);
}

void Entity::send_message(Message* msg) {
  if (!msg) return;
  // Scripts lose their hold before the message can reach another thread.
  msg->release_script_watch();
  if (!poster_) {
    log_at(log_prefix() + "Entity " + info_.name + ": " + std::to_string(info_.instance) +
               " attempts to send a message with unconfigured message poster",
           Logger::ERROR_SEVERE, __LINE__);
    msg->print("", std::cout);
    release_watch(msg);
    Message::destroy(msg);
    return;
  }
  release_watch(msg);
  if (blocked_) {
    Message::destroy(msg);
    return;
  }
  poster_->post(msg, own_queue_);
}

Message* Entity::new_msg(const Message* message_template) {
  if (message_template) return new Message(*message_template);
  auto* msg = new Message;
  msg->sender = info_;
  msg->set_type(get_current_type());
  return msg;
}

void Entity::delete_msg(Message* msg) {
  if (!msg) return;
  release_watch(msg);
  Message::destroy(msg);
}

void Entity::forward_message(const Message* msg, const char* recipient_name,
                             int32_t recipient_instance) {
  if (!msg) {
    log_at(log_prefix() + "Attempt to forward a null message", Logger::ERROR_MINOR, __LINE__);
    return;
  }
  auto* forwarded = new Message(*msg);
  // The chain comes from whoever sent the message, the network included: a
  // variable of another type starts a fresh chain.
  DynamicDataStruct::Var& chain_var = forwarded->metadata.get_or_create_var("forward_chain");
  if (chain_var.type() != DynamicDataStruct::T_DDS) chain_var.clear();
  DynamicDataStruct& chain = chain_var.dds();
  DynamicDataStruct::Var& names = chain.get_or_create_var("names");
  if (names.type() != DynamicDataStruct::T_STRING_ARRAY) names.clear();
  names.string_array().emplace_back(info_.name);
  DynamicDataStruct::Var& instances = chain.get_or_create_var("instances");
  if (instances.type() != DynamicDataStruct::T_INT_ARRAY) instances.clear();
  instances.int_array().push_back(info_.instance);
  send_message(forwarded->get_type(), recipient_name, recipient_instance, forwarded);
}

void Entity::forward_message(const Message* msg, const std::string& recipient_name,
                             int32_t recipient_instance) {
  forward_message(msg, recipient_name.c_str(), recipient_instance);
}

void Entity::release_watch(Message* msg) {
  if (!msg->dispatch_watch) return;
  *msg->dispatch_watch = nullptr;
  msg->dispatch_watch = nullptr;
}

// ---- delivering ----

bool Entity::input_message(const char* type, Message* msg) {
  if (msg) {
    msg->set_type(type);
    if (blocked_) return false;
    return inner_input_message(msg);
  }
  auto* created = new Message;
  created->sender = info_;
  created->set_type(type);
  // This call holds the message it made: a handler that re-sends it passes
  // that hold to the queue, which must find a live message.
  created->life = 1;
  if (!blocked_ && inner_input_message(created)) return true;
  release_watch(created);
  Message::destroy(created);
  return false;
}

bool Entity::input_message(const std::string& type, Message* msg) {
  return input_message(type.c_str(), msg);
}

void Entity::print_message(const Message* msg, const std::string& prefix) {
  if (!msg) {
    log_at("Attempt to print a null message: " + prefix, Logger::ERROR_MINOR, __LINE__);
    return;
  }
  msg->print(prefix, std::cerr);
}
