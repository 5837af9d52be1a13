/*
 * Keeps the table of known resources as parallel columns, where one index is one resource across
 * them, and answers lookups, searches and change subscriptions from it. The table is filled by a
 * whole list, which arrives as a message or as the record of resource 0, and both ways end in
 * take_list; later notices change single rows through store_entry or an erase. The indexes hold
 * row numbers, so a change of rows must be followed by rebuild_indexes. Requests that alter or
 * fetch resources are not carried out here but relayed to the resource server, with the
 * requester's address written into them so that the answer finds its way back. State is guarded by
 * list_mutex_, and since handlers call the public lookups while holding it, the same thread must
 * be able to take it again.
 */
#include "core_engine/resource_system/manager/resource_list_manager.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <unordered_map>
#include <utility>

#include "core_engine/entity_system/connection_manager_base.h"
#include "core_engine/entity_system/entity_manager.h"
#include "core_engine/entity_system/protocol.h"
#include "core_engine/misc/codecs/compressor.h"
#include "core_engine/misc/codecs/decompressor.h"
#include "core_engine/misc/codecs/dynamic_buffer.h"
#include "core_engine/misc/filereaders/xpm_reader.h"
#include "core_engine/misc/logging/logger.h"
#include "core_engine/platform/file_system.h"
#include "core_engine/resource_system/manager/data_resource_entity.h"
#include "core_engine/resource_system/manager/resource_entity.h"
#include "core_engine/resource_system/resource.h"
#include "core_engine/resource_system/resource_type_labels.h"
#include "core_engine/resource_system/sdb/sdb_file.h"

namespace {
const char* const kSource = "core_engine/resource_system/manager/resource_list_manager";
// The same file named in two ways: the SDB_File constructor gets the bare name, file_exists gets
// the name with its extension. Change the two together, or the test for an existing store looks at
// another file than the one opened.
const char* const kPreviewsName = "resource_previews";
const char* const kPreviewsFile = "resource_previews.sdb";
const char* const kEditorConnection = "editor_connection";
// A stored preview never inflates past this (a 4096 x 4096 image at 2 bytes
// per pixel).
constexpr uint64_t kMaxPreviewBytes = uint64_t{4096} * 4096 * 2;

// The first manager constructed, or null. It is atomic because get_instance reads it without
// taking list_mutex_.
std::atomic<ResourceListManager*> instance{nullptr};

// The placeholder preview: a grey checkerboard with a dark frame.
const char* const kPlaceholder[] = {
    "16 16 3 1",        "# c #303030",      "a c #A0A0A0",      "b c #707070",
    "################", "#aaaabbbbaaaabb#", "#aaaabbbbaaaabb#", "#aaaabbbbaaaabb#",
    "#aaaabbbbaaaabb#", "#bbbbaaaabbbbaa#", "#bbbbaaaabbbbaa#", "#bbbbaaaabbbbaa#",
    "#bbbbaaaabbbbaa#", "#aaaabbbbaaaabb#", "#aaaabbbbaaaabb#", "#aaaabbbbaaaabb#",
    "#aaaabbbbaaaabb#", "#bbbbaaaabbbbaa#", "#bbbbaaaabbbbaa#", "################"};

// The line is passed in because __LINE__ written in here would give this function's own line for
// each message.
void log_at(const std::string& text, const char* module, int level, int line) {
  log_message(text, module, level, kSource, line);
}

// Typed reads of outside records: a missing or differently typed variable
// gives the empty value without the record's diagnostics.
const DynamicDataStruct::Var* typed(const DynamicDataStruct& record, const char* key,
                                    int32_t type) {
  // Relies on lookup to stay silent about a missing key. The get_ accessors are called in this
  // file once the type is known to fit, so a malformed message costs a default value and no log
  // noise.
  const DynamicDataStruct::Var* var = record.lookup(key);
  return var && var->type() == type ? var : nullptr;
}

bool has_int(const DynamicDataStruct& record, const char* key) {
  return typed(record, key, DynamicDataStruct::T_INT) != nullptr;
}

int32_t int_or(const DynamicDataStruct& record, const char* key, int32_t fallback) {
  const auto* var = typed(record, key, DynamicDataStruct::T_INT);
  return var ? var->to_int() : fallback;
}

// Copies through c_str(), so the text ends at its first NUL byte. Use bytes_of for binary values
// such as digests.
std::string text_or(const DynamicDataStruct& record, const char* key, const std::string& fallback) {
  const auto* var = typed(record, key, DynamicDataStruct::T_STRING);
  return var ? std::string(var->c_str()) : fallback;
}

// Returns a reference and no copy: the record must outlive the result. When the variable is absent
// the reference is to one shared empty vector, which stays valid for good.
const std::vector<std::string>& texts(const DynamicDataStruct& record, const char* key) {
  static const std::vector<std::string> none;
  return typed(record, key, DynamicDataStruct::T_STRING_ARRAY) ? record.get_string_array_var(key)
                                                               : none;
}

const std::vector<int32_t>& ints(const DynamicDataStruct& record, const char* key) {
  static const std::vector<int32_t> none;
  return typed(record, key, DynamicDataStruct::T_INT_ARRAY) ? record.get_int_array_var(key) : none;
}

// The bytes of a text variable, which may hold NUL bytes (digests).
std::string bytes_of(const DynamicDataStruct& record, const char* key) {
  if (!typed(record, key, DynamicDataStruct::T_STRING)) return {};
  return record.get_str_var(key);
}

// Folds ASCII letters only, whatever the locale, and leaves other bytes alone, so multi-byte
// characters come through whole but are compared exactly.
std::string lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// Makes filenames comparable regardless of case and of dash against underscore: "Oak-Tree" and
// "oak_tree" both become "oak_tree". It has to be applied to both sides of a comparison.
std::string filename_key(const std::string& text) {
  std::string key = lower(text);
  std::replace(key.begin(), key.end(), '-', '_');
  return key;
}

std::string preview_key(int32_t id) {
  return "preview_" + std::to_string(id);
}

// Columns come from a message and may be shorter than ids, so an index that is valid for ids can
// be past the end of another column. Reads outside align_columns' reach go through this or ref_or.
template <typename T>
T at_or(const std::vector<T>& column, size_t i, T fallback = T()) {
  return i < column.size() ? column[i] : fallback;
}

// Like at_or but without the copy. The result may be the fallback itself, so pass an object that
// outlives the use, such as a static, and not a temporary.
template <typename T>
const T& ref_or(const std::vector<T>& column, size_t i, const T& fallback) {
  return i < column.size() ? column[i] : fallback;
}

// Answers whether the content differed, which take_list uses to log only real changes. An absent
// variable arrives here as an empty vector and so empties the column.
template <typename T>
bool replace_column(std::vector<T>& column, const std::vector<T>& received) {
  if (column == received) return false;
  column = received;
  return true;
}
}  // namespace

// One row as carried by a new or updated resource notice, read before the lock is taken. A field
// the notice lacks becomes empty or 0, and store_entry writes these values over the row, so a
// notice has to carry the complete row and not just what changed.
struct ResourceListManager::EntryFields {
  int32_t id = 0;
  std::string description;
  std::string dependences;
  std::string filename;
  // The resource's type name; get_type_name and the type filters read the column this goes into.
  std::string name;
  int32_t size = 0;
  int32_t version = 0;

  explicit EntryFields(const DynamicDataStruct& msg)
      : id(int_or(msg, "resource_id", 0)),
        description(text_or(msg, "description", "")),
        dependences(text_or(msg, "dependences", "")),
        filename(text_or(msg, "filename", "")),
        name(text_or(msg, "name", "")),
        size(int_or(msg, "size", 0)),
        version(int_or(msg, "version", 0)) {}
};

ResourceListManager::ResourceListManager() {
  ResourceListManager* none = nullptr;
  // Only the first manager is registered. A later one logs a warning and is still built, but
  // get_instance keeps answering with the first. On failure the exchange writes the current
  // pointer into the local, which is then of no use.
  if (!instance.compare_exchange_strong(none, this)) {
    log_at("A resource list manager exists already\n", "ResourceListManager", Logger::WARNING,
           __LINE__);
  }
  build_default_preview();
}

ResourceListManager::~ResourceListManager() {
  ResourceListManager* self = this;
  // Clears the pointer only when it is this object, so the end of a second manager does not
  // unregister the first.
  instance.compare_exchange_strong(self, nullptr);
}

ResourceListManager* ResourceListManager::get_instance() {
  return instance.load();
}

// The handlers fall into groups: queries answered from the table, requests relayed to the server,
// the server's answers to those, and notices that change the table. The base class registers its
// own first.
void ResourceListManager::register_message_handlers() {
  Entity::register_message_handlers();
  add_message_handler("resource_list", &ResourceListManager::on_resource_list);
  add_message_handler("get_resource_type_list", &ResourceListManager::on_get_resource_type_list);
  add_message_handler("get_list_by_type", &ResourceListManager::on_get_list_by_type);
  add_message_handler("search_by_filename", &ResourceListManager::on_search_by_filename);
  add_message_handler("register_for_updates", &ResourceListManager::on_register_for_updates);
  add_message_handler("unregister_for_updates", &ResourceListManager::on_unregister_for_updates);
  add_message_handler("store_resource", &ResourceListManager::on_store_resource);
  add_message_handler("update_resource", &ResourceListManager::on_update_resource);
  add_message_handler("remove_resource", &ResourceListManager::on_remove_resource);
  add_message_handler("get_resource", &ResourceListManager::on_get_resource);
  add_message_handler("update_description", &ResourceListManager::on_update_description);
  add_message_handler("update_preview", &ResourceListManager::on_update_preview);
  add_message_handler("copy_resource", &ResourceListManager::on_copy_resource);
  add_message_handler("re_register", &ResourceListManager::on_re_register);
  add_message_handler("resource_got", &ResourceListManager::on_resource_got);
  add_message_handler("resource_operation_response",
                      &ResourceListManager::on_resource_operation_response);
  add_message_handler("preview_got", &ResourceListManager::on_preview_got);
  add_message_handler("protocol_data", &ResourceListManager::on_protocol_data);
  add_message_handler("set_connection_ptr", &ResourceListManager::on_set_connection_ptr);
  add_message_handler("resource_loaded", &ResourceListManager::on_resource_loaded);
  add_message_handler("resource_load_failed", &ResourceListManager::on_resource_load_failed);
  add_message_handler("new_resource_notify", &ResourceListManager::on_new_resource_notify);
  add_message_handler("updated_resource_notify", &ResourceListManager::on_updated_resource_notify);
  add_message_handler("deleted_resource_notify", &ResourceListManager::on_deleted_resource_notify);
}

void ResourceListManager::inner_creation_notify(Message* init_msg) {
  Entity::inner_creation_notify(init_msg);
  MutexLock hold(list_mutex_);
  // The server is known only from the init message. Without a "server_name" the relay handlers
  // drop their requests, previews are not asked for, and list messages from the network are
  // refused.
  if (init_msg && typed(*init_msg, "server_name", DynamicDataStruct::T_STRING)) {
    server_ = text_or(*init_msg, "server_name", "");
    server_instance_ = int_or(*init_msg, "server_instance", 0);
  }
  if (file_exists(kPreviewsFile)) open_previews(false);
}

// ---- lookups ----

int64_t ResourceListManager::position_of(int32_t id) const {
  auto found = positions_.find(id);
  return found == positions_.end() ? -1 : static_cast<int64_t>(found->second);
}

// True once a list was accepted or its load was reported as failed, so a ready manager may hold an
// empty table.
bool ResourceListManager::is_ready() {
  MutexLock hold(list_mutex_);
  return ready_;
}

// Gathers a resource's fields under one lock, so that they belong to the same state of the list,
// which separate getter calls would not ensure. An unknown id gets the defaults, but its
// dependencies are still counted, since they are kept by id and not by row. The count stops at
// dependency_limit.
void ResourceListManager::get_listing(int32_t id, size_t dependency_limit, std::string& type_name,
                                      std::string& description, Listing& out) {
  MutexLock hold(list_mutex_);
  const int64_t at = position_of(id);
  if (at < 0) {
    type_name.clear();
    description = "No description";
    out.version = 0;
    out.size = 0;
  } else {
    const auto i = static_cast<size_t>(at);
    // Assigned in place: a caller that keeps its strings keeps the storage.
    if (i < columns_.names.size()) {
      type_name = columns_.names[i];
    } else {
      type_name.clear();
    }
    if (i < columns_.descriptions.size()) {
      description = columns_.descriptions[i];
    } else {
      description.clear();
    }
    out.version = at_or(columns_.versions, i, 0);
    out.size = at_or(columns_.sizes, i, 0);
  }
  out.dependencies = count_all_dependencies_locked(id, dependency_limit);
}

// An unknown id gives 0, the same as a row without a version; on_preview_got stores that 0 with a
// preview whose resource is not listed.
int32_t ResourceListManager::get_version(int32_t id) {
  MutexLock hold(list_mutex_);
  const int64_t at = position_of(id);
  return at < 0 ? 0 : at_or(columns_.versions, static_cast<size_t>(at), 0);
}

std::string ResourceListManager::get_type_name(int32_t id) {
  MutexLock hold(list_mutex_);
  const int64_t at = position_of(id);
  return at < 0 ? std::string() : at_or(columns_.names, static_cast<size_t>(at));
}

std::string ResourceListManager::get_description(int32_t id) {
  MutexLock hold(list_mutex_);
  const int64_t at = position_of(id);
  return at < 0 ? std::string("No description")
                : at_or(columns_.descriptions, static_cast<size_t>(at));
}

std::string ResourceListManager::get_filename(int32_t id) {
  MutexLock hold(list_mutex_);
  const int64_t at = position_of(id);
  return at < 0 ? std::string() : at_or(columns_.filenames, static_cast<size_t>(at));
}

int32_t ResourceListManager::get_size(int32_t id) {
  MutexLock hold(list_mutex_);
  const int64_t at = position_of(id);
  return at < 0 ? 0 : at_or(columns_.sizes, static_cast<size_t>(at), 0);
}

// The column holds the raw digest bytes, and each becomes two lower-case hex digits, high half
// first: byte 0x9C gives "9c", and a 16-byte digest gives 32 characters.
std::string ResourceListManager::get_md5(int32_t id) {
  MutexLock hold(list_mutex_);
  const int64_t at = position_of(id);
  if (at < 0) return {};
  const std::string digest = at_or(columns_.md5s, static_cast<size_t>(at));
  static const char kHex[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(digest.size() * 2);
  for (char c : digest) {
    // Made unsigned first: where char is signed, a byte of 0x80 or more would shift as a negative
    // number and index outside the digits.
    const auto byte = static_cast<unsigned char>(c);
    hex.push_back(kHex[byte >> 4]);
    hex.push_back(kHex[byte & 15]);
  }
  return hex;
}

std::vector<int32_t> ResourceListManager::get_dependencies(int32_t id) {
  MutexLock hold(list_mutex_);
  auto found = dependencies_.find(id);
  return found == dependencies_.end() ? std::vector<int32_t>() : found->second;
}

// Lists the direct dependencies of the id and then, depth first, those of each dependency reached.
// Duplicates are kept: with 1 -> {2, 3} and 2 -> {3}, resource 1 gives 2, 3, 3. A cycle ends where
// it meets its own path: with 1 -> {2} and 2 -> {1} the result is 2, 1, so the id asked for can be
// in its own result.
std::vector<int32_t> ResourceListManager::get_all_dependencies(int32_t id) {
  // Lists change on the main thread while the resource manager's thread
  // expands them: under the lock like every other lookup.
  MutexLock hold(list_mutex_);
  static const std::vector<int32_t> none;
  auto direct = [this](int32_t of) -> const std::vector<int32_t>& {
    auto found = dependencies_.find(of);
    return found == dependencies_.end() ? none : found->second;
  };
  std::vector<int32_t> all;
  bool capped = false;
  // Takes a list whole or not at all, so the result never passes kMaxExpandedDependencies and does
  // not end in the middle of a resource's list. The cap also bounds the walk, because a frame is
  // pushed only for an entry already appended.
  auto append = [&](const std::vector<int32_t>& ids) {
    if (all.size() + ids.size() > kMaxExpandedDependencies) {
      capped = true;
      return false;
    }
    all.insert(all.end(), ids.begin(), ids.end());
    return true;
  };
  // Depth first without recursion: a long chain from the list must not
  // exhaust the stack.
  struct Frame {
    int32_t id;
    size_t next;
  };
  std::vector<Frame> path;
  // How often an id is on the current path. It is lowered again when the frame is popped, so an id
  // reached by two separate branches is expanded in both and only a true cycle is cut.
  std::unordered_map<int32_t, int32_t> on_path;
  if (append(direct(id))) {
    path.push_back({id, 0});
    ++on_path[id];
  }
  while (!path.empty() && !capped) {
    Frame& frame = path.back();
    const std::vector<int32_t>& children = direct(frame.id);
    if (frame.next >= children.size()) {
      --on_path[frame.id];
      path.pop_back();
      continue;
    }
    // The position is advanced before the push below: push_back may move the frames, after which
    // the reference to this one is dead.
    const int32_t child = children[frame.next++];
    if (on_path[child] > 0) continue;
    if (!append(direct(child))) break;
    path.push_back({child, 0});
    ++on_path[child];
  }
  if (capped) {
    log_at("Dependencies of resource " + std::to_string(id) + " expand past " +
               std::to_string(kMaxExpandedDependencies) + " entries; the rest is left out\n",
           "ResourceListManager", Logger::WARNING, __LINE__);
  }
  return all;
}

size_t ResourceListManager::count_all_dependencies(int32_t id, size_t limit) {
  MutexLock hold(list_mutex_);
  return count_all_dependencies_locked(id, limit);
}

// Counts what get_all_dependencies would list, without building the list; the caller holds the
// lock. With 1 -> {2, 3} and 2 -> {3} the count starts at 2 and becomes 3 when 2 is entered. With
// a limit of 2 the walk does not start at all. The limit is the only bound on the work, so a very
// large one can be slow on a graph with many shared branches.
size_t ResourceListManager::count_all_dependencies_locked(int32_t id, size_t limit) const {
  static const std::vector<int32_t> none;
  auto direct = [this](int32_t of) -> const std::vector<int32_t>& {
    auto found = dependencies_.find(of);
    return found == dependencies_.end() ? none : found->second;
  };
  // The walk of get_all_dependencies; every frame it pushes was counted.
  struct Frame {
    int32_t id;
    size_t next;
  };
  size_t count = direct(id).size();
  // Most resources depend on nothing: no walk to set up.
  if (count == 0) return 0;
  std::vector<Frame> path{{id, 0}};
  std::unordered_map<int32_t, int32_t> on_path{{id, 1}};
  while (!path.empty() && count < limit) {
    Frame& frame = path.back();
    const std::vector<int32_t>& children = direct(frame.id);
    if (frame.next >= children.size()) {
      --on_path[frame.id];
      path.pop_back();
      continue;
    }
    const int32_t child = children[frame.next++];
    if (on_path[child] > 0) continue;
    count += direct(child).size();
    path.push_back({child, 0});
    ++on_path[child];
  }
  // A list is added whole, so the count may have jumped past the limit in the last step.
  return std::min(count, limit);
}

// Tries the index for the text as given, then scans for the first row whose description contains
// it, ignoring ASCII case: "tree" can find "Old Oak Tree". The empty text is turned away first
// because it would be found in every description. The answer is -1 when nothing fits.
int32_t ResourceListManager::find_id_by_description(const std::string& text) {
  if (text.empty()) return -1;
  MutexLock hold(list_mutex_);
  if (const auto* entry = description_index_.find(text)) return entry->value;
  const std::string wanted = lower(text);
  const size_t count = std::min(columns_.descriptions.size(), columns_.ids.size());
  for (size_t i = 0; i < count; ++i) {
    if (lower(columns_.descriptions[i]).find(wanted) != std::string::npos) return columns_.ids[i];
  }
  return -1;
}

// Compares whole names by filename_key and returns the first row that fits, so "My-Map" finds
// "my_map" but "map" does not. The keys are worked out on each call, which makes this a full scan.
int32_t ResourceListManager::find_id_by_filename(const std::string& text) {
  if (text.empty()) return -1;
  const std::string key = filename_key(text);
  MutexLock hold(list_mutex_);
  const size_t count = std::min(columns_.filenames.size(), columns_.ids.size());
  for (size_t i = 0; i < count; ++i) {
    if (filename_key(columns_.filenames[i]) == key) return columns_.ids[i];
  }
  return -1;
}

// Leaves the resource's filename as it is when its id is not listed.
void ResourceListManager::fill_resource_filename(Resource& resource) {
  MutexLock hold(list_mutex_);
  const int64_t at = position_of(resource.get_id());
  if (at < 0) return;
  resource.set_filename(at_or(columns_.filenames, static_cast<size_t>(at)));
}

// Answers type name and filename under a single lock. False means that no list has come yet and
// that nothing was written; once ready, an unlisted id gives true with an empty type name. `ahead`
// is the id the caller expects to ask for next, or 0 for none: it affects speed only, not the
// result.
bool ResourceListManager::get_entity_naming(int32_t id, std::string& type_name, Resource* resource,
                                            int32_t ahead) {
  MutexLock hold(list_mutex_);
  if (!ready_) return false;
  const int64_t at = position_of(id);
  // Copied straight from the columns, without a temporary per text.
  static const std::string none;
  type_name = at < 0 ? none : ref_or(columns_.names, static_cast<size_t>(at), none);
  if (resource) {
    // The resource normally carries the id it was asked for.
    const int64_t own = resource->get_id() == id ? at : position_of(resource->get_id());
    if (own >= 0)
      resource->set_filename(ref_or(columns_.filenames, static_cast<size_t>(own), none));
  }
  const int64_t next = ahead != 0 ? position_of(ahead) : -1;
  if (next >= 0) {
    const auto i = static_cast<size_t>(next);
    // Fetches the characters of the next resource's texts into the cache. The pointer is only a
    // hint here, so an empty string does no harm, but the index must be checked before the element
    // is touched.
    if (i < columns_.names.size()) __builtin_prefetch(columns_.names[i].data());
    if (i < columns_.filenames.size()) __builtin_prefetch(columns_.filenames[i].data());
  }
  return true;
}

size_t ResourceListManager::get_count() {
  MutexLock hold(list_mutex_);
  return columns_.ids.size();
}

// Returns a snapshot: the copy is made under the lock, and the list may have changed by the time
// the caller uses it.
std::vector<int32_t> ResourceListManager::get_ids() {
  MutexLock hold(list_mutex_);
  return columns_.ids;
}

std::vector<EntityInfo> ResourceListManager::get_listeners() {
  MutexLock hold(list_mutex_);
  return listeners_;
}

EntityInfo ResourceListManager::get_resource_server() {
  MutexLock hold(list_mutex_);
  return EntityInfo(server_.c_str(), server_instance_);
}

// ---- previews ----

void ResourceListManager::build_default_preview() {
  // The header "16 16 3 1" says 16 columns, 16 rows, 3 colours and 1 character per pixel, so the
  // array must hold 1 + 3 + 16 = 20 strings. The count is taken from the array and follows it when
  // it is edited.
  XPMReader reader(kPlaceholder, sizeof kPlaceholder / sizeof kPlaceholder[0]);
  std::vector<uint8_t> pixels(reader.get_data_size(1));
  // A failed load gives a preview with empty data instead of half-written pixels; width and height
  // are set either way.
  if (pixels.empty() || !reader.load(pixels.data(), 1)) pixels.clear();
  default_preview_.set_int_var("width", reader.get_width());
  default_preview_.set_int_var("height", reader.get_height());
  default_preview_.set_data_var("data", pixels.data(), static_cast<int32_t>(pixels.size()));
}

// Opens the preview store once; further calls find it open and return true. With create false a
// missing file leaves previews_ null, which readers take as having no previews. The caller holds
// list_mutex_.
bool ResourceListManager::open_previews(bool create) {
  if (previews_) return true;
  if (!create && !file_exists(kPreviewsFile)) return false;
  previews_ = std::make_unique<SDB_File>(".", kPreviewsName, false);
  return true;
}

bool ResourceListManager::has_preview(int32_t id) {
  MutexLock hold(list_mutex_);
  return previews_ && previews_->contains(preview_key(id));
}

// Has three outcomes. Without a stored record the caller gets a copy of the placeholder. A record
// that cannot be read or unpacked gives just an empty "data". Otherwise the record comes back with
// its pixels inflated, or with empty "data" and its other fields kept when inflating fails.
DynamicDataStruct ResourceListManager::get_preview(int32_t id) {
  MutexLock hold(list_mutex_);
  const std::string key = preview_key(id);
  if (!previews_ || !previews_->contains(key)) {
    // A copy that shares nothing: callers may be on another thread.
    DynamicDataStruct copy = default_preview_;
    copy.unshare();
    return copy;
  }
  DynamicDataStruct preview;
  DynamicBuffer stored;
  // read_pair answers non-zero on failure while unpack answers true on success, hence the one
  // negation.
  if (previews_->read_pair(key, stored) ||
      !preview.unpack(stored.data, static_cast<uint32_t>(stored.size))) {
    preview.clear();
    preview.set_data_var("data", nullptr, 0);
    return preview;
  }
  int32_t packed_size = 0;
  const void* packed = typed(preview, "data", DynamicDataStruct::T_DATA)
                           ? preview.get_data_var("data", packed_size)
                           : nullptr;
  // The cap is 4096 * 4096 * 2 = 33554432 bytes, so a small record cannot make this allocate
  // without limit.
  Decompressor pixels(0, kMaxPreviewBytes);
  const bool ok = packed && packed_size > 0 &&
                  pixels.decompress(packed, static_cast<size_t>(packed_size), false);
  // Only now, after inflating: the packed pointer was obtained from this variable.
  preview.delete_var("data");
  if (ok) {
    preview.set_data_var("data", pixels.output.data, static_cast<int32_t>(pixels.output.size));
  } else {
    preview.set_data_var("data", nullptr, 0);
  }
  return preview;
}

// Compresses each preview received and files it under its id, replacing an earlier one. Entries
// without data or that fail to compress are skipped, and the rest of the list is still stored.
// Listeners are told once at the end, not per preview.
void ResourceListManager::on_preview_got(Message* msg) {
  if (!typed(*msg, "preview_list", DynamicDataStruct::T_DDS_ARRAY)) return;
  const std::vector<DynamicDataStruct>& list =
      msg->get_dynamic_data_struct_array_var("preview_list");
  MutexLock hold(list_mutex_);
  for (const DynamicDataStruct& record : list) {
    if (!typed(record, "data", DynamicDataStruct::T_DATA)) continue;
    int32_t size = 0;
    const void* pixels = record.get_data_var("data", size);
    Compressor packed(0);
    if (!packed.compress(pixels, pixels ? static_cast<size_t>(size) : 0, false)) continue;
    const int32_t id = int_or(record, "id", 0);
    DynamicDataStruct preview;
    preview.set_int_var("width", int_or(record, "width", 0));
    preview.set_int_var("height", int_or(record, "height", 0));
    preview.set_data_var("data", packed.output.data, static_cast<int32_t>(packed.output.size));
    // The version is the one in the list and not one from the message: take_list compares it with
    // the list's version on the next start to tell whether the preview is out of date.
    const int32_t version = get_version(id);
    preview.set_int_var("version", version);
    std::vector<uint8_t> bytes;
    preview.pack(bytes);
    open_previews(true);
    const std::string key = preview_key(id);
    if (previews_->contains(key)) previews_->remove_pair(key);
    // Non-zero means the write failed; the loop then goes on with the next preview.
    if (previews_->write_pair(key, bytes.data(), bytes.size(), static_cast<uint32_t>(version), "",
                              "")) {
      log_at("Preview " + std::to_string(id) + " could not be stored\n", "ResourceListManager",
             Logger::ERROR_MINOR, __LINE__);
    }
  }
  notify_listeners("resource_list_changed", nullptr);
}

// ---- the list ----

bool ResourceListManager::refused_list_sender(const Message* msg) {
  if (!msg->is_from_network()) return false;
  MutexLock hold(list_mutex_);
  if (has_server() && msg->sender == EntityInfo(server_.c_str(), server_instance_)) return false;
  log_at("Refused " + std::string(msg->get_type()) + " from " + msg->sender.to_string() +
             ": not the resource server\n",
         "Resource List Manager", Logger::WARNING, __LINE__);
  return true;
}

void ResourceListManager::on_resource_list(Message* msg) {
  if (refused_list_sender(msg)) return;
  take_list(*msg);
}

// Replaces the table by the list given, then answers waiting requests, tells the listeners and
// asks for previews. Other than "OK" as status, missing descriptions or too many entries leave the
// table, the ready state and the queue as they were.
void ResourceListManager::take_list(const DynamicDataStruct& list) {
  MutexLock hold(list_mutex_);
  // The list could not be had: the manager becomes ready with what it holds, so that queued
  // requests get an answer instead of waiting for good.
  if (list.is_var("failed")) {
    ready_ = true;
    replay_queued();
    return;
  }
  if (text_or(list, "status", "") != "OK") return;
  if (!list.is_var("descriptions")) {
    log_at("Invalid message (no descriptions found)\n", "Resource List Manager",
           Logger::ERROR_MINOR, __LINE__);
    return;
  }
  const size_t entries = ints(list, "ids").size();
  if (entries > kMaxEntries) {
    log_at("Resource list of " + std::to_string(entries) + " entries refused (more than " +
               std::to_string(kMaxEntries) + "); the list held stays\n",
           "Resource List Manager", Logger::ERROR_MINOR, __LINE__);
    return;
  }
  std::string latest_operation;
  int32_t latest_operation_id = 0;
  if (list.is_var("latest_operation")) {
    latest_operation = text_or(list, "latest_operation", "");
    latest_operation_id = int_or(list, "latest_operation_id", 0);
  }
  std::vector<int32_t> to_fetch;
  // The resource just added or changed needs a fresh preview; a removed one has none to fetch.
  if (latest_operation_id != 0 && latest_operation != "remove")
    to_fetch.push_back(latest_operation_id);

  bool changed = false;
  // The compound |= runs replace_column for each column. Written as `changed ||
  // replace_column(...)`, the first difference would stop the remaining columns from being
  // replaced.
  changed |= replace_column(columns_.descriptions, texts(list, "descriptions"));
  changed |= replace_column(columns_.ids, ints(list, "ids"));
  changed |= replace_column(columns_.versions, ints(list, "versions"));
  changed |= replace_column(columns_.names, texts(list, "names"));
  changed |= replace_column(columns_.filenames, texts(list, "filenames"));
  changed |= replace_column(columns_.sizes, ints(list, "sizes"));
  changed |= replace_column(columns_.md5s, texts(list, "md5s"));
  rebuild_indexes();

  const std::vector<std::string>& dependency_texts = texts(list, "dependency_list");
  const size_t with_dependencies = std::min(dependency_texts.size(), columns_.ids.size());
  for (size_t i = 0; i < with_dependencies; ++i) {
    // An empty text is passed over, because set_dependencies_from_text would read it as the single
    // id 0.
    if (!dependency_texts[i].empty())
      set_dependencies_from_text(columns_.ids[i], dependency_texts[i]);
  }

  // Runs for the first list only and so must come before ready_ is set. A preview is asked for
  // when none is stored or the stored one is older: stored version 3 against listed version 4 is
  // fetched, 4 against 4 is not.
  if (!list.is_var("dont_get_previews") && !ready_) {
    for (size_t i = 0; i < columns_.ids.size(); ++i) {
      const int32_t id = columns_.ids[i];
      const std::string key = preview_key(id);
      if (!previews_ || !previews_->contains(key) ||
          static_cast<int32_t>(previews_->get_version(key)) < at_or(columns_.versions, i, 0)) {
        to_fetch.push_back(id);
      }
    }
  }

  // Must precede the replay, or the handlers would find the manager not ready and queue the same
  // requests again.
  ready_ = true;
  replay_queued();
  if (changed) {
    log_at("Got resource list: " + std::to_string(columns_.ids.size()) + " resources available\n",
           "ResourceListManager", Logger::INFO, __LINE__);
  }
  if (latest_operation_id != 0) {
    DynamicDataStruct operation;
    operation.set_str_var("latest_operation", latest_operation.c_str());
    operation.set_int_var("latest_operation_id", latest_operation_id);
    notify_listeners("resource_list_changed", &operation);
  } else {
    notify_listeners("resource_list_changed", nullptr);
  }
  // A request nobody could answer is not sent.
  if (!to_fetch.empty() && has_server()) {
    auto* request = new Message;
    request->set_int_array_var("id_list", &to_fetch);
    send_message("get_preview", server_.c_str(), server_instance_, request);
  }
}

// Maps ids and descriptions to the current rows. It must run after each change that moves rows,
// since positions_ holds row numbers. When an id or a description occurs twice, the last row wins.
void ResourceListManager::rebuild_indexes() {
  positions_.clear();
  description_index_.clear();
  for (size_t i = 0; i < columns_.ids.size(); ++i) positions_[columns_.ids[i]] = i;
  const size_t described = std::min(columns_.descriptions.size(), columns_.ids.size());
  for (size_t i = 0; i < described; ++i) {
    description_index_.get_or_insert(columns_.descriptions[i]).value = columns_.ids[i];
  }
}

// Replaces the dependencies of the id by the numbers in a comma-separated text. "5, 12x,,-3" gives
// 5, 12, 0, -3. The loop condition includes the end of the text, so a trailing comma adds one more
// empty piece: "7," gives 7, 0.
void ResourceListManager::set_dependencies_from_text(int32_t id, const std::string& text) {
  std::vector<int32_t>& ids = dependencies_[id];
  ids.clear();
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(',', start);
    if (end == std::string::npos) end = text.size();
    // A piece reads as a decimal integer: leading sign and digits, the rest
    // ignored, nothing read as 0, out of range clamped.
    const std::string piece = text.substr(start, end - start);
    const char* c = piece.c_str();
    while (*c == ' ' || *c == '\t') ++c;
    bool negative = false;
    if (*c == '-' || *c == '+') negative = *c++ == '-';
    int64_t value = 0;
    while (*c >= '0' && *c <= '9') {
      // Held at INT32_MAX + 1 after each digit, so no number of digits can overflow the 64-bit
      // value. The extra 1 lets "-2147483648" come out exact, while "99999999999" is clamped to
      // 2147483647 below.
      value = std::min<int64_t>(value * 10 + (*c++ - '0'), int64_t{INT32_MAX} + 1);
    }
    if (negative) value = -value;
    ids.push_back(static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX)));
    start = end + 1;
  }
}

void ResourceListManager::replay_queued() {
  std::vector<std::unique_ptr<Message>> waiting;
  // The queue is emptied before the handlers run: one that queues its message again adds to the
  // fresh queue and not to the vector being walked.
  waiting.swap(queued_);
  for (auto& held : waiting) {
    Message* msg = held.release();
    // input_message takes the message over when it answers true; otherwise it still belongs to
    // this loop and is destroyed here.
    if (!input_message(msg)) Message::destroy(msg);
  }
}

// Keeps a copy because the handler does not own the message it was given. The sender is needed in
// it, since the replay answers to that address. The caller holds list_mutex_.
void ResourceListManager::queue_copy(const Message* msg) {
  queued_.push_back(std::make_unique<Message>(*msg));
}

// Makes a message of its own for each listener, since a message passed to send_message is no
// longer the caller's. A null payload sends an empty one. The caller holds list_mutex_.
void ResourceListManager::notify_listeners(const std::string& type,
                                           const DynamicDataStruct* payload) {
  for (const EntityInfo& listener : listeners_) {
    auto* note = payload ? new Message(*payload) : new Message;
    send_message(type.c_str(), listener.name, listener.instance, note);
  }
}

// Without search text and type the reply is the whole table. A type alone selects its rows by
// exact name. Search text matches part of a description or filename, ignoring case, or the entire
// id: "12" finds id 12 and not id 123 by its number. A type given along with it narrows the result
// further.
void ResourceListManager::on_get_resource_type_list(Message* msg) {
  MutexLock hold(list_mutex_);
  if (!ready_) {
    log_at("Trying to obtain resource list while not ready\n", "ListManager", Logger::ERROR_MINOR,
           __LINE__);
    queue_copy(msg);
    return;
  }
  const std::string search = lower(text_or(*msg, "searchstr", ""));
  const bool has_type = msg->is_var("type");
  const std::string type = text_or(*msg, "type", "");
  auto* reply = new Message;
  if (search.empty() && !has_type) {
    reply->set_string_array_var("descriptions", &columns_.descriptions);
    reply->set_int_array_var("ids", &columns_.ids);
    reply->set_int_array_var("versions", &columns_.versions);
    reply->set_string_array_var("names", &columns_.names);
    reply->set_string_array_var("filenames", &columns_.filenames);
    send_message("resource_list", msg->sender.name, msg->sender.instance, reply);
    return;
  }
  if (search.empty()) {
    const std::vector<std::string> known = get_resource_type_names();
    if (std::find(known.begin(), known.end(), type) == known.end()) {
      log_at("Requested type (" + type + ") doesnt exist!\n", "ListManager", Logger::WARNING,
             __LINE__);
      // The reply was never sent and so must be freed here. The requester gets no answer for an
      // unknown type.
      Message::destroy(reply);
      return;
    }
  }
  Columns picked;
  for (size_t i = 0; i < columns_.ids.size(); ++i) {
    const std::string name = at_or(columns_.names, i);
    if (search.empty()) {
      if (name != type) continue;
    } else {
      if (!type.empty() && name != type) continue;
      const bool matches =
          lower(at_or(columns_.descriptions, i)).find(search) != std::string::npos ||
          lower(at_or(columns_.filenames, i)).find(search) != std::string::npos ||
          std::to_string(columns_.ids[i]) == search;
      if (!matches) continue;
    }
    picked.descriptions.push_back(at_or(columns_.descriptions, i));
    picked.ids.push_back(columns_.ids[i]);
    picked.versions.push_back(at_or(columns_.versions, i, 0));
    picked.filenames.push_back(at_or(columns_.filenames, i));
    picked.names.push_back(name);
  }
  reply->set_string_array_var("descriptions", &picked.descriptions);
  reply->set_int_array_var("ids", &picked.ids);
  reply->set_int_array_var("versions", &picked.versions);
  reply->set_string_array_var("filenames", &picked.filenames);
  reply->set_string_array_var("names", &picked.names);
  send_message("resource_list", msg->sender.name, msg->sender.instance, reply);
}

// Compares type names without regard to case, unlike the exact match in on_get_resource_type_list,
// and does not test whether the type exists: an unknown one is answered with empty lists. The
// reply carries the type in lower case.
void ResourceListManager::on_get_list_by_type(Message* msg) {
  MutexLock hold(list_mutex_);
  if (!ready_) {
    queue_copy(msg);
    return;
  }
  if (!msg->is_var("type")) return;
  const std::string type = lower(text_or(*msg, "type", ""));
  std::vector<std::string> descriptions;
  std::vector<int32_t> ids;
  std::vector<std::string> filenames;
  std::vector<int32_t> versions;
  for (size_t i = 0; i < columns_.ids.size(); ++i) {
    if (lower(at_or(columns_.names, i)) != type) continue;
    descriptions.push_back(at_or(columns_.descriptions, i));
    ids.push_back(columns_.ids[i]);
    filenames.push_back(at_or(columns_.filenames, i));
    versions.push_back(at_or(columns_.versions, i, 0));
  }
  auto* reply = new Message;
  reply->set_str_var("type", type.c_str());
  reply->set_string_array_var("description_list", &descriptions);
  reply->set_int_array_var("id_list", &ids);
  reply->set_string_array_var("filename_list", &filenames);
  reply->set_int_array_var("version_list", &versions);
  send_message("resource_list_by_type", msg->sender.name, msg->sender.instance, reply);
}

// Finds filenames that begin with the pattern, case included: "map" matches "map_01" but not
// "Map_01". An empty pattern matches every row. Before the list is there the request is dropped
// and not queued.
void ResourceListManager::on_search_by_filename(Message* msg) {
  MutexLock hold(list_mutex_);
  if (!ready_ || !typed(*msg, "filename", DynamicDataStruct::T_STRING)) return;
  const std::string pattern = msg->get_str_var("filename");
  std::vector<int32_t> matches;
  for (size_t i = 0; i < columns_.ids.size(); ++i) {
    // Comparing from position 0 is valid for an empty filename too, and a name shorter than the
    // pattern simply compares unequal.
    if (at_or(columns_.filenames, i).compare(0, pattern.size(), pattern) == 0) {
      matches.push_back(columns_.ids[i]);
    }
  }
  auto* reply = new Message;
  reply->set_str_var("pattern", pattern.c_str());
  reply->set_int_array_var("matches", &matches);
  send_message("filename_search_response", msg->sender.name, msg->sender.instance, reply);
}

// A sender is held once however often it registers, so it gets one note per change. This works
// before the list has arrived, and such a listener is told when it does.
void ResourceListManager::on_register_for_updates(Message* msg) {
  MutexLock hold(list_mutex_);
  if (std::find(listeners_.begin(), listeners_.end(), msg->sender) == listeners_.end()) {
    listeners_.push_back(msg->sender);
  }
}

void ResourceListManager::on_unregister_for_updates(Message* msg) {
  MutexLock hold(list_mutex_);
  listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), msg->sender),
                   listeners_.end());
}

// ---- the relay ----

void ResourceListManager::forward(const Message* msg, const char* type) {
  auto* copy = new Message(*msg);
  copy->delete_var("__original_sender_name");
  copy->delete_var("__original_sender_instance");
  copy->set_str_var("__original_sender_name", msg->sender.name);
  copy->set_int_var("__original_sender_instance", msg->sender.instance);
  send_message(type, server_.c_str(), server_instance_, copy);
}

void ResourceListManager::on_store_resource(Message* msg) {
  if (!has_server()) return;
  forward(msg, "store_resource");
}

void ResourceListManager::on_update_resource(Message* msg) {
  if (!has_server()) return;
  // int_or gives 0 for a missing or wrongly typed id as well, so one test covers these and id 0,
  // which is the resource list itself. The other relay handlers use the same test on "id".
  if (int_or(*msg, "packed_resource__resource_id", 0) == 0) {
    log_at("ID not specified in update\n", "Resource List Manager", Logger::ERROR_MINOR, __LINE__);
    return;
  }
  forward(msg, "update_resource");
}

void ResourceListManager::on_remove_resource(Message* msg) {
  if (!has_server()) return;
  if (int_or(*msg, "id", 0) == 0) {
    log_at("ID not specified in remove\n", "Resource List Manager", Logger::ERROR_MINOR, __LINE__);
    return;
  }
  forward(msg, "remove_resource");
}

void ResourceListManager::on_get_resource(Message* msg) {
  if (!has_server() || int_or(*msg, "id", 0) == 0) return;
  forward(msg, "get_resource");
}

void ResourceListManager::on_update_description(Message* msg) {
  if (!has_server()) return;
  if (int_or(*msg, "id", 0) == 0) {
    log_at("ID not specified in update_description\n", "Resource List Manager", Logger::ERROR_MINOR,
           __LINE__);
    return;
  }
  forward(msg, "update_description");
}

void ResourceListManager::on_update_preview(Message* msg) {
  if (!has_server()) return;
  if (int_or(*msg, "id", 0) == 0) {
    log_at("ID not specified in update_preview\n", "Resource List Manager", Logger::ERROR_MINOR,
           __LINE__);
    return;
  }
  forward(msg, "update_preview");
}

// Builds a new message with just the id instead of using forward. The network mark therefore has
// to be carried over by hand, or a remote request would reach the server as a local one.
void ResourceListManager::on_copy_resource(Message* msg) {
  if (!has_int(*msg, "resource_id") || !has_server()) return;
  auto* copy = new Message;
  copy->set_int_var("id", msg->get_int_var("resource_id"));
  copy->set_str_var("__original_sender_name", msg->sender.name);
  copy->set_int_var("__original_sender_instance", msg->sender.instance);
  copy->set_from_network(msg->is_from_network());
  send_message("copy_resource", server_.c_str(), server_instance_, copy);
}

// Asks the server for the resource in the manager's own name. With its own address as sender,
// forward records the manager as the original sender, and on_resource_got recognises the answer by
// that and sends it back as an update. The message itself is rewritten, so the original requester
// is no longer in it afterwards.
void ResourceListManager::on_re_register(Message* msg) {
  if (!has_int(*msg, "resource_id")) return;
  const int32_t id = msg->get_int_var("resource_id");
  msg->delete_var("id");
  msg->set_int_var("id", id);
  msg->sender = get_info();
  on_get_resource(msg);
}

// Passes a fetched resource to whoever asked for it. An answer without an original sender is
// dropped, since there is nobody to send it to.
void ResourceListManager::on_resource_got(Message* msg) {
  if (!has_server()) return;
  const std::string name = text_or(*msg, "__original_sender_name", "");
  const int32_t number = int_or(*msg, "__original_sender_instance", 0);
  if (name.empty()) return;
  auto* copy = new Message(*msg);
  copy->delete_var("__original_sender_name");
  copy->delete_var("__original_sender_instance");
  if (EntityInfo(name.c_str(), number) == get_info()) {
    // What the list manager fetched goes back to the server as an update.
    copy->sender = get_info();
    on_update_resource(copy);
    // on_update_resource forwards a copy of its own, so this one is still owned here. On the path
    // below, send_message takes it over instead.
    Message::destroy(copy);
    return;
  }
  send_message("resource_got", name.c_str(), number, copy);
}

// Relays the server's verdict to the requester under the name "operation_response". The copy still
// contains the two original sender variables.
void ResourceListManager::on_resource_operation_response(Message* msg) {
  const std::string name = text_or(*msg, "__original_sender_name", "");
  if (name.empty()) {
    log_at("original_sender has no name\n", "Resource List Manager", Logger::ERROR_MINOR, __LINE__);
    return;
  }
  send_message("operation_response", name.c_str(), int_or(*msg, "__original_sender_instance", 0),
               new Message(*msg));
}

// ---- the editor protocol ----

void ResourceListManager::on_protocol_data(Message* msg) {
  Protocol* editor = Protocol::get("editor");
  EntityManager* entities = EntityManager::get_instance();
  if (!editor || !entities || !entities->get_entity(kEditorConnection, 0)) return;
  int32_t size = 0;
  const void* data = typed(*msg, "protocol_data", DynamicDataStruct::T_DATA)
                         ? msg->get_data_var("protocol_data", size)
                         : nullptr;
  if (!data || size <= 0) return;
  // Others may be reading the protocol while it is replaced, so the write lock is held for the
  // replacement alone.
  editor->get_lock().write_lock();
  const bool ok = editor->set_protocol_data(data, static_cast<uint32_t>(size));
  editor->get_lock().write_unlock();
  if (!ok) return;
  log_at("Setting editor communications protocol\n", "Connection Entity", Logger::INFO, __LINE__);
  // The connection entity hands out its manager on request; the answer
  // makes it ready, which sends what it queued meanwhile.
  {
    MutexLock hold(list_mutex_);
    // Set before the request goes out: on_set_connection_ptr ignores an answer that finds the flag
    // clear.
    editor_protocol_pending_ = true;
  }
  send_message("get_tcp_msg_client_ptr", kEditorConnection, 0);
}

void ResourceListManager::on_set_connection_ptr(Message* msg) {
  // The message carries a raw pointer that is followed below, and such a pointer means something
  // only within this process and from the entity that owns the manager.
  if (msg->is_from_network() || msg->sender != EntityInfo(kEditorConnection, 0)) {
    log_at("Refused set_connection_ptr from " + msg->sender.to_string() + "\n",
           "Resource List Manager", Logger::WARNING, __LINE__);
    return;
  }
  auto* manager = static_cast<ConnectionManagerBase*>(
      typed(*msg, "connection_ptr", DynamicDataStruct::T_POINTER)
          ? msg->get_pointer_var("connection_ptr")
          : nullptr);
  {
    MutexLock hold(list_mutex_);
    // One answer is used per protocol installed. A null pointer leaves the flag set, so a later
    // answer can still complete the work.
    if (!editor_protocol_pending_ || !manager) return;
    editor_protocol_pending_ = false;
  }
  // Called with list_mutex_ released, because becoming ready makes the manager send what it had
  // queued.
  manager->set_ready(true);
}

// ---- resource 0 ----

void ResourceListManager::on_resource_loaded(Message* msg) {
  if (msg->is_from_network()) {
    log_at("Refused resource_loaded from the network (" + msg->sender.to_string() + ")\n",
           "Resource List Manager", Logger::WARNING, __LINE__);
    return;
  }
  Entity* entity = ResourceEntity::live_pointer(*msg);
  if (!entity) {
    log_at("Ignored resource_loaded without a resource\n", "Resource List Manager",
           Logger::ERROR_MINOR, __LINE__);
    return;
  }
  auto* list = dynamic_cast<DataResourceEntity*>(entity);
  if (!list || list->get_resource_id() != 0) {
    log_at("Resource manager received wrong resource list\n", "Resource_manager",
           Logger::ERROR_SEVERE, __LINE__);
    return;
  }
  take_list(list->get_record());
  // Sent after the record was taken in: dropping the last parent lets the entity be killed, and
  // its record goes with it.
  send_message("resource_unparent", "resource", 0);
}

void ResourceListManager::on_resource_load_failed(Message*) {}

// ---- notifications ----

void ResourceListManager::align_columns() {
  const size_t n = columns_.ids.size();
  columns_.descriptions.resize(n);
  columns_.versions.resize(n);
  columns_.names.resize(n);
  columns_.filenames.resize(n);
  columns_.sizes.resize(n);
  columns_.md5s.resize(n);
}

// The row before the first larger id, which keeps an ascending list ascending: with ids 2, 5, 9
// the id 6 goes to row 2. When none is larger it goes to the end.
size_t ResourceListManager::insert_position(int32_t id) const {
  for (size_t i = 0; i < columns_.ids.size(); ++i) {
    if (columns_.ids[i] > id) return i;
  }
  return columns_.ids.size();
}

// Opens an empty row in all seven columns at once. They must have equal length, or an offset could
// lie past the end of a short one. Rows from here on move down by one, so positions_ is out of
// date until rebuild_indexes.
void ResourceListManager::insert_entry(size_t at, int32_t id) {
  const auto offset = static_cast<ptrdiff_t>(at);
  columns_.ids.insert(columns_.ids.begin() + offset, id);
  columns_.descriptions.insert(columns_.descriptions.begin() + offset, std::string());
  columns_.versions.insert(columns_.versions.begin() + offset, 0);
  columns_.names.insert(columns_.names.begin() + offset, std::string());
  columns_.filenames.insert(columns_.filenames.begin() + offset, std::string());
  columns_.sizes.insert(columns_.sizes.begin() + offset, 0);
  columns_.md5s.insert(columns_.md5s.begin() + offset, std::string());
}

// Writes a notice into its row, adding the row when the id is new, and returns its number. The
// caller holds the lock and must call rebuild_indexes afterwards. The digest is left alone: empty
// in a new row, the earlier one in an existing row.
size_t ResourceListManager::store_entry(const EntryFields& fields) {
  set_dependencies_from_text(fields.id, fields.dependences);
  align_columns();
  int64_t at = position_of(fields.id);
  if (at < 0) {
    at = static_cast<int64_t>(insert_position(fields.id));
    insert_entry(static_cast<size_t>(at), fields.id);
  }
  const auto i = static_cast<size_t>(at);
  columns_.descriptions[i] = fields.description;
  columns_.versions[i] = fields.version;
  columns_.names[i] = fields.name;
  columns_.filenames[i] = fields.filename;
  columns_.sizes[i] = fields.size;
  return i;
}

void ResourceListManager::on_new_resource_notify(Message* msg) {
  if (refused_list_sender(msg)) return;
  const EntryFields fields(*msg);
  log_at("New resource: " + std::to_string(fields.id) + " (" + fields.description + ")",
         "ResourceListManager", Logger::INFO, __LINE__);
  MutexLock hold(list_mutex_);
  store_entry(fields);
  rebuild_indexes();
}

void ResourceListManager::on_updated_resource_notify(Message* msg) {
  if (refused_list_sender(msg)) return;
  const EntryFields fields(*msg);
  log_at("Updated resource: " + std::to_string(fields.id) + " (" + fields.description + ")",
         "ResourceListManager", Logger::INFO, __LINE__);
  MutexLock hold(list_mutex_);
  const size_t i = store_entry(fields);
  // Read with bytes_of because a raw digest may contain a NUL byte, where text_or would cut it.
  // The row number is still right, as nothing was inserted since store_entry.
  columns_.md5s[i] = bytes_of(*msg, "md5");
  rebuild_indexes();
  DynamicDataStruct note;
  note.set_int_var("resource_id", fields.id);
  notify_listeners("resource_updated", &note);
}

// Removes the row and the dependencies of the id. For an id that is not listed the rows stay as
// they are.
void ResourceListManager::on_deleted_resource_notify(Message* msg) {
  if (refused_list_sender(msg)) return;
  const int32_t id = int_or(*msg, "resource_id", 0);
  log_at("Deleted resource: " + std::to_string(id), "ResourceListManager", Logger::INFO, __LINE__);
  MutexLock hold(list_mutex_);
  dependencies_.erase(id);
  align_columns();
  const int64_t at = position_of(id);
  if (at >= 0) {
    const auto offset = static_cast<size_t>(at);
    // The row was looked up once, before the first erase, and the same offset serves each column.
    // Aligning beforehand makes that offset mean the same resource in all of them.
    auto drop = [offset](auto& column) {
      if (offset < column.size()) column.erase(column.begin() + static_cast<ptrdiff_t>(offset));
    };
    drop(columns_.ids);
    drop(columns_.descriptions);
    drop(columns_.versions);
    drop(columns_.names);
    drop(columns_.filenames);
    drop(columns_.sizes);
    drop(columns_.md5s);
  }
  // The rows after the erased one moved up: with ids 2, 5, 9, erasing 5 takes 9 from row 2 to row
  // 1, and positions_ would still say 2.
  rebuild_indexes();
}
