/*
 * Keeps resources as rows of one SQLite table and works on the file in batches. start only
 * consults the `versions` map and queues the id; update later reads a batch, decodes it and
 * completes the requests. In the other direction store queues serialised records, which update or
 * the destructor writes in one transaction together with an index row of ids and versions.
 * initialize loads that index, or scans the table when there is none, and must run before requests
 * can find anything. `gave_up_busy` tells a file that stayed locked from other failures, which
 * decides whether unsaved records are kept.
 */
#include "core_engine/resource_system/retrievers/sqlite/sqlite_retriever.h"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <utility>

#include "core_engine/misc/codecs/compressor.h"
#include "core_engine/misc/codecs/decompressor.h"
#include "core_engine/misc/codecs/md5.h"
#include "core_engine/misc/config/global_vars.h"
#include "core_engine/misc/logging/logger.h"
#include "core_engine/misc/utilities/application_loop.h"
#include "core_engine/network/system_utilities.h"
#include "core_engine/platform/stopwatch.h"
#include "core_engine/resource_system/manager/resource_list_manager.h"
#include "core_engine/resource_system/resource.h"

namespace {

const char* const kModule = "SQLiteRetriever";
const char* const kSource = "core_engine/resource_system/retrievers/sqlite_retriever";

const char* const kRetrieveLocked = "retrieve: db locked: retry";
const char* const kSaveLocked = "db locked: retry";
const char* const kCreateTable =
    "CREATE TABLE resources (id INTEGER PRIMARY KEY, version INTEGER, flags INTEGER, data BLOB "
    "NOT NULL)";

constexpr int kBzip2 = 1;
constexpr int kXz = 2;
// A statement whose schema keeps changing under it is given up after this.
constexpr int kSchemaRetries = 8;
// Microseconds: a tenth of a second between two frames during a long scan.
constexpr int64_t kPumpIntervalUs = 100000;
// The row of the index. Being negative, it is skipped by the scan for resources.
constexpr int32_t kIndexRow = -1;

bool by_id(const Retriever::IdVersion& a, const Retriever::IdVersion& b) {
  return a.first < b.first;
}

// Other connections (the web cache, the client's own row) hold the file
// for short writes: wait for them a millisecond at a time, up to the bound
// (milliseconds) the handler is given.
int retry_while_busy(void* bound, int count) {
  // `count` is the number of earlier calls for the same lock. With a bound of 3, the calls with 0,
  // 1 and 2 sleep and the one with 3 answers 0, upon which SQLite reports SQLITE_BUSY.
  if (count >= *static_cast<const int64_t*>(bound)) return 0;
  sleep_us(1000);
  return 1;
}

std::string id_list(const std::vector<int32_t>& ids) {
  std::string out;
  for (int32_t id : ids) {
    if (!out.empty()) out += ", ";
    out += std::to_string(id);
  }
  return out;
}

// Fixes the byte order whatever the host uses: 0x01020304 is written as 04 03 02 01. get_le32 must
// stay its exact inverse, or index rows already written become unreadable.
void put_le32(uint8_t* at, uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t get_le32(const uint8_t* at) {
  return uint32_t{at[0]} | uint32_t{at[1]} << 8 | uint32_t{at[2]} << 16 | uint32_t{at[3]} << 24;
}

std::string md5_of(const uint8_t* bytes, uint64_t size) {
  MD5 md5;
  // MD5 takes 32-bit lengths.
  constexpr uint64_t kChunk = 1u << 30;
  // A buffer of 2.5 GiB takes three updates, of 1, 1 and 0.5 GiB. An empty one takes none and
  // yields the digest of no input.
  for (uint64_t at = 0; at < size; at += kChunk) {
    md5.update(bytes + at, static_cast<uint32_t>(std::min(kChunk, size - at)));
  }
  md5.finalize();
  return std::string(md5.hex_digest().get());
}

std::string lower(std::string text) {
  // The cast matters: tolower is undefined for a negative char.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The digest the list gives `id` at `version`; empty when it gives none.
std::string listed_md5(ResourceListManager* list, int32_t id, uint32_t version) {
  // A digest belongs to one version, so the match is exact: for a row at version 4 while the list
  // names 5, the answer is empty and no check is made. Id 0 is the list itself, which has no entry
  // of its own here.
  if (!list || id == 0 || static_cast<uint32_t>(list->get_version(id)) != version) return {};
  return lower(list->get_md5(id));
}

}  // namespace

// An empty directory means the current one: directory "cache" and database name "res" give
// "cache/res.db". Opening happens here, while the held ids are read only in initialize.
SQLiteRetriever::SQLiteRetriever(const std::string& directory, const std::string& name,
                                 const std::string& database_name, int64_t busy_wait_ms)
    : Retriever(name),
      path((directory.empty() ? std::string(".") : directory) + "/" + database_name + ".db"),
      busy_wait_ms(std::max<int64_t>(busy_wait_ms, 0)) {
  store_ready = true;
  open_database();
}

SQLiteRetriever::~SQLiteRetriever() {
  sqlite3* db = database.load();
  if (!db) return;
  // The last chance to write what is queued. Just the lock case is logged here, since save logs
  // its other write failures itself.
  if (!save() && gave_up_busy) {
    log_message("Giving up " + std::to_string(unsaved.size()) + " unsaved resources: " + path +
                    " stays locked\n",
                kModule, Logger::ERROR_MINOR, kSource, __LINE__);
  }
  sqlite3_close(db);
  database.store(nullptr);
}

// Tries to open without the create flag first, so a missing file shows as a failure and gets the
// set-up of a new one. If neither way works the handle ends null, and store and query then refuse
// their work.
void SQLiteRetriever::open_database() {
  sqlite3* db = nullptr;
  bool ok = false;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
    // Published before the set-up steps because execute and query read the handle from `database`.
    database.store(db);
    wait_for_locks(db);
    ok = prepare_existing();
  } else {
    // SQLite hands out a handle even when opening fails, and it must be closed before `db` is
    // reused.
    sqlite3_close(db);
    db = nullptr;
    log_message("Creating SQLite resource database\n", kModule, Logger::INFO, kSource, __LINE__);
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) ==
        SQLITE_OK) {
      database.store(db);
      wait_for_locks(db);
      // The page size has to come first: it can be chosen freely only until the first table is
      // written.
      ok = execute("PRAGMA page_size = 16384") && execute(kCreateTable);
    }
  }
  if (!ok) {
    log_message("Can't open SQLite database\n", kModule, Logger::ERROR_SEVERE, kSource, __LINE__);
    sqlite3_close(db);
    database.store(nullptr);
  }
}

bool SQLiteRetriever::prepare_existing() {
  // Another user of the file (the web cache) may have made it first.
  const bool exists = table_exists("resources");
  // A file held locked past the wait is not touched further.
  if (gave_up_busy) return false;
  if (!exists) {
    if (!execute(kCreateTable)) return false;
    return convert_page_size();
  }
  std::vector<Row> rows;
  if (!query("SELECT flags FROM resources LIMIT 1", nullptr, 1, -1, rows)) {
    // A table from before the flags column.
    if (!execute("ALTER TABLE resources ADD COLUMN flags INTEGER")) return false;
  }
  return convert_page_size();
}

// `table` goes into the SQL text as it stands, so it must not contain a quote. count(*) gives one
// row even when nothing matches.
bool SQLiteRetriever::table_exists(const char* table) {
  std::vector<Row> rows;
  const std::string sql =
      std::string("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = '") + table +
      "'";
  return query(sql, kRetrieveLocked, 1, -1, rows) && !rows.empty() && rows[0].numbers[0] > 0;
}

bool SQLiteRetriever::convert_page_size() {
  std::vector<Row> rows;
  if (!query("PRAGMA page_size", kRetrieveLocked, 1, -1, rows) || rows.empty()) return false;
  if (rows[0].numbers[0] == kPageSize) return true;
  return execute("PRAGMA page_size = 16384") && execute("VACUUM");
}

void SQLiteRetriever::wait_for_locks(sqlite3* db) {
  // SQLite keeps the pointer to busy_wait_ms, so the member must outlive the connection.
  sqlite3_busy_handler(db, retry_while_busy, &busy_wait_ms);
}

// Mostly for the case where SQLite reports busy without calling the busy handler, as it does when
// waiting could deadlock. If the handler has already waited out the bound, the time since `since`
// is used up and this gives up at once.
bool SQLiteRetriever::may_retry_busy(std::chrono::steady_clock::time_point since) {
  if (std::chrono::steady_clock::now() - since < std::chrono::milliseconds(busy_wait_ms)) {
    sleep_us(1000);
    return true;
  }
  gave_up_busy = true;
  return false;
}

bool SQLiteRetriever::execute(const char* sql) {
  char* error = nullptr;
  const int rc = sqlite3_exec(database.load(), sql, nullptr, nullptr, &error);
  // Overwritten by each call, also on success, so a caller that needs the earlier value must save
  // it first.
  gave_up_busy = rc == SQLITE_BUSY;
  if (rc != SQLITE_OK) {
    log_message(std::string(sql) + ": " + (error ? error : sqlite3_errstr(rc)) + "\n", kModule,
                Logger::ERROR_MINOR, kSource, __LINE__);
  }
  sqlite3_free(error);
  return rc == SQLITE_OK;
}

// Reads the whole result into `rows`. A changed schema leads to another attempt with a freshly
// prepared statement, and any other error ends the query. `since` is set once, so the wait for
// locks is bounded across the attempts together.
bool SQLiteRetriever::query(const std::string& sql, const char* locked_message, int columns,
                            int blob_column, std::vector<Row>& rows) {
  sqlite3* db = database.load();
  gave_up_busy = false;
  if (!db) return false;
  const auto since = std::chrono::steady_clock::now();
  for (int attempt = 0; attempt < kSchemaRetries; ++attempt) {
    rows.clear();
    sqlite3_stmt* statement = nullptr;
    int rc = sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr);
    if (rc != SQLITE_OK) {
      if (rc == SQLITE_LOCKED && locked_message) std::fprintf(stderr, "%s\n", locked_message);
      gave_up_busy = rc == SQLITE_BUSY;
      sqlite3_finalize(statement);
      return false;
    }
    bool busy = false;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW || rc == SQLITE_BUSY) {
      if (rc == SQLITE_BUSY) {
        if (!may_retry_busy(since)) {
          busy = true;
          break;
        }
        // Start over: the rows read so far may no longer be current.
        rows.clear();
        sqlite3_reset(statement);
        continue;
      }
      Row row;
      for (int c = 0; c < columns; ++c) {
        if (c == blob_column) {
          const auto* bytes = static_cast<const uint8_t*>(sqlite3_column_blob(statement, c));
          // SQLite wants the size asked after the blob pointer. The bytes are copied because the
          // pointer lasts only until the next step.
          const int count = sqlite3_column_bytes(statement, c);
          if (bytes && count > 0) row.bytes.assign(bytes, bytes + count);
          // A placeholder that keeps `numbers` in line with the columns: for "id, version, data,
          // flags" the flags stay at index 3.
          row.numbers.push_back(0);
        } else {
          row.numbers.push_back(sqlite3_column_int64(statement, c));
        }
      }
      rows.push_back(std::move(row));
    }
    // Finalizing repeats the error of the last step, so a schema change may show in either code
    // and both are tested below.
    const int finalized = sqlite3_finalize(statement);
    if (busy) {
      rows.clear();
      return false;
    }
    if (rc == SQLITE_DONE && finalized == SQLITE_OK) return true;
    if (finalized != SQLITE_SCHEMA && rc != SQLITE_SCHEMA) return false;
  }
  return false;
}

// Eight bytes an entry: the id, then the version, both little-endian. An incomplete tail is
// ignored, so 20 bytes give two entries. The order is the one the row was written in, so the
// caller has to sort.
std::vector<Retriever::IdVersion> SQLiteRetriever::parse_index_row(const void* data, size_t size) {
  std::vector<IdVersion> out;
  const auto* bytes = static_cast<const uint8_t*>(data);
  if (!bytes) return out;
  out.reserve(size / 8);
  for (size_t at = 0; at + 8 <= size; at += 8) {
    const auto id = static_cast<int32_t>(get_le32(bytes + at));
    if (id >= 0) out.emplace_back(id, get_le32(bytes + at + 4));
  }
  return out;
}

// Answers null when the bytes do not inflate, fail the digest, do not parse or name another id.
// `check` carries the expected digest in, and the decoded size and a mismatch out, so the caller
// can treat damage apart from the rest.
std::unique_ptr<Resource> SQLiteRetriever::decode_row(int32_t id, int flags, const void* data,
                                                      size_t size, RowCheck* check) {
  auto resource = std::make_unique<Resource>();
  resource->set_id(id);
  if ((flags & kFlagCompressed) == 0) {
    if (size > 0) resource->get_raw_buffer().append_bytes(data, size);
  } else {
    // store writes compressed rows with both flags; a compressed row without kFlagXz is read with
    // the other codec.
    Decompressor inflater((flags & kFlagXz) ? kXz : kBzip2);
    if (!inflater.decompress(data, size, false)) return nullptr;
    resource->set_raw_data(std::move(inflater.output));
  }
  const DynamicBuffer& raw = resource->get_raw_buffer();
  if (check) {
    // Counted before the digest check, so a damaged row still uses up the caller's budget. The
    // digest covers the inflated bytes, as it does in store.
    check->decoded_bytes = raw.size;
    // SQLite keeps no checksum of blob pages: damage shows only here.
    if (!check->expected_md5.empty() && md5_of(raw.data, raw.size) != check->expected_md5) {
      check->digest_mismatch = true;
      return nullptr;
    }
  }
  if (!resource->parse_raw_data(0, raw.size)) return nullptr;
  // The header names its own id: a row holding another resource is damage.
  if (resource->get_id() != id) return nullptr;
  return resource;
}

void SQLiteRetriever::initialize(Pump pump) {
  // A second call does nothing and emits no second signal.
  if (state != 0) return;
  if (sqlite3* db = database.load()) {
    wait_for_locks(db);
    std::vector<IdVersion> found;
    std::vector<Row> rows;
    if (query("SELECT version, data FROM resources WHERE id = -1", kRetrieveLocked, 2, 1, rows) &&
        !rows.empty()) {
      found = parse_index_row(rows[0].bytes.data(), rows[0].bytes.size());
    }
    bool locked = gave_up_busy;
    // An empty index is treated like a missing one and the table is scanned instead. After a lock
    // timeout the scan is skipped, as it would only wait again.
    if (found.empty() && !locked) {
      Stopwatch since_pump(true);
      if (pump) pump();
      query("SELECT id, version FROM resources ORDER BY id", kRetrieveLocked, 2, -1, rows);
      locked = gave_up_busy;
      for (const Row& row : rows) {
        // Negative ids are other users' rows, not resources.
        if (row.numbers[0] < 0) continue;
        found.emplace_back(static_cast<int32_t>(row.numbers[0]),
                           static_cast<uint32_t>(row.numbers[1]));
        if (pump && since_pump.get_elapsed() > kPumpIntervalUs) {
          pump();
          since_pump.restart();
        }
      }
    }
    sqlite3_progress_handler(db, 0, nullptr, nullptr);
    if (locked) {
      // Saving now would write an index without the rows it could not see.
      log_message(path + " stays locked: its resources are not read and nothing is stored\n",
                  kModule, Logger::ERROR_MINOR, kSource, __LINE__);
      store_ready = false;
    }
    MutexLock hold(mutex);
    for (const IdVersion& pair : found) {
      auto [at, inserted] = versions.insert_or_assign(pair.first, pair.second);
      // Pushed just for a new id, so the list holds no id twice.
      if (inserted) stored_list.push_back(pair);
    }
  }
  {
    MutexLock hold(mutex);
    // The index row comes in hash-map order, while the searches in the list need it sorted.
    std::sort(stored_list.begin(), stored_list.end(), by_id);
  }
  // Ready before the signal, so that its listeners see it.
  state = STATE_READY;
  ready_signal.emit();
}

// Touches no file. NOT_FOUND is not 0, so a miss still counts as an accepted request and is
// learned from the status. A version query takes the same path with a minimum of 0.
int32_t SQLiteRetriever::start(int32_t id) {
  Request* r = find_request(id);
  if (!r) return STATUS_NOT_FOUND;
  r->status = STATUS_NOT_FOUND;
  r->progress = 0;
  const auto held = versions.find(id);
  if (held != versions.end()) {
    // The list is only worth loading when newer than the one in use.
    const bool usable = id == 0 ? held->second > r->version : held->second >= r->version;
    if (usable) {
      wanted.insert(id);
      r->status = STATUS_IN_PROGRESS;
    }
  }
  return r->status;
}

void SQLiteRetriever::forget(int32_t id) {
  // Otherwise the next fetch would still read the row of a request that is gone.
  wanted.erase(id);
  Retriever::forget(id);
}

void SQLiteRetriever::update() {
  if (!wanted.empty() && fetch_timer.get_time() >= kFetchIntervalMs) {
    fetch_timer.reset();
    fetch();
  }
  const bool due = !unsaved.empty() && save_timer.get_time() >= kSaveIntervalMs;
  // A long queue is saved ahead of the interval, unless the last attempt ended on a lock. Then the
  // timer alone decides, so that a locked file does not stall each update for the full wait.
  if (due || (unsaved.size() > kSaveBatch && !save_deferred)) {
    save_timer.reset();
    save_deferred = !save() && gave_up_busy;
  }
}

// Completes up to kFetchBatch queued requests with one statement. Ids leave `wanted` as they are
// taken, and only rows beyond the decoding budget go back in.
void SQLiteRetriever::fetch() {
  std::vector<int32_t> taken;
  for (auto it = wanted.begin(); it != wanted.end() && taken.size() < kFetchBatch;) {
    taken.push_back(*it);
    it = wanted.erase(it);
  }
  std::vector<Row> rows;
  // A statement that failed (a lock held too long) shows nothing missing.
  const bool answered =
      query("SELECT id, version, data, flags FROM resources WHERE id IN (" + id_list(taken) + ")",
            kRetrieveLocked, 4, 2, rows);
  if (!answered) {
    log_message("Can't read " + std::to_string(taken.size()) + " resources from " + path + "\n",
                kModule, Logger::WARNING, kSource, __LINE__);
  }

  // Ids the closing loop must leave alone: finished, put back for later or no longer asked for.
  // What is taken but not in here ends as not found.
  std::set<int32_t> found;
  std::vector<int32_t> damaged;
  uint64_t decoded = 0;
  ResourceListManager* list = ResourceListManager::get_instance();
  for (const Row& row : rows) {
    const auto id = static_cast<int32_t>(row.numbers[0]);
    Request* r = find_request(id);
    if (!r) {
      // Not asked for any more, but held all the same.
      found.insert(id);
      continue;
    }
    // Checked before decoding, so the first requested row gets through whatever its size and each
    // pass makes progress. With a budget of 100 and rows of 60, 60 and 10, the first two are
    // decoded and the third waits, having seen 120.
    if (decoded > fetch_budget) {
      // Enough inflated for one pass: the rest waits for the next.
      wanted.insert(id);
      found.insert(id);
      continue;
    }
    r->progress = 100;
    const int flags = static_cast<int>(row.numbers[3]);
    RowCheck check;
    // The flag says that the bytes matched the list's digest when stored, so a mismatch now means
    // the row changed. Rows without it are not checked.
    if (flags & kFlagListDigest) {
      check.expected_md5 = listed_md5(list, id, static_cast<uint32_t>(row.numbers[1]));
    }
    std::unique_ptr<Resource> resource =
        decode_row(id, flags, row.bytes.data(), row.bytes.size(), &check);
    decoded += check.decoded_bytes;
    if (check.digest_mismatch) {
      log_message("Resource " + std::to_string(id) +
                      " does not match its digest, deleting it and downloading resource again",
                  kModule, Logger::WARNING, kSource, __LINE__);
      // Left out of `found` on purpose: the request then ends as not found, which lets the next
      // store in the chain supply the resource.
      damaged.push_back(id);
      continue;
    }
    // Rows that failed to decode land in the warning below as well. Without a list just id 0 can
    // be accepted, because there is no type name to compare with.
    if (resource && (id == 0 || (list && resource->get_name() == list->get_type_name(id)))) {
      r->version = resource->get_version();
      r->resource = std::move(resource);
      r->status = STATUS_DONE;
      found.insert(id);
      continue;
    }
    log_message("Resource " + std::to_string(id) + " type mismatch, downloading resource again",
                kModule, Logger::WARNING, kSource, __LINE__);
  }
  for (int32_t id : taken) {
    if (found.count(id)) continue;
    if (Request* r = find_request(id)) {
      r->status = STATUS_NOT_FOUND;
      r->progress = 0;
      r->resource.reset();
    }
    // After a failed read the version stays, so a later request can try the row again. After a
    // good one it goes, and the next index is written without it.
    if (answered) versions.erase(id);
  }
  if (!damaged.empty()) {
    // Run before the mutex is taken, so readers of the stored list do not wait for the file.
    execute(("DELETE FROM resources WHERE id IN (" + id_list(damaged) + ")").c_str());
    MutexLock hold(mutex);
    for (int32_t id : damaged) {
      auto at = std::lower_bound(stored_list.begin(), stored_list.end(), IdVersion{id, 0}, by_id);
      if (at != stored_list.end() && at->first == id) stored_list.erase(at);
    }
  }
}

// True here means queued: the row reaches the file with the next successful save.
bool SQLiteRetriever::store(const Resource& resource) {
  if (!database.load()) return false;
  Record record;
  record.id = resource.get_id();
  record.version = resource.get_version();
  if (!resource.write_raw_data(record.data, false)) return false;
  const std::string expected =
      listed_md5(ResourceListManager::get_instance(), record.id, record.version);
  // Compared before compression, because decode_row hashes the inflated bytes.
  if (!expected.empty() && md5_of(record.data.data(), record.data.size()) == expected) {
    record.flags = kFlagListDigest;
  }
  int compressed = 0;
  if (GlobalVars::read_locked_int("res_store_compressed", compressed) && compressed != 0 &&
      !record.data.empty()) {
    Compressor deflater(kXz);
    // If compression fails, the plain bytes are kept and the compression flags stay clear, so the
    // row remains readable.
    if (deflater.compress(record.data.data(), record.data.size(), false)) {
      const DynamicBuffer& out = deflater.output;
      record.data.assign(out.data, out.data + out.size);
      record.flags |= kFlagCompressed | kFlagXz;
    }
  }
  // The same id at another version is still queued. Records are written in order, so the later one
  // replaces the earlier.
  const bool waiting = std::any_of(unsaved.begin(), unsaved.end(), [&](const Record& r) {
    return r.id == record.id && r.version == record.version;
  });
  if (!waiting) unsaved.push_back(std::move(record));
  return true;
}

// Writes in two steps: a row with a zero-filled blob of the final size, then the bytes into it, as
// a blob write cannot change the size. Must run inside the transaction of save, or a failure
// between the steps would leave a row of zeros.
bool SQLiteRetriever::write_record(const Record& record) {
  sqlite3* db = database.load();
  for (int attempt = 0; attempt < kSchemaRetries; ++attempt) {
    sqlite3_stmt* statement = nullptr;
    int rc = sqlite3_prepare_v2(
        db, "INSERT OR REPLACE INTO resources (id, version, data, flags) values (?, ?, ?, ?)", -1,
        &statement, nullptr);
    if (rc != SQLITE_OK) {
      if (rc == SQLITE_LOCKED) std::fprintf(stderr, "%s\n", kSaveLocked);
      sqlite3_finalize(statement);
      return false;
    }
    sqlite3_bind_int(statement, 1, record.id);
    // 64 bits because the version is unsigned: 3000000000 does not fit a signed int.
    sqlite3_bind_int64(statement, 2, record.version);
    sqlite3_bind_zeroblob(statement, 3, static_cast<int>(record.data.size()));
    sqlite3_bind_int(statement, 4, record.flags);
    const auto since = std::chrono::steady_clock::now();
    while ((rc = sqlite3_step(statement)) == SQLITE_BUSY && may_retry_busy(since)) {
      sqlite3_reset(statement);
    }
    const int finalized = sqlite3_finalize(statement);
    if (rc == SQLITE_DONE) break;
    if (rc == SQLITE_BUSY) return false;
    if (finalized != SQLITE_SCHEMA && rc != SQLITE_SCHEMA) return false;
    if (attempt + 1 == kSchemaRetries) return false;
  }
  // A zero-length blob still satisfies NOT NULL, and there is nothing to fill in.
  if (record.data.empty()) return true;
  sqlite3_blob* blob = nullptr;
  // Takes a rowid, which `id` is because it is the INTEGER PRIMARY KEY.
  if (sqlite3_blob_open(db, "main", "resources", "data", record.id, 1, &blob) != SQLITE_OK) {
    sqlite3_blob_close(blob);
    return false;
  }
  const bool written = sqlite3_blob_write(blob, record.data.data(),
                                          static_cast<int>(record.data.size()), 0) == SQLITE_OK;
  // The close comes first in the condition, so the blob handle is released even when the write
  // failed.
  return sqlite3_blob_close(blob) == SQLITE_OK && written;
}

// Replaces the index row with 8 bytes for each id, so 3 ids make 24 bytes in the layout
// parse_index_row reads. Shares the transaction of the rows it describes, so the index and the
// rows change together.
bool SQLiteRetriever::write_index(const std::unordered_map<int32_t, uint32_t>& index) {
  sqlite3* db = database.load();
  std::vector<uint8_t> bytes(index.size() * 8);
  size_t at = 0;
  for (const auto& [id, version] : index) {
    put_le32(bytes.data() + at, static_cast<uint32_t>(id));
    put_le32(bytes.data() + at + 4, version);
    at += 8;
  }
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db,
                         "INSERT OR REPLACE INTO resources (id, version, data) values (-1, 0, ?)",
                         -1, &statement, nullptr) != SQLITE_OK) {
    sqlite3_finalize(statement);
    return false;
  }
  sqlite3_bind_zeroblob(statement, 1, static_cast<int>(bytes.size()));
  int rc;
  const auto since = std::chrono::steady_clock::now();
  while ((rc = sqlite3_step(statement)) == SQLITE_BUSY && may_retry_busy(since)) {
    sqlite3_reset(statement);
  }
  sqlite3_finalize(statement);
  if (rc != SQLITE_DONE) return false;
  if (bytes.empty()) return true;
  sqlite3_blob* blob = nullptr;
  if (sqlite3_blob_open(db, "main", "resources", "data", kIndexRow, 1, &blob) != SQLITE_OK) {
    sqlite3_blob_close(blob);
    return false;
  }
  const bool written =
      sqlite3_blob_write(blob, bytes.data(), static_cast<int>(bytes.size()), 0) == SQLITE_OK;
  return sqlite3_blob_close(blob) == SQLITE_OK && written;
}

// Writes the queue as one transaction. A lock timeout puts the records back in the queue; after
// any other failure they are dropped, and false is returned in both cases.
bool SQLiteRetriever::save() {
  gave_up_busy = false;
  if (unsaved.empty()) return true;
  std::vector<Record> batch;
  batch.swap(unsaved);
  // Without a database the records have nowhere to go.
  if (!database.load()) return false;
  // Ahead of whatever was stored meanwhile, as if it had never left.
  const auto keep_batch = [&] {
    for (Record& record : unsaved) {
      const bool waiting = std::any_of(batch.begin(), batch.end(), [&](const Record& r) {
        return r.id == record.id && r.version == record.version;
      });
      if (!waiting) batch.push_back(std::move(record));
    }
    unsaved.swap(batch);
    log_message(path + " is locked: " + std::to_string(unsaved.size()) +
                    " resources wait for the next save\n",
                kModule, Logger::WARNING, kSource, __LINE__);
  };
  // IMMEDIATE: the write lock is taken up front, so waiting for another
  // writer never turns into a lock upgrade that SQLite must refuse.
  if (!execute("BEGIN IMMEDIATE TRANSACTION")) {
    if (gave_up_busy) keep_batch();
    return false;
  }
  // A copy takes the changes, so `versions` keeps describing the file until the transaction has
  // ended.
  std::unordered_map<int32_t, uint32_t> index = versions;
  bool ok = true;
  for (const Record& record : batch) {
    if (!write_record(record)) {
      ok = false;
      break;
    }
    index[record.id] = record.version;
  }
  ok = ok && write_index(index) && execute("END TRANSACTION");
  if (!ok) {
    // The ROLLBACK goes through execute, which overwrites gave_up_busy. Without this copy a locked
    // file would look like a plain failure and the batch would be lost.
    const bool locked = gave_up_busy;
    // Nothing half-written stays: the batch is dropped as a whole, or kept
    // whole while another connection holds the file.
    execute("ROLLBACK");
    gave_up_busy = locked;
    if (locked) {
      keep_batch();
    } else {
      log_message("Can't save " + std::to_string(batch.size()) + " resources to " + path + "\n",
                  kModule, Logger::ERROR_MINOR, kSource, __LINE__);
    }
    return false;
  }
  // Reached only after END TRANSACTION succeeded, so memory never names a version the transaction
  // did not commit.
  versions.swap(index);
  MutexLock hold(mutex);
  for (const Record& record : batch) note_stored_locked(record.id, record.version);
  return true;
}

// The caller holds the mutex. A new id goes in at its sorted place: 7 enters 2, 5, 9 just before
// 9.
void SQLiteRetriever::note_stored_locked(int32_t id, uint32_t version) {
  auto at = std::lower_bound(stored_list.begin(), stored_list.end(), IdVersion{id, 0}, by_id);
  if (at != stored_list.end() && at->first == id) {
    at->second = version;
  } else {
    stored_list.insert(at, IdVersion{id, version});
  }
}

std::vector<Retriever::IdVersion> SQLiteRetriever::get_stored_list() const {
  MutexLock hold(mutex);
  return stored_list;
}

std::vector<Retriever::IdVersion> SQLiteRetriever::get_outdated(
    const std::vector<IdVersion>& pairs) {
  std::vector<IdVersion> out;
  std::vector<int32_t> newer;
  {
    MutexLock hold(mutex);
    compare_with_stored(pairs, out, newer, kModule, kSource);
  }
  if (!newer.empty() && database.load()) {
    // A held version newer than the given one is not kept: its row is deleted from the file. This
    // runs after the mutex is released, as the statement may wait for another connection.
    execute(("DELETE FROM resources WHERE id IN (" + id_list(newer) + ")").c_str());
  }
  std::sort(out.begin(), out.end(), by_id);
  return out;
}

std::vector<Retriever::IdVersion> SQLiteRetriever::get_missing(
    const std::vector<IdVersion>& pairs) {
  MutexLock hold(mutex);
  return missing_from_stored(pairs);
}

// Polls until the handle is null, and so returns at once when no database was opened.
void SQLiteRetriever::wait_closed() const {
  while (database.load() != nullptr) sleep_us(1);
}

// Without a main loop no frame is run, and the false answer means that nobody asked to quit.
bool SQLiteRetriever::pump() {
  ApplicationLoop* holder = get_main_loop_holder();
  return holder ? holder->run_frame() : false;
}
