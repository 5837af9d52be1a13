// 10 000 pairs of 16 KiB written to an SDB file and read back with
// read_pairs, against SQLite inserting them in one transaction and selecting
// them again, with pwrite and pread of one flat file as the floor. None of
// the three syncs to disk.
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/ratio_reporter.h"

#include "core_engine/resource_system/sdb/sdb_file.h"

namespace {

constexpr size_t kPairs = 10000;
// With kPairs this makes 10000 * 16384 = 163,840,000 bytes written and as many read back in each
// iteration.
constexpr size_t kPairBytes = 16 * 1024;

struct Folder {
  // mkdtemp overwrites the six X characters in place, so the pattern has to be a writable string,
  // and path is taken from it only afterwards.
  Folder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "sdb-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    path = pattern;
  }
  ~Folder() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  std::string file(const std::string& name) const { return path + "/" + name; }
  std::string path;
};

// One directory serves the whole process: it is made at the first call and removed with its
// contents when statics are destroyed at exit. The benchmarks share it, so each uses file names of
// its own.
Folder& folder() {
  static Folder f;
  return f;
}

std::string key_of(size_t i) {
  return "resource_" + std::to_string(i);
}

// Pair i: a shared pattern with its number stamped in, so no two are equal.
void fill_blob(std::vector<uint8_t>& blob, size_t i) {
  // The pattern is computed only for a vector of another size. Callers keep one vector across
  // pairs, so inside the timed loops a call costs just the two stamps.
  if (blob.size() != kPairBytes) {
    blob.resize(kPairBytes);
    // The cast keeps the low byte: k = 0 gives 7, k = 1 gives 138, and k = 2 gives 269 - 256 = 13.
    for (size_t k = 0; k < kPairBytes; ++k) blob[k] = static_cast<uint8_t>(k * 131 + 7);
  }
  const uint32_t stamp = static_cast<uint32_t>(i);
  std::memcpy(blob.data(), &stamp, sizeof stamp);
  std::memcpy(blob.data() + kPairBytes - sizeof stamp, &stamp, sizeof stamp);
}

// The error_code overload does not throw, and a file that is not there yet, as in the first
// iteration, is no error.
void remove_files(std::initializer_list<std::string> paths) {
  std::error_code ignored;
  for (const std::string& p : paths) std::filesystem::remove(p, ignored);
}

void set_counters(benchmark::State& state) {
  // The factor 2 counts each byte once for the write and once for the read; the item count below
  // takes a pair only once.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kPairs * kPairBytes * 2));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kPairs));
}

// Marks the run as failed but does not leave the caller, so the statements after a check still
// run. The work itself is often passed as the condition and, unlike in an assert, is evaluated in
// every build.
void check(bool ok, benchmark::State& state, const char* what) {
  if (!ok) state.SkipWithError(what);
}

}  // namespace

static void BM_SdbFile_WriteThenReadPairs(benchmark::State& state) {
  const std::string sdb = folder().file("bench.sdb");
  const std::string idx = folder().file("bench.idx");
  std::vector<uint8_t> blob;
  std::vector<std::string> keys;
  // Keys are formatted before the loop, so building the strings is not timed.
  for (size_t i = 0; i < kPairs; ++i) keys.push_back(key_of(i));
  for (auto _ : state) {
    // Removal comes before the store is constructed, so every iteration starts without the files
    // of the last one. Its cost is part of the measured time.
    remove_files({sdb, idx});
    SDB_File store(folder().path, "bench", false);
    for (size_t i = 0; i < kPairs; ++i) {
      fill_blob(blob, i);
      check(!store.write_pair(keys[i], blob.data(), blob.size(), 1, "BINARY::bench", ""), state,
            "write_pair failed");
    }
    // The list below keeps pointers to these elements, so the vector gets its full size first and
    // must not grow before read_pairs has returned.
    std::vector<DynamicBuffer> buffers(kPairs);
    SDB_File::PairList list;
    list.reserve(kPairs);
    for (size_t i = 0; i < kPairs; ++i) list.emplace_back(keys[i], &buffers[i]);
    store.read_pairs(list);
    // Only the size of the last buffer is compared; the contents are not.
    check(buffers.back().size == kPairBytes, state, "read_pairs failed");
    benchmark::DoNotOptimize(buffers.data());
  }
  set_counters(state);
}

static void BM_Sqlite_InsertThenSelect(benchmark::State& state) {
  const std::string db_path = folder().file("bench.db");
  std::vector<uint8_t> blob;
  std::vector<std::string> keys;
  for (size_t i = 0; i < kPairs; ++i) keys.push_back(key_of(i));
  for (auto _ : state) {
    // A rollback journal left by an interrupted run would otherwise be taken by SQLite as
    // belonging to the new database.
    remove_files({db_path, db_path + "-journal"});
    sqlite3* db = nullptr;
    check(sqlite3_open(db_path.c_str(), &db) == SQLITE_OK, state, "sqlite3_open failed");
    sqlite3_exec(db, "PRAGMA synchronous=OFF", nullptr, nullptr, nullptr);
    sqlite3_exec(db, "CREATE TABLE pairs (key TEXT PRIMARY KEY, data BLOB NOT NULL)", nullptr,
                 nullptr, nullptr);
    // Without an explicit transaction SQLite would commit after every single insert.
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO pairs (key, data) VALUES (?, ?)", -1, &insert, nullptr);
    for (size_t i = 0; i < kPairs; ++i) {
      fill_blob(blob, i);
      // SQLITE_STATIC makes SQLite use the caller's memory without copying it. That holds here
      // because keys outlives the statement and blob is not refilled until the step and reset are
      // done.
      sqlite3_bind_text(insert, 1, keys[i].c_str(), -1, SQLITE_STATIC);
      sqlite3_bind_blob(insert, 2, blob.data(), static_cast<int>(blob.size()), SQLITE_STATIC);
      check(sqlite3_step(insert) == SQLITE_DONE, state, "insert failed");
      // A stepped statement must be reset before new values can be bound to it.
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);

    std::vector<std::vector<uint8_t>> out(kPairs);
    sqlite3_stmt* select = nullptr;
    sqlite3_prepare_v2(db, "SELECT data FROM pairs WHERE key = ?", -1, &select, nullptr);
    for (size_t i = 0; i < kPairs; ++i) {
      sqlite3_bind_text(select, 1, keys[i].c_str(), -1, SQLITE_STATIC);
      if (sqlite3_step(select) == SQLITE_ROW) {
        const auto* p = static_cast<const uint8_t*>(sqlite3_column_blob(select, 0));
        // The pointer from sqlite3_column_blob is valid only until the statement is stepped, reset
        // or finalized, so the bytes are copied out first. A key without a row leaves its vector
        // empty.
        out[i].assign(p, p + sqlite3_column_bytes(select, 0));
      }
      sqlite3_reset(select);
    }
    // sqlite3_close refuses to close a connection that still has prepared statements, so both are
    // finalized before it.
    sqlite3_finalize(select);
    sqlite3_close(db);
    check(out.back().size() == kPairBytes, state, "select failed");
    benchmark::DoNotOptimize(out.data());
  }
  set_counters(state);
}

static void BM_FlatFile_PwriteThenPread(benchmark::State& state) {
  const std::string flat = folder().file("bench.flat");
  std::vector<uint8_t> blob;
  for (auto _ : state) {
    remove_files({flat});
    const int fd = ::open(flat.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    check(fd >= 0, state, "open failed");
    for (size_t i = 0; i < kPairs; ++i) {
      fill_blob(blob, i);
      // Pair i sits at i * 16384, so pair 2 starts at byte 32768 and no index is needed. Comparing
      // with the full length makes a short write count as a failure.
      check(pwrite(fd, blob.data(), kPairBytes, static_cast<off_t>(i * kPairBytes)) ==
                static_cast<ssize_t>(kPairBytes),
            state, "pwrite failed");
    }
    std::vector<std::vector<uint8_t>> out(kPairs, std::vector<uint8_t>(kPairBytes));
    for (size_t i = 0; i < kPairs; ++i) {
      check(pread(fd, out[i].data(), kPairBytes, static_cast<off_t>(i * kPairBytes)) ==
                static_cast<ssize_t>(kPairBytes),
            state, "pread failed");
    }
    ::close(fd);
    benchmark::DoNotOptimize(out.data());
  }
  set_counters(state);
}

// Rates are based on wall time, since time spent waiting for I/O would not show up as CPU time.
BENCHMARK(BM_SdbFile_WriteThenReadPairs)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Sqlite_InsertThenSelect)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FlatFile_PwriteThenPread)->Unit(benchmark::kMillisecond)->UseRealTime();

ORV_BENCH_RATIO("BM_SdbFile_WriteThenReadPairs", "BM_Sqlite_InsertThenSelect", RatioReporter::TIME,
                0);
ORV_BENCH_RATIO("BM_SdbFile_WriteThenReadPairs", "BM_FlatFile_PwriteThenPread", RatioReporter::TIME,
                0);
