// 10 000 resources stored into the disk store's SDB file and fetched back
// through its batched reads, against the least that work costs: each
// resource's raw data form written with pwrite into one file, then read back
// with pread and parsed.
#include <fcntl.h>
#include <unistd.h>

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
#include "core_engine/resource_system/retrievers/disk/disk_retriever.h"

namespace {

// Both benchmarks share one World, which holds the resources, the entity system with its timer and
// clock, and a temporary folder that is emptied at the start of each round. The store round offers
// every resource, then repeats three steps until all are back: request ids until one is refused,
// update once, collect finished ids in order. The anchor round writes the blocks end to end, notes
// each offset and reads the blocks back by it. Both count two items per resource and round, one
// write and one read.
constexpr int32_t kCount = 10000;
constexpr size_t kContentBytes = 2048;

struct Folder {
  Folder() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "disk-store-bench-XXXXXX").string();
    // mkdtemp overwrites the six X's in place, so it needs a writable buffer, and the real name is
    // known only after it returns.
    if (!mkdtemp(pattern.data())) std::abort();
    path = pattern;
  }
  // The error_code overload reports failure without throwing, which a destructor must not do.
  ~Folder() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  std::string file(const std::string& name) const { return path + "/" + name; }
  // Deletes the entries but keeps the folder, so paths built from it stay usable in the next
  // round.
  void clear() const {
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(path, ignored)) {
      std::filesystem::remove(entry.path(), ignored);
    }
  }
  std::string path;
};

// A resource list naming every id as a TEXTURE, which the store checks a
// fetched resource's type against.
struct World {
  World() {
    system = std::make_unique<EntitySystem>();
    load_texture_resource_list(*system, kCount);
    for (int32_t id = 1; id <= kCount; ++id)
      resources.push_back(make_texture_resource(id, kContentBytes));
  }
  // Releases the system while the other members still exist; by member order alone the folder and
  // resources would go first.
  ~World() { system.reset(); }

  ManualClock clock;
  CentralTimer timer;
  GlobalVars vars;
  std::unique_ptr<EntitySystem> system;
  std::vector<Resource> resources;
  Folder folder;
};

// Built on the first call, which both benchmarks make ahead of their timed loop.
World& world() {
  static World w;
  return w;
}

}  // namespace

static void BM_DiskRetriever_StoreThenFetch10000(benchmark::State& state) {
  World& w = world();
  for (auto _ : state) {
    w.folder.clear();
    DiskRetriever store(w.folder.path, "", "");
    store.add_type("TEXTURE", 1);
    store.read_sdb_resources();
    for (const Resource& r : w.resources) {
      if (!store.offer(r)) state.SkipWithError("store failed");
    }
    // Fetches in the store's batches: it answers busy past its pending bound.
    int32_t done = 0;
    // Ids from done + 1 to next - 1 are accepted but not yet taken: with done = 40 and next = 101,
    // ids 41 to 100 are outstanding.
    int32_t next = 1;
    // The bound on rounds ends the loop if the store stops making progress; the check after it
    // then reports the shortfall.
    for (int round = 0; done < kCount && round < kCount; ++round) {
      for (; next <= kCount; ++next) {
        // Breaking leaves next on the refused id, so that id is requested again after the update.
        if (store.request(next, 1, 0, 0) != Retriever::REQUEST_ACCEPTED) break;
      }
      store.update();
      for (int32_t id = done + 1; id < next; ++id) {
        // Stopping at the first unfinished id keeps done a gapless count; ids finished beyond it
        // are taken in a later round.
        if (store.poll(id) != Retriever::STATUS_DONE) break;
        benchmark::DoNotOptimize(store.take(id));
        ++done;
      }
    }
    if (done != kCount) state.SkipWithError("not every resource was fetched");
  }
  state.SetItemsProcessed(state.iterations() * kCount * 2);
}
BENCHMARK(BM_DiskRetriever_StoreThenFetch10000)
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);

// The anchor: the same raw data forms written and read at known offsets.
static void BM_PwritePreadParse10000(benchmark::State& state) {
  World& w = world();
  std::vector<std::vector<uint8_t>> blocks;
  for (const Resource& r : w.resources) {
    blocks.emplace_back();
    // Serialized once here, so the timed loop holds only file access and parsing.
    r.write_raw_data(blocks.back(), false);
  }
  const std::string path = w.folder.file("plain.bin");
  for (auto _ : state) {
    w.folder.clear();
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) state.SkipWithError("open failed");
    std::vector<off_t> offsets;
    offsets.reserve(blocks.size());
    off_t at = 0;
    for (const std::vector<uint8_t>& block : blocks) {
      if (::pwrite(fd, block.data(), block.size(), at) != static_cast<ssize_t>(block.size())) {
        state.SkipWithError("write failed");
      }
      offsets.push_back(at);
      // Blocks of 100 and 150 bytes get offsets 0 and 100, leaving at on 250.
      at += static_cast<off_t>(block.size());
    }
    for (size_t i = 0; i < blocks.size(); ++i) {
      Resource r;
      DynamicBuffer& buffer = r.get_raw_buffer();
      std::vector<uint8_t> bytes(blocks[i].size());
      if (::pread(fd, bytes.data(), bytes.size(), offsets[i]) !=
          static_cast<ssize_t>(bytes.size())) {
        state.SkipWithError("read failed");
      }
      buffer.append_bytes(bytes.data(), bytes.size());
      benchmark::DoNotOptimize(r.parse_raw_data(0, buffer.size));
    }
    ::close(fd);
  }
  state.SetItemsProcessed(state.iterations() * kCount * 2);
}
BENCHMARK(BM_PwritePreadParse10000)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

ORV_BENCH_RATIO("BM_DiskRetriever_StoreThenFetch10000", "BM_PwritePreadParse10000",
                RatioReporter::TIME, 0);
