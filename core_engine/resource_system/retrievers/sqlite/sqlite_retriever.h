#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "core_engine/misc/timers/chronometer.h"
#include "core_engine/platform/mutex.h"
#include "core_engine/resource_system/retrievers/retriever.h"

struct sqlite3;

// The local resource store as rows of the table `resources` (id, version,
// flags, data) in one SQLite file, directory + "/" + name + ".db". Reads and
// writes are batched: requested ids are fetched with one query at most every
// kFetchIntervalMs, stored resources are written in one transaction per
// kSaveBatch records or per kSaveIntervalMs. Row -1 indexes the stored
// (id, version) pairs; other negative ids belong to other users of the file,
// as does every other table in it.
//
// Another connection may hold the file locked: every statement waits for it
// at most busy_wait_ms. A fetch that gives up answers its ids as not found
// and keeps what is held; a save that gives up keeps its batch for the next
// one; destruction gives up the unsaved records with a log line.
//
// The retriever operations run on the resource manager's thread; the stored
// list is guarded by "sqlite_retriever_mutex" for readers on other threads.
class SQLiteRetriever : public Retriever {
 public:
  static constexpr int kPageSize = 16384;
  static constexpr int64_t kFetchIntervalMs = 51;
  static constexpr size_t kFetchBatch = 202;
  // Unsaved records above this are written at the next update.
  static constexpr size_t kSaveBatch = 49;
  static constexpr int64_t kSaveIntervalMs = 30000;
  // Bits of the flags column.
  static constexpr int kFlagCompressed = 1;
  static constexpr int kFlagXz = 2;
  // The raw form matched the resource list's digest when it was written, so
  // it is checked against that digest whenever it is read at that version.
  static constexpr int kFlagListDigest = 4;
  // A fetch stops decoding rows once they add up to more than this; the
  // ids left wait for the next fetch.
  static constexpr uint64_t kFetchBudget = 64ull << 20;
  // How long one statement waits for a lock another connection holds.
  static constexpr int64_t kBusyWaitMs = 2000;

  // An empty directory is the working folder.
  SQLiteRetriever(const std::string& directory, const std::string& name,
                  const std::string& database_name, int64_t busy_wait_ms = kBusyWaitMs);
  // Writes the unsaved records, then closes the database.
  ~SQLiteRetriever() override;

  std::vector<IdVersion> get_stored_list() const;
  const std::string& get_path() const { return path; }
  bool has_database() const { return database.load() != nullptr; }
  // Clears or sets the ready flag: a store that is not ready only serves.
  void set_store_ready(bool ready) { store_ready = ready; }
  // Returns once the database handle has been released.
  void wait_closed() const;
  // One frame of the application's main loop; false without one.
  static bool pump();

  // The (id, version) pairs of an index row; a trailing partial pair and
  // negative ids are ignored.
  static std::vector<IdVersion> parse_index_row(const void* data, size_t size);
  // What decode_row checks besides the row itself, and what it found.
  struct RowCheck {
    // 32 lowercase hex digits the raw form must have; empty for no check.
    std::string expected_md5;
    bool digest_mismatch = false;
    // Size of the raw form once inflated.
    uint64_t decoded_bytes = 0;
  };
  // The resource a fetched row holds, or none when its data does not
  // inflate or parse, holds another id, or misses the expected digest.
  static std::unique_ptr<Resource> decode_row(int32_t id, int flags, const void* data, size_t size,
                                              RowCheck* check = nullptr);
  void set_fetch_budget(uint64_t bytes) { fetch_budget = bytes; }

  void initialize(Pump pump) override;
  int32_t get_state() override { return state; }
  void update() override;
  // Held pairs older than the given ones, sorted by id; held rows newer than
  // the given version are logged and deleted.
  std::vector<IdVersion> get_outdated(const std::vector<IdVersion>& pairs) override;
  std::vector<IdVersion> get_missing(const std::vector<IdVersion>& pairs) override;

 protected:
  int32_t start(int32_t id) override;
  void forget(int32_t id) override;
  // Queues the resource for the next save; false without a database.
  bool store(const Resource& resource) override;

 private:
  struct Record {
    int32_t id = 0;
    uint32_t version = 0;
    int flags = 0;
    std::vector<uint8_t> data;
  };
  // One result row, its columns as integers or bytes.
  struct Row {
    std::vector<int64_t> numbers;
    std::vector<uint8_t> bytes;
  };

  void open_database();
  // The schema and page size of a file that existed; false on failure.
  bool prepare_existing();
  bool table_exists(const char* table);
  bool convert_page_size();
  // Runs a statement that returns rows: integer columns in `numbers`, the
  // blob column `blob_column` (if any) in `bytes`. False when it could not
  // run; a locked database prints `locked_message` on standard error.
  bool query(const std::string& sql, const char* locked_message, int columns, int blob_column,
             std::vector<Row>& rows);
  bool execute(const char* sql);
  // Installs the bounded busy wait on the connection.
  void wait_for_locks(sqlite3* db);
  // A statement first tried at `since` answered busy: true while it may be
  // tried again. Real time: other programs hold the locks.
  bool may_retry_busy(std::chrono::steady_clock::time_point since);
  void fetch();
  // False when nothing could be written (the batch then waits in unsaved
  // if the database was locked).
  bool save();
  // Writes one record inside the save's transaction.
  bool write_record(const Record& record);
  bool write_index(const std::unordered_map<int32_t, uint32_t>& index);
  void note_stored_locked(int32_t id, uint32_t version);

  std::string path;
  int64_t busy_wait_ms;
  // The last statement gave up on a lock another connection held.
  bool gave_up_busy = false;
  // A locked save waits for the save interval rather than every update.
  bool save_deferred = false;
  uint64_t fetch_budget = kFetchBudget;
  std::atomic<sqlite3*> database{nullptr};
  mutable Mutex mutex{"sqlite_retriever_mutex"};
  std::unordered_map<int32_t, uint32_t> versions;
  std::set<int32_t> wanted;
  Chronometer fetch_timer{true};
  std::vector<Record> unsaved;
  Chronometer save_timer{true};
  int32_t state = 0;
};
