#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core_engine/misc/codecs/dynamic_buffer.h"
#include "core_engine/resource_system/retrievers/retriever.h"

class SDB_File;

// The local resource store in SDB files: resource types are grouped into
// numbered files (prefix + number + ".sdb" in one folder), each resource a
// pair "resource_<id>" holding its raw data form, labelled
// "<type>::<description>".
//
// Registration and reading run on the main thread at start-up, before the
// store joins the manager's chain; everything else on the manager's thread.
// No lock of its own.
class DiskRetriever : public Retriever {
 public:
  // start answers busy while more loads than this are pending.
  static constexpr size_t kMaxPendingLoads = 256;

  // An empty directory is the working folder, an empty name "disk
  // retriever", an empty prefix "data".
  DiskRetriever(const std::string& directory, const std::string& name, const std::string& prefix);
  ~DiskRetriever() override;

  void add_type(const std::string& type_name, int32_t file_number);
  // Opens the files of all registrations, fills the stored list and emits
  // the ready signal. A store that cannot write its files stops storing.
  void read_sdb_resources();
  // Drops the id's pair from every open file.
  void remove_resource(int32_t id);
  std::vector<IdVersion> get_stored_list() const { return stored_list; }
  // The file number a type read by read_sdb_resources is kept in; -1 for a
  // type it does not hold.
  int32_t get_type_group(const std::string& type_name) const;

  // The folder the files live in.
  const std::string& get_directory() const { return directory; }
  // Clears or sets the ready flag: a store that is not ready only serves.
  void set_store_ready(bool ready) { store_ready = ready; }

  void update() override;
  // Ready once a file is open, or when only serving.
  int32_t get_state() override;
  // Held pairs older than the given ones, sorted by id. A held version newer
  // than the given one is logged and removed, from the files and the list.
  std::vector<IdVersion> get_outdated(const std::vector<IdVersion>& pairs) override;
  std::vector<IdVersion> get_missing(const std::vector<IdVersion>& pairs) override;

 protected:
  int32_t start(int32_t id) override;
  void forget(int32_t id) override;
  bool store(const Resource& resource) override;

 private:
  static std::string key_of(int32_t id);
  // The open file of a type, or none.
  SDB_File* file_of_type(const std::string& type_name);
  // Sets the id's version in the stored list, keeping it sorted.
  void note_stored(int32_t id, uint32_t version);
  void drop_stored(int32_t id);

  std::map<std::string, int32_t> types;
  std::map<int32_t, std::unique_ptr<SDB_File>> files;
  std::vector<std::pair<std::string, int32_t>> registrations;
  std::string directory;
  std::string prefix;
  std::unordered_map<int32_t, DynamicBuffer> pending_loads;
};
