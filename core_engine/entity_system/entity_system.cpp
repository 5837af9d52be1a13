/*
 * Builds the message system, drives it one frame at a time and takes it down. Posted messages go
 * into the main queue; a frame delivers what is queued, activates new entities and then tells the
 * listeners. Shutdown runs the same frame in a loop until the manager entity's signal sets
 * all_ready_, that entity disappears or the wait runs out. A second instance keeps its pointers
 * null, which is why update, shutdown and post_message each test one before working.
 */
#include "core_engine/entity_system/entity_system.h"

#include "core_engine/entity_system/entity.h"
#include "core_engine/entity_system/entity_manager.h"
#include "core_engine/entity_system/entity_manager_entity.h"
#include "core_engine/entity_system/entity_message_queue.h"
#include "core_engine/entity_system/error_report_entity.h"
#include "core_engine/entity_system/message.h"
#include "core_engine/entity_system/message_poster.h"
#include "core_engine/misc/logging/logger.h"
#include "core_engine/misc/timers/central_timer.h"

namespace {
const char* const kModule = "EntitySystem";
const char* const kSource = "core_engine/entity_system/entity_system";

// Set by the first constructor to get here and cleared by that same object's destructor. Not
// owned.
std::atomic<EntitySystem*> the_instance{nullptr};

void log_at(const std::string& text, int level, int line) {
  log_message(text, kModule, level, kSource, line);
}
}  // namespace

EntitySystem::EntitySystem() {
  EntitySystem* none = nullptr;
  // The exchange claims the slot in one step, so of two constructors racing on different threads
  // just one goes on to build the parts.
  if (!the_instance.compare_exchange_strong(none, this)) {
    log_at("Entity system was already initialized!\n", Logger::INFO, __LINE__);
    return;
  }
  manager_ = std::make_unique<EntityManager>();
  main_queue_ = std::make_unique<EntityMessageQueue>();
  main_poster_ = std::make_unique<MessagePoster>(main_queue_.get());
  main_queue_->set_entity_manager(manager_.get());
  // Must come before the initialize_entity calls below: the entities made there receive this
  // poster.
  manager_->set_message_poster(main_poster_.get());
  manager_->register_entity_type("entity_manager", &EntityManagerEntity::create);
  manager_->register_entity_type("error_report", &ErrorReportEntity::create);
  manager_->initialize_entity("entity_manager", 0);
  manager_->initialize_entity("error_report", 0);

  // The cast also gives null for an entity of another type. manager_entity_ then stays null and
  // shutdown returns at its first test.
  auto* entity = dynamic_cast<EntityManagerEntity*>(manager_->get_entity("entity_manager", 0));
  if (!entity) return;
  entity->set_entity_manager(manager_.get());
  entity->all_ready_signal().connect([this] { all_ready_ = true; });
  // Killed by someone before the end: nobody counts the answers any more.
  entity->removal_signal().connect(
      [this](const std::string&, int32_t) { manager_entity_ = nullptr; });
  manager_entity_ = entity;
}

// After a finished shutdown the call here returns at once. The poster works on the queue's raw
// pointer, so it is released before the queue.
EntitySystem::~EntitySystem() {
  shutdown();
  main_poster_.reset();
  manager_.reset();
  main_queue_.reset();
  EntitySystem* self = this;
  // Compares first, so that destroying a rejected second instance leaves the registered one in
  // place.
  the_instance.compare_exchange_strong(self, nullptr);
}

EntitySystem* EntitySystem::get_instance() {
  return the_instance.load();
}

bool EntitySystem::update() {
  if (!manager_) return true;
  main_queue_->process();
  // Runs after the queue, so entities created by a message handler become active within the same
  // frame, before the listeners hear of it.
  manager_->activate_new_entities();
  frame_processed_.emit();
  return true;
}

void EntitySystem::shutdown() {
  EntityManagerEntity* entity = manager_entity_.load();
  if (!entity) return;
  // Entities made since the last frame would miss their "shutdown_entity",
  // which is dropped for an entity not yet active.
  manager_->activate_new_entities();
  entity->shutdown_entities();

  CentralTimer* timer = CentralTimer::get_instance();
  if (!timer) {
    log_at("No central timer: the shutdown cannot wait for answers\n", Logger::WARNING, __LINE__);
  }
  bool forced = false;
  while (!all_ready_.load()) {
    main_queue_->process();
    manager_->activate_new_entities();
    frame_processed_.emit();
    if (timer) timer->update();
    // Loaded again in each pass, because a handler may have removed the entity and left the old
    // pointer dangling. The report after the loop relies on this: forced is set only right after a
    // successful load.
    entity = manager_entity_.load();
    if (!entity) {
      log_at("The entity manager entity is gone; the shutdown stops waiting\n", Logger::WARNING,
             __LINE__);
      break;
    }
    // An answer time of 60000 keeps waiting, 60001 forces the end. Without a timer the first pass
    // is also the last.
    if (!timer || entity->get_answer_time() >= kShutdownWaitMs) {
      forced = true;
      break;
    }
  }
  if (forced) {
    entity->report_unresponsive_entities();
    log_at("Forcing shutdown.\n", Logger::INFO, __LINE__);
  }

  // Cleared before the entities are deleted, so that the getter does not hand out a dying entity
  // and a repeated shutdown does nothing.
  manager_entity_ = nullptr;
  log_at("Entity system ready to shutdown", Logger::INFO, __LINE__);
  manager_->destroy_entities();
  manager_->delete_destroyed_entities();
}

// The caller gives up `msg` in either case: it is destroyed here or passed to the queue.
void EntitySystem::post_message(const char* type, const char* recipient_name,
                                int32_t recipient_instance, Message* msg, const char* sender_name,
                                int32_t sender_instance) {
  if (!main_queue_) {
    log_at("Posting through an entity system that was not initialized; message dropped\n",
           Logger::ERROR_SEVERE, __LINE__);
    Message::destroy(msg);
    return;
  }
  if (!msg) msg = new Message;
  msg->set_type(type);
  msg->set_recipient(recipient_name, recipient_instance);
  if (sender_name && *sender_name) msg->set_sender(sender_name, sender_instance);
  ++msg->life;
  main_queue_->push(msg);
}

// A sender name left out arrives as a pointer to an empty text, not as null, so the overload above
// tests the first character too.
void EntitySystem::post_message(const std::string& type, const std::string& recipient_name,
                                int32_t recipient_instance, Message* msg,
                                const std::string& sender_name, int32_t sender_instance) {
  post_message(type.c_str(), recipient_name.c_str(), recipient_instance, msg, sender_name.c_str(),
               sender_instance);
}
