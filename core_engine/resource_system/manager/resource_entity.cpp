#include "core_engine/resource_system/manager/resource_entity.h"

#include <cstring>
#include <exception>
#include <iterator>
#include <memory>
#include <utility>
#include <variant>

#include "core_engine/entity_system/entity_manager.h"
#include "core_engine/misc/config/global_vars.h"
#include "core_engine/misc/logging/logger.h"
#include "core_engine/resource_system/manager/packed_resource_attachment.h"
#include "core_engine/resource_system/manager/resource_list_manager.h"

namespace {
const char* const kModule = "ResourceEntity";
const char* const kSource = "core_engine/resource_system/manager/resource_entity";
const char* const kResourceManager = "resource_manager";

void log_at(const std::string& text, int level, int line) {
  log_message(text, kModule, level, kSource, line);
}

// Copies a variable only when it has the expected type: the init message is
// built locally, but a wrong type must not print or throw.
const DynamicDataStruct::Var* typed(const DynamicDataStruct& record, const char* key,
                                    int32_t type) {
  const DynamicDataStruct::Var* var = record.lookup(key);
  return var && var->type() == type ? var : nullptr;
}

std::string text_or(const DynamicDataStruct& record, const char* key, const char* fallback) {
  const auto* var = typed(record, key, DynamicDataStruct::T_STRING);
  return var ? var->c_str() : fallback;
}

int32_t int_or(const DynamicDataStruct& record, const char* key, int32_t fallback) {
  const auto* var = typed(record, key, DynamicDataStruct::T_INT);
  return var ? var->to_int() : fallback;
}

// The init message's names as records made on this thread store them
// (interned per thread, for the life of the process): a stored key is
// usually known by its address alone.
struct InitNames {
  const char* parent_names = DynamicDataStruct::interned_name("parent_names");
  const char* parent_instances = DynamicDataStruct::interned_name("parent_instances");
  const char* metadata_list = DynamicDataStruct::interned_name("metadata_list");
  const char* immediate = DynamicDataStruct::interned_name("immediate");
  const char* dummy_resource = DynamicDataStruct::interned_name("dummy_resource");
  const char* packed_data = DynamicDataStruct::interned_name("packed_data");
};

const InitNames& init_names() {
  thread_local const InitNames names;
  return names;
}

const char* const kDelayVar = "res_delay_resource";

// Whether "res_delay_resource" names resource `id`. Asked per resource: the
// registry's answer is kept until one of its values changes.
bool delay_names(int32_t id) {
  GlobalVars* vars = GlobalVars::get_instance();
  if (!vars) return false;
  struct Answer {
    GlobalVars* vars;
    uint64_t count;
    bool known;
    bool present;
    int value;
  };
  thread_local Answer answer{};
  // Read before asking: a change meanwhile leaves the answer unused.
  const uint64_t now = GlobalVars::get_change_count();
  if (!answer.known || answer.vars != vars || answer.count != now) {
    int value = 0;
    if (GlobalVars::read_locked_int(kDelayVar, value)) {
      answer = Answer{vars, now, true, true, value};
    } else if (!vars->is_var(kDelayVar)) {
      answer = Answer{vars, now, true, false, 0};
    } else {
      // Of another type: the registry's complaint every time, as ever.
      return vars->get_int_var(kDelayVar) == id;
    }
  }
  return answer.present && answer.value == id;
}

// The variables of "resource_loaded", without values yet, put in in the
// reverse of the order the notice sets them in: a copy walks its source in
// iteration order and puts each variable first, so a notice copied from
// this one is laid out and iterates as one set variable by variable, without
// a lookup, a hash or an interning per variable. Per thread: a body's count
// is plain.
class LoadedNotice {
 public:
  LoadedNotice() {
    // Interned: the copies' keys are the same pointers.
    pointer_key_ = key_of("resource_ptr");
    key_of("resource_description");
    name_key_ = key_of("resource_name");
    id_key_ = key_of("resource_id");
  }

  static const LoadedNotice& get() {
    thread_local const LoadedNotice notice;
    return notice;
  }

  // Gives `note` (empty) the notice's variables.
  void fill(DynamicDataStruct& note, int32_t id, const std::string& type_name,
            const std::string& description, void* entity) const {
    note.copy_from(&record_);
    note.unshare();
    // Setting values leaves the table as it is: its end stands.
    const auto end = note.end();
    for (auto it = note.begin(); it != end; ++it) {
      DynamicDataStruct::Var::Storage& value = it.value().value;
      const char* key = it.key().name;
      if (key == id_key_) {
        value.emplace<DynamicDataStruct::T_INT>(id);
      } else if (key == pointer_key_) {
        value.emplace<DynamicDataStruct::T_POINTER>(entity);
      } else {
        const std::string& text = key == name_key_ ? type_name : description;
        // The text up to its first NUL, as a setter given its characters
        // would store.
        if (std::strlen(text.c_str()) == text.size()) {
          value.emplace<DynamicDataStruct::T_STRING>(text);
        } else {
          value.emplace<DynamicDataStruct::T_STRING>(text.c_str());
        }
      }
    }
  }

 private:
  const char* key_of(const char* name) {
    record_.get_or_create_var(name);
    return DynamicDataStruct::interned_name(name);
  }

  DynamicDataStruct record_;
  const char* id_key_;
  const char* name_key_;
  const char* pointer_key_;
};
}  // namespace

uint64_t ResourceEntity::parent_key(const EntityInfo& parent) {
  uint64_t h = 0;
  for (const char* c = parent.name; *c; ++c) {
    h = h * 33 + static_cast<uint64_t>(static_cast<int64_t>(static_cast<signed char>(*c)));
  }
  return h + static_cast<uint64_t>(static_cast<int64_t>(parent.instance));
}

struct ResourceEntity::Delay {
  TimerEvent timer{"res_delay_resource_timer"};
  sigc::connection connection;
};

ResourceEntity::ResourceEntity() = default;

ResourceEntity::~ResourceEntity() {
  if (delay_) delay_->connection.disconnect();
}

const ResourceEntity::Dependencies& ResourceEntity::get_dependencies() const {
  static const Dependencies none;
  return dependencies_ ? *dependencies_ : none;
}

ResourceEntity::DestroyedSignal& ResourceEntity::destroyed_signal() {
  if (!destroyed_) destroyed_ = std::make_unique<DestroyedSignal>();
  return *destroyed_;
}

// ---- Entity ----

void ResourceEntity::register_message_handlers() {
  Entity::register_message_handlers();
  add_message_handler("resource_loaded", &ResourceEntity::on_dependency_loaded);
  add_message_handler("resource_load_failed", &ResourceEntity::on_dependency_failed);
  add_message_handler("resource_add_parent", &ResourceEntity::on_add_parent);
  add_message_handler("resource_unparent", &ResourceEntity::on_unparent);
  add_message_handler("resource_updated", &ResourceEntity::on_resource_updated);
  add_message_handler("resource_reloaded", &ResourceEntity::on_reloaded);
  add_message_handler("notify_load_complete", &ResourceEntity::on_notify_load_complete);
}

void ResourceEntity::shutdown_entity(Message* msg) {
  if (refused_from_network(msg)) return;
  set_message_queue(nullptr);
  Entity::shutdown_entity(msg);
}

void ResourceEntity::inner_creation_notify(Message* init_msg) {
  Entity::inner_creation_notify(init_msg);
  if (!init_msg) return;
  // One pass over the message's few variables instead of a lookup per key:
  // an entity is made per resource.
  const DynamicDataStruct::Var* names_var = nullptr;
  const DynamicDataStruct::Var* instances_var = nullptr;
  const DynamicDataStruct::Var* metadata_var = nullptr;
  DynamicDataStruct::Var* packed_var = nullptr;
  bool dummy = false;
  bool packed = false;
  immediate_ = false;
  if (!init_msg->empty()) {
    const InitNames& known = init_names();
    for (auto it = init_msg->begin(); it != init_msg->end(); ++it) {
      const DynamicDataStruct::VarKey& key = it.key();
      if (key.kind != DynamicDataStruct::VarKey::NAMED) continue;
      DynamicDataStruct::Var& var = it.value();
      // The stored name's address, else the first letter, rule out most
      // names without a call.
      const auto named = [&](const char* interned) {
        return key.name == interned ||
               (key.name[0] == interned[0] && std::strcmp(key.name + 1, interned + 1) == 0);
      };
      // The type first: each typed name has one, so a variable is compared
      // with one name at most before the untyped marks.
      switch (var.type()) {
        case DynamicDataStruct::T_STRING_ARRAY:
          if (named(known.parent_names)) {
            names_var = &var;
            continue;
          }
          break;
        case DynamicDataStruct::T_INT_ARRAY:
          if (named(known.parent_instances)) {
            instances_var = &var;
            continue;
          }
          break;
        case DynamicDataStruct::T_DDS_ARRAY:
          if (named(known.metadata_list)) {
            metadata_var = &var;
            continue;
          }
          break;
        case DynamicDataStruct::T_POINTER:
          if (named(known.packed_data)) {
            packed = true;
            packed_var = &var;
            continue;
          }
          break;
        default:
          break;
      }
      if (named(known.immediate)) {
        immediate_ = true;
      } else if (named(known.dummy_resource)) {
        dummy = true;
      }
    }
  }

  static const std::vector<std::string> no_names;
  static const std::vector<int32_t> no_instances;
  static const std::vector<DynamicDataStruct> no_metadata;
  const auto& names =
      names_var ? std::get<DynamicDataStruct::T_STRING_ARRAY>(names_var->value) : no_names;
  const auto& instances =
      instances_var ? std::get<DynamicDataStruct::T_INT_ARRAY>(instances_var->value) : no_instances;
  const auto& metadata =
      metadata_var ? std::get<DynamicDataStruct::T_DDS_ARRAY>(metadata_var->value) : no_metadata;
  static const DynamicDataStruct empty;
  for (size_t i = 0; i < names.size(); ++i) {
    // The three lists are built together; a short one must not be read past.
    add_parent(EntityInfo(names[i].c_str(), i < instances.size() ? instances[i] : 0),
               i < metadata.size() ? metadata[i] : empty);
  }

  if (dummy) {
    mark_loaded(false);
    initialize_dummy();
    if (!immediate_) send_completion(true);
    return;
  }

  Resource* given = nullptr;
  if (packed) {
    // Ours from now on: nobody else may take it from the message. Taken in
    // place unless the message shares its table.
    DynamicDataStruct::Var& slot =
        init_msg->shares_body() ? init_msg->get_or_create_var("packed_data") : *packed_var;
    given = static_cast<Resource*>(std::get<DynamicDataStruct::T_POINTER>(slot.value));
    slot.value.emplace<DynamicDataStruct::T_POINTER>(nullptr);
  }
  if (!given) {
    // Nothing to build from: the parents hear a failure instead of waiting
    // for good.
    log_at(
        log_prefix() + "Resource " + std::to_string(get_resource_id()) + " created without data\n",
        Logger::ERROR_MINOR, __LINE__);
    mark_loaded(false);
    init_failed_ = true;
    if (!immediate_) send_completion(false);
    return;
  }
  resource_.reset(given);
  set_header(resource_->get_name(), resource_->get_version(), resource_->get_description());
  request_dependencies();
  check_dependencies();
}

void ResourceEntity::inner_deletion_notify() {
  Entity::inner_deletion_notify();
  if (destroyed_) destroyed_->emit(get_resource_id());
  on_destroy();
  if (!dependencies_) return;
  for (const auto& [id, dependency] : *dependencies_)
    send_message("resource_unparent", "resource", id);
}

// ---- dependencies ----

void ResourceEntity::request_dependency(int32_t id) {
  if (id == 0 || id == -1) return;
  if (!dependencies_) dependencies_ = std::make_unique<Dependencies>();
  if (!dependencies_->emplace(id, Dependency{}).second) return;
  auto* request = new Message;
  request->set_int_var("id", id);
  send_message("request_resource_load", kResourceManager, 0, request);
}

void ResourceEntity::request_dependencies(const std::vector<int32_t>& ids,
                                          const DynamicDataStruct* metadata) {
  std::vector<int32_t> asked;
  if (!dependencies_) dependencies_ = std::make_unique<Dependencies>();
  for (int32_t id : ids) {
    if (id == 0 || id == -1) continue;
    if (id == get_resource_id()) {
      // It would wait for itself for ever, and never be let go.
      log_at("Resource " + std::to_string(id) + " names itself as a dependency, skipped",
             Logger::WARNING, __LINE__);
      continue;
    }
    if (dependencies_->emplace(id, Dependency{}).second) asked.push_back(id);
  }
  auto* request = new Message;
  request->set_int_array_var("id_list", &asked);
  if (metadata) request->metadata.update_from(*metadata);
  send_message("request_resource_load", kResourceManager, 0, request);
}

void ResourceEntity::check_dependencies() {
  bool pending = false;
  bool failed = false;
  const Dependencies& dependencies = get_dependencies();
  for (const auto& [id, dependency] : dependencies) {
    pending |= dependency.state == DEPENDENCY_ASKED;
    failed |= dependency.state == DEPENDENCY_FAILED;
  }
  if (pending) return;
  mark_loaded(failed);
  // Only the log lines use the id's text.
  const auto own = [this] { return std::to_string(get_resource_id()); };
  if (failed) {
    for (const auto& [id, dependency] : dependencies) {
      if (dependency.state != DEPENDENCY_FAILED) continue;
      log_at("Resource " + std::to_string(id) + " failed (dependency for resource " + own() + ")",
             Logger::INFO, __LINE__);
    }
    log_at("Some dependences for resource " + own() + " failed to load", Logger::INFO, __LINE__);
  }
  bool ok = false;
  try {
    ok = initialize_resource(failed);
  } catch (...) {
    log_at("Error initializing resource " + own() + "(" + type_name_ + ")\n", Logger::INFO,
           __LINE__);
    ok = false;
  }
  init_failed_ = !ok;
  if (!immediate_) send_completion(ok);
}

void ResourceEntity::on_dependency_loaded(Message* msg) {
  if (refused_from_network(msg)) return;
  Entity* entity = live_pointer(*msg);
  if (!entity) {
    log_at(log_prefix() + "Ignored resource_loaded without a resource\n", Logger::ERROR_MINOR,
           __LINE__);
    return;
  }
  const int32_t id = int_or(*msg, "resource_id", 0);
  auto found = dependencies_ ? dependencies_->find(id) : Dependencies::iterator();
  if (!dependencies_ || found == dependencies_->end()) {
    log_at("I dont have this dependency request\n", Logger::ERROR_MINOR, __LINE__);
    return;
  }
  found->second.state = DEPENDENCY_LOADED;
  found->second.entity = entity;
  check_dependencies();
}

void ResourceEntity::on_dependency_failed(Message* msg) {
  if (refused_from_network(msg)) return;
  const int32_t id = int_or(*msg, "resource_id", 0);
  auto found = dependencies_ ? dependencies_->find(id) : Dependencies::iterator();
  if (!dependencies_ || found == dependencies_->end()) {
    log_at("i dont have this dependency request!\n", Logger::ERROR_MINOR, __LINE__);
    return;
  }
  found->second.state = DEPENDENCY_FAILED;
  found->second.entity = nullptr;
  check_dependencies();
}

// ---- completion ----

void ResourceEntity::send_completion(bool ok) {
  auto* note = new Message;
  if (!ok) note->set_int_var("with_errors", 0);
  note->options |= Message::MO_WAIT_FOR_RECIPIENT;
  send_message("notify_load_complete", get_name(), get_instance(), note);
}

void ResourceEntity::on_notify_load_complete(Message* msg) {
  if (refused_from_network(msg)) return;
  // Most notes are empty: no lookup for them.
  const bool with_errors = !msg->empty() && msg->is_var("with_errors");
  // The note ends with this dispatch: when this dispatch is its only holder,
  // the first parent's notice is built in it instead of in a new message.
  if (msg->life == 1 && msg->dispatch_watch) spare_note_ = msg;
  finish_load(with_errors);
  spare_note_ = nullptr;
}

void ResourceEntity::finish_load(bool with_errors) {
  if (notified_) return;
  if (with_errors) {
    tell_parents_failed();
  } else {
    if (delay_names(get_resource_id())) {
      if (delay_) {
        delay_->connection.disconnect();
      } else {
        delay_ = std::make_unique<Delay>();
      }
      delay_->timer.set_wait_time(kDelayMs);
      delay_->connection = delay_->timer.event.connect([this] {
        delay_->timer.stop();
        tell_parents_loaded();
      });
      delay_->timer.start();
    } else {
      tell_parents_loaded();
    }
  }
  notified_ = true;
}

void ResourceEntity::tell_parents_loaded() {
  lock();
  parents_.for_each([this](Parent& parent) {
    if (parent.notified) return;
    notify_parent_loaded(parent.info.name, parent.info.instance, parent.metadata);
    parent.notified = true;
  });
  unlock();
}

void ResourceEntity::tell_parents_failed() {
  lock();
  parents_.for_each([this](Parent& parent) {
    if (parent.notified) return;
    send_load_failed(parent);
    parent.notified = true;
  });
  unlock();
}

Message* ResourceEntity::take_note() {
  Message* note = std::exchange(spare_note_, nullptr);
  if (!note) return new Message;
  // Only what a new message would hold may go on.
  if (!note->empty() || !note->metadata.empty() || note->get_attachment()) note->release_data();
  note->priority = Message::NORMAL;
  return note;
}

void ResourceEntity::notify_parent_loaded(const char* name, int32_t instance,
                                          const DynamicDataStruct& metadata) {
  Message* note = take_note();
  // "resource_id", "resource_name", "resource_description", "resource_ptr".
  LoadedNotice::get().fill(*note, get_resource_id(), type_name_, description_, this);
  note->metadata = metadata;
  note->options = Message::MO_RETURN_IF_NO_RECIPIENT;
  send_message("resource_loaded", name, instance, note);
}

bool ResourceEntity::listed_as(int32_t id, const char* type) {
  // No id (0 is the list itself) is left to the request, which skips it.
  ResourceListManager* list = ResourceListManager::get_instance();
  if (!list || id <= 0) return true;
  const std::string listed = list->get_type_name(id);
  if (listed.empty() || listed == type) return true;
  log_at("Resource " + std::to_string(get_resource_id()) + " names resource " + std::to_string(id) +
             " (" + listed + ", not " + type + ") as a dependency, skipped",
         Logger::WARNING, __LINE__);
  return false;
}

Entity* ResourceEntity::live_pointer(const Message& notice) {
  const DynamicDataStruct::Var* pointer = notice.lookup("resource_ptr");
  if (!pointer || pointer->type() != DynamicDataStruct::T_POINTER) return nullptr;
  EntityManager* entities = EntityManager::get_instance();
  return entities ? entities->get_registered(pointer->to_pointer()) : nullptr;
}

bool ResourceEntity::failure_keeps_parent(const Message& failure) {
  const DynamicDataStruct::Var* pointer = failure.lookup("resource_ptr");
  return pointer && pointer->type() == DynamicDataStruct::T_POINTER && pointer->to_pointer();
}

void ResourceEntity::send_load_failed(const Parent& parent) {
  auto* note = new Message;
  note->set_int_var("resource_id", get_resource_id());
  note->set_str_var("reason", "error in resource");
  note->set_pointer_var("resource_ptr", this);
  note->metadata = parent.metadata;
  send_message("resource_load_failed", parent.info.name, parent.info.instance, note);
}

// ---- parents ----

void ResourceEntity::add_parent(const EntityInfo& parent, const DynamicDataStruct& metadata) {
  // The resource manager makes entities on its own thread and frees the
  // init message there: the parents' records must not share its bodies.
  DynamicDataStruct own(metadata);
  own.unshare();
  lock();
  parents_.insert(parent_key(parent), Parent{parent, std::move(own), false});
  unlock();
}

// ---- the parent set ----

ResourceEntity::Parent& ResourceEntity::ParentSet::insert(uint64_t key, Parent parent) {
  if (empty()) {
    return first_.emplace(std::move(parent));
  }
  if (!more_) more_ = std::make_unique<More>();
  // multimap inserts after its equal keys: arrival order among them.
  return more_->emplace(key, std::move(parent))->second;
}

ResourceEntity::Parent& ResourceEntity::ParentSet::at(size_t i) {
  if (first_) {
    const auto split = split_at_first();
    const auto before = static_cast<size_t>(std::distance(rest().begin(), split));
    if (i == before) return *first_;
    if (i > before) --i;
  }
  return std::next(rest().begin(), static_cast<ptrdiff_t>(i))->second;
}

bool ResourceEntity::ParentSet::erase(uint64_t key, const EntityInfo& info) {
  if (first_ && first_->info == info && parent_key(first_->info) == key) {
    first_.reset();
    return true;
  }
  if (!more_) return false;
  auto range = more_->equal_range(key);
  for (auto it = range.first; it != range.second; ++it) {
    if (it->second.info != info) continue;
    more_->erase(it);
    return true;
  }
  return false;
}

bool ResourceEntity::has_parents() {
  lock();
  const bool any = !parents_.empty();
  unlock();
  return any;
}

size_t ResourceEntity::get_parent_count() {
  lock();
  const size_t count = parents_.size();
  unlock();
  return count;
}

EntityInfo ResourceEntity::get_parent(size_t i) {
  EntityInfo found;
  lock();
  if (i < parents_.size()) found = parents_.at(i).info;
  unlock();
  return found;
}

DynamicDataStruct ResourceEntity::get_parent_metadata(size_t i) {
  DynamicDataStruct found;
  lock();
  if (i < parents_.size()) {
    found = parents_.at(i).metadata;
    // Read by the caller after the lock: a body of its own.
    found.unshare();
  }
  unlock();
  return found;
}

void ResourceEntity::on_add_parent(Message* msg) {
  if (refused_from_network(msg)) return;
  const EntityInfo parent(text_or(*msg, "name", "").c_str(), int_or(*msg, "instance", 0));
  lock();
  Parent& added = parents_.insert(parent_key(parent), Parent{parent, msg->metadata, false});
  if (loaded_) {
    if (needs_reload()) {
      auto* request = new Message;
      request->set_int_var("id", get_resource_id());
      send_message("request_resource_reload", kResourceManager, 0, request, parent.name,
                   parent.instance);
    } else {
      if (with_errors_ || init_failed_) {
        send_load_failed(added);
      } else {
        notify_parent_loaded(parent.name, parent.instance, added.metadata);
      }
      // Told now: a completion still on its way must not tell it again.
      added.notified = true;
    }
  }
  unlock();
}

void ResourceEntity::on_unparent(Message* msg) {
  if (refused_from_network(msg)) return;
  const EntityInfo parent(text_or(*msg, "name", msg->get_sender_name()).c_str(),
                          int_or(*msg, "instance", msg->get_sender_instance()));
  lock();
  const bool found = parents_.erase(parent_key(parent), parent);
  unlock();
  if (found) {
    send_message("resource_unparented", kResourceManager, 0);
  } else {
    log_at("Trying to deparent resource " + std::to_string(get_resource_id()) +
               " from an unknown parent! - " + parent.to_string(),
           Logger::ERROR_MINOR, __LINE__);
  }
}

void ResourceEntity::on_reloaded(Message* msg) {
  if (refused_from_network(msg)) return;
  Resource* given = nullptr;
  if (typed(*msg, "packed_data", DynamicDataStruct::T_POINTER)) {
    given = static_cast<Resource*>(msg->get_pointer_var("packed_data"));
    msg->set_pointer_var("packed_data", nullptr);
  }
  if (!given) {
    log_at(log_prefix() + "Ignored resource_reloaded without data\n", Logger::ERROR_MINOR,
           __LINE__);
    return;
  }
  // The resource manager hands the resource over inside the message.
  std::unique_ptr<Resource> taken;
  if (auto* holder = dynamic_cast<PackedResourceAttachment*>(msg->get_attachment());
      holder && holder->get() == given) {
    taken = holder->take();
  } else {
    taken.reset(given);
  }
  // The old resource goes only after the hook: a subclass may still read it
  // while it moves its objects to the new one.
  std::unique_ptr<Resource> old = std::move(resource_);
  resource_ = std::move(taken);
  on_resource_reloaded();
  old.reset();
  tell_parents_loaded();
}

void ResourceEntity::mark_loaded(bool with_errors) {
  loaded_ = true;
  notified_ = false;
  with_errors_ = with_errors;
}

void ResourceEntity::set_header(const std::string& type_name, uint32_t version,
                                const std::string& description) {
  type_name_ = type_name;
  version_ = version;
  description_ = description;
}

bool ResourceEntity::refused_from_network(const Message* msg) {
  if (!msg->is_from_network()) return false;
  log_at(log_prefix() + "Refused " + msg->get_type() + " from the network (" +
             msg->sender.to_string() + ")\n",
         Logger::WARNING, __LINE__);
  return true;
}

// ---- neutral hooks ----

void ResourceEntity::request_dependencies() {
  unpack();
}

bool ResourceEntity::needs_reload() {
  return false;
}

bool ResourceEntity::initialize_resource(bool dependencies_failed) {
  return initialise(dependencies_failed);
}

void ResourceEntity::initialize_dummy() {
  make_dummy();
}

void ResourceEntity::on_resource_updated(Message*) {}

void ResourceEntity::on_resource_reloaded() {}

void ResourceEntity::on_destroy() {}

void ResourceEntity::unpack() {
  unpack_resource();
}

void ResourceEntity::unpack_resource() {}

bool ResourceEntity::initialise(bool) {
  return true;
}

void ResourceEntity::make_dummy() {}
