#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "core_engine/entity_system/entity.h"
#include "core_engine/entity_system/entity_info.h"
#include "core_engine/entity_system/message.h"
#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct.h"
#include "core_engine/misc/basic_types/name_map.h"
#include "core_engine/platform/mutex.h"

class Resource;
class SDB_File;

// The resource list, entity "list_manager":0: for every resource id its
// description, type name, file name, version, size, MD5 digest and direct
// dependencies, kept as parallel columns with an id index and a
// case-insensitive description index.
//
// Code reads it through the process-wide instance from any thread (the
// resource manager's and the main one); every lookup and every change runs
// under "resource_list_manager_mutex". Entities ask for lists by message;
// requests that come before the first list wait for it. The manager relays
// editing operations to a resource server entity and routes its answers
// back, and keeps preview images in "resource_previews.sdb" in the working
// folder.
//
// Lists and notifications from the network are taken only from the
// configured resource server, and "resource_loaded" only from local senders.
class ResourceListManager : public Entity {
 public:
  // The longest expansion get_all_dependencies builds: repeats are kept, so a
  // list of shared dependencies could otherwise grow without end.
  static constexpr size_t kMaxExpandedDependencies = 1u << 20;
  // Longer lists are refused and the list held stays.
  static constexpr size_t kMaxEntries = 1000000;

  ResourceListManager();
  ~ResourceListManager() override;

  // The one instance, or null.
  static ResourceListManager* get_instance();

  // ---- Entity ----
  void register_message_handlers() override;
  // "server_name" and "server_instance" name the resource server; the
  // previews file opens when it exists.
  void inner_creation_notify(Message* init_msg) override;

  // What a new request of the resource manager reads of its id, taken in
  // one lookup: the type name and description (given into the caller's
  // strings) as the single lookups give them, the version and size, and
  // count_all_dependencies(id, dependency_limit).
  struct Listing {
    int32_t version = 0;
    int32_t size = 0;
    size_t dependencies = 0;
  };

  // ---- lookups ----
  bool is_ready();
  void get_listing(int32_t id, size_t dependency_limit, std::string& type_name,
                   std::string& description, Listing& out);
  int32_t get_version(int32_t id);
  std::string get_type_name(int32_t id);
  std::string get_resource_type(int32_t id) { return get_type_name(id); }
  // The entity's own description stays reachable beside the list's.
  using Entity::get_description;
  std::string get_description(int32_t id);
  std::string get_filename(int32_t id);
  int32_t get_size(int32_t id);
  // 32 lowercase hex digits; empty when unlisted or no digest is stored.
  std::string get_md5(int32_t id);
  std::vector<int32_t> get_dependencies(int32_t id);
  // Direct dependencies, then each one's own expansion in turn, repeats
  // kept. An id already on the path being expanded is listed but not
  // expanded again, so cycles end.
  std::vector<int32_t> get_all_dependencies(int32_t id);
  // The length of that expansion, counted without building it; `limit`
  // when it is longer, so the walk itself stays within `limit` steps.
  size_t count_all_dependencies(int32_t id, size_t limit);
  // The description index, else the first description containing the text
  // (letter case ignored); -1 when none or the text is empty.
  int32_t find_id_by_description(const std::string& text);
  int32_t get_type_id(const std::string& name) { return find_id_by_description(name); }
  // Letter case ignored and "-" taken as "_"; -1 when none or empty.
  int32_t find_id_by_filename(const std::string& text);
  // The name the texture manager resolves file names by.
  int32_t find_id_by_name(const std::string& text) { return find_id_by_filename(text); }
  void fill_resource_filename(Resource& resource);
  // What the resource manager reads when it makes an entity, in one lookup:
  // the id's type name as get_type_name gives it, into `type_name`, and for
  // a resource as fill_resource_filename does. False, with nothing given,
  // while the list is not ready. The texts of `ahead`, an id named next
  // when not 0, are fetched meanwhile: they are cold by then.
  bool get_entity_naming(int32_t id, std::string& type_name, Resource* resource, int32_t ahead = 0);
  // "width", "height", "data" (pixels, 2 bytes each); the placeholder when
  // none is stored.
  DynamicDataStruct get_preview(int32_t id);
  bool has_preview(int32_t id);
  size_t get_count();
  std::vector<int32_t> get_ids();
  std::vector<EntityInfo> get_listeners();
  EntityInfo get_resource_server();

 private:
  struct Columns {
    std::vector<std::string> descriptions;
    std::vector<int32_t> ids;
    std::vector<int32_t> versions;
    std::vector<std::string> names;
    std::vector<std::string> filenames;
    std::vector<int32_t> sizes;
    std::vector<std::string> md5s;
  };
  // One notification's fields.
  struct EntryFields;

  // Handlers.
  void on_resource_list(Message* msg);
  void on_get_resource_type_list(Message* msg);
  void on_get_list_by_type(Message* msg);
  void on_search_by_filename(Message* msg);
  void on_register_for_updates(Message* msg);
  void on_unregister_for_updates(Message* msg);
  void on_store_resource(Message* msg);
  void on_update_resource(Message* msg);
  void on_remove_resource(Message* msg);
  void on_get_resource(Message* msg);
  void on_update_description(Message* msg);
  void on_update_preview(Message* msg);
  void on_copy_resource(Message* msg);
  void on_re_register(Message* msg);
  void on_resource_got(Message* msg);
  void on_resource_operation_response(Message* msg);
  void on_preview_got(Message* msg);
  void on_protocol_data(Message* msg);
  void on_set_connection_ptr(Message* msg);
  void on_resource_loaded(Message* msg);
  void on_resource_load_failed(Message* msg);
  void on_new_resource_notify(Message* msg);
  void on_updated_resource_notify(Message* msg);
  void on_deleted_resource_notify(Message* msg);

  void take_list(const DynamicDataStruct& list);
  void replay_queued();
  void queue_copy(const Message* msg);
  void notify_listeners(const std::string& type, const DynamicDataStruct* payload);
  // Sends a copy of `msg` to the server as `type`, marked with its sender.
  void forward(const Message* msg, const char* type);
  bool has_server() const { return !server_.empty(); }
  // Network lists and notifications only from the resource server.
  bool refused_list_sender(const Message* msg);
  void rebuild_indexes();
  // Every column as long as the ids, before entries move.
  void align_columns();
  size_t insert_position(int32_t id) const;
  void insert_entry(size_t at, int32_t id);
  // Under list_mutex_: the entry of fields.id, added when missing, takes the
  // notice's fields. Answers its row.
  size_t store_entry(const EntryFields& fields);
  void set_dependencies_from_text(int32_t id, const std::string& text);
  // Under the lock: count_all_dependencies.
  size_t count_all_dependencies_locked(int32_t id, size_t limit) const;
  // Under the lock: the position of a listed id, or -1.
  int64_t position_of(int32_t id) const;
  bool open_previews(bool create);
  void build_default_preview();

  Mutex list_mutex_{"resource_list_manager_mutex"};
  bool ready_ = false;
  std::vector<EntityInfo> listeners_;
  std::string server_;
  int32_t server_instance_ = 0;
  std::unordered_map<int32_t, std::vector<int32_t>> dependencies_;
  std::unordered_map<int32_t, size_t> positions_;
  Columns columns_;
  NameMap<int32_t> description_index_;
  std::vector<std::unique_ptr<Message>> queued_;
  std::unique_ptr<SDB_File> previews_;
  DynamicDataStruct default_preview_;
  // The editor protocol was set: the next connection pointer from
  // "editor_connection" is made ready.
  bool editor_protocol_pending_ = false;
};
