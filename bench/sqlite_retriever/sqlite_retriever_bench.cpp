// 10 000 resources stored into the SQLite store (saved in its batches of 50)
// and fetched back through its batched queries, against the least that work
// costs: one prepared INSERT per resource in one transaction, then one
// prepared SELECT per resource, each row parsed. The store runs on a manual
// frame clock, so its fetch interval costs no real time.
#include <sqlite3.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/ratio_reporter.h"
#include "bench/support/texture_resource_list.h"
#include "core_engine/entity_system/entity_manager.h"
#include "core_engine/entity_system/entity_system.h"
#include "core_engine/entity_system/message.h"
#include "core_engine/misc/config/global_vars.h"
#include "core_engine/misc/timers/central_timer.h"
#include "core_engine/platform/manual_clock.h"
#include "core_engine/resource_system/manager/resource_list_manager.h"
#include "core_engine/resource_system/resource.h"
#include "core_engine/resource_system/retrievers/sqlite/sqlite_retriever.h"

namespace {

constexpr int32_t kCount = 10000;
constexpr size_t kContentBytes = 2048;

// A temporary folder of its own for the database, removed with its contents on destruction.
struct Folder {
  Folder() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "sqlite-store-bench-XXXXXX").string();
    // mkdtemp writes the unique name over the X's in place, so the string itself holds the real
    // path afterwards.
    if (!mkdtemp(pattern.data())) std::abort();
    path = pattern;
  }
  ~Folder() {
    // The error_code overload reports a failure instead of throwing, which a destructor must not
    // do.
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  std::string file(const std::string& name) const { return path + "/" + name; }
  void clear() const {
    std::error_code ignored;
    // The journal has to go with its database: SQLite could otherwise take a leftover one for an
    // interrupted transaction of the new file. A file that does not exist is no error here.
    for (const char* name : {"resources.db", "resources.db-journal"}) {
      std::filesystem::remove(file(name), ignored);
    }
  }
  std::string path;
};

// A resource list naming every id as a TEXTURE, on a manual frame clock.
struct World {
  World() {
    system = std::make_unique<EntitySystem>();
    load_texture_resource_list(*system, kCount);
    // Ids start at 1, so the resource with a given id sits at index id - 1; the anchor relies on
    // this.
    for (int32_t id = 1; id <= kCount; ++id)
      resources.push_back(make_texture_resource(id, kContentBytes));
  }
  ~World() { system.reset(); }

  // The clock has to move before the timer is updated, or the frame would see the old time.
  void frame(int64_t milliseconds) {
    clock.advance_milliseconds(milliseconds);
    timer.update();
  }

  ManualClock clock;
  CentralTimer timer;
  GlobalVars vars;
  std::unique_ptr<EntitySystem> system;
  std::vector<Resource> resources;
  Folder folder;
};

World& world() {
  static World w;
  return w;
}

}  // namespace

static void BM_SQLiteRetriever_StoreThenFetch10000(benchmark::State& state) {
  World& w = world();
  for (auto _ : state) {
    w.folder.clear();
    // Local to the iteration, so the store is destroyed before the next one clears the folder.
    SQLiteRetriever store(w.folder.path, "sqlite retriever", "resources");
    store.initialize({});
    for (const Resource& r : w.resources) {
      store.offer(r);
      // The clock stands still through this loop, so saves made here come from the number of
      // offers and not from elapsed time.
      store.update();
    }
    // Moves time on by a save interval, so that resources still waiting for a save can be written
    // before they are requested.
    w.frame(SQLiteRetriever::kSaveIntervalMs);
    store.update();
    for (int32_t id = 1; id <= kCount; ++id) store.request(id, 1, 0, 0);
    int32_t done = 0;
    // Each round is one fetch interval. The cap ends the loop even if the store makes no progress,
    // and still allows for a store that delivers one resource a round.
    for (int round = 0; done < kCount && round < kCount; ++round) {
      w.frame(SQLiteRetriever::kFetchIntervalMs);
      store.update();
      // Every round polls all ids again, so the count starts from zero. With 50 done after one
      // round and 100 after the next, adding up would give 150.
      done = 0;
      for (int32_t id = 1; id <= kCount; ++id) {
        done += store.poll(id) == Retriever::STATUS_DONE ? 1 : 0;
      }
    }
    if (done != kCount) state.SkipWithError("not every resource was fetched");
    for (int32_t id = 1; id <= kCount; ++id) benchmark::DoNotOptimize(store.take(id));
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_SQLiteRetriever_StoreThenFetch10000)
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);

// The anchor: the same rows through plain prepared statements.
static void BM_Sqlite_PreparedInsertSelect10000(benchmark::State& state) {
  World& w = world();
  // Serialized before the timed loop, so the anchor pays for SQLite and parsing alone. The blocks
  // also have to stay unchanged while the statements use them.
  std::vector<std::vector<uint8_t>> blocks;
  for (const Resource& r : w.resources) {
    blocks.emplace_back();
    r.write_raw_data(blocks.back(), false);
  }
  const std::string path = w.folder.file("resources.db");
  for (auto _ : state) {
    w.folder.clear();
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    // The page size takes effect only while the database is still empty, so it comes before CREATE
    // TABLE.
    sqlite3_exec(db, "PRAGMA page_size = 16384", nullptr, nullptr, nullptr);
    sqlite3_exec(db,
                 "CREATE TABLE resources (id INTEGER PRIMARY KEY, version INTEGER, flags INTEGER, "
                 "data BLOB NOT NULL)",
                 nullptr, nullptr, nullptr);
    // Without an open transaction each INSERT would commit on its own, with 10,000 journal and
    // sync cycles.
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO resources (id, version, data, flags) values (?, 1, ?, 0)",
                       -1, &insert, nullptr);
    for (int32_t id = 1; id <= kCount; ++id) {
      const std::vector<uint8_t>& block = blocks[static_cast<size_t>(id - 1)];
      sqlite3_bind_int(insert, 1, id);
      // SQLITE_STATIC tells SQLite not to copy the block, which works because blocks outlives the
      // statement. Parameter 2 is the data column, as version and flags are literals.
      sqlite3_bind_blob(insert, 2, block.data(), static_cast<int>(block.size()), SQLITE_STATIC);
      if (sqlite3_step(insert) != SQLITE_DONE) state.SkipWithError("insert failed");
      // A statement that has been stepped must be reset before new values can be bound to it.
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_stmt* select = nullptr;
    sqlite3_prepare_v2(db, "SELECT data FROM resources WHERE id = ?", -1, &select, nullptr);
    for (int32_t id = 1; id <= kCount; ++id) {
      sqlite3_bind_int(select, 1, id);
      if (sqlite3_step(select) != SQLITE_ROW) state.SkipWithError("select failed");
      Resource r;
      // The column's memory is valid until the statement is reset, so the bytes are copied into
      // the resource first.
      r.get_raw_buffer().append_bytes(sqlite3_column_blob(select, 0),
                                      static_cast<uint64_t>(sqlite3_column_bytes(select, 0)));
      benchmark::DoNotOptimize(r.parse_raw_data(0, r.get_raw_buffer().size));
      sqlite3_reset(select);
    }
    sqlite3_finalize(select);
    // sqlite3_close refuses while statements are open, so both have been finalized by now.
    sqlite3_close(db);
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_Sqlite_PreparedInsertSelect10000)
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);

ORV_BENCH_RATIO("BM_SQLiteRetriever_StoreThenFetch10000", "BM_Sqlite_PreparedInsertSelect10000",
                RatioReporter::TIME, 0);
