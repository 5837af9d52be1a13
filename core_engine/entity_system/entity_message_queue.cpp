#include "core_engine/entity_system/entity_message_queue.h"

#include <atomic>
#include <climits>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <sstream>
#include <thread>
#include <tuple>
#include <unordered_set>
#include <utility>

#include <sigc++/sigc++.h>

#include "core_engine/entity_system/entity.h"
#include "core_engine/entity_system/entity_manager.h"
#include "core_engine/entity_system/entity_record.h"
#include "core_engine/entity_system/message.h"
#include "core_engine/entity_system/message_poster.h"
#include "core_engine/entity_system/route_cache.h"
#include "core_engine/misc/config/global_vars.h"
#include "core_engine/misc/logging/logger.h"
#include "core_engine/misc/timers/cycle_debugger.h"

namespace {

const char* const kSource = "core_engine/entity_system/entity_message_queue";
const char* const kTraceSetting = "dbg_entity_system";
constexpr int kTraceLevel = 2;

// Queue trace, process-wide: on while dbg_entity_system equals 2.
std::atomic<bool> trace{false};

void read_trace_setting() {
  int value = 0;
  trace = GlobalVars::read_locked_int(kTraceSetting, value) && value == kTraceLevel;
}

// Follows the setting of the registry that exists when a queue is made; a
// registry made later is followed from the next queue on.
void follow_trace_setting() {
  static std::mutex mutex;
  static sigc::connection connection;
  std::lock_guard<std::mutex> hold(mutex);
  if (connection.connected()) return;
  GlobalVars* vars = GlobalVars::get_instance();
  if (!vars) return;
  read_trace_setting();
  connection =
      vars->get_variable_signal(kTraceSetting).connect([](const char*) { read_trace_setting(); });
}

// One probe for every queue: the name may be registered only once.
CycleDebugger& probe() {
  static CycleDebugger debugger("entity_system");
  return debugger;
}

void log_at(const std::string& text, const char* module, int level, int line) {
  log_message(text, module, level, kSource, line);
}

// Out of the way of push, which then keeps a smaller frame.
[[gnu::noinline]] void refuse_null_push() {
  log_at("Trying to push a NULL message\n", "Entity Message Queue", Logger::ERROR_MINOR, __LINE__);
}

[[gnu::noinline]] void refuse_null_delivery() {
  log_at("process_a_message got a NULL message\n", "Entity Message Queue", Logger::ERROR_SEVERE,
         __LINE__);
}

[[gnu::noinline]] void trace_batch(size_t count) {
  log_at("Processing " + std::to_string(count) + " messages", "EntityMessageQueue", Logger::INFO,
         __LINE__);
}

int32_t clamp_us(int64_t value) {
  if (value > INT32_MAX) return INT32_MAX;
  if (value < 0) return 0;
  return static_cast<int32_t>(value);
}

// Writes the held list to "undelivered_messages_" + name + ".txt"; a file
// that cannot be opened is skipped.
template <typename List>
void dump_held(const EntityInfo& address, const List& list) {
  std::ostringstream text;
  list.for_each([&](const Message* msg) { msg->print("undelivered_message?", text); });
  const std::string path = std::string("undelivered_messages_") + address.name + ".txt";
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return;
  const std::string bytes = text.str();
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

// Messages a thread pushed to other threads' queues while a batch is open,
// in push order. Plain data, so that pushes need no construction guard.
struct Outbox {
  // Bounds how long a message can wait and what one hand-over copies.
  static constexpr int32_t kMessages = 64;
  // Distinct target queues; one more hands the outbox over first.
  static constexpr int32_t kQueues = 4;
  int32_t depth;
  int32_t count;
  int32_t queue_count;
  // The queue the thread processes, whose messages go at once.
  const EntityMessageQueue* own;
  EntityMessageQueue* queues[kQueues];
  uint8_t slots[kMessages];
  Message* messages[kMessages];
};
constinit thread_local Outbox outbox{};

}  // namespace

inline void EntityMessageQueue::release(Message* msg) {
  const int32_t before = msg->life--;
  if (before == 1) {
    Message::destroy(msg);
  } else if (before <= 0) {
    release_dead(msg);
  }
}

inline void EntityMessageQueue::enqueue_locked(Message* msg) {
  msg->in_queue = true;
  if (msg->priority == Message::URGENT) {
    incoming_.push_front(msg);
  } else {
    incoming_.push_back(msg);
  }
}

inline void EntityMessageQueue::enqueue(Message* msg) {
  const std::lock_guard<QueueLock> hold(lock_);
  enqueue_locked(msg);
}

inline void EntityMessageQueue::hand_over(Message* msg) {
  if (outbox.depth > 0 && this != outbox.own) {
    add_to_batch(msg);
  } else {
    enqueue(msg);
  }
}

void EntityMessageQueue::add_to_batch(Message* msg) {
  Outbox& box = outbox;
  if (box.count == Outbox::kMessages) flush_batch();
  int32_t slot = box.queue_count - 1;
  while (slot >= 0 && box.queues[slot] != this) --slot;
  if (slot < 0) {
    if (box.queue_count == Outbox::kQueues) flush_batch();
    slot = box.queue_count++;
    box.queues[slot] = this;
    // Counted before the message waits: the queue is not destroyed under it.
    batched_.fetch_add(1, std::memory_order_relaxed);
  }
  box.slots[box.count] = static_cast<uint8_t>(slot);
  box.messages[box.count] = msg;
  ++box.count;
}

void EntityMessageQueue::flush_batch() {
  Outbox& box = outbox;
  const int32_t count = box.count;
  const int32_t queues = box.queue_count;
  box.count = 0;
  box.queue_count = 0;
  // Queue by queue in the order first pushed to: nothing reaches a queue
  // before what the thread sent to another one ahead of it.
  for (int32_t slot = 0; slot < queues; ++slot) {
    EntityMessageQueue* target = box.queues[slot];
    {
      const std::lock_guard<QueueLock> hold(target->lock_);
      for (int32_t i = 0; i < count; ++i) {
        if (box.slots[i] == slot) target->enqueue_locked(box.messages[i]);
      }
    }
    target->batched_.fetch_sub(1, std::memory_order_release);
  }
}

EntityMessageQueue::BatchScope::BatchScope(const EntityMessageQueue* own) : outer_own_(outbox.own) {
  ++outbox.depth;
  outbox.own = own;
}

EntityMessageQueue::BatchScope::~BatchScope() {
  flush_batch();
  outbox.own = outer_own_;
  --outbox.depth;
}

EntityMessageQueue::EntityMessageQueue()
    : manager_(EntityManager::get_instance()), timing_(&probe()) {
  follow_trace_setting();
}

EntityMessageQueue::~EntityMessageQueue() {
  flush_batch();
  // Other threads hand their outboxes over at the latest as their scopes
  // close.
  while (batched_.load(std::memory_order_acquire) != 0) std::this_thread::yield();
  clear();
  RouteCache::forget_all();
}

// ---- pushing ----

void EntityMessageQueue::push(Message* msg) {
  if (!msg) {
    refuse_null_push();
    return;
  }
  EntityMessageQueue* target = this;
  if (manager_) {
    EntityMessageQueue* own = RouteCache::find(manager_, msg->recipient, msg->recipient_record);
    if (own && own != this) {
      msg->detach_data();
      target = own;
      // The record is only for the manager it came from.
      if (own->manager_ != manager_) msg->recipient_record.reset();
    }
  }
  target->hand_over(msg);
}

void EntityMessageQueue::push_message(Message* msg) {
  if (msg) hand_over(msg);
}

void EntityMessageQueue::postpone(Message* msg) {
  const std::lock_guard<QueueLock> hold(lock_);
  incoming_.push_front(msg);
  msg->in_queue = true;
}

// ---- processing ----

int32_t EntityMessageQueue::process() {
  CycleDebugger& timing = *timing_;
  timing.begin();
  used_time_ = 0;
  {
    const std::lock_guard<QueueLock> hold(lock_);
    incoming_.swap(processing_);
  }
  ++depth_;
  if (processing_.empty()) {
    --depth_;
    processed_count_ = 0;
    timing.end();
    return PROCESS_NOTHING;
  }
  if (trace) trace_batch(processing_.size());
  if (depth_ == 1) {
    // Once per batch: the poster sits beside the lock registrations take.
    const MessagePoster* poster = manager_ ? manager_->get_message_poster() : nullptr;
    holds_on_records_ = poster && poster->get_queue() == this;
  }
  int32_t delivered = 0;
  bool stopping = false;
  while (!processing_.empty()) {
    Message* msg = processing_.front();
    processing_.pop_front();
    // Most messages were written on other threads: the next one's fields
    // that delivery reads first come in while this one is delivered.
    if (!processing_.empty()) {
      const char* next = reinterpret_cast<const char*>(processing_.front());
      __builtin_prefetch(next);
      __builtin_prefetch(next + 64);
      __builtin_prefetch(next + 128);
    }
    msg->in_queue = false;
    // Nothing null enters the deques.
    const int32_t result = deliver(msg);
    if (result == PROCESS_OK) ++delivered;
    if (result == PROCESS_NOTHING || result == PROCESS_TIMESLICE_SPENT) stopping = true;
    // Only the outermost call hands the rest of its batch back; nested calls
    // from inside a handler go on.
    if (stopping && depth_ == 1) {
      --depth_;
      {
        const std::lock_guard<QueueLock> hold(lock_);
        incoming_.insert(incoming_.begin(), processing_.begin(), processing_.end());
        processing_.clear();
      }
      processed_count_ = delivered;
      timing.end();
      return PROCESS_OK;
    }
  }
  --depth_;
  processed_count_ = delivered;
  timing.end();
  return PROCESS_OK;
}

namespace {
// One delivery's use of its recipient, ended on every way out.
class DeliveryUse {
 public:
  DeliveryUse(EntityManager* manager, EntityRecord* record) : manager_(manager), record_(record) {}
  ~DeliveryUse() { manager_->leave_delivery(record_); }
  DeliveryUse(const DeliveryUse&) = delete;
  DeliveryUse& operator=(const DeliveryUse&) = delete;

 private:
  EntityManager* manager_;
  EntityRecord* record_;
};
}  // namespace

int32_t EntityMessageQueue::process_a_message(Message* msg) {
  if (!msg) {
    refuse_null_delivery();
    return PROCESS_ERROR;
  }
  return deliver(msg);
}

// Inlined into process, which calls it for every message.
[[gnu::always_inline]] inline int32_t EntityMessageQueue::deliver(Message* msg) {
  const bool normal = msg->priority == Message::NORMAL;
  // Taken off the message: a held, postponed or re-sent message is looked
  // up again.
  CountedPtr<EntityRecord> record = std::move(msg->recipient_record);
  Entity* entity = manager_ ? manager_->enter_delivery(msg->recipient, record) : nullptr;
  if (!entity) return process_absent(msg, record);
  {
    // The entity is not deleted while this delivery runs; a kill meanwhile
    // is carried out as it ends.
    const DeliveryUse use(manager_, record.get());
    EntityMessageQueue* own = entity->get_message_queue();
    if (own && own != this) {
      msg->detach_data();
      own->push_message(msg);
      return PROCESS_OK;
    }
    if (msg->life <= 0) report_dead(msg);
    // Only NORMAL messages are timed against the slice.
    if (normal && time_slice_ > 0) return deliver_timed(entity, msg);
    if (!entity->input_message(msg)) release(msg);
  }
  // The handler may have set a slice.
  return time_slice_ > 0 && normal && used_time_ > time_slice_ ? PROCESS_TIMESLICE_SPENT
                                                               : PROCESS_OK;
}

int32_t EntityMessageQueue::deliver_timed(Entity* entity, Message* msg) {
  int32_t* average = nullptr;
  std::string new_type;
  auto found = type_averages_.find(std::string_view(msg->get_type()));
  if (found != type_averages_.end()) {
    average = &found->second;
    if (*average <= time_slice_ && *average + used_time_ > time_slice_) {
      postpone(msg);
      return PROCESS_TIMESLICE_SPENT;
    }
  } else {
    // The handler may free the message: keep its type for the average.
    new_type = msg->get_type();
  }
  stopwatch_.start();
  const bool consumed = entity->input_message(msg);
  stopwatch_.stop();
  const int32_t elapsed = clamp_us(stopwatch_.get_elapsed());
  used_time_ = clamp_us(int64_t{used_time_} + elapsed);
  if (average) {
    *average = static_cast<int32_t>((int64_t{*average} + elapsed) / 2);
  } else {
    type_averages_.emplace(std::move(new_type), elapsed);
  }
  if (!consumed) release(msg);
  return time_slice_ > 0 && used_time_ > time_slice_ ? PROCESS_TIMESLICE_SPENT : PROCESS_OK;
}

int32_t EntityMessageQueue::process_absent(Message* msg, CountedPtr<EntityRecord>& record) {
  const bool normal = msg->priority == Message::NORMAL;
  if (msg->options & Message::MO_RETURN_IF_NO_RECIPIENT) {
    return_to_sender(msg);
    release(msg);
  } else if ((msg->options & Message::MO_WAIT_FOR_RECIPIENT) ||
             (!(msg->options & Message::MO_DROP_IF_NO_RECIPIENT) && keep_undelivered_)) {
    hold(msg, record);
    return PROCESS_OK;
  } else {
    if (msg->is_from_network()) {
      log_at(
          "Dropped a message from the network for an absent recipient: " + msg->short_form() + "\n",
          "Entity Message Queue", Logger::WARNING, __LINE__);
    }
    release(msg);
  }
  return time_slice_ > 0 && normal && used_time_ > time_slice_ ? PROCESS_TIMESLICE_SPENT
                                                               : PROCESS_OK;
}

void EntityMessageQueue::report_dead(const Message* msg) {
  std::cerr << "Processing message with life <= 0, this should not happen: " << msg->get_type()
            << " " << msg->sender.to_string() << " --> " << msg->recipient.to_string() << std::endl;
}

void EntityMessageQueue::return_to_sender(const Message* msg) {
  auto* back = new Message(*msg);
  back->set_type("recipient_not_available");
  // Metadata comes from whoever sent the message: a variable of another
  // type must not keep the returned type out.
  back->metadata.delete_var("__message_type");
  back->metadata.set_str_var("__message_type", msg->get_type());
  back->sender = msg->recipient;
  back->recipient = msg->sender;
  // Cleared so that it cannot bounce back.
  back->options &= ~static_cast<uint32_t>(Message::MO_RETURN_IF_NO_RECIPIENT);
  ++back->life;
  push(back);
}

void EntityMessageQueue::hold(Message* msg, CountedPtr<EntityRecord>& record) {
  if (hold_on_record(msg, record)) return;
  // What was held on records came first.
  if (on_records_count_) flush_records();
  hold_by_address(msg);
}

bool EntityMessageQueue::hold_on_record(Message* msg, CountedPtr<EntityRecord>& record) {
  if (!holds_on_records_ || !record || !undelivered_.empty()) return false;
  EntityRecord* const waiting = record.get();
  // Registered and waiting for activation; the delivery found it at the
  // message's address.
  if (waiting->alive.load() || !waiting->entity.load()) return false;
  const uint32_t slot = waiting->held_slot;
  if (slot < on_records_.size() && on_records_[slot] &&
      on_records_[slot]->recipient_record.get() == waiting) {
    // A second message: the address-keyed list keeps any number in order.
    return false;
  }
  follow_removals();
  if (!undelivered_.empty()) return false;
  waiting->held_slot = static_cast<uint32_t>(on_records_.size());
  msg->recipient_record = std::move(record);
  on_records_.push_back(msg);
  ++on_records_count_;
  return true;
}

void EntityMessageQueue::follow_removals() {
  const uint64_t removals = manager_->get_removal_count();
  if (removals == removals_seen_) return;
  removals_seen_ = removals;
  if (on_records_count_) flush_records();
}

void EntityMessageQueue::flush_records() {
  std::vector<Message*> held;
  held.swap(on_records_);
  on_records_count_ = 0;
  for (Message* msg : held) {
    if (!msg) continue;
    msg->recipient_record->held_slot = EntityRecord::kNotHeld;
    // As a message held by address is kept: looked up again when it goes.
    msg->recipient_record.reset();
    hold_by_address(msg);
  }
  // The storage stays for the next round.
  held.clear();
  on_records_.swap(held);
}

void EntityMessageQueue::hold_by_address(Message* msg) {
  // One lookup: most addresses hold nothing yet, and the insertion finds an
  // existing list as well.
  HeldMap::iterator at;
  bool added = false;
  if (spare_nodes_.empty()) {
    std::tie(at, added) = undelivered_.try_emplace(msg->recipient);
  } else {
    HeldMap::node_type& spare = spare_nodes_.back();
    spare.key() = msg->recipient;
    auto result = undelivered_.insert(std::move(spare));
    at = result.position;
    added = result.inserted;
    if (added) {
      spare_nodes_.pop_back();
    } else {
      spare = std::move(result.node);
    }
  }
  if (added) {
    at->second.first = msg;
    return;
  }
  HeldList& list = at->second;
  if (list.size() == kUndeliveredDumpCount) {
    log_at("Undelivered message limit reached, dumping message list contents\n",
           "Entity Message Queue", Logger::WARNING, __LINE__);
    dump_held(msg->recipient, list);
  }
  list.more.push_back(msg);
}

bool EntityMessageQueue::take_held(const EntityInfo& address, HeldList& list) {
  auto found = undelivered_.find(address);
  if (found == undelivered_.end()) return false;
  HeldMap::node_type node = undelivered_.extract(found);
  list.first = std::exchange(node.mapped().first, nullptr);
  // The node keeps the caller's empty vector.
  list.more.swap(node.mapped().more);
  if (spare_nodes_.size() < kSpareNodeCount) spare_nodes_.push_back(std::move(node));
  return true;
}

void EntityMessageQueue::release_dead(Message* msg) {
  log_at("Message with life < 0: " + msg->short_form() + "\n", "Entity Message Queue",
         Logger::WARNING, __LINE__);
  free_message(msg);
}

template <typename Match>
int32_t EntityMessageQueue::process_matching(Match matches) {
  std::deque<Message*> taken;
  {
    const std::lock_guard<QueueLock> hold(lock_);
    if (incoming_.empty()) return PROCESS_NOTHING;
    std::deque<Message*> kept;
    for (Message* msg : incoming_) {
      if (matches(*msg)) {
        taken.push_back(msg);
      } else {
        kept.push_back(msg);
      }
    }
    incoming_.swap(kept);
  }
  int32_t result = 0;
  for (Message* msg : taken) {
    msg->in_queue = false;
    result = process_a_message(msg);
  }
  return result;
}

int32_t EntityMessageQueue::process_entity_messages(const Entity* entity) {
  if (!entity) return 0;
  const EntityInfo address = entity->get_info();
  return process_matching([&](const Message& msg) { return msg.recipient == address; });
}

int32_t EntityMessageQueue::process_name_messages(const char* name) {
  if (!name) return 0;
  const EntityInfo address(name, 0);
  return process_matching([&](const Message& msg) { return msg.recipient == address.name; });
}

// ---- state ----

int32_t EntityMessageQueue::get_message_count() {
  const std::lock_guard<QueueLock> hold(lock_);
  return static_cast<int32_t>(incoming_.size() + processing_.size());
}

bool EntityMessageQueue::is_empty() {
  const std::lock_guard<QueueLock> hold(lock_);
  return incoming_.empty();
}

void EntityMessageQueue::set_time_slice(int32_t milliseconds) {
  if (milliseconds < 0) {
    log_at("Invalid message processing timeslice: " + std::to_string(milliseconds) + "\n",
           "EntityMessageQueue", Logger::ERROR_MINOR, __LINE__);
    return;
  }
  time_slice_ = clamp_us(int64_t{milliseconds} * 1000);
}

// ---- held messages ----

void EntityMessageQueue::deliver_undelivered(const char* name, int32_t instance) {
  if (on_records_count_) flush_records();
  if (undelivered_.empty() || !keep_undelivered_) return;
  if (!name || !*name) {
    log_at("Undelivered message with empty entity_name\n", "Entity Message Queue",
           Logger::ERROR_MINOR, __LINE__);
    return;
  }
  HeldList list;
  if (!take_held(EntityInfo(name, instance), list)) return;
  list.for_each([this](Message* msg) { push(msg); });
}

void EntityMessageQueue::deliver_undelivered(const EntityInfo& address,
                                             const EntityManager* manager, EntityMessageQueue* own,
                                             EntityRecord* record) {
  if ((undelivered_.empty() && !on_records_count_) || !keep_undelivered_) return;
  // Only this queue's own manager's records may ride on its messages; an
  // empty name gets the by-name path's complaint.
  if (manager != manager_ || !manager_ || !address.name[0]) {
    deliver_undelivered(address.name, address.instance);
    return;
  }
  // What push would find: the activation holds a use of the entity, so its
  // queue and record stand.
  EntityMessageQueue* target = own ? own : this;
  const bool same_manager = target->manager_ == manager_;
  const auto hand_on = [&](Message* msg) {
    if (target != this) msg->detach_data();
    if (!same_manager) {
      msg->recipient_record.reset();
    } else if (msg->recipient_record.get() != record) {
      msg->recipient_record = record;
    }
    target->enqueue(msg);
  };
  if (on_records_count_) follow_removals();
  if (on_records_count_) {
    // Nothing is held by address: at most the one message on the record.
    const uint32_t slot = record->held_slot;
    if (slot >= on_records_.size()) return;
    Message* msg = on_records_[slot];
    if (!msg || msg->recipient_record.get() != record) return;
    on_records_[slot] = nullptr;
    record->held_slot = EntityRecord::kNotHeld;
    if (--on_records_count_ == 0) on_records_.clear();
    // It rides on the record already.
    hand_on(msg);
    return;
  }
  HeldList list;
  if (!take_held(address, list)) return;
  list.for_each(hand_on);
}

void EntityMessageQueue::discard_undelivered(const char* name, int32_t instance) {
  if (on_records_count_) flush_records();
  HeldList list;
  if (!take_held(EntityInfo(name, instance), list)) return;
  list.for_each([](Message* msg) { free_message(msg); });
}

size_t EntityMessageQueue::get_undelivered_count(const EntityInfo& address) const {
  size_t count = 0;
  for (const Message* msg : on_records_) {
    if (msg && msg->recipient == address) ++count;
  }
  auto found = undelivered_.find(address);
  return count + (found == undelivered_.end() ? 0 : found->second.size());
}

size_t EntityMessageQueue::get_undelivered_address_count() const {
  if (!on_records_count_) return undelivered_.size();
  // Records of entities removed meanwhile may share an address.
  std::unordered_set<EntityInfo, AddressHash> addresses;
  for (const auto& [address, list] : undelivered_) addresses.insert(address);
  for (const Message* msg : on_records_) {
    if (msg) addresses.insert(msg->recipient);
  }
  return addresses.size();
}

void EntityMessageQueue::free_message(Message* msg) {
  Message::destroy(msg);
}

void EntityMessageQueue::clear() {
  std::deque<Message*> messages;
  HeldMap held;
  std::vector<HeldMap::node_type> spares;
  std::vector<Message*> on_records;
  {
    const std::lock_guard<QueueLock> hold(lock_);
    messages.swap(incoming_);
    messages.insert(messages.end(), processing_.begin(), processing_.end());
    processing_.clear();
    held.swap(undelivered_);
    spares.swap(spare_nodes_);
    on_records.swap(on_records_);
    on_records_count_ = 0;
  }
  for (Message* msg : messages) {
    msg->in_queue = false;
    free_message(msg);
  }
  // Their records' slots are stale from now on.
  for (Message* msg : on_records) {
    if (msg) free_message(msg);
  }
  for (auto& [address, list] : held) {
    list.for_each([](Message* msg) {
      msg->in_queue = false;
      free_message(msg);
    });
  }
}
