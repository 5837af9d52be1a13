/*
 * Lets messages create and remove entities through the manager, and runs the shutdown of the
 * registered entities. The shutdown copies the registry, sends each entity in the copy an urgent
 * message and strikes it from a waiting list once it answers or is removed. When the list runs
 * empty, the all-ready signal is emitted. The list, its count, the emitted flag and the answer
 * clock share one mutex, which is released before signals are emitted or the manager is called.
 */
#include "core_engine/entity_system/entity_manager_entity.h"

#include <utility>
#include <vector>

#include "core_engine/entity_system/entity_info.h"
#include "core_engine/entity_system/entity_record.h"
#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct.h"
#include "core_engine/misc/logging/logger.h"

namespace {
const char* const kModule = "EntityManagerEntity";
const char* const kSource = "core_engine/entity_system/entity_manager_entity";

void log_at(const std::string& text, int level, int line) {
  log_message(text, kModule, level, kSource, line);
}
}  // namespace

EntityManagerEntity::EntityManagerEntity() = default;

EntityManagerEntity::~EntityManagerEntity() {
  forwarding_.clear();
}

std::unique_ptr<Entity> EntityManagerEntity::create() {
  return std::make_unique<EntityManagerEntity>();
}

void EntityManagerEntity::register_message_handlers() {
  Entity::register_message_handlers();
  add_message_handler("initialize_entity", &EntityManagerEntity::handle_initialize_entity, false);
  add_message_handler("destroy_entity", &EntityManagerEntity::handle_destroy_entity, false);
  add_message_handler("ready_to_shutdown", &EntityManagerEntity::handle_ready_to_shutdown, false);
}

void EntityManagerEntity::shutdown_entity(Message* msg) {
  if (refused_from_network(msg)) return;
  Entity::shutdown_entity(msg);
  unblock_messages();
}

bool EntityManagerEntity::refused(const Message* msg) {
  if (!msg->is_from_network()) return false;
  log_at(log_prefix() + "Refused " + msg->get_type() + " from the network: " + msg->short_form(),
         Logger::WARNING, __LINE__);
  return true;
}

// Both sides are compared as EntityInfo, so a name too long for an address is cut the same way
// before the test.
bool EntityManagerEntity::refuses_own_destruction(const std::string& name, int32_t instance) {
  if (get_info() != EntityInfo(name.c_str(), instance)) return false;
  log_at(log_prefix() + "The entity manager entity is not destroyed by message", Logger::WARNING,
         __LINE__);
  return true;
}

void EntityManagerEntity::handle_initialize_entity(Message* msg) {
  // Comes before the variables are read: the initial message travels as a raw pointer, which means
  // nothing outside the process that set it.
  if (refused(msg)) return;
  const std::string name = msg->get_str_var("name");
  const int32_t instance = msg->get_int_var("instance");
  // Reports a missing variable itself; none means no init message.
  auto* initial = static_cast<Message*>(msg->get_pointer_var("initial_message"));
  // With no manager to take the initial message over, it has to be destroyed here.
  if (!manager_) {
    Message::destroy(initial);
    return;
  }
  manager_->initialize_entity(name.c_str(), instance, initial);
}

void EntityManagerEntity::handle_destroy_entity(Message* msg) {
  if (refused(msg)) return;
  const std::string name = msg->get_str_var("name");
  const int32_t instance = msg->get_int_var("instance");
  if (!manager_ || refuses_own_destruction(name, instance)) return;
  manager_->kill_entity(name.c_str(), instance);
}

void EntityManagerEntity::handle_ready_to_shutdown(Message* msg) {
  if (refused(msg)) return;
  const std::string name = msg->get_sender_name();
  const int32_t instance = msg->get_sender_instance();
  // During a shutdown the message is only an answer and strikes the sender off the list; at other
  // times it makes the manager remove the sender.
  if (shutting_down_.load()) {
    entity_ready(name, instance);
    return;
  }
  if (!manager_ || refuses_own_destruction(name, instance)) return;
  manager_->kill_entity(name.c_str(), instance);
}

void EntityManagerEntity::shutdown_entities() {
  {
    std::lock_guard<std::mutex> hold(state_mutex_);
    waiting_count_ = 0;
    all_ready_emitted_ = false;
  }
  shutting_down_ = true;
  if (!manager_) return;

  // The copy's counted records stay readable after their entities are gone, and no registry lock
  // is held while messages go out.
  EntityManager::AddressMap copy = manager_->copy_live_map();
  // Reserved instances hold no entity that could answer.
  for (auto by_name = copy.begin(); by_name != copy.end();) {
    auto& instances = by_name->second;
    for (auto it = instances.begin(); it != instances.end();) {
      it = (it->second && it->second->entity.load()) ? std::next(it) : instances.erase(it);
    }
    by_name = instances.empty() ? copy.erase(by_name) : std::next(by_name);
  }
  {
    std::lock_guard<std::mutex> hold(state_mutex_);
    // Filled before the first message is sent, so that an early answer finds its entry. The loop
    // below walks the local copy, because answers erase from this list meanwhile.
    waiting_ = copy;
  }
  forwarding_.connect(sigc::mem_fun(*this, &EntityManagerEntity::entity_ready));

  for (const auto& [name, instances] : copy) {
    for (const auto& [instance, record] : instances) {
      auto* msg = new Message;
      msg->priority = Message::URGENT;
      // An entity may have gone since the copy was taken; its message may then be dropped.
      msg->options = Message::MO_DROP_IF_NO_RECIPIENT;
      send_message("shutdown_entity", name.c_str(), instance, msg);
      if (Entity* entity = manager_->get_entity(name.c_str(), instance)) {
        // An entity that answers and is then deleted reports more than once; entity_ready finds no
        // entry the second time and returns.
        entity->deletion_signal().connect(forwarding_.make_slot());
        entity->removal_signal().connect(forwarding_.make_slot());
      }
    }
  }

  bool all_ready = false;
  {
    std::lock_guard<std::mutex> hold(state_mutex_);
    // Entities removed before their signals were connected answer by being
    // gone; entities made since the copy are not waited for.
    for (auto by_name = waiting_.begin(); by_name != waiting_.end();) {
      auto& instances = by_name->second;
      for (auto it = instances.begin(); it != instances.end();) {
        // The record is not null here, since reserved instances were taken out of the copy above.
        it = it->second->entity.load() ? std::next(it) : instances.erase(it);
      }
      by_name = instances.empty() ? waiting_.erase(by_name) : std::next(by_name);
    }
    // Answers during the sending loop count down from zero, so they cannot reach zero and emit
    // early. With three entities and two early answers the count is -2; the recount makes it 1,
    // and the last answer brings it to 0.
    waiting_count_ = 0;
    for (const auto& [name, instances] : waiting_) {
      waiting_count_ += static_cast<int32_t>(instances.size());
    }
    answer_clock_.reset();
    all_ready = waiting_count_ == 0 && take_all_ready();
  }
  if (all_ready) {
    forwarding_.clear();
    all_ready_.emit();
  }
}

// The caller holds state_mutex_. True once per shutdown, until shutdown_entities resets the flag.
bool EntityManagerEntity::take_all_ready() {
  if (all_ready_emitted_) return false;
  all_ready_emitted_ = true;
  return true;
}

void EntityManagerEntity::entity_ready(const std::string& name, int32_t instance) {
  bool all_ready = false;
  {
    std::lock_guard<std::mutex> hold(state_mutex_);
    // The list's keys are names as the registry keeps them, cut to the address limit, so the name
    // is cut likewise before the search.
    auto by_name = waiting_.find(EntityInfo(name.c_str(), instance).name);
    if (by_name == waiting_.end()) return;
    auto it = by_name->second.find(instance);
    if (it == by_name->second.end()) return;
    by_name->second.erase(it);
    if (by_name->second.empty()) waiting_.erase(by_name);
    --waiting_count_;
    answer_clock_.reset();
    all_ready = waiting_count_ == 0 && take_all_ready();
  }
  if (all_ready) {
    // Runs after the lock is released: a slot that calls get_waiting_count takes the same
    // non-recursive mutex.
    forwarding_.clear();
    all_ready_.emit();
  }
}

// The lines are collected under the lock and logged after it, so answers do not wait for the
// logging.
void EntityManagerEntity::report_unresponsive_entities() {
  std::vector<std::string> lines;
  {
    std::lock_guard<std::mutex> hold(state_mutex_);
    for (const auto& [name, instances] : waiting_) {
      for (const auto& [instance, record] : instances) {
        lines.push_back(name + "(" + std::to_string(instance) + ")\n");
      }
    }
  }
  log_at("Entities not responding to shutdown signal: \n", Logger::INFO, __LINE__);
  for (const std::string& line : lines) log_at(line, Logger::INFO, __LINE__);
}

// Time since the latest answer, or since the recount in shutdown_entities when none has come after
// it.
int64_t EntityManagerEntity::get_answer_time() {
  std::lock_guard<std::mutex> hold(state_mutex_);
  return answer_clock_.get_time();
}

int32_t EntityManagerEntity::get_waiting_count() {
  std::lock_guard<std::mutex> hold(state_mutex_);
  return waiting_count_;
}
