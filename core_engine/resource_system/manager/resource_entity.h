#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <sigc++/sigc++.h>

#include "core_engine/entity_system/entity.h"
#include "core_engine/entity_system/entity_info.h"
#include "core_engine/entity_system/message.h"
#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct.h"
#include "core_engine/misc/basic_types/thread_block_allocator.h"
#include "core_engine/misc/timers/timer_event.h"
#include "core_engine/resource_system/resource.h"

// A loaded resource as an entity: "resource", instance = resource id. The
// resource manager creates it with the resource and its requesters (the
// parents). It asks for the resources it depends on, initialises itself once
// every one has answered, and then tells each parent "resource_loaded" or
// "resource_load_failed"; parents that join later are told at once. Each
// "resource_unparent" drops one parent and tells the manager, which kills the
// entity when none is left.
//
// Subclasses, one per resource type, fill the hooks; the base hooks are
// neutral (nothing to ask for, no reload, success, nothing to do). Each hook
// has its other callers' name as a thin alias that the base hook calls:
// request_dependencies -> unpack -> unpack_resource,
// initialize_resource -> initialise, initialize_dummy -> make_dummy.
// Override one name per hook. A subclass that overrides request_dependencies()
// hides the list form of the same name: it asks through request_dependences.
//
// Runs on the main thread. The parent table is read by the resource
// manager's thread and so changes only under the entity lock; the
// dependency table belongs to the handlers.
//
// Answers, parent changes, reloads and completions that arrive from the
// network are refused: a server must not finish, fail or kill resources that
// local code holds.
class ResourceEntity : public Entity {
 public:
  enum DependencyState : int32_t {
    DEPENDENCY_ASKED = 0,
    DEPENDENCY_FAILED = 1,
    DEPENDENCY_LOADED = 2
  };
  struct Dependency {
    Entity* entity = nullptr;
    int32_t state = DEPENDENCY_ASKED;
  };
  struct Parent {
    EntityInfo info;
    DynamicDataStruct metadata;
    bool notified = false;
  };
  using DestroyedSignal = sigc::signal<void, int32_t>;

  // The parents' notification is held back this long for the resource that
  // "res_delay_resource" names.
  static constexpr uint32_t kDelayMs = 5000;

  // The order key of a parent: h = h * 33 + c over the name's bytes (signed),
  // plus the instance, in 64-bit arithmetic; compared unsigned.
  static uint64_t parent_key(const EntityInfo& parent);
  // True when a "resource_load_failed" came from the resource's own entity,
  // which keeps the requester as a parent until it sends
  // "resource_unparent"; a resource never found has no entity to let go.
  static bool failure_keeps_parent(const Message& failure);
  // The entity a notice's "resource_ptr" names, while it is still
  // registered: a resource killed while its notice waited in a queue (at
  // shutdown) is gone, and its pointer must not be followed.
  static Entity* live_pointer(const Message& notice);
  // False, with a log line, when the resource list files `id` under another
  // type than `type`; an id the list does not know is left to its load.
  bool listed_as(int32_t id, const char* type);

  ResourceEntity();
  ~ResourceEntity() override;

  // ---- Entity ----
  void register_message_handlers() override;
  // Resource entities are made by the thousand: their handlers are the
  // same for every one, so each class shares one table. Subclasses add
  // member handlers only, the same for every object.
  bool handlers_by_class() const override { return true; }
  // Leaves its own queue and answers "ready_to_shutdown".
  void shutdown_entity(Message* msg) override;
  // The init message: parents, then the resource or the dummy mark.
  void inner_creation_notify(Message* init_msg) override;
  // Emits the destroyed signal, runs on_destroy and lets go of the
  // dependencies.
  void inner_deletion_notify() override;

  // ---- virtual operations ----
  virtual void on_dependency_failed(Message* msg);
  virtual void on_dependency_loaded(Message* msg);
  // "notify_load_complete": finish_load, with errors when "with_errors" is there.
  // The first parent's "resource_loaded" may be sent in the very message:
  // overrides must not read it after calling this.
  virtual void on_notify_load_complete(Message* msg);
  virtual void notify_parent_loaded(const char* name, int32_t instance,
                                    const DynamicDataStruct& metadata);
  // Tells the parents, once.
  virtual void finish_load(bool with_errors);
  // Hook after the resource arrived: subclasses ask for their dependencies.
  virtual void request_dependencies();
  // Initialises when no dependency is pending.
  virtual void check_dependencies();
  // Asked when a parent joins a loaded entity.
  virtual bool needs_reload();
  // Builds the subclass's objects; true on success.
  virtual bool initialize_resource(bool dependencies_failed);
  virtual void initialize_dummy();
  virtual void on_resource_updated(Message* msg);
  // Hook after a reload replaced the resource.
  virtual void on_resource_reloaded();
  // Hook at deletion, after the destroyed signal.
  virtual void on_destroy();

  // ---- aliases of the hooks ----
  virtual void unpack();
  virtual void unpack_resource();
  virtual bool initialise(bool with_errors);
  virtual void make_dummy();

  // ---- for subclasses and owners ----
  int32_t get_resource_id() const { return get_instance(); }
  Resource* get_resource() const { return resource_.get(); }
  // Deletes the held resource.
  void release_resource() { resource_.reset(); }
  const std::string& get_type() const { return type_name_; }
  // The resource's description.
  std::string get_description() override { return description_; }
  uint32_t get_version() const { return version_; }
  bool is_loaded() const { return loaded_; }
  bool is_notified() const { return notified_; }
  bool has_errors() const { return with_errors_; }
  bool has_parents();
  size_t get_parent_count();
  // The i-th parent in key order; the empty address past the end.
  EntityInfo get_parent(size_t i);
  // A copy of the i-th parent's request metadata; empty past the end.
  DynamicDataStruct get_parent_metadata(size_t i);
  // loaded = true, notified = false, with errors as given.
  void mark_loaded(bool with_errors);

  // Asks the resource manager for one dependency; ids 0 and -1, and ids
  // already asked for, are skipped.
  void request_dependency(int32_t id);
  // As above for a list, in one request; the metadata, when given, goes
  // into the request's metadata.
  void request_dependencies(const std::vector<int32_t>& ids,
                            const DynamicDataStruct* metadata = nullptr);
  void request_dependence(int32_t id) { request_dependency(id); }
  void request_dependences(const std::vector<int32_t>& ids,
                           const DynamicDataStruct* metadata = nullptr) {
    request_dependencies(ids, metadata);
  }
  using Dependencies = std::unordered_map<int32_t, Dependency>;
  const Dependencies& get_dependencies() const;

  // Made when first asked for: hardly any entity has a listener.
  DestroyedSignal& destroyed_signal();

 protected:
  void set_header(const std::string& type_name, uint32_t version, const std::string& description);
  void add_parent(const EntityInfo& parent, const DynamicDataStruct& metadata);

 private:
  // Logs and answers true for a message from the network.
  bool refused_from_network(const Message* msg);
  void on_add_parent(Message* msg);
  void on_unparent(Message* msg);
  void on_reloaded(Message* msg);
  void send_completion(bool ok);
  void tell_parents_failed();
  void tell_parents_loaded();
  void send_load_failed(const Parent& parent);
  // The completion note being dispatched, when it can be spared, emptied;
  // else a new message.
  Message* take_note();

  // The timer and its connection, made only for the resource that
  // "res_delay_resource" names: every other entity would link a timer event
  // into the central timer for nothing.
  struct Delay;
  // The members a loaded data resource rarely or never uses are held out of
  // line (null until needed): an entity is made per resource, and each line
  // of it is written cold on the resource manager's thread.
  std::unique_ptr<Delay> delay_;
  uint32_t version_ = 0;
  bool loaded_ = false;
  bool notified_ = false;
  bool with_errors_ = false;
  // Initialisation reported failure: parents that join later hear it too.
  bool init_failed_ = false;
  bool immediate_ = false;
  // Set only while on_notify_load_complete runs: its message, whose
  // dispatch is its only holder.
  Message* spare_note_ = nullptr;
  std::unique_ptr<Resource> resource_;
  // Null until the first dependency is asked for.
  std::unique_ptr<Dependencies> dependencies_;
  std::string type_name_;
  std::string description_;
  // The parents in key order, equal keys in arrival order. Nearly every
  // entity has one: it is kept in the entity, without a node to make on the
  // resource manager's thread and read cold on the main one.
  class ParentSet {
   public:
    bool empty() const { return !first_ && rest().empty(); }
    size_t size() const { return (first_ ? 1 : 0) + rest().size(); }
    // After its equal keys. The parent stays where it is until erased.
    Parent& insert(uint64_t key, Parent parent);
    // The i-th in order; i below size().
    Parent& at(size_t i);
    // Removes the first one in order at the address; false when none is.
    bool erase(uint64_t key, const EntityInfo& info);
    // In order.
    template <typename Visit>
    void for_each(Visit visit) {
      More& more = rest();
      const auto split = first_ ? split_at_first() : more.end();
      for (auto it = more.begin(); it != split; ++it) visit(it->second);
      if (first_) visit(*first_);
      for (auto it = split; it != more.end(); ++it) visit(it->second);
    }

   private:
    // Nodes from the pool: made on the resource manager's thread.
    using More = std::multimap<uint64_t, Parent, std::less<uint64_t>,
                               ThreadBlockAllocator<std::pair<const uint64_t, Parent>>>;
    // Where first_ goes among more_ in order; first_ is set.
    More::iterator split_at_first() {
      More& more = rest();
      return more.empty() ? more.end() : more.lower_bound(parent_key(first_->info));
    }
    // The parents after the first; an empty set, never changed, while
    // none came.
    More& rest() const {
      static More none;
      return more_ ? *more_ : none;
    }
    // Set only by a parent that joined an empty set: it came before every
    // one in more_, so it goes first among their equal keys. Its key is
    // worked out again when more_ is not empty.
    std::optional<Parent> first_;
    // Made when a second parent joins.
    std::unique_ptr<More> more_;
  };
  ParentSet parents_;
  std::unique_ptr<DestroyedSignal> destroyed_;
};
