// The resource manager with the client's chain of real stores: the SQLite
// store (when configured), the disk store and the HTTP retriever on a
// loopback resource server, in a temporary working folder.

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/entity_system/entity_manager.h"
#include "core_engine/entity_system/message.h"
#include "core_engine/misc/config/global_vars.h"
#include "core_engine/resource_system/manager/data_resource_entity.h"
#include "core_engine/resource_system/manager/resource_list_manager.h"
#include "core_engine/resource_system/manager/resource_manager.h"
#include "core_engine/resource_system/resource.h"
#include "core_engine/resource_system/retrievers/disk/disk_retriever.h"
#include "core_engine/resource_system/retrievers/http/lighttpd_retriever.h"
#include "core_engine/resource_system/retrievers/sqlite/sqlite_retriever.h"
#include "tests/core_engine/resource_system/manager/frame_loop.h"
#include "tests/core_engine/resource_system/manager/resource_test_world.h"
#include "tests/core_engine/resource_system/manager/served_bodies.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/temp_dir.h"
#include "tests/support/working_folder_guard.h"

namespace {

using resource_test::FrameLoop;
using resource_test::lzma;
using resource_test::raw_form;
using resource_test::Recorder;
using resource_test::World;

// The resource the tests download. The server's path, the list's row and the data resource are all
// built from this one id.
constexpr int32_t kResourceId = 5;

// One call of the status hook.
struct HookCall {
  // `percentage` is what the hook was passed, and `status` the figure inside the status record.
  // `retrievers` holds positions in the manager's chain, counted from 0 in the order the stores
  // were added.
  int32_t percentage;
  int32_t status;
  std::vector<int32_t> retrievers;
};

// A manager that keeps what its status hook was given.
class HookManager : public ResourceManager {
 public:
  // The lock lets the hook and calls() run on different threads; calls() returns a copy, so a test
  // can walk it while more calls arrive.
  void on_load_status(int32_t percentage, const DynamicDataStruct& status) override {
    std::lock_guard<std::mutex> hold(mutex_);
    calls_.push_back(
        {percentage, status.get_int_var("status"), status.get_int_array_var("retriever_list")});
  }
  std::vector<HookCall> calls() {
    std::lock_guard<std::mutex> hold(mutex_);
    return calls_;
  }

 private:
  std::mutex mutex_;
  std::vector<HookCall> calls_;
};

Resource data_resource() {
  Resource r;
  r.set_id(kResourceId);
  r.set_version(1);
  r.set_name("DATA");
  r.set_description("resource five");
  r.set_str_var("tag", "five");
  return r;
}

// The resource list (id 0, version 1) naming itself and the resource, with
// the resource's digest.
Resource list_resource(const std::vector<uint8_t>& resource_raw) {
  // The columns are parallel arrays: position 0 in each describes the list and position 1 the
  // resource. They must stay equally long and in the same order.
  Resource list;
  list.set_id(0);
  list.set_version(1);
  list.set_name("RESOURCE_LIST");
  list.set_description("resource list");
  std::vector<int32_t> ids{0, kResourceId};
  std::vector<int32_t> versions{1, 1};
  std::vector<int32_t> sizes{0, static_cast<int32_t>(resource_raw.size())};
  std::vector<std::string> names{"RESOURCE_LIST", "DATA"};
  std::vector<std::string> descriptions{"resource list", "resource five"};
  std::vector<std::string> filenames{"resources", "five"};
  // Taken over the same raw bytes that the server later sends in compressed form, so list and
  // download agree.
  std::vector<std::string> md5s{"", resource_test::list_digest(resource_raw)};
  list.set_int_array_var("ids", &ids);
  list.set_int_array_var("versions", &versions);
  list.set_int_array_var("sizes", &sizes);
  list.set_string_array_var("names", &names);
  list.set_string_array_var("descriptions", &descriptions);
  list.set_string_array_var("filenames", &filenames);
  list.set_string_array_var("md5s", &md5s);
  return list;
}

// One run of the client: the entity system, the manager and the chain that
// the client's start-up builds from the configuration.
class ClientRun {
 public:
  // Sets the configuration first, since the stores below are built from it, then registers the
  // entity types, creates the manager and adds the stores to it in order.
  ClientRun(const std::string& folder, uint16_t port, bool sqlite) {
    world.vars.set_str_var("cl_sdb_path", folder.c_str());
    if (sqlite) world.vars.set_str_var("res_disk_retriever", "sqlite");
    world.vars.set_str_var("sv_retriever_host", ("127.0.0.1:" + std::to_string(port)).c_str());
    EntityManager* entities = world.manager;
    entities->register_entity_type("resource_manager",
                                   [] { return std::make_unique<HookManager>(); });
    for (const char* type : {"resource_RESOURCE_LIST", "resource_DATA"}) {
      entities->register_entity_type(type, [] { return std::make_unique<DataResourceEntity>(); });
    }
    requester = world.add_recorder("requester", 0);

    auto* init = new Message;
    // Must be the name of a store in the chain; "sqlite retriever" is the name given to the SQLite
    // store further down.
    init->set_str_var("resource_list_retriever", sqlite ? "sqlite retriever" : "disk retriever");
    entities->initialize_entity("resource_manager", 0, "resource_manager", init);
    // The cast is sound because the factory registered above for this type makes a HookManager.
    manager = static_cast<HookManager*>(entities->get_entity("resource_manager", 0));

    // The chain in the client's order, from the same variables.
    std::string directory = ".";
    GlobalVars::read_locked_string("cl_sdb_path", directory);
    disk = std::make_unique<DiskRetriever>(directory, "", "");
    disk->add_type("RESOURCE_LIST", 0);
    disk->add_type("DATA", 1);
    disk->read_sdb_resources();
    std::string kind;
    if (GlobalVars::read_locked_string("res_disk_retriever", kind) && kind == "sqlite") {
      sqlite_store = std::make_unique<SQLiteRetriever>(directory, "sqlite retriever", "resources");
      // With SQLite in front, the disk store no longer counts as one that keeps resources, which
      // expect_hook_rule reads back through is_store_ready.
      disk->set_store_ready(false);
      manager->add_retriever(sqlite_store.get());
    }
    // The order of these calls fixes the positions the hook reports: disk 0 and HTTP 1, or SQLite
    // 0, disk 1 and HTTP 2.
    manager->add_retriever(disk.get());
    http = std::make_unique<LighttpdRetriever>();
    manager->add_retriever(http.get());

    // Every list the list manager takes is announced to the requester.
    world.post("register_for_updates", "list_manager", 0, nullptr, "requester", 0);
    loop.run(2);
  }
  // The manager's thread uses the stores: the entities go first.
  ~ClientRun() { world.system.reset(); }

  size_t lists_taken() const { return requester->count("resource_list_changed"); }
  // Looks through the messages the requester received, so it stays true once the resource was
  // announced, even if it is released later.
  bool loaded(int32_t id) const {
    for (const Message& m : requester->of_type("resource_loaded")) {
      if (m.get_int_var("resource_id") == id) return true;
    }
    return false;
  }
  Retriever* local_store() {
    return sqlite_store ? static_cast<Retriever*>(sqlite_store.get()) : disk.get();
  }

  // The status hook answers 100 while every request being polled sits at a
  // store that keeps resources, and the reported percentage otherwise.
  void expect_hook_rule() {
    // Repeats the order in which the constructor added the stores, so that a reported position can
    // be used as an index here.
    const std::vector<Retriever*> chain =
        sqlite_store ? std::vector<Retriever*>{sqlite_store.get(), disk.get(), http.get()}
                     : std::vector<Retriever*>{disk.get(), http.get()};
    for (const HookCall& call : manager->calls()) {
      // With SQLite, a call with positions {0} must report 100, while {0, 1} must report the
      // status figure because the disk store is marked not ready. A call with no positions counts
      // as local, so it must report 100 too.
      const bool all_local = std::all_of(call.retrievers.begin(), call.retrievers.end(),
                                         [&](int32_t i) { return chain[i]->is_store_ready(); });
      EXPECT_EQ(call.percentage, all_local ? 100 : call.status);
    }
  }
  bool hook_saw_download() {
    for (const HookCall& call : manager->calls()) {
      // The HTTP retriever is last in the chain: position 2 behind SQLite and disk, position 1
      // behind disk alone.
      if (std::count(call.retrievers.begin(), call.retrievers.end(),
                     static_cast<int32_t>(sqlite_store ? 2 : 1)) > 0) {
        return true;
      }
    }
    return false;
  }

  // Declared first and so destroyed last: the loop keeps a reference to it, and the manager used
  // the stores until the destructor ended the entity system.
  World world;
  std::unique_ptr<SQLiteRetriever> sqlite_store;
  std::unique_ptr<DiskRetriever> disk;
  std::unique_ptr<LighttpdRetriever> http;
  // Every frame moves the world's clock by 50 ms.
  FrameLoop loop{world, 50};
  Recorder* requester = nullptr;
  // Points at an entity that the entity system holds, so it is not to be used after the destructor
  // resets that system.
  HookManager* manager = nullptr;
};

struct ChainCase {
  const char* name;
  bool sqlite;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in place of the
// raw bytes of the struct.
void PrintTo(const ChainCase& param, std::ostream* out) {
  *out << param.name;
}

class ResourceChainThreads : public testing::TestWithParam<ChainCase> {};

// Runs the client twice on one folder. The first run downloads the list and the resource from the
// loopback server; the second starts after that server has gone, so whatever it delivers must come
// from what the first run stored.
TEST_P(ResourceChainThreads, DownloadsOnceThenServesLocally) {
  const ChainCase& param = GetParam();
  TempDir folder;
  // Declared after the folder, so the guard ends before the folder does.
  WorkingFolderGuard working(folder.path());
  const Resource resource = data_resource();
  const std::vector<uint8_t> resource_raw = raw_form(resource);
  const std::map<std::string, std::string> bodies{
      {"/live/res_0", lzma(raw_form(list_resource(resource_raw)))},
      {"/live/res_" + std::to_string(kResourceId), lzma(resource_raw)}};
  // Holds back the reply for the resource until the test opens it. It is shared because each gated
  // reply keeps a reference as well.
  auto gate = std::make_shared<ReplyGate>(30000);
  const std::string gated_target = "/live/res_" + std::to_string(kResourceId);
  uint16_t port = 0;

  {
    // The handler captures by reference, so the bodies and the gate are declared before the server
    // and outlive it. A target without a body gets a 404.
    LoopbackHttpServer server([&](const HttpRequest& request) {
      HttpReply reply;
      auto found = bodies.find(request.target);
      if (found == bodies.end()) {
        reply.status = 404;
        return reply;
      }
      reply.body = found->second;
      if (request.target == gated_target) reply.gate = gate;
      return reply;
    });
    port = server.port();
    const auto requests_for = [&](const std::string& target) {
      const std::vector<HttpRequest> all = server.requests();
      return std::count_if(all.begin(), all.end(),
                           [&](const HttpRequest& r) { return r.target == target; });
    };

    // Declared after the server, so at the end of the block the client stops while the server
    // still answers.
    ClientRun first(folder.path().string(), port, param.sqlite);
    first.manager->load_local_resources();
    // The local store has no list: the server's is handed on, and asked
    // for once more from the HTTP retriever itself.
    ASSERT_TRUE(first.loop.run_until([&] { return first.lists_taken() == 2; }));
    EXPECT_EQ(requests_for("/live/res_0"), 2);
    EXPECT_EQ(ResourceListManager::get_instance()->get_version(kResourceId), 1);

    request_resource(first.requester, kResourceId);
    // The closed gate keeps the request at the HTTP retriever until the hook has reported it.
    // Without the gate, a fast reply could finish the download before any poll saw it there.
    ASSERT_TRUE(first.loop.run_until([&] { return first.hook_saw_download(); }));
    EXPECT_FALSE(first.loaded(kResourceId));
    gate->open();
    ASSERT_TRUE(first.loop.run_until([&] { return first.loaded(kResourceId); }));
    ASSERT_TRUE(first.loop.run_until([&] { return first.manager->is_idle(); }));
    // A few more frames give a repeated request or a further list the chance to show up before the
    // exact counts are checked.
    first.loop.run(5);
    first.expect_hook_rule();
    EXPECT_EQ(requests_for(gated_target), 1);
    EXPECT_EQ(first.lists_taken(), 2u);
    // Checked just for the disk chain, since with SQLite in front the disk store is not the one
    // that keeps the downloads.
    if (!param.sqlite) {
      const std::vector<Retriever::IdVersion> held = first.disk->get_stored_list();
      EXPECT_EQ(held, (std::vector<Retriever::IdVersion>{{0, 1}, {kResourceId, 1}}));
    }
  }

  // The server is gone: the stores of the first run serve both.
  ClientRun second(folder.path().string(), port, param.sqlite);
  second.manager->load_local_resources();
  ASSERT_TRUE(second.loop.run_until([&] { return second.lists_taken() >= 1; }));
  EXPECT_EQ(ResourceListManager::get_instance()->get_version(kResourceId), 1);
  // Returns the entity from the call itself, with no request message and no frames run by the test
  // in between.
  Entity* entity = second.manager->get_resource_immediate(kResourceId);
  ASSERT_NE(entity, nullptr);
  auto* data = dynamic_cast<DataResourceEntity*>(entity);
  ASSERT_NE(data, nullptr);
  // The tag was set in data_resource, so reading it here shows that the content came through the
  // store, not just the id and version.
  EXPECT_EQ(data->get_record().get_str_var("tag"), "five");
  second.expect_hook_rule();
  second.manager->release_resource(kResourceId);
  // The release takes effect at once: the entity is gone without another frame.
  EXPECT_EQ(second.world.manager->get_entity("resource", kResourceId), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Stores, ResourceChainThreads,
                         testing::Values(ChainCase{"Disk", false}, ChainCase{"Sqlite", true}),
                         [](const testing::TestParamInfo<ChainCase>& info) {
                           // Becomes the last part of the test's name, so it has to be unique and
                           // made of letters, digits or underscores.
                           return info.param.name;
                         });

}  // namespace
