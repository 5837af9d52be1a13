/*
 * Exercises a resource manager that does its loading on a thread of its own, from the resource
 * list through requests, status reports, immediate loads and background updates to shutdown. A
 * typical test fills its stores, lets the ResourceManagerThreads fixture create the manager and
 * join the stores to it as a chain, calls load_local_resources() and then runs application frames
 * until a recorder or a counter shows the expected result. The init message names the store that
 * supplies the list, and variables that steer updates are set before the list is loaded. Recorders
 * keep what they receive, so repeated waits compare with an earlier count. The recording helpers
 * are used from two threads and keep what they share under a mutex or in atomics.
 */
#include "core_engine/resource_system/manager/resource_manager.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/misc/utilities/application_loop.h"
#include "core_engine/resource_system/manager/data_resource_entity.h"
#include "core_engine/resource_system/manager/resource_entity.h"
#include "core_engine/resource_system/resource.h"
#include "core_engine/resource_system/retrievers/disk/disk_retriever.h"
#include "core_engine/resource_system/retrievers/memory_retriever.h"
#include "tests/core_engine/resource_system/manager/frame_loop.h"
#include "tests/core_engine/resource_system/manager/list_resource.h"
#include "tests/core_engine/resource_system/manager/resource_test_world.h"
#include "tests/support/run_frames_until.h"
#include "tests/support/temp_dir.h"
#include "tests/support/working_folder_guard.h"

namespace {

using resource_test::FrameLoop;
using resource_test::Recorder;
using resource_test::World;

// "list_manager" for tests that look at the lists themselves: it is handed
// them on the manager's thread, so it keeps them under a lock.
class ListRecorder : public Entity {
 public:
  bool process_message(Message* msg) override {
    std::lock_guard<std::mutex> hold(mutex);
    if (std::string(msg->get_type()) != "resource_list") return true;
    // A private copy: the message itself is freed on the manager's thread.
    Message copy(*msg);
    copy.detach_data();
    lists.push_back(copy);
    return true;
  }
  // Copies and detaches under the lock, so the caller gets messages it can go on reading after the
  // lock is released, even while the manager's thread adds another list.
  std::vector<Message> get_lists() {
    std::lock_guard<std::mutex> hold(mutex);
    std::vector<Message> out;
    for (const Message& m : lists) {
      out.push_back(m);
      out.back().detach_data();
    }
    return out;
  }

  std::mutex mutex;
  std::vector<Message> lists;
};

// A manager whose hooks count.
class CountingManager : public ResourceManager {
 public:
  // Keeps the percentages in the order reported. The lock is needed because the test reads them
  // through get_hook_percentages() while the manager may still be reporting.
  void on_load_status(int32_t percentage, const DynamicDataStruct&) override {
    std::lock_guard<std::mutex> hold(mutex);
    hook_percentages.push_back(percentage);
  }
  void on_long_idle() override { ++long_idles; }

  std::vector<int32_t> get_hook_percentages() {
    std::lock_guard<std::mutex> hold(mutex);
    return hook_percentages;
  }

  std::mutex mutex;
  std::vector<int32_t> hook_percentages;
  // Atomic because tests poll it directly between frames, without taking the mutex.
  std::atomic<int> long_idles{0};
};

// A remote-like store: requests stay in progress, at the progress the test
// sets, until the test opens the gate.
class GatedStore : public Retriever {
 public:
  GatedStore() : Retriever("gated store") {}

  // Has to be called before the id is requested: start() looks the id up once and answers not
  // found for an id that is not held by then.
  void hold(const Resource& resource) {
    std::lock_guard<std::mutex> lock(mutex);
    held[resource.get_id()] = resource;
  }

  std::atomic<int32_t> progress{0};
  std::atomic<bool> open{false};
  // Requests begun so far.
  std::atomic<int> started{0};

 protected:
  int32_t start(int32_t id) override {
    Request* r = find_request(id);
    // Counts each request that reaches this store, including one for an id it does not hold. Tests
    // wait on this count to know that a request has arrived and is now stuck at the gate.
    ++started;
    std::lock_guard<std::mutex> lock(mutex);
    r->status = held.count(id) ? STATUS_IN_PROGRESS : STATUS_NOT_FOUND;
    return r->status;
  }
  // Polled while a request is in progress. The test's progress value is copied on every call, so a
  // change shows up at the next poll. With the gate shut the request stays in progress; once it
  // opens, the next poll finishes it.
  void process(int32_t id) override {
    Request* r = find_request(id);
    if (!r || r->status != STATUS_IN_PROGRESS) return;
    r->progress = static_cast<int8_t>(progress.load());
    if (!open.load()) return;
    std::lock_guard<std::mutex> lock(mutex);
    // Hands out a copy and leaves the held resource in place, so the same id can be served again.
    // The lookup adds no entry, since only an id found by start() gets to be in progress.
    r->resource = std::make_unique<Resource>(held[id]);
    r->status = STATUS_DONE;
  }
  // Keeps nothing it is handed, so what the store can serve is decided by hold() alone.
  bool store(const Resource&) override { return false; }

 private:
  std::mutex mutex;
  std::unordered_map<int32_t, Resource> held;
};

// The disk store, noting the priority of every request it begins.
class WatchedDisk : public DiskRetriever {
 public:
  // Registers the two resource types the tests put on disk before reading what the directory
  // already stores. The tests use a fresh temporary directory, so the store begins without earlier
  // resources.
  explicit WatchedDisk(const std::string& directory) : DiskRetriever(directory, "", "") {
    add_type("RESOURCE_LIST", 0);
    add_type("DATA", 1);
    read_sdb_resources();
  }

  // Ids begun at the priority, in order.
  std::vector<int32_t> begun_at(int32_t priority) {
    std::lock_guard<std::mutex> hold(mutex);
    std::vector<int32_t> out;
    for (const auto& [id, at] : begun) {
      if (at == priority) out.push_back(id);
    }
    return out;
  }

 protected:
  int32_t start(int32_t id) override {
    {
      // The request must already be registered when start() runs, as its priority is read without
      // a null check. The inner scope drops the lock before the disk store does its own work, so
      // begun_at() is not kept waiting for that.
      std::lock_guard<std::mutex> hold(mutex);
      begun.emplace_back(id, find_request(id)->priority);
    }
    return DiskRetriever::start(id);
  }

 private:
  std::mutex mutex;
  std::vector<std::pair<int32_t, int32_t>> begun;
};

// A store that is ready only once initialised; it runs one application
// frame while it initialises.
class StartingStore : public MemoryRetriever {
 public:
  StartingStore() : MemoryRetriever("starting store") {}

  int32_t get_state() override { return ready ? STATE_READY : 0; }
  // Runs on the thread that calls it and pumps at most once. The ready flag is set before the
  // signal goes out, so a listener that asks get_state() in reaction already sees STATE_READY.
  void initialize(Pump pump) override {
    given_pump = static_cast<bool>(pump);
    if (pump) quit = pump();
    ready = true;
    ready_signal.emit();
  }

  std::atomic<bool> ready{false};
  bool given_pump = false;
  // Begins as true so that a later false proves two things: the pump was called, and it reported
  // that the application goes on.
  bool quit = true;
};

// A memory store whose work on one id first loads another id at once, as a
// store that needs a resource of its own to finish one would.
class NestingStore : public MemoryRetriever {
 public:
  ResourceManager* manager = nullptr;
  int32_t trigger = 0;
  int32_t wanted = 0;
  Entity* nested = nullptr;
  bool nested_once = false;

 protected:
  // The flag is set before the nested load, because that load runs further iterations and can
  // bring this method back for the trigger id; without it the call would nest again. Afterwards
  // the trigger's own request goes on as in a plain memory store.
  void process(int32_t id) override {
    if (id == trigger && manager && !nested_once) {
      nested_once = true;
      nested = manager->get_resource_immediate(wanted);
    }
    MemoryRetriever::process(id);
  }
};

// The type is written to the resource's name, which is where the tests expect the manager to find
// it: a resource named DATA becomes an entity of type resource_DATA. The tag tells apart records
// with the same id from different stores. The description starts with "test resource", unlike the
// list rows, so a test can see which of the two was used.
Resource make_resource(int32_t id, uint32_t version, const std::string& type,
                       const std::string& tag) {
  Resource r;
  r.set_id(id);
  r.set_version(version);
  r.set_name(type);
  r.set_description("test resource " + std::to_string(id));
  r.set_str_var("tag", tag.c_str());
  return r;
}

struct Listed {
  int32_t id;
  const char* type;
  int32_t version = 1;
};

// The resource list (id 0) naming the given ids.
Resource make_list(uint32_t version, const std::string& tag, const std::vector<Listed>& entries) {
  Resource list = make_resource(0, version, "RESOURCE_LIST", tag);
  std::vector<resource_test::ListRow> rows;
  for (const Listed& entry : entries) {
    // The columns of a row follow from the id. Entry {5, "DATA"} becomes id 5, description
    // "resource 5", type DATA, file name "file5" and version 1.
    rows.emplace_back(entry.id, "resource " + std::to_string(entry.id), entry.type,
                      "file" + std::to_string(entry.id), entry.version, 10);
  }
  resource_test::set_list_columns(list, rows);
  return list;
}

// A missing tag, or one that is not a string, gives an empty string. A comparison then fails with
// a readable value instead of dereferencing null.
std::string tag_of(const DynamicDataStruct& record) {
  const DynamicDataStruct::Var* var = record.lookup("tag");
  return var && var->type() == DynamicDataStruct::T_STRING ? var->c_str() : "";
}

class ResourceManagerThreads : public testing::Test {
 protected:
  void SetUp() override {
    // Tests set this to 0 later on to make the stores find nothing, and back to 1 to let them
    // answer again.
    world.vars.set_int_var("res_cache_enabled", 1);
    EntityManager* m = world.manager;
    // Registered under the manager's usual type name, so that creating "resource_manager" yields
    // the counting subclass and the static_cast in make_manager() holds.
    m->register_entity_type("resource_manager", [] { return std::make_unique<CountingManager>(); });
    m->register_entity_type("list_recorder", [] { return std::make_unique<ListRecorder>(); });
    // There is deliberately no entry for resource_NOPE: resource 8 can be found in a store but
    // cannot become an entity.
    for (const char* type : {"resource_RESOURCE_LIST", "resource_DATA"}) {
      m->register_entity_type(type, [] { return std::make_unique<DataResourceEntity>(); });
    }
    a = world.add_recorder("a", 0);
    b = world.add_recorder("b", 0);
    c = world.add_recorder("c", 0);
  }

  MemoryRetriever* add_store(const std::string& name) {
    stores.push_back(std::make_unique<MemoryRetriever>(name));
    return stores.back().get();
  }

  // "list_manager" as a recorder, before the manager would make the real one.
  void record_lists() {
    world.manager->initialize_entity("list_manager", 0, "list_recorder", nullptr);
    lists = static_cast<ListRecorder*>(world.manager->get_entity("list_manager", 0));
  }

  // The manager with the stores added so far in chain order.
  void make_manager(Message* init = nullptr) {
    world.manager->initialize_entity("resource_manager", 0, "resource_manager", init);
    manager = static_cast<CountingManager*>(world.manager->get_entity("resource_manager", 0));
    // A fatal assertion in a helper returns from the helper only. The calling test carries on, so
    // a failure here may be followed by further ones.
    ASSERT_NE(manager, nullptr);
    // The chain order is fixed here, whatever order a test fills the members in: the disk store,
    // then the memory stores, then the gated ones. With one memory store and one gated store, the
    // gated one has index 1. A store added to the vectors after this call has to be joined with
    // add_retriever() by the test.
    if (disk) manager->add_retriever(disk.get());
    for (auto& store : stores) manager->add_retriever(store.get());
    for (auto& store : gated) manager->add_retriever(store.get());
    loop.run(1);
  }

  // A manager whose list (ids 5, 6, 7 of type DATA, 8 of type NOPE) comes
  // from one memory store that holds 5, 6 and 8.
  void start_with_list(Message* init = nullptr) {
    MemoryRetriever* store = add_store("memory retriever");
    // The four ids cover different outcomes: 5 and 6 load, 7 is listed but held by no store, and 8
    // is held but has a type without an entity. Changing this set changes what the failure tests
    // prove.
    store->offer(make_list(1, "store", {{5, "DATA"}, {6, "DATA"}, {7, "DATA"}, {8, "NOPE"}}));
    store->offer(make_resource(5, 1, "DATA", "five"));
    store->offer(make_resource(6, 1, "DATA", "six"));
    store->offer(make_resource(8, 1, "NOPE", "eight"));
    // A caller may pass an init message with extra variables, but the list retriever is set here
    // in either case and has to match the name given to the store above.
    if (!init) init = new Message;
    init->set_str_var("resource_list_retriever", "memory retriever");
    make_manager(init);
    manager->load_local_resources();
    ASSERT_TRUE(loop.run_until([&] { return manager->is_ready(); }));
  }

  // A manager whose list (ids 5, 6, 7 of type DATA) and resource 5 are in
  // the disk store; the gated store after it holds 6. With `load` the list
  // is loaded.
  void start_with_disk(bool load = true) {
    disk = std::make_unique<WatchedDisk>(disk_dir.path().string());
    disk->offer(make_list(1, "disk", {{5, "DATA"}, {6, "DATA"}, {7, "DATA"}}));
    disk->offer(make_resource(5, 1, "DATA", "five"));
    gated.push_back(std::make_unique<GatedStore>());
    gated.back()->hold(make_resource(6, 1, "DATA", "six"));
    auto* init = new Message;
    init->set_str_var("resource_list_retriever", "disk retriever");
    make_manager(init);
    // Without the list the manager is not ready and a request cannot finish. That is what the test
    // of an application quitting in the middle of a load relies on.
    if (!load) return;
    manager->load_local_resources();
    ASSERT_TRUE(loop.run_until([&] { return manager->is_ready(); }));
  }

  // The tag travels in the metadata and comes back with the answer, so a test can match each
  // answer to the request it belongs to.
  void request(Recorder* who, int32_t id, int32_t tag = 0) {
    DynamicDataStruct metadata;
    metadata.set_int_var("tag", tag);
    request_resource(who, id, &metadata);
  }

  // Makes the manager, registers "watcher":0 for its load status reports
  // and loads the local resources; the watcher.
  Recorder* start_watched(Message* init) {
    // The manager has to exist before the registration can be addressed to it, and the
    // registration is posted before the load so that reports about the list reach the watcher.
    // Nothing is waited for here; the caller waits for readiness and for the first idle report.
    make_manager(init);
    Recorder* watcher = world.add_recorder("watcher", 0);
    world.post("register_for_resource_load_status_updates", "resource_manager", 0, nullptr,
               "watcher", 0);
    manager->load_local_resources();
    return watcher;
  }

  // Counts all idle reports received since the watcher was registered. To wait for a new idle
  // period, a test notes the count first and waits until it is exceeded; a plain "greater than
  // zero" would be met by an old report.
  static size_t count_idle_reports(const Recorder* watcher) {
    size_t n = 0;
    for (const Message& m : watcher->of_type("set_resource_load_status_list"))
      n += m.get_int_var("sleeping") == 1;
    return n;
  }

  // Messages without a resource_id are skipped. Reading it with a default would make them look
  // like answers about id 0, which is the resource list.
  static std::vector<Message> answers(const Recorder* who, const char* type, int32_t id) {
    std::vector<Message> out;
    for (const Message& m : who->of_type(type)) {
      const DynamicDataStruct::Var* var = m.lookup("resource_id");
      if (var && var->to_int() == id) out.push_back(m);
    }
    return out;
  }
  bool told(const Recorder* who, const char* type, int32_t id) const {
    return !answers(who, type, id).empty();
  }

  // Stores outlive the world, whose end stops the manager's thread.
  TempDir disk_dir;
  std::unique_ptr<WatchedDisk> disk;
  std::vector<std::unique_ptr<MemoryRetriever>> stores;
  std::vector<std::unique_ptr<GatedStore>> gated;
  World world;
  // Advances 50 ms for each frame. The refresh test divides kListRefreshMs by the same 50 to get
  // its number of frames, so the two have to change together. The loop uses the world and is
  // declared after it, so it is destroyed first.
  FrameLoop loop{world, 50};
  Recorder* a = nullptr;
  Recorder* b = nullptr;
  Recorder* c = nullptr;
  ListRecorder* lists = nullptr;
  CountingManager* manager = nullptr;
};

// ---- the resource list ----

enum class LocalFile { kLzma, kMissing, kTruncated };

// One state of the local list file and the tag of the list that must reach the list manager: the
// file's own list when it can be read, else the one from the chosen store.
struct LocalListCase {
  const char* name;
  LocalFile file;
  const char* expected_tag;
};

// Found by GoogleTest through argument lookup, so a failing case is printed by its name rather
// than as the raw bytes of the struct. The other parameter types below do the same.
void PrintTo(const LocalListCase& param, std::ostream* out) {
  *out << param.name;
}

class ResourceManagerLocalList : public ResourceManagerThreads,
                                 public testing::WithParamInterface<LocalListCase> {};

TEST_P(ResourceManagerLocalList, HandsOnTheRightList) {
  const LocalListCase& param = GetParam();
  TempDir dir;
  // The manager looks for "./resources", so the working folder has to be switched before anything
  // is loaded. The guard is declared after the directory and is therefore destroyed before it.
  WorkingFolderGuard folder(dir.path());
  if (param.file != LocalFile::kMissing) {
    std::vector<uint8_t> raw;
    ASSERT_TRUE(make_list(3, "local", {{5, "DATA"}}).write_raw_data(raw, false));
    {
      // The inner scope closes and flushes the stream before xz reads the file in another process.
      std::ofstream out(dir.file("raw"), std::ios::binary);
      out.write(reinterpret_cast<const char*>(raw.data()),
                static_cast<std::streamsize>(raw.size()));
    }
    // Needs the xz tool on the machine; any exit status other than 0 ends the test here. The
    // format is given explicitly because xz would otherwise write its own container instead of the
    // .lzma one.
    const std::string command =
        "xz --format=lzma -c '" + dir.file("raw") + "' > '" + dir.file("resources") + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    if (param.file == LocalFile::kTruncated) {
      // Half a file still exists and opens, but its compressed data ends too early. This separates
      // a damaged file from a missing one: both fall back to the store's list, yet only the
      // damaged one is expected in the error log.
      std::filesystem::resize_file(dir.file("resources"),
                                   std::filesystem::file_size(dir.file("resources")) / 2);
    }
  }
  // The first store is not the list retriever: its list must not be used.
  add_store("memory retriever")->offer(make_list(1, "wrong", {{5, "DATA"}}));
  add_store("list store")->offer(make_list(1, "store", {{5, "DATA"}}));
  record_lists();
  auto* init = new Message;
  init->set_str_var("resource_list_retriever", "list store");
  make_manager(init);
  manager->load_local_resources();

  ASSERT_TRUE(loop.run_until([&] { return !lists->get_lists().empty(); }));
  // Goes on for 20 frames after the first list, so that a second one, for instance the store's
  // list arriving after the local one, would be caught by the count of exactly one.
  loop.run(20);
  const std::vector<Message> received = lists->get_lists();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(tag_of(received[0]), param.expected_tag);
  EXPECT_EQ(received[0].get_str_var("status"), "OK");
  EXPECT_TRUE(manager->is_list_loaded());
  EXPECT_EQ(World::contains(world.log_lines(Logger::ERROR_MINOR), "./resources"),
            param.file == LocalFile::kTruncated);
}

INSTANTIATE_TEST_SUITE_P(
    Files, ResourceManagerLocalList,
    testing::Values(LocalListCase{"Lzma", LocalFile::kLzma, "local"},
                    LocalListCase{"Missing", LocalFile::kMissing, "store"},
                    LocalListCase{"Truncated", LocalFile::kTruncated, "store"}),
    [](const testing::TestParamInfo<LocalListCase>& info) { return info.param.name; });

// The list versions held by two stores and the tag of the list that should win. A tie keeps the
// list from the first store.
struct VersionCase {
  const char* name;
  uint32_t first;
  uint32_t second;
  const char* expected_tag;
};

void PrintTo(const VersionCase& param, std::ostream* out) {
  *out << param.name;
}

class ResourceManagerListVersions : public ResourceManagerThreads,
                                    public testing::WithParamInterface<VersionCase> {};

TEST_P(ResourceManagerListVersions, NewestListWinsAndIsOffered) {
  const VersionCase& param = GetParam();
  MemoryRetriever* first = add_store("first store");
  first->offer(make_list(param.first, "first", {{5, "DATA"}}));
  add_store("second store")->offer(make_list(param.second, "second", {{5, "DATA"}}));
  record_lists();
  auto* init = new Message;
  init->set_str_var("resource_list_retriever", "first store");
  make_manager(init);
  manager->load_local_resources();

  ASSERT_TRUE(loop.run_until([&] { return !lists->get_lists().empty(); }));
  EXPECT_EQ(tag_of(lists->get_lists()[0]), param.expected_tag);
  // With versions 7 and 9 the best is 9. The first store was only given 7, so finding {0, 9} there
  // shows that the winning list was offered to it. With 7 and 7 the entry is there from the start,
  // and the tag check carries the case.
  const uint32_t best = std::max(param.first, param.second);
  const std::vector<Retriever::IdVersion> held = first->get_stored_list();
  EXPECT_NE(std::find(held.begin(), held.end(), Retriever::IdVersion{0, best}), held.end());
}

INSTANTIATE_TEST_SUITE_P(Stores, ResourceManagerListVersions,
                         testing::Values(VersionCase{"SecondNewer", 7, 9, "second"},
                                         VersionCase{"Equal", 7, 7, "first"}),
                         [](const testing::TestParamInfo<VersionCase>& info) {
                           return info.param.name;
                         });

TEST_F(ResourceManagerThreads, FailedFirstListFailsEverything) {
  // The store is left empty, so the named list retriever exists but has no list to give.
  add_store("memory retriever");
  record_lists();
  auto* init = new Message;
  init->set_str_var("resource_list_retriever", "memory retriever");
  make_manager(init);
  std::atomic<int> failures{0};
  // Starts at -1 because the expected code is 0; a zero start could not show that the signal
  // delivered anything.
  std::atomic<int> code{-1};
  manager->list_failed_signal().connect([&](int32_t value) {
    // The code is written before the counter, since the test waits on the counter and reads the
    // code as soon as that changes.
    code = value;
    ++failures;
  });
  manager->load_local_resources();

  ASSERT_TRUE(loop.run_until([&] { return failures.load() > 0; }));
  EXPECT_EQ(code.load(), 0);
  // Read without another wait, so the failed list message has to reach the list manager before the
  // signal is seen.
  const std::vector<Message> received = lists->get_lists();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_TRUE(received[0].is_var("failed"));

  // A request made after the list has failed must be answered with a failure too, instead of
  // waiting for a list that will not come. The signal must not fire a second time for it.
  request(a, 5, 11);
  ASSERT_TRUE(loop.run_until([&] { return told(a, "resource_load_failed", 5); }));
  EXPECT_EQ(failures.load(), 1);
}

TEST_F(ResourceManagerThreads, NetworkNoticesAreRefused) {
  MemoryRetriever* store = add_store("memory retriever");
  store->offer(make_list(1, "store", {{5, "DATA"}}));
  store->offer(make_resource(5, 1, "DATA", "five"));
  record_lists();
  auto* init = new Message;
  init->set_str_var("resource_list_retriever", "memory retriever");
  make_manager(init);
  std::atomic<int> failures{0};
  manager->list_failed_signal().connect([&](int32_t) { ++failures; });

  auto* forged = new Message;
  // Id 0 is the list, so if this message were believed the manager would treat its list as failed,
  // before the load has even begun.
  forged->set_int_var("resource_id", 0);
  forged->set_from_network(true);
  world.post("resource_load_failed", "resource_manager", 0, forged, "game_connection", 0);
  // Every pointer from the wire is null.
  auto* empty_loaded = new Message;
  empty_loaded->set_pointer_var("resource_ptr", nullptr);
  world.post("resource_loaded", "resource_manager", 0, empty_loaded, "a", 0);
  std::vector<std::string> warnings;
  ASSERT_TRUE(loop.run_until([&] {
    // Matching lines are gathered over all the frames of the wait, so that a warning taken from
    // the log in one frame still counts in a later one.
    for (const std::string& line : world.log_lines(Logger::WARNING)) warnings.push_back(line);
    return World::contains(warnings, "Refused resource_load_failed");
  }));
  loop.run(5);
  EXPECT_TRUE(lists->get_lists().empty());
  EXPECT_EQ(failures.load(), 0);

  // The real load follows the refused messages. The request is posted without waiting for
  // readiness, so it also has to survive until the list is there.
  manager->load_local_resources();
  request(a, 5);
  ASSERT_TRUE(loop.run_until([&] { return told(a, "resource_loaded", 5); }));
  EXPECT_EQ(tag_of(lists->get_lists().at(0)), "store");
  EXPECT_EQ(failures.load(), 0);
}

TEST_F(ResourceManagerThreads, NetworkLoadsAreBoundedAndReloadsRefused) {
  start_with_list();
  request(a, 5);
  ASSERT_TRUE(loop.run_until([&] { return told(a, "resource_loaded", 5); }));
  // The pointer is kept to compare identity later: had the reload been carried out with a new
  // entity, the address 5 would still be occupied and a mere existence check would pass.
  Entity* five = world.manager->get_entity("resource", 5);
  ASSERT_NE(five, nullptr);
  // Discards what has been logged so far, so the warnings matched below come from the messages of
  // this test.
  world.log_lines();

  // A null flag means the message carries only the id. The other two entries are ordinary load
  // requests that are refused because of one extra option.
  struct Forged {
    const char* type;
    const char* flag;
    const char* line;
  };
  const Forged forged[] = {
      {"request_resource_reload", nullptr, "Refused request_resource_reload from the network"},
      {"request_resource_load", "immediate", "Refused request_resource_load from the network"},
      {"request_resource_load", "only_get_data", "Refused request_resource_load from the network"},
  };
  for (const Forged& f : forged) {
    SCOPED_TRACE(std::string(f.type) + " " + (f.flag ? f.flag : ""));
    auto* msg = new Message;
    msg->set_int_var("id", 5);
    if (f.flag) msg->set_int_var(f.flag, 1);
    msg->set_from_network(true);
    world.post(f.type, "resource_manager", 0, msg, "b", 0);
    std::vector<std::string> warnings;
    ASSERT_TRUE(loop.run_until([&] {
      for (const std::string& line : world.log_lines(Logger::WARNING)) warnings.push_back(line);
      return World::contains(warnings, f.line);
    }));
  }
  loop.run(5);
  EXPECT_EQ(world.manager->get_entity("resource", 5), five);
  EXPECT_EQ(manager->get_use_count(5), 1);
  EXPECT_TRUE(b->of_type("resource_loaded").empty());
  EXPECT_TRUE(b->of_type("resource_data_loaded").empty());

  // A long list is cut at the cap: the ids past it never become parents.
  const size_t sent = ResourceManager::kMaxNetworkIds + 3;
  // Every entry is the same id, so the use count of resource 6 tells directly how many entries got
  // through. Three more than the cap are sent, which is the number the warning has to name.
  std::vector<int32_t> ids(sent, 6);
  auto* many = new Message;
  many->set_int_array_var("id_list", &ids);
  many->set_from_network(true);
  world.post("request_resource_load", "resource_manager", 0, many, "b", 0);
  ASSERT_TRUE(loop.run_until([&] { return told(b, "resource_loaded", 6); }));
  EXPECT_EQ(manager->get_use_count(6), static_cast<int32_t>(ResourceManager::kMaxNetworkIds));
  EXPECT_TRUE(World::contains(
      world.log_lines(Logger::WARNING),
      "Refused 3 of " + std::to_string(sent) + " ids of request_resource_load from the network"));
}

TEST_F(ResourceManagerThreads, DependencyCountsStayWithinTheCap) {
  // Ids 1 to 21 each name the next twice: the expansion of 1 doubles at
  // every level. Ids 101 to 200 each name 1 twice.
  std::vector<Listed> entries;
  std::vector<std::string> dependencies;
  // The two vectors are filled in step, because the dependency column is matched to the list rows
  // by position. Id 2 is named 2 times, id 3 4 times and id 21 2^20 times, so a full expansion of
  // id 1 would hold 2^21 - 2 = 2,097,150 entries. Id 21 names nothing and ends the chain.
  for (int32_t id = 1; id <= 21; ++id) {
    entries.push_back({id, "DATA"});
    const std::string next = std::to_string(id + 1);
    dependencies.push_back(id < 21 ? next + "," + next : "");
  }
  std::vector<int32_t> requested;
  for (int32_t id = 101; id <= 200; ++id) {
    entries.push_back({id, "DATA"});
    dependencies.emplace_back("1,1");
    requested.push_back(id);
  }
  Resource list = make_list(1, "store", entries);
  list.set_string_array_var("dependency_list", &dependencies);
  add_store("memory retriever")->offer(list);
  gated.push_back(std::make_unique<GatedStore>());
  // Only the requested ids are held by the gated store. They stay in progress there, which keeps
  // their dependency counts alive long enough to be read.
  for (int32_t id : requested) gated.back()->hold(make_resource(id, 1, "DATA", "held"));
  auto* init = new Message;
  init->set_str_var("resource_list_retriever", "memory retriever");
  make_manager(init);
  manager->load_local_resources();
  ASSERT_TRUE(loop.run_until([&] { return manager->is_ready(); }));

  request_resources(a, requested);
  // Every request waits in the gated store once it got there.
  ASSERT_TRUE(loop.run_until([&] { return gated.back()->started.load() == 100; }));
  // Stops the manager's thread so that the counts are read while no iteration is changing them. It
  // has to be restarted before the gate opens, since otherwise nothing would poll the store.
  manager->stop_thread();
  for (int32_t id : requested) {
    EXPECT_EQ(manager->get_dependency_count(id),
              static_cast<int32_t>(ResourceManager::kMaxDependencyCount))
        << id;
  }
  manager->restart_thread();
  gated.back()->open = true;
  // Reaching the cap must not cost a requester its answer: all 100 requests still end in a loaded
  // message.
  ASSERT_TRUE(loop.run_until([&] { return a->count("resource_loaded") == 100; }));
}

TEST_F(ResourceManagerThreads, PendingUpdatesAreAskedForInBatches) {
  world.vars.set_int_var("cl_update_all_resources", 2);
  // Two full batches and a remainder of 5, so the test covers both the step from one batch to the
  // next and a last batch that is not full.
  constexpr int32_t kCount = static_cast<int32_t>(ResourceManager::kUpdateBatch) * 2 + 5;
  std::vector<Listed> entries;
  for (int32_t id = 1; id <= kCount; ++id) entries.push_back({id, "DATA"});
  // This store has only the list. None of the listed resources is in it, so each download has to
  // go on to the gated store, where it is counted.
  add_store("disk retriever")->offer(make_list(1, "store", entries));
  gated.push_back(std::make_unique<GatedStore>());
  GatedStore* remote = gated.back().get();
  for (int32_t id = 1; id <= kCount; ++id) remote->hold(make_resource(id, 1, "DATA", "new"));
  auto* init = new Message;
  init->set_str_var("resource_list_retriever", "disk retriever");
  make_manager(init);
  manager->load_local_resources();
  ASSERT_TRUE(loop.run_until([&] { return manager->is_ready(); }));
  ASSERT_TRUE(manager->has_pending_updates());

  manager->request_pending_updates();
  // While the first batch waits in the remote store, no other is asked for.
  ASSERT_TRUE(loop.run_until(
      [&] { return remote->started.load() == static_cast<int>(ResourceManager::kUpdateBatch); }));
  // Waiting for the exact batch size could be met by a count that is merely passing through it.
  // Five more frames show that it stays there.
  loop.run(5);
  EXPECT_EQ(remote->started.load(), static_cast<int>(ResourceManager::kUpdateBatch));
  remote->open = true;
  ASSERT_TRUE(loop.run_until([&] { return !manager->has_pending_updates(); }));
  // The total equals the number of ids, so across the batches none is skipped and none is asked
  // for twice.
  EXPECT_EQ(remote->started.load(), kCount);
}

TEST_F(ResourceManagerThreads, LoadsEndPendingUpdatesAgainAfterALaterList) {
  // Mode 2 queues every listed id, even one the store already holds at the right version. That is
  // why 5 and 6 are pending although both are stored.
  world.vars.set_int_var("cl_update_all_resources", 2);
  MemoryRetriever* store = add_store("disk retriever");
  store->offer(make_list(1, "store", {{5, "DATA"}, {6, "DATA"}}));
  store->offer(make_resource(5, 1, "DATA", "five"));
  store->offer(make_resource(6, 1, "DATA", "six"));
  record_lists();
  auto* init = new Message;
  init->set_str_var("resource_list_retriever", "disk retriever");
  make_manager(init);
  manager->load_local_resources();
  ASSERT_TRUE(loop.run_until([&] { return manager->is_ready(); }));
  // Each round: the list leaves 5 and 6 waiting for an update, and loading
  // them for a requester ends that wait. The second round follows a round
  // that ended every wait.
  for (size_t round = 0; round < 2; ++round) {
    if (round > 0) {
      store->offer(make_list(2, "refreshed", {{5, "DATA"}, {6, "DATA"}}));
      ASSERT_TRUE(manager->request_resource_list("disk retriever"));
      // The recorder keeps the list from startup, so the refreshed one is the second.
      ASSERT_TRUE(loop.run_until([&] { return lists->get_lists().size() == 2; }));
      ASSERT_TRUE(loop.run_until([&] { return manager->has_pending_updates(); })) << round;
    }
    ASSERT_TRUE(manager->has_pending_updates()) << round;
    request_resources(a, {5, 6});
    ASSERT_TRUE(loop.run_until([&] {
      // The recorder's count is cumulative: 2 loaded messages after the first round and 4 after
      // the second. Waiting for idleness as well gives the manager time to finish its bookkeeping
      // before the pending state is read.
      return a->count("resource_loaded") == 2u * (round + 1) && manager->is_idle();
    })) << round;
    EXPECT_FALSE(manager->has_pending_updates()) << round;
    release_resources(a, {5, 6});
    // Both entities must be gone before the next round. A request for a living entity only adds a
    // parent and would not load anything.
    ASSERT_TRUE(loop.run_until([&] {
      return !world.manager->get_entity("resource", 5) && !world.manager->get_entity("resource", 6);
    })) << round;
  }
}

TEST_F(ResourceManagerThreads, FailedRefreshIsAskedAgainAfterTheTimeout) {
  add_store("memory retriever")->offer(make_list(1, "store", {{5, "DATA"}}));
  record_lists();
  auto* init = new Message;
  init->set_str_var("resource_list_retriever", "memory retriever");
  init->set_int_var("auto_update_resource_list", 1);
  Recorder* watcher = start_watched(init);
  ASSERT_TRUE(loop.run_until(
      [&] { return lists->get_lists().size() == 1 && count_idle_reports(watcher) > 0; }));

  // The refresh at 60 s finds nothing and is never answered: the manager is
  // busy with it and idle again.
  world.vars.set_int_var("res_cache_enabled", 0);
  const size_t idle_before = count_idle_reports(watcher);
  // With a refresh interval of 60 s this is 60,000 / 50 = 1200 frames.
  loop.run(static_cast<int>(ResourceManager::kListRefreshMs / 50));
  ASSERT_TRUE(loop.run_until([&] { return count_idle_reports(watcher) > idle_before; }));
  EXPECT_EQ(lists->get_lists().size(), 1u);

  // The next refresh gives the unanswered one up and asks again.
  world.vars.set_int_var("res_cache_enabled", 1);
  // The newer list is offered only after the first refresh has gone unanswered, so receiving it
  // proves that a second request was made.
  stores[0]->offer(make_list(2, "refreshed", {{5, "DATA"}}));
  ASSERT_TRUE(loop.run_until([&] { return lists->get_lists().size() == 2; }));
  EXPECT_EQ(tag_of(lists->get_lists()[1]), "refreshed");
}

TEST_F(ResourceManagerThreads, StoresInitialiseWithAFrameBeforeTheList) {
  auto starting = std::make_unique<StartingStore>();
  // Taken before the move, because the unique_ptr is empty afterwards.
  StartingStore* store = starting.get();
  store->offer(make_list(1, "starting", {{5, "DATA"}}));
  stores.push_back(std::move(starting));
  record_lists();
  auto* init = new Message;
  init->set_str_var("resource_list_retriever", "starting store");
  make_manager(init);
  EXPECT_FALSE(manager->is_ready());
  const uint64_t before = world.timer.frame_number;
  manager->load_local_resources();
  // No wait stands between the call and these checks: the stores are initialised inside
  // load_local_resources(). For the same reason the higher frame number can only come from the
  // frame the store pumped.
  EXPECT_TRUE(store->given_pump);
  EXPECT_FALSE(store->quit);
  EXPECT_GT(world.timer.frame_number.load(), before);
  ASSERT_TRUE(loop.run_until([&] { return !lists->get_lists().empty(); }));
  EXPECT_EQ(tag_of(lists->get_lists()[0]), "starting");
  EXPECT_TRUE(World::contains(world.log_lines(Logger::INFO), "starting store is ready"));
}

// The two pending flags are the expected state once the list has arrived and again after the
// downloads have been asked for and the manager is idle.
struct UpdateCase {
  const char* name;
  int update_all;  // -1: the variable does not exist
  bool store_holds_six;
  bool pending_after_list;
  bool pending_after_download;
};

void PrintTo(const UpdateCase& param, std::ostream* out) {
  *out << param.name;
}

class ResourceManagerUpdates : public ResourceManagerThreads,
                               public testing::WithParamInterface<UpdateCase> {};

TEST_P(ResourceManagerUpdates, QueuesBackgroundDownloads) {
  const UpdateCase& param = GetParam();
  if (param.update_all >= 0) world.vars.set_int_var("cl_update_all_resources", param.update_all);
  MemoryRetriever* store = add_store("disk retriever");
  store->offer(make_list(1, "store", {{5, "DATA"}, {6, "DATA"}}));
  store->offer(make_resource(5, 1, "DATA", "five"));
  if (param.store_holds_six) store->offer(make_resource(6, 1, "DATA", "six"));
  auto* init = new Message;
  init->set_str_var("resource_list_retriever", "disk retriever");
  Recorder* watcher = start_watched(init);
  ASSERT_TRUE(
      loop.run_until([&] { return manager->is_ready() && count_idle_reports(watcher) > 0; }));
  EXPECT_EQ(manager->has_pending_updates(), param.pending_after_list);
  EXPECT_EQ(manager->is_update_list_synced(), param.pending_after_list);

  const size_t idle_before = count_idle_reports(watcher);
  manager->request_pending_updates();
  // Without pending ids nothing is sent, so nothing is waited for.
  if (param.pending_after_list) {
    ASSERT_TRUE(loop.run_until([&] { return count_idle_reports(watcher) > idle_before; }));
  }
  // Pending stays true when 6 is missing, as no store in this test holds it and the download
  // cannot succeed. In the "Everything" case both resources are stored, so the queue empties.
  EXPECT_EQ(manager->has_pending_updates(), param.pending_after_download);
  // Downloads make no entities.
  EXPECT_EQ(world.manager->get_entity("resource", 5), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Modes, ResourceManagerUpdates,
                         testing::Values(UpdateCase{"Absent", -1, false, false, false},
                                         UpdateCase{"OutdatedOrMissingNone", 1, true, false, false},
                                         UpdateCase{"OutdatedOrMissingOne", 1, false, true, true},
                                         UpdateCase{"Everything", 2, true, true, false}),
                         [](const testing::TestParamInfo<UpdateCase>& info) {
                           return info.param.name;
                         });

// ---- requests ----

TEST_F(ResourceManagerThreads, SharedRequestMakesOneEntity) {
  start_with_list();
  request(a, 5, 1);
  request(b, 5, 2);
  ASSERT_TRUE(loop.run_until(
      [&] { return told(a, "resource_loaded", 5) && told(b, "resource_loaded", 5); }));
  auto* entity = dynamic_cast<ResourceEntity*>(world.manager->get_entity("resource", 5));
  ASSERT_NE(entity, nullptr);
  EXPECT_EQ(entity->get_parent_count(), 2u);
  EXPECT_EQ(manager->get_use_count(5), 2);
  EXPECT_EQ(answers(a, "resource_loaded", 5)[0].metadata.get_int_var("tag"), 1);
  EXPECT_EQ(answers(b, "resource_loaded", 5)[0].metadata.get_int_var("tag"), 2);

  // Loaded: a new requester only becomes a parent, without asking a store.
  world.vars.set_int_var("res_cache_enabled", 0);
  // The stores find nothing at this point, so an answer can only come from the entity that is
  // already alive.
  request(c, 5, 3);
  ASSERT_TRUE(loop.run_until([&] { return told(c, "resource_loaded", 5); }));
  EXPECT_EQ(answers(c, "resource_loaded", 5)[0].metadata.get_int_var("tag"), 3);
  EXPECT_EQ(manager->get_use_count(5), 3);

  // Each requester accounts for one use: 3 less the two releases leaves 1 and the entity stays.
  // The last release brings the count to 0 and the entity goes.
  release_resource(a, 5);
  release_resource(b, 5);
  ASSERT_TRUE(loop.run_until([&] { return manager->get_use_count(5) == 1; }));
  EXPECT_NE(world.manager->get_entity("resource", 5), nullptr);
  release_resource(c, 5);
  ASSERT_TRUE(loop.run_until([&] { return !world.manager->get_entity("resource", 5); }));
  EXPECT_EQ(manager->get_use_count(5), 0);
}

TEST_F(ResourceManagerThreads, RequestsWaitingTogetherKeepTheirOwnRequestersAndMetadata) {
  start_with_list();
  // With the thread stopped the messages are taken on this one: they all
  // wait for the same iteration, each after the ones before it.
  manager->stop_thread();
  request(a, 5, 1);
  request(b, 5, 2);
  auto* list = new Message;
  std::vector<int32_t> ids{6, 5};
  list->set_int_array_var("id_list", &ids);
  // One metadata entry for two ids: it belongs to the first id, 6, which gets tag 3. Id 5 has no
  // entry of its own and falls back to the message's metadata with tag 4. The expected table below
  // follows from this.
  std::vector<DynamicDataStruct> metadata(1);
  metadata[0].set_int_var("tag", 3);
  list->set_dynamic_data_struct_array_var("metadata_list", &metadata);
  list->metadata.set_int_var("tag", 4);
  world.post("request_resource_load", "resource_manager", 0, list, "c", 0);
  // These frames deliver all the messages while the manager's thread is stopped, so that its next
  // iteration finds them together.
  loop.run(3);
  manager->restart_thread();
  ASSERT_TRUE(loop.run_until([&] {
    return told(a, "resource_loaded", 5) && told(b, "resource_loaded", 5) &&
           told(c, "resource_loaded", 5) && told(c, "resource_loaded", 6);
  }));
  const struct {
    Recorder* who;
    int32_t id;
    int32_t tag;
  } expected[] = {{a, 5, 1}, {b, 5, 2}, {c, 6, 3}, {c, 5, 4}};
  for (const auto& e : expected) {
    const std::vector<Message> got = answers(e.who, "resource_loaded", e.id);
    // Exactly one answer for each pair. Resource 5 has three requesters, and merging them must
    // neither drop one nor answer one twice.
    ASSERT_EQ(got.size(), 1u) << e.id;
    EXPECT_EQ(got[0].metadata.get_int_var("tag"), e.tag) << e.id;
  }
  EXPECT_EQ(manager->get_use_count(5), 3);
  EXPECT_EQ(manager->get_use_count(6), 1);
}

// What a resource entity's init message held, in table order.
struct InitSeen {
  std::mutex mutex;
  std::vector<std::string> names;
  std::vector<int32_t> types;
  std::vector<std::string> parent_names;
  std::vector<int32_t> parent_instances;
  std::vector<int32_t> tags;
};

class InitWatcher : public DataResourceEntity {
 public:
  explicit InitWatcher(std::shared_ptr<InitSeen> seen) : seen_(std::move(seen)) {}
  // The base class takes in the message first; what is recorded afterwards is what that call
  // leaves in it.
  void creation_notify(Message* init) override {
    DataResourceEntity::creation_notify(init);
    std::lock_guard<std::mutex> hold(seen_->mutex);
    for (auto it = init->begin(); it != init->end(); ++it) {
      seen_->names.emplace_back(it.key().name);
      seen_->types.push_back(it.value().type());
    }
    seen_->parent_names = init->get_string_array_var("parent_names");
    seen_->parent_instances = init->get_int_array_var("parent_instances");
    for (const DynamicDataStruct& m : init->get_dynamic_data_struct_array_var("metadata_list"))
      seen_->tags.push_back(m.get_int_var("tag"));
  }

 private:
  // Shared ownership, because the entities live in the fixture's world, which is destroyed after
  // the local variables of the test body.
  std::shared_ptr<InitSeen> seen_;
};

TEST_F(ResourceManagerThreads, InitMessageHoldsTheRequestersAndTheResourceInSetOrder) {
  auto seen = std::make_shared<InitSeen>();
  // Replaces the factory set up by the fixture. It must happen before the manager creates its
  // first DATA entity.
  world.manager->register_entity_type("resource_DATA",
                                      [seen] { return std::make_unique<InitWatcher>(seen); });
  start_with_list();
  request(b, 5, 7);
  ASSERT_TRUE(loop.run_until([&] { return told(b, "resource_loaded", 5); }));

  // The same variables set one by one, in the order the manager names them.
  DynamicDataStruct expected;
  std::vector<int32_t> instances{0};
  std::vector<std::string> names{"b"};
  std::vector<DynamicDataStruct> metadata(1);
  metadata[0].set_int_var("tag", 7);
  expected.set_int_array_var("parent_instances", &instances);
  expected.set_string_array_var("parent_names", &names);
  expected.set_dynamic_data_struct_array_var("metadata_list", &metadata);
  expected.set_pointer_var("packed_data", nullptr);
  // The expected order is read from a struct built the same way instead of being written out, so
  // the test depends on the order of setting and not on how the table arranges its variables.
  std::vector<std::string> expected_names;
  std::vector<int32_t> expected_types;
  for (auto it = expected.begin(); it != expected.end(); ++it) {
    expected_names.emplace_back(it.key().name);
    expected_types.push_back(it.value().type());
  }

  std::lock_guard<std::mutex> hold(seen->mutex);
  EXPECT_EQ(seen->names, expected_names);
  EXPECT_EQ(seen->types, expected_types);
  EXPECT_EQ(seen->parent_names, names);
  EXPECT_EQ(seen->parent_instances, instances);
  EXPECT_EQ(seen->tags, std::vector<int32_t>{7});
}

// What each resource entity's init message held, by resource id.
struct InitsSeen {
  struct One {
    std::vector<std::string> names;
    std::vector<std::string> parent_names;
    std::vector<int32_t> parent_instances;
    std::vector<int32_t> tags;
    // No metadata, options, priority or sender of its own.
    bool plain = false;
  };
  std::mutex mutex;
  std::map<int32_t, One> by_id;
  // How resource 5's entity writes over its init message once it read it.
  int scribble = 0;
};

class InitScribbler : public DataResourceEntity {
 public:
  enum Scribble { NOTHING, VALUES, VARIABLE, HEADER };
  explicit InitScribbler(std::shared_ptr<InitsSeen> seen) : seen_(std::move(seen)) {}
  void creation_notify(Message* init) override {
    DataResourceEntity::creation_notify(init);
    std::lock_guard<std::mutex> hold(seen_->mutex);
    // Recorded after the base call and before any scribbling, so the entry shows the message as
    // the manager sent it.
    InitsSeen::One& one = seen_->by_id[get_resource_id()];
    for (auto it = init->begin(); it != init->end(); ++it) one.names.emplace_back(it.key().name);
    one.parent_names = init->get_string_array_var("parent_names");
    one.parent_instances = init->get_int_array_var("parent_instances");
    for (const DynamicDataStruct& m : init->get_dynamic_data_struct_array_var("metadata_list"))
      one.tags.push_back(m.get_int_var("tag"));
    // A default message supplies the sender and recipient to compare with, so the check holds
    // whatever those defaults are.
    const Message fresh;
    one.plain = init->metadata.empty() && init->options == Message::MO_NO_OPTIONS &&
                init->priority == Message::NORMAL && init->get_sender() == fresh.get_sender() &&
                init->get_recipient() == fresh.get_recipient();
    // Only the first entity of the pass writes over its message. Whatever it leaves behind would
    // then appear in the record of 6, which is created after it.
    if (get_resource_id() != 5) return;
    // Each mode would show up differently in the next entity's record. VALUES replaces the arrays
    // with three entries each and changes options and priority, VARIABLE adds a name to the table,
    // and HEADER alters the metadata and the sender, which would turn plain to false.
    switch (seen_->scribble) {
      case VALUES: {
        init->options = Message::MO_DROP_IF_NO_HANDLER;
        init->priority = Message::URGENT;
        std::vector<std::string> names{"x", "y", "z"};
        init->set_string_array_var("parent_names", &names);
        std::vector<int32_t> instances{7, 8, 9};
        init->set_int_array_var("parent_instances", &instances);
        std::vector<DynamicDataStruct> metadata(3);
        init->set_dynamic_data_struct_array_var("metadata_list", &metadata);
        break;
      }
      case VARIABLE:
        init->set_int_var("scribble", 1);
        break;
      case HEADER:
        init->metadata.set_int_var("tag", 99);
        init->set_sender("scribbler", 2);
        break;
      default:
        break;
    }
  }

 private:
  std::shared_ptr<InitsSeen> seen_;
};

TEST_F(ResourceManagerThreads, EachEntityOfAPassHasAnInitMessageOfItsOwn) {
  auto seen = std::make_shared<InitsSeen>();
  world.manager->register_entity_type("resource_DATA",
                                      [seen] { return std::make_unique<InitScribbler>(seen); });
  // Instance 3 rather than 0, so that a parent instance which was lost or reset to zero cannot
  // pass for the right one.
  Recorder* longer = world.add_recorder("requester_with_a_name_past_the_short_form", 3);
  start_with_list();
  DynamicDataStruct expected;
  // Only the names and their order matter here, so the variables are created without values, in
  // the order the manager sets them.
  for (const char* name : {"parent_instances", "parent_names", "metadata_list", "packed_data"})
    expected.get_or_create_var(name);
  std::vector<std::string> expected_names;
  for (auto it = expected.begin(); it != expected.end(); ++it)
    expected_names.emplace_back(it.key().name);

  size_t round = 0;
  for (int scribble : {InitScribbler::NOTHING, InitScribbler::VALUES, InitScribbler::VARIABLE,
                       InitScribbler::HEADER}) {
    SCOPED_TRACE(scribble);
    ++round;
    {
      // The lock is limited to this block, because the entities take the same mutex when they are
      // created later in the round.
      std::lock_guard<std::mutex> hold(seen->mutex);
      seen->by_id.clear();
      seen->scribble = scribble;
    }
    // Both entities are made in one pass, 5 first: 6 has two requesters, 5
    // has one.
    manager->stop_thread();
    DynamicDataStruct tag;
    tag.set_int_var("tag", scribble + 10);
    // The tags differ between requesters and between rounds: with VALUES, which is 1, they are 11
    // and 21. Metadata left over from another round or another requester would therefore show.
    request_resources(longer, {5, 6}, &tag);
    request(b, 6, scribble + 20);
    loop.run(3);
    manager->restart_thread();
    ASSERT_TRUE(loop.run_until([&] {
      // Answers add up over the rounds, so the number to wait for is the round's number.
      return answers(longer, "resource_loaded", 5).size() == round &&
             answers(longer, "resource_loaded", 6).size() == round &&
             answers(b, "resource_loaded", 6).size() == round;
    }));
    {
      std::lock_guard<std::mutex> hold(seen->mutex);
      ASSERT_EQ(seen->by_id.size(), 2u);
      const InitsSeen::One& five = seen->by_id[5];
      const InitsSeen::One& six = seen->by_id[6];
      EXPECT_EQ(five.names, expected_names);
      EXPECT_EQ(six.names, expected_names);
      EXPECT_EQ(five.parent_names, std::vector<std::string>{longer->get_name()});
      EXPECT_EQ(five.parent_instances, std::vector<int32_t>{3});
      EXPECT_EQ(five.tags, std::vector<int32_t>{scribble + 10});
      // The parents appear in the order of the requests: the long-named requester asked first and
      // b second. Names, instances and tags have to keep the same order, as they belong together
      // by position.
      EXPECT_EQ(six.parent_names, (std::vector<std::string>{longer->get_name(), "b"}));
      EXPECT_EQ(six.parent_instances, (std::vector<int32_t>{3, 0}));
      EXPECT_EQ(six.tags, (std::vector<int32_t>{scribble + 10, scribble + 20}));
      EXPECT_TRUE(five.plain);
      EXPECT_TRUE(six.plain);
    }
    for (int32_t id : {5, 6}) {
      auto* entity = dynamic_cast<ResourceEntity*>(world.manager->get_entity("resource", id));
      ASSERT_NE(entity, nullptr);
      EXPECT_EQ(entity->get_parent_count(), id == 5 ? 1u : 2u);
      EXPECT_EQ(manager->get_use_count(id), id == 5 ? 1 : 2);
    }
    // The entities have to disappear before the next round, or its requests would only add parents
    // and no init message would be made.
    release_resources(longer, {5, 6});
    release_resource(b, 6);
    ASSERT_TRUE(loop.run_until([&] {
      return !world.manager->get_entity("resource", 5) && !world.manager->get_entity("resource", 6);
    }));
  }
}

TEST_F(ResourceManagerThreads, RequestsOfALaterBusyPeriodCarryNothingOfEarlierOnes) {
  start_with_list();
  // The second round works on the requests and set places the first left.
  const struct Round {
    Recorder* who;
    int32_t tag;
    int32_t priority;
  } rounds[] = {{a, 1, 0}, {b, 2, 7}};
  // The rounds differ in requester, tag and priority. If the second one picked up anything from
  // the first, the parent, its metadata or the number of answers would be wrong.
  for (const Round& round : rounds) {
    DynamicDataStruct metadata;
    metadata.set_int_var("tag", round.tag);
    request_resources(round.who, {5, 6}, &metadata, round.priority);
    ASSERT_TRUE(loop.run_until([&] {
      return told(round.who, "resource_loaded", 5) && told(round.who, "resource_loaded", 6);
    }));
    // The next round has to start a new busy period, so being loaded is not enough; the manager
    // must have gone idle in between.
    ASSERT_TRUE(loop.run_until([&] { return manager->is_idle(); }));
    for (int32_t id : {5, 6}) {
      auto* entity = dynamic_cast<ResourceEntity*>(world.manager->get_entity("resource", id));
      ASSERT_NE(entity, nullptr);
      ASSERT_EQ(entity->get_parent_count(), 1u);
      EXPECT_EQ(std::string(entity->get_parent(0).name), round.who->get_name());
      EXPECT_EQ(entity->get_parent_metadata(0).get_int_var("tag"), round.tag);
      EXPECT_EQ(manager->get_use_count(id), 1);
      EXPECT_EQ(answers(round.who, "resource_loaded", id).size(), 1u);
    }
    release_resources(round.who, {5, 6});
    ASSERT_TRUE(loop.run_until([&] {
      return !world.manager->get_entity("resource", 5) && !world.manager->get_entity("resource", 6);
    }));
  }
  // Nobody heard of the other round.
  for (int32_t id : {5, 6}) {
    EXPECT_EQ(answers(a, "resource_loaded", id).size(), 1u);
    EXPECT_EQ(answers(b, "resource_loaded", id).size(), 1u);
  }
}

TEST_F(ResourceManagerThreads, StoreAddedWhileRunningServesTheNextRequests) {
  start_with_list();
  // A first failure for 7 shows that no store in the chain has it, so the later success must come
  // from the added store.
  request(a, 7, 1);
  ASSERT_TRUE(loop.run_until([&] { return told(a, "resource_load_failed", 7); }));
  ASSERT_TRUE(loop.run_until([&] { return manager->is_idle(); }));

  // Joins the chain behind the first store while the manager's thread runs:
  // the first still answers what it holds, the new one the rest.
  MemoryRetriever* later = add_store("later memory retriever");
  later->offer(make_resource(7, 1, "DATA", "seven"));
  // A decoy: resource 5 is also in the first store, which comes earlier in the chain. Its tag
  // "five" has to win over "later five".
  later->offer(make_resource(5, 1, "DATA", "later five"));
  manager->add_retriever(later);
  request(b, 7, 2);
  request(b, 5, 3);
  ASSERT_TRUE(loop.run_until(
      [&] { return told(b, "resource_loaded", 7) && told(b, "resource_loaded", 5); }));
  for (const auto& [id, tag] : {std::pair{7, "seven"}, std::pair{5, "five"}}) {
    auto* entity = dynamic_cast<DataResourceEntity*>(world.manager->get_entity("resource", id));
    ASSERT_NE(entity, nullptr);
    EXPECT_EQ(tag_of(entity->get_record()), tag);
  }
  // A request that has failed is finished. Its requester hears nothing more when a store that
  // holds the resource turns up.
  EXPECT_EQ(answers(a, "resource_loaded", 7).size(), 0u);
}

TEST_F(ResourceManagerThreads, UnregisteredTypeFailsWithTheRequesterMetadata) {
  start_with_list();
  // Resource 8 is listed and stored, so finding it works; the failure comes from turning it into
  // an entity. The requester still sees the reason "not found", and the log names the missing
  // type.
  request(a, 8, 42);
  ASSERT_TRUE(loop.run_until([&] { return told(a, "resource_load_failed", 8); }));
  const Message failed = answers(a, "resource_load_failed", 8)[0];
  EXPECT_EQ(failed.get_str_var("reason"), "not found");
  EXPECT_EQ(failed.metadata.get_int_var("tag"), 42);
  EXPECT_TRUE(World::contains(world.log_lines(Logger::WARNING), "Has not resource_NOPE(8)"));
  EXPECT_EQ(world.manager->get_entity("resource", 8), nullptr);
}

TEST_F(ResourceManagerThreads, ShortPriorityListCoversOnlyItsIds) {
  start_with_list();
  auto* msg = new Message;
  std::vector<int32_t> ids{5, 6};
  // One priority for two ids. Id 6 lies beyond the end of the list and must still load. The
  // metadata list is just as short, so 5 gets tag 9 and 6 falls back to the message's tag 4.
  std::vector<int32_t> priorities{10};
  msg->set_int_array_var("id_list", &ids);
  msg->set_int_array_var("priority_list", &priorities);
  std::vector<DynamicDataStruct> metadata(1);
  metadata[0].set_int_var("tag", 9);
  msg->set_dynamic_data_struct_array_var("metadata_list", &metadata);
  msg->metadata.set_int_var("tag", 4);
  world.post("request_resource_load", "resource_manager", 0, msg, "a", 0);
  ASSERT_TRUE(loop.run_until(
      [&] { return told(a, "resource_loaded", 5) && told(a, "resource_loaded", 6); }));
  EXPECT_EQ(answers(a, "resource_loaded", 5)[0].metadata.get_int_var("tag"), 9);
  EXPECT_EQ(answers(a, "resource_loaded", 6)[0].metadata.get_int_var("tag"), 4);
}

TEST_F(ResourceManagerThreads, DontFailGivesADummy) {
  start_with_list();
  auto* msg = new Message;
  msg->set_int_var("id", 7);
  msg->set_int_var("dont_fail", 1);
  world.post("request_resource_load", "resource_manager", 0, msg, "a", 0);
  ASSERT_TRUE(loop.run_until([&] { return told(a, "resource_loaded", 7); }));
  EXPECT_FALSE(told(a, "resource_load_failed", 7));
  EXPECT_NE(world.manager->get_entity("resource", 7), nullptr);
  EXPECT_EQ(manager->get_use_count(7), 1);
}

// ---- status ----

TEST_F(ResourceManagerThreads, StatusReportsProgressAndIdleness) {
  add_store("memory retriever")->offer(make_list(1, "store", {{5, "DATA"}, {6, "DATA"}}));
  gated.push_back(std::make_unique<GatedStore>());
  GatedStore* remote = gated.back().get();
  remote->hold(make_resource(5, 1, "DATA", "five"));
  remote->hold(make_resource(6, 1, "DATA", "six"));
  auto* init = new Message;
  init->set_str_var("resource_list_retriever", "memory retriever");
  Recorder* watcher = start_watched(init);
  // Each call reads the recorder afresh, so a wait built on these sees reports that arrived during
  // the frames it ran.
  const auto reports = [&] { return watcher->of_type("set_resource_load_status_list"); };
  const auto idle_reports = [&] { return count_idle_reports(watcher); };
  const auto last_status = [&] { return reports().back().get_int_var("status"); };
  ASSERT_TRUE(loop.run_until([&] { return manager->is_ready() && idle_reports() > 0; }));

  // First busy period at the remote store: 30, then 60, then a drop to 10
  // that is not reported.
  const size_t idle_before = idle_reports();
  remote->progress = 30;
  request(a, 5);
  ASSERT_TRUE(loop.run_until([&] { return !reports().empty() && last_status() == 30; }));
  remote->progress = 60;
  ASSERT_TRUE(loop.run_until([&] { return last_status() == 60; }));
  remote->progress = 10;
  const size_t seen = reports().size();
  // A single further report might still have been made before the drop to 10. Waiting for at least
  // four makes sure the lower progress has had its chance to show, and the reported value must
  // still be 60.
  ASSERT_TRUE(loop.run_until([&] { return reports().size() > seen + 3; }));
  EXPECT_EQ(last_status(), 60);
  const std::vector<int32_t> hook = manager->get_hook_percentages();
  EXPECT_NE(std::find(hook.begin(), hook.end(), 60), hook.end());

  remote->open = true;
  ASSERT_TRUE(loop.run_until([&] { return told(a, "resource_loaded", 5); }));
  ASSERT_TRUE(loop.run_until([&] { return idle_reports() > idle_before; }));
  // The idleness after the list may have been long already; this one has
  // just begun.
  const int long_idles_before = manager->long_idles.load();
  const Message idle_report = reports().back();
  EXPECT_EQ(idle_report.get_int_var("sleeping"), 1);
  EXPECT_EQ(idle_report.get_int_var("status"), 100);

  // Within a busy period the reported percentage never falls.
  {
    // The sequence is checked within one busy period: 30 and then 60 may only rise, and a sleeping
    // report resets the floor to 0 so that the next period can begin low. The text after the check
    // lists all reports and is built only if the check fails.
    int32_t highest = 0;
    for (const Message& m : reports()) {
      if (m.get_int_var("sleeping") == 1) {
        highest = 0;
        continue;
      }
      EXPECT_GE(m.get_int_var("status"), highest) << [&] {
        std::string all;
        for (const Message& r : reports())
          all += std::to_string(r.get_int_var("status")) + "/" +
                 std::to_string(r.get_int_var("sleeping")) + "/" +
                 std::to_string(r.get_int_var("loading_count")) + " ";
        return all;
      }();
      highest = m.get_int_var("status");
    }
  }

  // Idle for more than a second: the idle operation runs once.
  ASSERT_TRUE(loop.run_until([&] { return manager->long_idles.load() > long_idles_before; }));
  // Sixty frames are 3000 ms, several times the idle limit, yet the count may only have gone up by
  // one: the operation belongs to the idle period and does not repeat within it.
  loop.run(60);
  EXPECT_EQ(manager->long_idles.load(), long_idles_before + 1);

  // After idleness the percentage starts again from 0.
  remote->open = false;
  remote->progress = 20;
  const size_t idle_before_six = idle_reports();
  request(b, 6);
  ASSERT_TRUE(loop.run_until([&] { return last_status() == 20; }));
  EXPECT_EQ(reports().back().get_int_var("sleeping"), 0);
  remote->open = true;
  ASSERT_TRUE(loop.run_until([&] { return told(b, "resource_loaded", 6); }));

  // A request for a loaded id is no work: the report says 100.
  ASSERT_TRUE(loop.run_until([&] { return idle_reports() > idle_before_six; }));
  const size_t idle_before_parent = idle_reports();
  const size_t reports_before_parent = reports().size();
  request(c, 5);
  ASSERT_TRUE(loop.run_until([&] { return told(c, "resource_loaded", 5); }));
  ASSERT_TRUE(loop.run_until([&] { return idle_reports() > idle_before_parent; }));
  const std::vector<Message> no_work = reports();
  // All reports since the request are checked and not just the last, so a brief dip below 100
  // would be found as well.
  for (size_t i = reports_before_parent; i < no_work.size(); ++i) {
    EXPECT_EQ(no_work[i].get_int_var("status"), 100);
  }
  EXPECT_EQ(reports().back().get_int_var("sleeping"), 1);
  EXPECT_EQ(reports().back().get_int_var("finished_count"), 0);
}

// A finished request counts in the reports for the rest of its busy period,
// however many iterations that lasts, and only then leaves the count.
TEST_F(ResourceManagerThreads, FinishedRequestsCountUntilTheManagerIsIdle) {
  MemoryRetriever* store = add_store("memory retriever");
  store->offer(make_list(1, "store", {{5, "DATA"}, {6, "DATA"}}));
  store->offer(make_resource(5, 1, "DATA", "five"));
  gated.push_back(std::make_unique<GatedStore>());
  GatedStore* remote = gated.back().get();
  // Resource 6 is held behind the gate, so 5 finishes early while 6 keeps the busy period going.
  remote->hold(make_resource(6, 1, "DATA", "six"));
  auto* init = new Message;
  init->set_str_var("resource_list_retriever", "memory retriever");
  Recorder* watcher = start_watched(init);
  const auto reports = [&] { return watcher->of_type("set_resource_load_status_list"); };
  ASSERT_TRUE(
      loop.run_until([&] { return manager->is_ready() && count_idle_reports(watcher) > 0; }));
  const size_t idle_before = count_idle_reports(watcher);

  request_resources(a, {5, 6});
  ASSERT_TRUE(loop.run_until([&] { return told(a, "resource_loaded", 5); }));
  const size_t seen = reports().size();
  ASSERT_TRUE(loop.run_until([&] { return reports().size() > seen + 3; }));
  const std::vector<Message> busy = reports();
  // Looks only at reports that came after a was told about 5. One finished and one still loading
  // make up the two requests, and these numbers must hold in every one of them.
  for (size_t i = seen; i < busy.size(); ++i) {
    EXPECT_EQ(busy[i].get_int_var("sleeping"), 0);
    EXPECT_EQ(busy[i].get_int_var("finished_count"), 1);
    EXPECT_EQ(busy[i].get_int_var("loading_count"), 1);
    EXPECT_EQ(busy[i].get_int_var("request_count"), 2);
  }

  remote->open = true;
  ASSERT_TRUE(loop.run_until([&] { return told(a, "resource_loaded", 6); }));
  ASSERT_TRUE(loop.run_until([&] { return count_idle_reports(watcher) > idle_before; }));
  // The report that goes idle still counts both; the next period starts at 0.
  const Message idle_report = reports().back();
  EXPECT_EQ(idle_report.get_int_var("finished_count"), 2);
  EXPECT_EQ(idle_report.get_int_var("request_count"), 2);
  const size_t idle_after = count_idle_reports(watcher);
  request(b, 5);
  ASSERT_TRUE(loop.run_until([&] { return told(b, "resource_loaded", 5); }));
  ASSERT_TRUE(loop.run_until([&] { return count_idle_reports(watcher) > idle_after; }));
  EXPECT_EQ(reports().back().get_int_var("finished_count"), 0);
}

// ---- immediate loads ----

TEST_F(ResourceManagerThreads, ImmediateLoadReturnsTheStoredEntityUntilReleased) {
  start_with_disk();
  Entity* first = manager->get_resource_immediate(5);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first, world.manager->get_entity("resource", 5));
  auto* data = dynamic_cast<DataResourceEntity*>(first);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(tag_of(data->get_record()), "five");
  EXPECT_TRUE(manager->is_running());
  EXPECT_EQ(manager->get_use_count(5), 1);

  // A held result costs no frame.
  const int64_t frames = loop.frames.load();
  EXPECT_EQ(manager->get_resource_immediate(5), first);
  EXPECT_EQ(loop.frames.load(), frames);

  // The two calls above need two releases. The first leaves the entity alive; the second removes
  // it at once, with no frame in between. A further release finds nothing held and must not drive
  // the count below 0.
  manager->release_resource(5);
  EXPECT_EQ(world.manager->get_entity("resource", 5), first);
  manager->release_resource(5);
  EXPECT_EQ(world.manager->get_entity("resource", 5), nullptr);
  EXPECT_EQ(manager->get_use_count(5), 0);
  manager->release_resource(5);
  loop.run(5);
  EXPECT_EQ(world.manager->get_entity("resource", 5), nullptr);
}

TEST_F(ResourceManagerThreads, LastImmediateReleaseUnparentsAnEntityOthersHold) {
  start_with_disk();
  Entity* entity = manager->get_resource_immediate(5);
  ASSERT_NE(entity, nullptr);
  request(a, 5, 1);
  ASSERT_TRUE(loop.run_until([&] { return told(a, "resource_loaded", 5); }));
  EXPECT_EQ(manager->get_use_count(5), 2);

  // The immediate hold counts as one parent next to a. Giving it up removes only that parent, so
  // the same entity stays and a:0 is the one left.
  manager->release_resource(5);
  ASSERT_TRUE(loop.run_until([&] { return manager->get_use_count(5) == 1; }));
  EXPECT_EQ(world.manager->get_entity("resource", 5), entity);
  auto* resource = dynamic_cast<ResourceEntity*>(entity);
  ASSERT_NE(resource, nullptr);
  ASSERT_EQ(resource->get_parent_count(), 1u);
  EXPECT_EQ(resource->get_parent(0), EntityInfo("a", 0));
}

TEST_F(ResourceManagerThreads, StoreWorkMayLoadAnotherResourceAtOnce) {
  stores.push_back(std::make_unique<NestingStore>());
  auto* store = static_cast<NestingStore*>(stores.back().get());
  store->offer(make_list(1, "store", {{5, "DATA"}, {6, "DATA"}}));
  store->offer(make_resource(5, 1, "DATA", "five"));
  store->offer(make_resource(6, 1, "DATA", "six"));
  auto* init = new Message;
  init->set_str_var("resource_list_retriever", "memory retriever");
  make_manager(init);
  manager->load_local_resources();
  ASSERT_TRUE(loop.run_until([&] { return manager->is_ready(); }));
  // Set only after the list has loaded. The trigger starts at 0, which is also the list's id, so
  // until now the null manager was what kept process() from nesting.
  store->manager = manager;
  store->trigger = 6;
  store->wanted = 5;

  // The load of 5 runs its iterations inside the step of 6.
  Entity* six = manager->get_resource_immediate(6);
  ASSERT_TRUE(store->nested_once);
  ASSERT_NE(six, nullptr);
  ASSERT_NE(store->nested, nullptr);
  EXPECT_EQ(six, world.manager->get_entity("resource", 6));
  EXPECT_EQ(store->nested, world.manager->get_entity("resource", 5));
  auto* six_data = dynamic_cast<DataResourceEntity*>(six);
  auto* five_data = dynamic_cast<DataResourceEntity*>(store->nested);
  ASSERT_NE(six_data, nullptr);
  ASSERT_NE(five_data, nullptr);
  EXPECT_EQ(tag_of(six_data->get_record()), "six");
  EXPECT_EQ(tag_of(five_data->get_record()), "five");
  EXPECT_EQ(manager->get_use_count(6), 1);
  EXPECT_EQ(manager->get_use_count(5), 1);
  // Neither request stays behind in the manager's sets.
  ASSERT_TRUE(loop.run_until([&] { return manager->is_idle(); }));

  // After this 6 has two holders, the immediate load and a, while 5 has only the nested immediate
  // load. Releasing both immediate holds therefore removes 5 and keeps 6.
  request(a, 6, 3);
  ASSERT_TRUE(loop.run_until([&] { return manager->get_use_count(6) == 2; }));
  manager->release_resource(5);
  manager->release_resource(6);
  ASSERT_TRUE(loop.run_until([&] { return !world.manager->get_entity("resource", 5); }));
  EXPECT_EQ(world.manager->get_entity("resource", 6), six);
}

struct ImmediateFailureCase {
  const char* name;
  int32_t id;
  bool load_list;
  // Frames after which the application quits; -1 for never.
  int64_t quit_after;
};

void PrintTo(const ImmediateFailureCase& param, std::ostream* out) {
  *out << param.name;
}

class ResourceManagerImmediateFailures : public ResourceManagerThreads,
                                         public testing::WithParamInterface<ImmediateFailureCase> {
};

TEST_P(ResourceManagerImmediateFailures, AnswerNoneUntilReleased) {
  const ImmediateFailureCase& param = GetParam();
  start_with_disk(param.load_list);
  const int64_t before = loop.frames.load();
  if (param.quit_after >= 0) loop.quit_at = before + param.quit_after;
  EXPECT_EQ(manager->get_resource_immediate(param.id), nullptr);
  // Without a list the load can only end because the application quits, and it has to stop on that
  // very frame: 4 frames after the start, no more.
  if (param.quit_after >= 0) {
    EXPECT_EQ(loop.frames.load(), before + param.quit_after);
  }
  EXPECT_TRUE(manager->is_running());
  EXPECT_EQ(world.manager->get_entity("resource", param.id), nullptr);

  // The failure is remembered: no frame runs for the next call.
  loop.quit_at = -1;
  const int64_t remembered = loop.frames.load();
  EXPECT_EQ(manager->get_resource_immediate(param.id), nullptr);
  EXPECT_EQ(loop.frames.load(), remembered);

  // Released, the id is tried again.
  manager->release_resource(param.id);
  // Limits the retry to 50 frames, because in the case without a list nothing else would end the
  // wait. The frame counter must move this time, which shows that the id was really tried again.
  loop.quit_at = loop.frames.load() + 50;
  EXPECT_EQ(manager->get_resource_immediate(param.id), nullptr);
  EXPECT_GT(loop.frames.load(), remembered);
  loop.quit_at = -1;
}

INSTANTIATE_TEST_SUITE_P(Immediate, ResourceManagerImmediateFailures,
                         testing::Values(ImmediateFailureCase{"NotStored", 7, true, -1},
                                         ImmediateFailureCase{"ApplicationQuits", 5, false, 4}),
                         [](const testing::TestParamInfo<ImmediateFailureCase>& info) {
                           return info.param.name;
                         });

struct IdleWaitCase {
  const char* name;
  // The download finishes; otherwise the application quits meanwhile.
  bool finishes;
};

void PrintTo(const IdleWaitCase& param, std::ostream* out) {
  *out << param.name;
}

class ResourceManagerIdleWait : public ResourceManagerThreads,
                                public testing::WithParamInterface<IdleWaitCase> {};

TEST_P(ResourceManagerIdleWait, ReturnsWhenIdleOrQuitting) {
  const IdleWaitCase& param = GetParam();
  start_with_disk();
  GatedStore* remote = gated.back().get();
  request(a, 6);
  ASSERT_TRUE(loop.run_until([&] { return remote->started.load() > 0; }));
  // wait_until_idle() blocks this thread, so the gate can only be opened, or the quit requested,
  // from within a frame the wait itself runs. Five frames ahead ensures that the wait has begun.
  const int64_t release_at = loop.frames.load() + 5;
  loop.on_frame = [&](int64_t frame) {
    if (frame != release_at) return;
    if (param.finishes) {
      remote->open = true;
    } else {
      loop.quit_at = frame;
    }
  };
  manager->wait_until_idle();
  // The callback refers to local variables, while the loop belongs to the fixture and outlives
  // them, so it is cleared as soon as the wait is over.
  loop.on_frame = nullptr;
  loop.quit_at = -1;
  if (param.finishes) {
    EXPECT_GE(loop.frames.load(), release_at);
    EXPECT_NE(world.manager->get_entity("resource", 6), nullptr);
    ASSERT_TRUE(loop.run_until([&] { return told(a, "resource_loaded", 6); }));
  } else {
    EXPECT_EQ(loop.frames.load(), release_at);
    EXPECT_EQ(world.manager->get_entity("resource", 6), nullptr);
  }
}

INSTANTIATE_TEST_SUITE_P(Waits, ResourceManagerIdleWait,
                         testing::Values(IdleWaitCase{"Finishes", true},
                                         IdleWaitCase{"ApplicationQuits", false}),
                         [](const testing::TestParamInfo<IdleWaitCase>& info) {
                           return info.param.name;
                         });

// ---- status query and background updates ----

TEST_F(ResourceManagerThreads, StatusQueryListsActiveRequestsInOrder) {
  // Added before the list store but joined after it, since make_manager() puts gated stores last.
  // That makes it index 1, the index the requests below ask for.
  gated.push_back(std::make_unique<GatedStore>());
  GatedStore* remote = gated.back().get();
  for (int32_t id : {5, 6, 7}) remote->hold(make_resource(id, 1, "DATA", "remote"));
  start_with_list();
  // Straight to the gated store: index ascending, priority descending, id
  // ascending.
  for (const auto& [id, priority] : {std::pair{5, 3}, std::pair{7, 9}, std::pair{6, 9}}) {
    auto* msg = new Message;
    msg->set_int_var("id", id);
    msg->set_int_var("priority", priority);
    msg->set_int_var("retriever", 1);
    world.post("request_resource_load", "resource_manager", 0, msg, "a", 0);
  }
  ASSERT_TRUE(loop.run_until([&] { return remote->started.load() == 3; }));

  Message query;
  // The answer goes to the sender of the query, so c receives it although it requested none of the
  // resources.
  query.set_sender("c", 0);
  manager->send_status_to(&query);
  ASSERT_TRUE(loop.run_until([&] { return c->count("resource_manager_status") > 0; }));
  const Message answer = c->of_type("resource_manager_status")[0];
  // All three are at the same store, so priority decides first: 6 and 7 with 9 come before 5 with
  // 3. Between equal priorities the lower id leads, which gives 6, 7, 5. The other columns follow
  // the same order, and the descriptions are those of the list rows.
  EXPECT_EQ(answer.get_int_array_var("id_list"), (std::vector<int32_t>{6, 7, 5}));
  EXPECT_EQ(answer.get_int_array_var("versions_list"), (std::vector<int32_t>{1, 1, 1}));
  EXPECT_EQ(answer.get_string_array_var("names_list"),
            (std::vector<std::string>{"DATA", "DATA", "DATA"}));
  EXPECT_EQ(answer.get_string_array_var("descriptions_list"),
            (std::vector<std::string>{"resource 6", "resource 7", "resource 5"}));
}

// The ids expected to be downloaded in each mode, and the ids and versions the disk store should
// hold afterwards.
struct DiskUpdateCase {
  const char* name;
  int update_all;  // -1: the variable does not exist
  std::vector<int32_t> downloads;
  std::vector<Retriever::IdVersion> stored_after;
};

void PrintTo(const DiskUpdateCase& param, std::ostream* out) {
  *out << param.name;
}

class ResourceManagerDiskUpdates : public ResourceManagerThreads,
                                   public testing::WithParamInterface<DiskUpdateCase> {};

TEST_P(ResourceManagerDiskUpdates, DownloadTheQueuedIdsIntoTheStore) {
  const DiskUpdateCase& param = GetParam();
  if (param.update_all >= 0) world.vars.set_int_var("cl_update_all_resources", param.update_all);
  // The list names 5 at version 2 (the store holds 1), 6 as held, and 7,
  // which the store lacks.
  disk = std::make_unique<WatchedDisk>(disk_dir.path().string());
  disk->offer(make_list(1, "disk", {{5, "DATA", 2}, {6, "DATA"}, {7, "DATA"}}));
  disk->offer(make_resource(5, 1, "DATA", "old five"));
  disk->offer(make_resource(6, 1, "DATA", "six"));
  MemoryRetriever* remote = add_store("remote");
  remote->offer(make_resource(5, 2, "DATA", "new five"));
  remote->offer(make_resource(6, 1, "DATA", "six"));
  remote->offer(make_resource(7, 1, "DATA", "seven"));
  auto* init = new Message;
  init->set_str_var("resource_list_retriever", "disk retriever");
  Recorder* watcher = start_watched(init);
  ASSERT_TRUE(
      loop.run_until([&] { return manager->is_ready() && count_idle_reports(watcher) > 0; }));
  EXPECT_EQ(manager->has_pending_updates(), !param.downloads.empty());

  const size_t idle_before = count_idle_reports(watcher);
  manager->request_pending_updates();
  if (!param.downloads.empty()) {
    ASSERT_TRUE(loop.run_until([&] {
      // The disk store is first in the chain, so each download begins there. Filtering by the
      // update priority leaves out the load of the list itself. Idleness is awaited too, because a
      // download that has begun has not yet been stored.
      return disk->begun_at(ResourceManager::kUpdatePriority).size() == param.downloads.size() &&
             count_idle_reports(watcher) > idle_before;
    }));
  } else {
    // With nothing queued there is no event to wait for, so 20 frames give an unwanted download
    // the chance to appear.
    loop.run(20);
  }
  std::vector<int32_t> begun = disk->begun_at(ResourceManager::kUpdatePriority);
  // The order in which downloads begin is not part of the expectation, only which ids they are.
  std::sort(begun.begin(), begun.end());
  EXPECT_EQ(begun, param.downloads);
  // In mode 1, resource 5 is fetched because the list names version 2 and the disk has 1, and 7
  // because it is missing; 6 matches and is left alone. Mode 2 fetches 6 as well, but its version
  // stays 1, so both modes end with the same stored list.
  EXPECT_EQ(disk->get_stored_list(), param.stored_after);
  EXPECT_FALSE(manager->has_pending_updates());
  EXPECT_EQ(world.manager->get_entity("resource", 5), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, ResourceManagerDiskUpdates,
    testing::Values(DiskUpdateCase{"Absent", -1, {}, {{0, 1}, {5, 1}, {6, 1}}},
                    DiskUpdateCase{
                        "OutdatedOrMissing", 1, {5, 7}, {{0, 1}, {5, 2}, {6, 1}, {7, 1}}},
                    DiskUpdateCase{"Everything", 2, {5, 6, 7}, {{0, 1}, {5, 2}, {6, 1}, {7, 1}}}),
    [](const testing::TestParamInfo<DiskUpdateCase>& info) { return info.param.name; });

// ---- shutdown ----

TEST_F(ResourceManagerThreads, ShutdownEntityKillsEveryCountedResource) {
  start_with_list();
  request(a, 5);
  request(b, 6);
  ASSERT_TRUE(loop.run_until(
      [&] { return told(a, "resource_loaded", 5) && told(b, "resource_loaded", 6); }));
  world.post("shutdown_entity", "resource_manager", 0, nullptr, "entity_manager", 0);
  // Outside a shutdown its answer has the entity manager remove it.
  ASSERT_TRUE(loop.run_until([&] { return !world.manager->get_entity("resource_manager", 0); }));
  EXPECT_EQ(world.manager->get_entity("resource", 5), nullptr);
  EXPECT_EQ(world.manager->get_entity("resource", 6), nullptr);
  // Only the manager and the resources it counted go; the requesters stay.
  EXPECT_NE(world.manager->get_entity("a", 0), nullptr);
}

// The server may not stop the manager's thread nor its resources.
TEST_F(ResourceManagerThreads, ShutdownEntityFromTheNetworkIsRefused) {
  start_with_list();
  request(a, 5);
  ASSERT_TRUE(loop.run_until([&] { return told(a, "resource_loaded", 5); }));
  world.logger.take();
  for (const auto& [name, instance] : {std::pair<const char*, int32_t>{"resource_manager", 0},
                                       std::pair<const char*, int32_t>{"resource", 5}}) {
    auto* msg = new Message;
    msg->set_from_network(true);
    world.post("shutdown_entity", name, instance, msg, "entity_manager", 0);
  }
  // Two refusals are needed, one from the manager and one from the resource entity, as each
  // receives its own copy of the message. They are added up over the frames of the wait.
  int refusals = 0;
  ASSERT_TRUE(loop.run_until([&] {
    for (const std::string& line : world.log_lines(Logger::WARNING)) {
      if (line.find("Refused shutdown_entity from the network") != std::string::npos) ++refusals;
    }
    return refusals == 2;
  }));
  for (int i = 0; i < 5; ++i) loop.run(1);
  EXPECT_EQ(world.manager->get_entity("resource_manager", 0), manager);
  EXPECT_NE(world.manager->get_entity("resource", 5), nullptr);
  // A new request shows that the manager's thread is still working, which the presence of its
  // entity alone would not prove.
  request(b, 5);
  EXPECT_TRUE(loop.run_until([&] { return told(b, "resource_loaded", 5); }));
}

TEST_F(ResourceManagerThreads, RequestedShutdownWaitsForCountedResources) {
  start_with_list();
  request(a, 5);
  ASSERT_TRUE(loop.run_until([&] { return told(a, "resource_loaded", 5); }));
  std::vector<std::string> info;
  manager->request_shutdown();
  // Resource 5 is still in use, so these frames must pass without the manager leaving or logging
  // its shutdown. The log lines are collected in one vector both before and after the release.
  loop.run(20);
  for (const std::string& line : world.log_lines(Logger::INFO)) info.push_back(line);
  EXPECT_NE(world.manager->get_entity("resource_manager", 0), nullptr);
  EXPECT_FALSE(World::contains(info, "Shutting down resource manager..."));

  release_resource(a, 5);
  ASSERT_TRUE(loop.run_until([&] { return !world.manager->get_entity("resource_manager", 0); }));
  for (const std::string& line : world.log_lines(Logger::INFO)) info.push_back(line);
  EXPECT_TRUE(World::contains(info, "Shutting down resource manager..."));
  EXPECT_EQ(world.manager->get_entity("resource", 5), nullptr);
}

TEST_F(ResourceManagerThreads, PreparedShutdownLeavesRequestsUnserved) {
  start_with_list();
  manager->prepare_shutdown();
  EXPECT_FALSE(manager->is_running());
  request(a, 5);
  // Nothing is expected to arrive, so a fixed number of frames stands in for a condition. The
  // request is delivered but no thread is there to serve it.
  loop.run(20);
  EXPECT_FALSE(told(a, "resource_loaded", 5));
  EXPECT_EQ(world.manager->get_entity("resource", 5), nullptr);
}

TEST_F(ResourceManagerThreads, EntitySystemShutsDownWithResourcesLoaded) {
  start_with_list();
  // One resource is held by an immediate load and the other by a requester, so shutdown has to
  // deal with both kinds of holder without being forced.
  ASSERT_NE(manager->get_resource_immediate(5), nullptr);
  request(b, 6);
  ASSERT_TRUE(loop.run_until([&] { return told(b, "resource_loaded", 6); }));
  world.system->shutdown();
  const std::vector<std::string> info = world.log_lines(Logger::INFO);
  EXPECT_FALSE(World::contains(info, "Forcing shutdown."));
  EXPECT_TRUE(World::contains(info, "Entity system ready to shutdown"));
  EXPECT_EQ(world.manager->get_entity("resource", 5), nullptr);
  EXPECT_EQ(world.manager->get_entity("resource", 6), nullptr);
}

// Entities made in one pass before the manager waits for a live entity of
// the next id to go are loaded meanwhile: what the pass sent is not kept
// back until the wait ends (some five seconds when it gives up).
TEST_F(ResourceManagerThreads, LoadsBeforeAWaitForABusyAddressArriveDuringTheWait) {
  start_with_list();
  // An ordinary recorder takes the address resource:6, so the manager cannot create its own entity
  // there until this one is gone.
  Recorder* blocker = world.add_recorder("resource", 6);
  ASSERT_NE(blocker, nullptr);
  // Both wait for the same pass, 5 first.
  manager->stop_thread();
  request(a, 5, 1);
  request(a, 6, 2);
  manager->restart_thread();
  // The limit of three seconds lies below the roughly five after which the manager gives up
  // waiting. Success therefore means that 5 was delivered while the wait for 6 was still going on.
  ASSERT_TRUE(run_frames_until([&] { return told(a, "resource_loaded", 5); },
                               [&] { loop.run_frame(); }, std::chrono::seconds(3)));
  EXPECT_EQ(world.manager->get_entity("resource", 6), blocker);
  EXPECT_FALSE(told(a, "resource_loaded", 6));
  // Frees the address, which lets the wait end and 6 be created. The cast at the end tells the
  // real resource entity from the recorder that stood in its place.
  world.manager->kill_entity("resource", 6);
  ASSERT_TRUE(loop.run_until([&] { return told(a, "resource_loaded", 6); }));
  EXPECT_NE(dynamic_cast<ResourceEntity*>(world.manager->get_entity("resource", 6)), nullptr);
}

}  // namespace
