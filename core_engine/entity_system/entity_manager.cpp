#include "core_engine/entity_system/entity_manager.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <mutex>
#include <optional>
#include <ostream>
#include <shared_mutex>
#include <string_view>
#include <utility>
#include <vector>

#include "core_engine/entity_system/entity.h"
#include "core_engine/entity_system/message.h"
#include "core_engine/entity_system/message_poster.h"
#include "core_engine/entity_system/route_cache.h"
#include "core_engine/misc/basic_types/hash_string.h"
#include "core_engine/misc/config/global_vars.h"
#include "core_engine/misc/logging/logger.h"

namespace {

const char* const kModule = "Entity Manager";
const char* const kTraceModule = "EntityManager";
const char* const kSource = "core_engine/entity_system/entity_manager";
const char* const kDebugSetting = "dbg_entity_system";

std::atomic<EntityManager*> the_instance{nullptr};

void log_at(const std::string& text, const char* module, int level, int line) {
  log_message(text, module, level, kSource, line);
}

// Names as entity addresses keep them.
std::string_view address_name(const char* name) {
  if (!name) return {};
  std::string_view view(name);
  return view.substr(0, std::min(view.size(), EntityInfo::kMaxNameLength));
}

std::string address_text(std::string_view name, int32_t instance) {
  return std::string(name) + ":" + std::to_string(instance);
}

// The init message is the manager's from the start; it is freed on every
// way out, unless the caller keeps it.
struct MessageFree {
  bool keep = false;
  void operator()(Message* msg) const {
    if (!keep) Message::destroy(msg);
  }
};
using HeldMessage = std::unique_ptr<Message, MessageFree>;

}  // namespace

size_t EntityManager::NameHash::operator()(std::string_view name) const {
  return hash_string(name.data(), name.size());
}

EntityManager::EntityManager() : suicided_entity_timer_("suicided_entity_timer") {
  if (the_instance.exchange(this)) {
    log_at("Entity Manager singleton already created\n", kModule, Logger::WARNING, __LINE__);
  }
  read_debug_setting();
  if (GlobalVars* vars = GlobalVars::get_instance()) {
    debug_setting_connection_ =
        vars->get_variable_signal(kDebugSetting).connect([this](const char*) {
          read_debug_setting();
        });
  }
  suicided_entity_timer_.set_name("suicided_entity_timer");
  suicided_entity_timer_.set_wait_time(1);
  suicided_entity_timer_.event.connect([this] { process_suicided_entities(); });
  // A manager made where another was must not be given its routes.
  RouteCache::forget_all();
}

EntityManager::~EntityManager() {
  debug_setting_connection_.disconnect();
  // Entities still registered outlive the manager: their suicide must not
  // reach it.
  token_.reset();
  suicided_entity_timer_.stop();
  EntityManager* self = this;
  the_instance.compare_exchange_strong(self, nullptr);
  RouteCache::forget_all();
}

EntityManager* EntityManager::get_instance() {
  return the_instance.load();
}

void EntityManager::read_debug_setting() {
  int value = 0;
  debug_output_ = GlobalVars::read_locked_int(kDebugSetting, value) && value == 1;
}

void EntityManager::set_message_poster(MessagePoster* poster) {
  poster_ = poster;
}

std::string_view EntityManager::interned(std::string_view name) {
  return intern(std::string(name).c_str());
}

EntityRecord* EntityManager::find_record(const Entity* entity) const {
  return by_entity_.find(entity);
}

EntityRecord* EntityManager::find_record(std::string_view name, int32_t instance) const {
  auto by_name = live_.find(name);
  if (by_name == live_.end()) return nullptr;
  auto by_instance = by_name->second.find(instance);
  return by_instance == by_name->second.end() ? nullptr : by_instance->second.get();
}

// ---- types ----

void EntityManager::register_entity_type(const std::string& type, Factory factory) {
  std::unique_lock<ReadWriteLock> hold(lock_);
  types_[interned(type)] = std::move(factory);
}

bool EntityManager::is_entity_type(const std::string& type) {
  std::shared_lock<ReadWriteLock> hold(lock_);
  return types_.find(type) != types_.end();
}

// ---- creation ----

int32_t EntityManager::initialize_entity(const char* name, int32_t instance, const char* type,
                                         Message* init_msg, Entity* object) {
  return initialize(name, instance, type, init_msg, object, nullptr, nullptr, nullptr);
}

int32_t EntityManager::initialize_entity_when_free(const char* name, int32_t instance,
                                                   const char* type, Message* init_msg, bool& taken,
                                                   void (*on_free)(void*), void* context,
                                                   bool keep_message) {
  taken = false;
  return initialize(name, instance, type, init_msg, nullptr, &taken, on_free, context,
                    keep_message);
}

int32_t EntityManager::initialize(const char* name_text, int32_t instance, const char* type_text,
                                  Message* init_msg, Entity* object, bool* taken_out,
                                  void (*on_free)(void*), void* context, bool keep_message) {
  HeldMessage init(init_msg, MessageFree{keep_message && init_msg});
  const std::string name(address_name(name_text));
  if (init) {
    // "name:instance init_message", without the formatting of printf: an
    // entity is made per resource.
    char type[EntityInfo::kMaxNameLength + 32];
    char* at = std::copy(name.begin(), name.end(), type);
    *at++ = ':';
    at = std::to_chars(at, type + sizeof type, instance).ptr;
    static constexpr std::string_view kSuffix = " init_message";
    at = std::copy(kSuffix.begin(), kSuffix.end(), at);
    *at = '\0';
    init->set_type(type);
  }
  if (get_debug_output()) {
    log_at("Initialize entity - " + address_text(name, instance), kTraceModule, Logger::INFO,
           __LINE__);
  }

  if (instance == -1) {
    // The choice and the reservation under one hold: two threads asking for
    // the same name get different instances.
    std::unique_lock<ReadWriteLock> hold(lock_);
    InstanceMap& instances = live_[interned(name)];
    while (instances.count(next_instance_)) ++next_instance_;
    instances.emplace(next_instance_, nullptr);
    instance = next_instance_;
  }

  const auto taken_warning = [&] {
    return "Trying to initialize an already initialized entity: " + address_text(name, instance) +
           "\n";
  };
  const std::string type = type_text && *type_text ? type_text : name;
  Factory factory;
  bool taken = false;
  // The name's table as the check found it: names keep theirs until the
  // registry is cleared, so the registration below need not look it up again.
  InstanceMap* seen_instances = nullptr;
  uint64_t seen_clears = 0;
  {
    // The address check and the type's factory under one hold.
    std::shared_lock<ReadWriteLock> hold(lock_);
    auto by_name = live_.find(name);
    const EntityRecord* found = nullptr;
    if (by_name != live_.end()) {
      seen_instances = &by_name->second;
      seen_clears = live_clears_;
      auto by_instance = seen_instances->find(instance);
      if (by_instance != seen_instances->end()) found = by_instance->second.get();
    }
    taken = found && found->entity.load();
    if (!taken && !object) {
      auto known = types_.find(type);
      if (known != types_.end()) factory = known->second;
    }
  }
  if (taken) {
    if (taken_out) {
      // The caller waits and tries again with the same message.
      *taken_out = true;
      init.release();
      return -1;
    }
    log_at(taken_warning(), kModule, Logger::WARNING, __LINE__);
    return -1;
  }
  if (on_free) on_free(context);

  std::unique_ptr<Entity> made;
  Entity* entity = object;
  if (!entity) {
    if (factory) made = factory();
    if (!made) {
      log_at("Trying to initialize an unknown type of entity: " + type + "\n", kModule,
             Logger::WARNING, __LINE__);
      return -1;
    }
    entity = made.get();
  }
  if (!init) init.reset(new Message);
  // Its slot comes in while the entity is wired.
  by_entity_.prefetch(entity);

  entity->set_message_poster(poster());
  entity->set_info(name.c_str(), instance);
  CountedPtr<EntityRecord> record;
  EntityMessageQueue* queue = nullptr;
  // Read before the registration: the route remembered below stands only
  // while nothing changed since.
  const uint64_t routes_at = RouteCache::current_generation();
  {
    // Neither is used once the initialization's use ends: from then on
    // another thread may delete the entity.
    std::optional<Entity::AddressSignal::iterator> suicide_slot;
    if (entity->registrar_.expired()) {
      entity->registrar_ = token_;
    } else {
      // An object registered already (here or by another manager) keeps
      // that registration's answer first; this one listens as a slot.
      suicide_slot = entity->deletion_signal().connect(
          [token = std::weak_ptr<EntityManager*>(token_), entity](const std::string&, int32_t) {
            on_registered_suicide(token, entity);
          });
    }
    entity->install_message_handlers();

    {
      std::unique_lock<ReadWriteLock> hold(lock_);
      InstanceMap* table = seen_clears == live_clears_ ? seen_instances : nullptr;
      if (!table) {
        auto by_name = live_.find(name);
        table = by_name != live_.end() ? &by_name->second : &live_[interned(name)];
      }
      InstanceMap& instances = *table;
      CountedPtr<EntityRecord>& slot = instances[instance];
      // Another thread, or this entity's own set-up, may have registered the
      // address since the check above; a reservation may be replaced.
      if (!slot || !slot->entity.load()) {
        record = CountedPtr<EntityRecord>::adopt(
            std::make_unique<EntityRecord>(entity, EntityInfo(name.c_str(), instance)).release());
        // The initialization is a use: a kill from another thread waits for
        // the creation notifications. Nobody sees the record before the
        // hold ends, which publishes it: no fence of its own.
        record->state.store(EntityRecord::kUse, std::memory_order_relaxed);
        slot = record;
        by_entity_.set(entity, record);
        ++entity_count_;
        add_pending(record);
        entity->mark_routed();
        // Only answers that found no entity here can change.
        RouteCache::forget_missing();
        queue = entity->get_message_queue();
      }
    }
    if (!record) {
      log_at(taken_warning(), kModule, Logger::WARNING, __LINE__);
      // An adopted object goes back to its caller unwired from this manager.
      if (suicide_slot) {
        (*suicide_slot)->disconnect();
      } else {
        entity->registrar_.reset();
      }
      return -1;
    }
  }
  made.release();
  // What a push from this thread would be told for the new address: entities
  // often send to themselves from their creation notifications.
  RouteCache::remember(this, record->address, queue, record.get(), routes_at);

  entity->inner_creation_notify(init.get());
  entity->creation_notify(init.get());
  init.reset();
  leave_delivery(record.get());
  if (get_debug_output()) {
    log_at("Entity " + address_text(name, instance) + " initialized", kTraceModule, Logger::INFO,
           __LINE__);
  }
  return instance;
}

int32_t EntityManager::initialize_entity(const char* name, int32_t instance, Message* init_msg) {
  return initialize_entity(name, instance, nullptr, init_msg, nullptr);
}

bool EntityManager::create_entity(const char* name, int32_t instance, Entity* object,
                                  Message* init_msg) {
  return initialize_entity(name, instance, nullptr, init_msg, object) != -1;
}

// ---- lookup ----

Entity* EntityManager::get_entity(const char* name, int32_t instance) {
  std::shared_lock<ReadWriteLock> hold(lock_);
  EntityRecord* record = find_record(address_name(name), instance);
  return record ? record->entity.load() : nullptr;
}

Entity* EntityManager::get_entity(const EntityInfo& address) {
  return get_entity(address.name, address.instance);
}

CountedPtr<EntityRecord> EntityManager::get_entity_record(const char* name, int32_t instance) {
  std::shared_lock<ReadWriteLock> hold(lock_);
  return CountedPtr<EntityRecord>(find_record(address_name(name), instance));
}

CountedPtr<EntityRecord> EntityManager::get_entity_record(const EntityInfo& address) {
  return get_entity_record(address.name, address.instance);
}

EntityMessageQueue* EntityManager::get_entity_message_queue(const char* name, int32_t instance) {
  // Under the hold: removal clears the entity's poster under the exclusive
  // one.
  std::shared_lock<ReadWriteLock> hold(lock_);
  EntityRecord* record = find_record(address_name(name), instance);
  Entity* entity = record ? record->entity.load() : nullptr;
  return entity ? entity->get_message_queue() : nullptr;
}

EntityMessageQueue* EntityManager::get_entity_message_queue(const EntityInfo& address) {
  return get_entity_message_queue(address.name, address.instance);
}

EntityMessageQueue* EntityManager::get_entity_message_queue(const EntityInfo& address,
                                                            CountedPtr<EntityRecord>& record) {
  std::shared_lock<ReadWriteLock> hold(lock_);
  record = find_record(address_name(address.name), address.instance);
  Entity* entity = record ? record->entity.load() : nullptr;
  return entity ? entity->get_message_queue() : nullptr;
}

bool EntityManager::is_registered(const Entity* entity) {
  return get_registered(entity) != nullptr;
}

Entity* EntityManager::get_registered(const void* pointer) {
  if (!pointer) return nullptr;
  const auto* entity = static_cast<const Entity*>(pointer);
  std::shared_lock<ReadWriteLock> hold(lock_);
  const EntityRecord* record = find_record(entity);
  return record ? record->entity.load() : nullptr;
}

bool EntityManager::is_name_used(const char* name) {
  std::shared_lock<ReadWriteLock> hold(lock_);
  auto found = live_.find(address_name(name));
  return found != live_.end() && !found->second.empty();
}

int32_t EntityManager::get_entity_count() {
  std::shared_lock<ReadWriteLock> hold(lock_);
  return entity_count_;
}

int32_t EntityManager::get_instance_count(const char* name) {
  std::shared_lock<ReadWriteLock> hold(lock_);
  auto found = live_.find(address_name(name));
  return found == live_.end() ? 0 : static_cast<int32_t>(found->second.size());
}

void EntityManager::dump(std::ostream& out) {
  std::vector<std::pair<std::string_view, int32_t>> addresses;
  {
    std::shared_lock<ReadWriteLock> hold(lock_);
    for (const auto& [name, instances] : live_) {
      for (const auto& [instance, record] : instances) {
        if (record && record->entity.load()) addresses.emplace_back(name, instance);
      }
    }
  }
  // string_view compares bytes as unsigned characters.
  std::sort(addresses.begin(), addresses.end());
  for (size_t i = 0; i < addresses.size(); ++i) {
    if (i > 0) out << ", ";
    out << EntityInfo(std::string(addresses[i].first).c_str(), addresses[i].second);
  }
  out << "\n";
}

EntityManager::AddressMap EntityManager::copy_live_map() {
  AddressMap copy;
  std::unique_lock<ReadWriteLock> hold(lock_);
  for (const auto& [name, instances] : live_) {
    if (instances.empty()) continue;
    auto& into = copy[std::string(name)];
    for (const auto& [instance, record] : instances) into.emplace(instance, record);
  }
  return copy;
}

// ---- removal ----

Entity* EntityManager::enter_delivery_by_lookup(const EntityInfo& address,
                                                CountedPtr<EntityRecord>& record) {
  std::shared_lock<ReadWriteLock> hold(lock_);
  record = find_record(address_name(address.name), address.instance);
  if (!record || !record->alive.load()) return nullptr;
  Entity* entity = record->entity.load();
  // A kill claims the record under the exclusive hold: it sees this use, or
  // this delivery sees the claim.
  if (!entity || (record->state.load() & (EntityRecord::kKillPending | EntityRecord::kRemoving))) {
    return nullptr;
  }
  record->state.fetch_add(EntityRecord::kUse);
  return entity;
}

void EntityManager::finish_pending_kill(EntityRecord* record) {
  uint32_t expected = EntityRecord::kKillPending;
  if (!record->state.compare_exchange_strong(expected, EntityRecord::kRemoving)) return;
  Entity* entity = record->entity.load();
  if (entity) remove_entity(record, entity);
}

EntityManager::KillResult EntityManager::kill_record(const CountedPtr<EntityRecord>& record) {
  Entity* entity = nullptr;
  {
    std::unique_lock<ReadWriteLock> hold(lock_);
    entity = record->entity.load();
    if (!entity) return KillResult::GONE;
    uint32_t state = record->state.load();
    for (;;) {
      if (state & (EntityRecord::kKillPending | EntityRecord::kRemoving)) return KillResult::GONE;
      const uint32_t next = state < EntityRecord::kUse ? (state | EntityRecord::kRemoving)
                                                       : (state | EntityRecord::kKillPending);
      if (record->state.compare_exchange_weak(state, next)) {
        if (next & EntityRecord::kKillPending) return KillResult::DEFERRED;
        break;
      }
    }
  }
  remove_entity(record.get(), entity);
  return KillResult::REMOVED;
}

void EntityManager::remove_entity(EntityRecord* record, Entity* entity) {
  // Keeps the record while it is taken out of the maps.
  const CountedPtr<EntityRecord> held(record);
  const EntityInfo address = record->address;
  entity->deletion_signal().clear();
  entity->registrar_.reset();
  entity->deletion_notify();
  entity->inner_deletion_notify();
  {
    // Lookups read the poster under the shared hold.
    std::unique_lock<ReadWriteLock> hold(lock_);
    entity->set_message_poster(nullptr);
  }
  entity->removal_signal().emit(std::string(address.name), address.instance);
  {
    std::unique_lock<ReadWriteLock> hold(lock_);
    auto by_name = live_.find(address_name(address.name));
    if (by_name != live_.end()) {
      auto by_instance = by_name->second.find(address.instance);
      if (by_instance != by_name->second.end() && by_instance->second.get() == record) {
        by_name->second.erase(by_instance);
        --entity_count_;
        // Before another record can take the address.
        removals_.fetch_add(1, std::memory_order_release);
      }
      // An emptied name keeps its table: the names whose entities come and
      // go by the thousand ("resource") would grow it again from one bucket.
    }
    by_entity_.erase(entity, record);
    record->entity = nullptr;
    remove_pending(record);
    RouteCache::forget_all();
  }
  std::unique_ptr<Entity> doomed(entity);
}

void EntityManager::kill_entity(const char* name, int32_t instance) {
  CountedPtr<EntityRecord> record;
  {
    std::shared_lock<ReadWriteLock> hold(lock_);
    record = find_record(address_name(name), instance);
  }
  if (!record || kill_record(record) == KillResult::GONE) {
    log_at(
        "Trying to kill a non existing entity " + address_text(address_name(name), instance) + "\n",
        kModule, Logger::WARNING, __LINE__);
  }
}

void EntityManager::kill_entity(Entity* entity) {
  CountedPtr<EntityRecord> record;
  if (entity) {
    // By identity, without touching the object: it may be gone already.
    std::shared_lock<ReadWriteLock> hold(lock_);
    record = find_record(entity);
  }
  if (!record || kill_record(record) == KillResult::GONE) {
    log_at("Trying to kill a non existing entity\n", kModule, Logger::WARNING, __LINE__);
  }
}

void EntityManager::on_registered_suicide(const std::weak_ptr<EntityManager*>& token,
                                          Entity* entity) {
  const auto self = token.lock();
  if (!self) return;
  CountedPtr<EntityRecord> found;
  {
    std::shared_lock<ReadWriteLock> hold((*self)->lock_);
    found = (*self)->find_record(entity);
  }
  if (found) (*self)->queue_suicide(std::move(found));
}

void EntityManager::on_entity_suicide(const std::string& name, int32_t instance) {
  CountedPtr<EntityRecord> record;
  {
    std::shared_lock<ReadWriteLock> hold(lock_);
    record = find_record(address_name(name.c_str()), instance);
  }
  if (!record) {
    log_at("Trying to kill a non existing entity " +
               address_text(address_name(name.c_str()), instance) + "\n",
           kModule, Logger::WARNING, __LINE__);
    return;
  }
  queue_suicide(std::move(record));
}

void EntityManager::add_pending(const CountedPtr<EntityRecord>& record) {
  std::lock_guard<std::mutex> hold(pending_mutex_);
  record->pending_slot = static_cast<uint32_t>(pending_activation_.size());
  pending_activation_.push_back(record);
  pending_count_.store(pending_activation_.size(), std::memory_order_release);
}

void EntityManager::remove_pending(EntityRecord* record) {
  std::lock_guard<std::mutex> hold(pending_mutex_);
  const uint32_t slot = record->pending_slot;
  // An activation takes the set without clearing the slots: one that does
  // not hold this record is stale.
  if (slot >= pending_activation_.size() || pending_activation_[slot].get() != record) return;
  record->pending_slot = EntityRecord::kNotPending;
  // The last one takes its place.
  if (slot + 1 < pending_activation_.size()) {
    pending_activation_[slot] = std::move(pending_activation_.back());
    pending_activation_[slot]->pending_slot = slot;
  }
  pending_activation_.pop_back();
  pending_count_.store(pending_activation_.size(), std::memory_order_release);
}

void EntityManager::queue_suicide(CountedPtr<EntityRecord> record) {
  {
    std::unique_lock<ReadWriteLock> hold(lock_);
    suicided_.push_back(std::move(record));
  }
  suicided_entity_timer_.start();
}

void EntityManager::process_suicided_entities() {
  for (;;) {
    CountedPtr<EntityRecord> record;
    {
      std::unique_lock<ReadWriteLock> hold(lock_);
      if (suicided_.empty()) return;
      record = std::move(suicided_.front());
      suicided_.pop_front();
    }
    if (kill_record(record) == KillResult::GONE) {
      log_at("Trying to kill a non existing entity " +
                 address_text(address_name(record->address.name), record->address.instance) + "\n",
             kModule, Logger::WARNING, __LINE__);
    }
  }
}

// ---- per frame and end of program ----

void EntityManager::activate_new_entities() {
  // Called every frame: most frames have nothing to activate, and need not
  // take a lock to see it. The registry's lock is not taken at all: a thread
  // that registers entities holds it often and would keep this one waiting.
  if (pending_count_.load(std::memory_order_acquire) == 0) return;
  std::vector<CountedPtr<EntityRecord>> taken;
  // Each activation is a use of its entity: a kill on another thread waits
  // for the held messages to be passed on.
  std::vector<ActivationUse> used;
  {
    // The records' slots are left as they are (remove_pending knows a stale
    // one): the records are not touched while the lock is held, nor once
    // more before they are entered. The pending list goes on in the spare
    // storage.
    std::lock_guard<std::mutex> hold(pending_mutex_);
    taken.swap(spare_pending_);
    taken.swap(pending_activation_);
    used.swap(spare_uses_);
    pending_count_.store(0, std::memory_order_release);
  }
  used.reserve(taken.size());
  for (const CountedPtr<EntityRecord>& record : taken) {
    // As a delivery enters without the lock: a kill claims the record with a
    // compare-and-swap on `state` too, so either it sees this use (and waits
    // for it) or this sees the claim.
    uint32_t state = record->state.load();
    bool entered = false;
    while (!(state & (EntityRecord::kKillPending | EntityRecord::kRemoving))) {
      if (record->state.compare_exchange_weak(state, state + EntityRecord::kUse)) {
        entered = true;
        break;
      }
    }
    // Present from now on, entered or not; the held messages below still go
    // out only once every record is.
    record->alive = true;
    if (!entered) continue;
    Entity* entity = record->entity.load();
    if (!entity) {
      // Every entity was destroyed meanwhile.
      leave_delivery(record.get());
      continue;
    }
    used.push_back(ActivationUse{record.get(), entity, entity->get_message_queue()});
  }
  // Read once: the registering thread keeps writing the lock beside it.
  MessagePoster* const to = poster();
  for (const ActivationUse& use : used) {
    Entity* entity = use.entity;
    if (to) {
      if (entity->takes_undelivered_messages()) {
        if (!entity->renamed_since_routed()) {
          // Still at the address it was registered at: the held messages go
          // straight to the queue and record known here.
          to->deliver_undelivered(use.record->address, this, use.queue, use.record);
        } else if (const EntityInfo& address = entity->get_info(); address == use.record->address) {
          to->deliver_undelivered(address, this, use.queue, use.record);
        } else {
          // Renamed: its held messages are routed by the name they carry.
          to->deliver_undelivered(address.name, address.instance);
        }
      } else {
        to->discard_undelivered(entity->get_name(), entity->get_instance());
      }
    }
    leave_delivery(use.record);
  }
  taken.clear();
  used.clear();
  std::lock_guard<std::mutex> hold(pending_mutex_);
  if (taken.capacity() > spare_pending_.capacity()) taken.swap(spare_pending_);
  if (used.capacity() > spare_uses_.capacity()) used.swap(spare_uses_);
}

void EntityManager::destroy_entities() {
  NameMap copy;
  {
    std::unique_lock<ReadWriteLock> hold(lock_);
    copy = live_;
  }
  std::vector<Entity*> listed;
  for (const auto& [name, instances] : copy) {
    for (const auto& [instance, record] : instances) {
      Entity* entity = get_entity(std::string(name).c_str(), instance);
      if (!entity) continue;
      entity->deletion_signal().clear();
      entity->registrar_.reset();
      entity->deletion_notify();
      entity->inner_deletion_notify();
      listed.push_back(entity);
    }
  }
  std::unique_lock<ReadWriteLock> hold(lock_);
  // Queues holding a record must not reach an entity about to be deleted.
  for (auto& [name, instances] : live_) {
    for (auto& [instance, record] : instances) {
      if (record) record->entity = nullptr;
    }
  }
  live_.clear();
  ++live_clears_;
  removals_.fetch_add(1, std::memory_order_release);
  by_entity_.clear();
  RouteCache::forget_all();
  for (Entity* entity : listed) {
    graveyard_[interned(entity->get_name())][entity->get_instance()] =
        CountedPtr<EntityRecord>::adopt(std::make_unique<EntityRecord>(entity).release());
  }
}

void EntityManager::delete_destroyed_entities() {
  std::vector<Entity*> doomed;
  {
    std::unique_lock<ReadWriteLock> hold(lock_);
    for (auto& [name, instances] : graveyard_) {
      for (auto& [instance, record] : instances) {
        if (Entity* entity = record->entity.exchange(nullptr)) doomed.push_back(entity);
      }
    }
  }
  for (Entity* entity : doomed) {
    entity->set_message_poster(nullptr);
    std::unique_ptr<Entity> owned(entity);
  }
  std::unique_lock<ReadWriteLock> hold(lock_);
  live_.clear();
  ++live_clears_;
  RouteCache::forget_all();
}
