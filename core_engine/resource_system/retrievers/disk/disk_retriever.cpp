/*
 * Serves resources from numbered SDB files and stores them there. add_type queues registrations,
 * and read_sdb_resources opens their files and fills stored_list. A fetch passes through two
 * steps: start puts an empty buffer into pending_loads, and update reads all of them as one batch,
 * checks each and sets its request's status. store writes newer copies and keeps stored_list in
 * step with the files; that list has to stay sorted by id, as note_stored and drop_stored search
 * it by halves.
 */
#include "core_engine/resource_system/retrievers/disk/disk_retriever.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <system_error>

#include "core_engine/misc/logging/logger.h"
#include "core_engine/resource_system/manager/resource_list_manager.h"
#include "core_engine/resource_system/resource.h"
#include "core_engine/resource_system/sdb/sdb_file.h"

namespace {

const char* const kModule = "DiskRetriever";
const char* const kSource = "core_engine/resource_system/retrievers/disk_retriever";
const char* const kKeyPrefix = "resource_";
constexpr size_t kKeyPrefixLength = 9;

// Compares ids alone, so a search with IdVersion{id, 0} finds the entry whatever its version is.
bool by_id(const Retriever::IdVersion& a, const Retriever::IdVersion& b) {
  return a.first < b.first;
}

// The id of a "resource_<id>" key; none for any other key.
bool id_of_key(const std::string& key, int32_t& id) {
  if (key.compare(0, kKeyPrefixLength, kKeyPrefix) != 0) return false;
  const char* first = key.data() + kKeyPrefixLength;
  const char* last = key.data() + key.size();
  const auto [end, error] = std::from_chars(first, last, id);
  // The number has to reach the end of the key: "resource_12" gives 12, while "resource_12x" and
  // "resource_" are refused.
  return error == std::errc() && end == last && first != last;
}

std::string type_in_list(int32_t id) {
  ResourceListManager* list = ResourceListManager::get_instance();
  // Without a list manager the type is empty, and update then treats a resource that has a name as
  // a mismatch.
  return list ? list->get_type_name(id) : std::string();
}

}  // namespace

DiskRetriever::DiskRetriever(const std::string& directory, const std::string& name,
                             const std::string& prefix)
    : Retriever(name.empty() ? "disk retriever" : name),
      directory(directory.empty() ? "." : directory),
      prefix(prefix.empty() ? "data" : prefix) {
  // Starts set, so read_sdb_resources may open files that do not exist yet. For a store that only
  // serves, it has to be cleared before that call.
  store_ready = true;
}

DiskRetriever::~DiskRetriever() = default;

std::string DiskRetriever::key_of(int32_t id) {
  return kKeyPrefix + std::to_string(id);
}

void DiskRetriever::add_type(const std::string& type_name, int32_t file_number) {
  registrations.emplace_back(type_name, file_number);
}

void DiskRetriever::read_sdb_resources() {
  std::vector<std::pair<std::string, int32_t>> taken;
  // Taking the registrations out first means that a later call handles only the types added since.
  taken.swap(registrations);
  for (const auto& [type_name, number] : taken) {
    // Types may share a number. The first one opens the file and the next finds it here, so its
    // pairs enter the stored list once.
    if (files.find(number) == files.end()) {
      const std::string name = prefix + std::to_string(number);
      const std::filesystem::path path = std::filesystem::path(directory) / (name + ".sdb");
      std::error_code error;
      // A store that only serves never creates files.
      const bool open = store_ready || std::filesystem::is_regular_file(path, error);
      if (open) {
        auto file = std::make_unique<SDB_File>(directory, name, false);
        if (file->get_status() == SDB_File::STATUS_OK) {
          for (const auto& [key, entry] : *file) {
            int32_t id = 0;
            if (id_of_key(key, id)) stored_list.emplace_back(id, entry.version);
          }
          std::sort(stored_list.begin(), stored_list.end(), by_id);
          // A nonzero answer clears the flag for the whole retriever, so the files still to come
          // in this loop are opened only if they already exist.
          if (store_ready && file->open_for_update()) store_ready = false;
          files.emplace(number, std::move(file));
        } else {
          // Nothing can be kept where the file cannot even be made.
          store_ready = false;
        }
      }
    }
    // Recorded even when the file did not open. get_type_group then still gives the number, while
    // file_of_type finds no file and answers none.
    types[type_name] = number;
  }
  ready_signal.emit();
}

int32_t DiskRetriever::get_type_group(const std::string& type_name) const {
  const auto type = types.find(type_name);
  return type == types.end() ? -1 : type->second;
}

SDB_File* DiskRetriever::file_of_type(const std::string& type_name) {
  const auto type = types.find(type_name);
  if (type == types.end()) return nullptr;
  const auto file = files.find(type->second);
  return file == files.end() ? nullptr : file->second.get();
}

void DiskRetriever::remove_resource(int32_t id) {
  const std::string key = key_of(id);
  // The key does not tell the type, so each open file is asked to drop it.
  for (auto& [number, file] : files) file->remove_pair(key);
}

// Looks for a usable copy by version only, without reading content. A fetch is queued for update,
// which sets the final status; for another kind of request the answer is complete here.
int32_t DiskRetriever::start(int32_t id) {
  Request* r = find_request(id);
  if (!r) return STATUS_NOT_FOUND;
  r->status = STATUS_NOT_FOUND;
  r->progress = 0;
  const std::string key = key_of(id);
  for (auto& [number, file] : files) {
    const uint32_t held = file->get_version(key);
    const bool present = held != SDB_File::ABSENT_VERSION;
    if (r->kind == KIND_FETCH) {
      // Tested before the insert, so the queue can reach 257 entries: at 256 one more is still
      // taken, and after that the answer is 0.
      if (pending_loads.size() > kMaxPendingLoads) return 0;
      // The list is only worth loading when newer than the one in use.
      const bool usable = present && (id == 0 ? held > r->version : held >= r->version);
      // With r->version at 7, a held 7 serves an ordinary id, but id 0 needs 8 or more.
      if (usable) {
        // An empty buffer marks a load not read yet. If it is still empty after the files were
        // read, update reports an error.
        pending_loads[id] = DynamicBuffer();
        r->status = STATUS_IN_PROGRESS;
        return r->status;
      }
    } else if (present && held >= r->version) {
      // This resource carries just its id and version, as no content was asked for.
      auto resource = std::make_unique<Resource>();
      resource->set_id(id);
      resource->set_version(held);
      r->progress = 100;
      r->resource = std::move(resource);
      r->version = held;
      r->status = STATUS_DONE;
      return r->status;
    }
  }
  return STATUS_NOT_FOUND;
}

void DiskRetriever::forget(int32_t id) {
  // Takes the id out of the queue as well, so the next update does not read it.
  pending_loads.erase(id);
  Retriever::forget(id);
}

void DiskRetriever::update() {
  if (pending_loads.empty()) return;
  SDB_File::PairList batch;
  batch.reserve(pending_loads.size());
  // The batch points at the buffers inside pending_loads, so no entry may be erased before the
  // files have been read.
  for (auto& [id, buffer] : pending_loads) batch.emplace_back(key_of(id), &buffer);
  for (auto& [number, file] : files) file->read_pairs(batch);

  for (auto& [id, buffer] : pending_loads) {
    Request* r = find_request(id);
    if (!r) continue;
    if (buffer.size == 0) {
      r->status = STATUS_ERROR;
      r->progress = 0;
      continue;
    }
    auto resource = std::make_unique<Resource>();
    resource->set_raw_data(std::move(buffer));
    // Provisional: parse_raw_data writes the header's id over this one, and the check below
    // compares that result with the id asked for.
    resource->set_id(id);
    // A pair whose header names another id is as unusable as one that
    // does not parse.
    if (!resource->parse_raw_data(0, resource->get_raw_buffer().size) || resource->get_id() != id) {
      // Gone from every file, so the next store's copy takes its place.
      log_message("Resource " + std::to_string(id) + " does not parse, removing it\n", kModule,
                  Logger::ERROR_MINOR, kSource, __LINE__);
      remove_resource(id);
      drop_stored(id);
      r->status = STATUS_ERROR;
      r->progress = 0;
      continue;
    }
    // Id 0 is exempt because it is the resource list itself, and the types of the others are
    // looked up in the list.
    if (id == 0 || resource->get_name() == type_in_list(id)) {
      r->progress = 100;
      r->version = resource->get_version();
      r->resource = std::move(resource);
      r->status = STATUS_DONE;
      continue;
    }
    // If the wrong pair stayed, a later store into the same file could find its version high
    // enough and skip writing the right copy.
    if (SDB_File* file = file_of_type(resource->get_name())) file->remove_pair(key_of(id));
    log_message("Resource " + std::to_string(id) + " type mismatch, downloading resource again",
                kModule, Logger::WARNING, kSource, __LINE__);
    r->status = STATUS_NOT_FOUND;
    r->progress = 0;
  }
  pending_loads.clear();
}

bool DiskRetriever::store(const Resource& resource) {
  const int32_t id = resource.get_id();
  const uint32_t version = resource.get_version();
  SDB_File* file = file_of_type(resource.get_name());
  if (!file) return false;
  const std::string key = key_of(id);
  const uint32_t held = file->get_version(key);
  // An equal or newer pair counts as stored: with 5 held, versions 4 and 5 return true without a
  // write and 6 goes on. ABSENT_VERSION is itself a uint32_t, so it is ruled out before the
  // comparison.
  if (held != SDB_File::ABSENT_VERSION && held >= version) return true;

  std::vector<uint8_t> bytes;
  if (!resource.write_raw_data(bytes, false)) return false;
  // The newer pair goes in before the older one goes, so a write that fails
  // (a full disk) leaves the held copy in place.
  if (file->replace_pair(key, bytes.data(), bytes.size(), version,
                         resource.get_name() + "::" + resource.get_description(), "")) {
    log_message("Can't store resource " + std::to_string(id) + " in " + file->get_path() + "\n",
                kModule, Logger::ERROR_MINOR, kSource, __LINE__);
    return false;
  }
  // Noted only after the file has taken the pair, so a failed write leaves the list at the version
  // still held.
  note_stored(id, version);
  return true;
}

void DiskRetriever::note_stored(int32_t id, uint32_t version) {
  // Finds the first entry whose id is not smaller, which is also the place to insert. With ids 2,
  // 5 and 9, id 7 goes in before 9, while id 5 only has its version replaced.
  auto at = std::lower_bound(stored_list.begin(), stored_list.end(), IdVersion{id, 0}, by_id);
  if (at != stored_list.end() && at->first == id) {
    at->second = version;
  } else {
    stored_list.insert(at, IdVersion{id, version});
  }
}

void DiskRetriever::drop_stored(int32_t id) {
  auto at = std::lower_bound(stored_list.begin(), stored_list.end(), IdVersion{id, 0}, by_id);
  if (at != stored_list.end() && at->first == id) stored_list.erase(at);
}

int32_t DiskRetriever::get_state() {
  // A new retriever has no files and the flag set, so it answers 0 until a file opens or the flag
  // is cleared.
  return (!files.empty() || !store_ready) ? STATE_READY : 0;
}

std::vector<Retriever::IdVersion> DiskRetriever::get_outdated(const std::vector<IdVersion>& pairs) {
  std::vector<IdVersion> out;
  std::vector<int32_t> newer;
  // The newer ids are collected first and removed afterwards, so the stored list does not change
  // while it is being compared.
  compare_with_stored(pairs, out, newer, kModule, kSource);
  // Dropped from the list as well, so that it matches the files.
  for (int32_t id : newer) {
    remove_resource(id);
    drop_stored(id);
  }
  std::sort(out.begin(), out.end(), by_id);
  return out;
}

std::vector<Retriever::IdVersion> DiskRetriever::get_missing(const std::vector<IdVersion>& pairs) {
  return missing_from_stored(pairs);
}
