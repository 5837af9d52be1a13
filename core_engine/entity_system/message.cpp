#include "core_engine/entity_system/message.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <mutex>
#include <sstream>

#include "core_engine/misc/basic_types/dynamic_data_struct/pack_helpers.h"
#include "core_engine/misc/basic_types/thread_block_pool.h"
#include "core_engine/misc/logging/logger.h"
#include "core_engine/platform/mutex.h"

namespace {

const char* const kModule = "Message";

// Set once by the scripting library before any message is marked.
std::atomic<Message::ScriptReleaseHook> script_release_hook{nullptr};
const char* const kSource = "core_engine/entity_system/message";

// One thread's share of the live count: the messages it made less those it
// freed. Written only by its thread, so counting takes no locked
// instruction and the line stays in that thread's cache.
struct alignas(64) CountSlot {
  std::atomic<int64_t> balance{0};
  // Changes not yet added to the registry's estimate; its thread's only.
  int32_t unflushed = 0;
};

// The process-wide accounting of live messages.
struct Registry {
  // How far a thread's changes may run ahead of `estimate`.
  static constexpr int32_t kBatch = 64;

  // Read on every message made or freed, written seldom.
  alignas(64) std::atomic<bool> tracking{false};
  // Written only when the count crosses the warning's limit.
  std::atomic<bool> leak_warned{false};
  std::atomic<int32_t> slot_count{0};
  // The live count within kBatch per slot: every thread adds its changes
  // once per kBatch of them, and the leak check reads it. On a line of its
  // own, away from the switches above.
  alignas(64) std::atomic<int32_t> estimate{0};
  // The slots of running threads, and what ended threads (and messages made
  // or freed by a thread past its end) left.
  std::mutex slots_mutex;
  std::vector<CountSlot*> slots;
  std::atomic<int64_t> retired{0};
  Mutex mutex{"msg_mutex", true};
  std::vector<Message*> live;

  // Every slot read once: exact while no message is being made or freed.
  int32_t exact_count() {
    std::lock_guard<std::mutex> hold(slots_mutex);
    int64_t sum = retired.load();
    for (const CountSlot* slot : slots) sum += slot->balance.load(std::memory_order_relaxed);
    return static_cast<int32_t>(sum);
  }
};

// Below the limit again: the next excursion warns anew. Read first, as the
// flag is nearly always clear and a write would take its line from the
// other threads.
void rearm_leak_warning(Registry& r) {
  if (r.leak_warned.load(std::memory_order_relaxed)) r.leak_warned.store(false);
}

// Never destroyed: messages owned by static objects may die after the exit
// report below, and they still leave the list.
Registry& registry() {
  union Holder {
    Holder() : registry() {}
    ~Holder() {}
    Registry registry;
  };
  static Holder holder;
  return holder.registry;
}

// The calling thread's slot: made on first use, gone once the thread's
// destructors ran (messages counted after that go to `retired`).
constinit thread_local CountSlot* this_slot = nullptr;
constinit thread_local bool slot_ended = false;

// Lists the thread's slot; when the thread ends, hands its balance to
// `retired` and takes it off the list.
struct SlotOwner {
  SlotOwner() {
    Registry& r = registry();
    std::lock_guard<std::mutex> hold(r.slots_mutex);
    r.slots.push_back(&slot);
    r.slot_count.fetch_add(1);
  }
  ~SlotOwner() {
    this_slot = nullptr;
    slot_ended = true;
    Registry& r = registry();
    std::lock_guard<std::mutex> hold(r.slots_mutex);
    r.retired.fetch_add(slot.balance.load(std::memory_order_relaxed));
    r.estimate.fetch_add(slot.unflushed);
    r.slots.erase(std::find(r.slots.begin(), r.slots.end(), &slot));
    r.slot_count.fetch_sub(1);
  }
  CountSlot slot;
};

CountSlot* current_slot() {
  if (this_slot || slot_ended) return this_slot;
  static thread_local SlotOwner owner;
  this_slot = &owner.slot;
  return this_slot;
}

// Counts one message made (+1) or freed (-1). Returns whether the live count
// is above the warning's limit afterwards: from the estimate while that is
// far enough below it, else counted exactly.
bool count_change(Registry& r, int32_t delta) {
  if (CountSlot* slot = current_slot()) {
    slot->balance.store(slot->balance.load(std::memory_order_relaxed) + delta,
                        std::memory_order_relaxed);
    slot->unflushed += delta;
    if (slot->unflushed >= Registry::kBatch || slot->unflushed <= -Registry::kBatch) {
      r.estimate.fetch_add(slot->unflushed, std::memory_order_relaxed);
      slot->unflushed = 0;
    }
  } else {
    r.retired.fetch_add(delta);
    r.estimate.fetch_add(delta, std::memory_order_relaxed);
  }
  const int64_t slack = int64_t{Registry::kBatch} * r.slot_count.load(std::memory_order_relaxed);
  if (r.estimate.load(std::memory_order_relaxed) + slack <= Message::kLeakWarningCount) {
    return false;
  }
  return r.exact_count() > Message::kLeakWarningCount;
}

// Writes `text` to a file of the working folder; a file that cannot be
// created is skipped without a word.
void write_file(const char* name, const std::string& text) {
  std::FILE* f = std::fopen(name, "wb");
  if (!f) return;
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
}

// Reports the messages still alive when the program ends. Constructed before
// main, so it is destroyed after everything built later.
//
// The leaked messages are written out but not freed: some may still belong
// to static objects destroyed after this one, or not live on the heap at all.
struct ExitReport {
  ExitReport() { registry(); }
  ~ExitReport() {
    Registry& r = registry();
    const int32_t count = r.exact_count();
    if (count == 0) return;
    std::fprintf(stderr, "Found %d messages leaked\n", count);
    if (!r.tracking.load()) return;
    std::vector<Message*> listed;
    {
      MutexLock hold(r.mutex);
      listed = r.live;
    }
    std::ostringstream text;
    for (const Message* m : listed) m->print("leaked message", text);
    write_file("leaked_messages.txt", text.str());
  }
} exit_report;

// Built at compile time, so that a message made before this file's dynamic
// initialisation already finds them; copied up to their terminators into
// every new message.
constexpr EntityInfo fixed_address(const char* name, int32_t instance) {
  EntityInfo info;
  for (size_t i = 0; name[i] && i < EntityInfo::kMaxNameLength; ++i) info.name[i] = name[i];
  info.instance = instance;
  return info;
}
constinit const EntityInfo kNoSender = fixed_address("no_sender", -1);
constinit const EntityInfo kNoRecipient = fixed_address("no_recipient", -1);

// Copies the type up to its terminator: a fixed few words, which every
// type buffer has, for a short one.
void copy_type(char* to, const char* from, size_t length) {
  constexpr size_t kShortType = 32;
  std::memcpy(to, from, length < kShortType ? kShortType : length + 1);
}

// Returns the length copied.
size_t copy_text(char* to, size_t limit, const char* from) {
  const size_t n = from ? strnlen(from, limit) : 0;
  // The source may be this very buffer (a message given its own type).
  if (n > 0) std::memmove(to, from, n);
  to[n] = '\0';
  return n;
}

}  // namespace

// ---- life ----

// Five lines, the first four of them all a message with short names uses.
static_assert(sizeof(Message) == 320);

Message::Message() {
  recipient.copy_short(kNoRecipient);
  sender.copy_short(kNoSender);
  type_[0] = '\0';
  register_message();
}

Message::Message(const DynamicDataStruct& payload) : DynamicDataStruct(payload) {
  recipient.copy_short(kNoRecipient);
  sender.copy_short(kNoSender);
  type_[0] = '\0';
  register_message();
}

Message::Message(const Message& other)
    : DynamicDataStruct(other),
      metadata(other.metadata),
      attachment_(other.attachment_),
      priority(other.priority),
      options(other.options),
      type_length_(other.type_length_),
      from_network_(other.from_network_) {
  recipient.copy_short(other.recipient);
  sender.copy_short(other.sender);
  copy_type(type_, other.type_, type_length_);
  register_message();
}

Message& Message::operator=(const Message& other) {
  if (this == &other) return *this;
  DynamicDataStruct::operator=(other);
  type_length_ = other.type_length_;
  copy_type(type_, other.type_, type_length_);
  sender.copy_short(other.sender);
  recipient.copy_short(other.recipient);
  metadata = other.metadata;
  options = other.options;
  priority = other.priority;
  attachment_ = other.attachment_;
  from_network_ = other.from_network_;
  recipient_record.reset();
  return *this;
}

bool Message::copy(const Message& other) {
  *this = other;
  return true;
}

Message::~Message() {
  release_script_watch();
  // Whoever frees a message sets life 0 and takes it out of its queue first.
  if (in_queue) {
    log_message("This message is still in entity message queue!", kModule, Logger::ERROR_CRASH,
                kSource, __LINE__);
    print("- debug message -", std::cerr);
  }
  if (life > 0) {
    log_message("This message is alive!", kModule, Logger::ERROR_CRASH, kSource, __LINE__);
  }
  unregister_message();
}

void Message::set_script_release_hook(ScriptReleaseHook hook) {
  script_release_hook.store(hook);
}

void Message::release_script_watch() {
  if (!script_watched_) return;
  script_watched_ = false;
  if (ScriptReleaseHook hook = script_release_hook.load()) hook(this);
}

void* Message::operator new(size_t size) {
  return ThreadBlockPool::allocate(size);
}

void Message::operator delete(void* block, size_t size) noexcept {
  ThreadBlockPool::release(block, size);
}

void Message::destroy(Message* msg) {
  if (!msg) return;
  msg->life = 0;
  delete msg;
}

void Message::register_message() {
  Registry& r = registry();
  bool above = false;
  if (r.tracking.load()) {
    MutexLock hold(r.mutex);
    registry_index_ = static_cast<uint32_t>(r.live.size());
    r.live.push_back(this);
    tracked_ = true;
    above = count_change(r, 1);
  } else {
    above = count_change(r, 1);
  }
  if (!above) {
    rearm_leak_warning(r);
  } else if (!r.leak_warned.exchange(true)) {
    log_message("More than " + std::to_string(kLeakWarningCount) +
                    " messages in memory, possible leak? Dumping message list",
                kModule, Logger::WARNING, kSource, __LINE__);
    dump_message_list();
    log_message("Message list dump complete", kModule, Logger::WARNING, kSource, __LINE__);
  }
}

void Message::unregister_message() {
  Registry& r = registry();
  bool above = false;
  // A recorded message leaves the list even when tracking was switched off
  // since: the list must never keep a freed message.
  if (tracked_) {
    MutexLock hold(r.mutex);
    Message* last = r.live.back();
    r.live[registry_index_] = last;
    last->registry_index_ = registry_index_;
    r.live.pop_back();
    tracked_ = false;
    above = count_change(r, -1);
  } else {
    above = count_change(r, -1);
  }
  if (!above) rearm_leak_warning(r);
}

int32_t Message::get_message_count() {
  return registry().exact_count();
}

void Message::set_track_messages(bool on) {
  registry().tracking.store(on);
}

bool Message::get_track_messages() {
  return registry().tracking.load();
}

void Message::dump_message_list() {
  Registry& r = registry();
  if (!r.tracking.load()) return;
  std::ostringstream text;
  {
    MutexLock hold(r.mutex);
    for (const Message* m : r.live) m->print("leaked message?", text);
  }
  text << "\n";
  write_file("message_dump.txt", text.str());
}

// ---- fields ----

void Message::set_type(const char* type) {
  type_length_ = static_cast<uint32_t>(copy_text(type_, kMaxTypeLength, type));
}

void Message::set_type(const std::string& type) {
  set_type(type.c_str());
}

bool Message::is_type(const char* type) const {
  return type && std::strcmp(type_, type) == 0;
}

bool Message::has_default_addresses() const {
  return sender == kNoSender && recipient == kNoRecipient;
}

void Message::set_sender(const char* name, int32_t instance) {
  sender.set(name, instance);
}

void Message::set_sender_name(const char* name) {
  sender.set_name(name);
}

void Message::set_sender_name(const std::string& name) {
  sender.set_name(name);
}

void Message::set_sender_instance(int32_t instance) {
  sender.instance = instance;
}

void Message::set_recipient(const char* name, int32_t instance) {
  recipient.set(name, instance);
}

void Message::set_recipient_name(const char* name) {
  recipient.set_name(name);
}

void Message::set_recipient_name(const std::string& name) {
  recipient.set_name(name);
}

void Message::set_recipient_instance(int32_t instance) {
  recipient.instance = instance;
}

void Message::set_attachment(IManagedObject* object) {
  attachment_ = CountedPtr<IManagedObject>(object);
}

// ---- crossing threads ----

void Message::detach_data() {
  DynamicDataStruct::unshare();
  metadata.unshare();
  if (attachment_ && attachment_->ref_count > 1) {
    if (std::unique_ptr<IManagedObject> clone = attachment_->clone()) {
      attachment_ = CountedPtr<IManagedObject>::adopt(clone.release());
    } else {
      log_message("Dropping a shared message attachment that cannot be cloned: " + short_form(),
                  kModule, Logger::WARNING, kSource, __LINE__);
      attachment_.reset();
    }
  }
}

void Message::release_data() {
  DynamicDataStruct::clear();
  metadata.clear();
  attachment_.reset();
}

// ---- packed record ----

void Message::pack(std::vector<uint8_t>& out) const {
  pack_write_u32(out, out.size(), kPackTag);
  const size_t type_length = type_length_;
  pack_write_u32(out, out.size(), static_cast<uint32_t>(type_length));
  pack_write_bytes(out, out.size(), type_, type_length);
  sender.pack(out);
  recipient.pack(out);
  std::vector<uint8_t> packed_metadata;
  metadata.pack(packed_metadata, 0);
  pack_write_u32(out, out.size(), static_cast<uint32_t>(packed_metadata.size()));
  pack_write_bytes(out, out.size(), packed_metadata.data(), packed_metadata.size());
  DynamicDataStruct::pack(out);
}

bool Message::unpack(const void* data, uint32_t size) {
  // Packed messages come from files and peers: every refusal says why.
  const auto refuse = [](const char* why) {
    log_message(std::string("Refused a packed message: ") + why, kModule, Logger::ERROR_MINOR,
                kSource, __LINE__);
    return false;
  };
  const auto* bytes = static_cast<const uint8_t*>(data);
  if (!bytes || size < 4) return refuse("shorter than its tag");
  if (pack_read_u32(bytes) != kPackTag) return refuse("foreign tag");
  uint32_t at = 4;
  std::string type;
  const int64_t type_bytes = pack_read_string(bytes, size, at, type);
  if (type_bytes < 0) return refuse("type cut short or too long");
  set_type(type);
  at += static_cast<uint32_t>(type_bytes);
  for (EntityInfo* address : {&sender, &recipient}) {
    const int64_t used = address->unpack(bytes, size, at);
    if (used < 0) return refuse("address cut short or too long");
    at += static_cast<uint32_t>(used);
  }
  if (size - at < 4) return refuse("metadata length cut short");
  const uint32_t metadata_length = pack_read_u32(bytes + at);
  at += 4;
  if (metadata_length > size - at) return refuse("metadata runs past the end");
  if (!metadata.unpack(bytes + at, metadata_length)) return refuse("metadata unreadable");
  at += metadata_length;
  if (!DynamicDataStruct::unpack(bytes + at, size - at)) return refuse("payload unreadable");
  return true;
}

// ---- text ----

void Message::dump() const {
  print("- debug message -", std::cerr);
}

void Message::print(const std::string& prefix, std::ostream& out) const {
  if (!prefix.empty()) out << "Message: " << prefix << "\n";
  out << std::string(56, '-') << "\n";
  out << "( MSG " << type_ << ", life: " << life << " )\n";
  out << "( " << sender.name << " : " << sender.instance << "\n";
  out << "( " << recipient.name << " : " << recipient.instance << "\n";
  DynamicDataStruct::print(out);
  if (metadata.get_var_count() > 0) {
    const std::string rule(47, '-');
    out << "Metadata:\n" << rule << "\n";
    metadata.print(out);
    out << rule << "\n";
  }
  out << "\n";
}

std::string Message::short_form() const {
  return std::string(type_) + "(" + sender.to_string() + "-->" + recipient.to_string() + ")";
}

std::string Message::short_form(const Message* msg) {
  return msg ? msg->short_form() : "(NULL MESSAGE)";
}
