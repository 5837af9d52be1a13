/*
 * Checks how DiskRetriever keeps resources in numbered .sdb files and serves them back. Resources
 * go in through offer; a load is then asked for with request, carried out by update, watched with
 * poll and collected with take, and the tests look both at these answers and at the files
 * themselves. Stores are often closed and reopened on one temporary folder, so that what is read
 * back comes from disk. The last two tests go further: one makes a write fail in a child process,
 * the other runs the store behind a threaded ResourceManager.
 */
#include "core_engine/resource_system/retrievers/disk/disk_retriever.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/resource_system/manager/data_resource_entity.h"
#include "core_engine/resource_system/manager/resource_list_manager.h"
#include "core_engine/resource_system/manager/resource_manager.h"
#include "core_engine/resource_system/resource.h"
#include "core_engine/resource_system/sdb/sdb_file.h"
#include "tests/core_engine/resource_system/manager/resource_test_world.h"
#include "tests/support/run_frames_until.h"
#include "tests/support/temp_dir.h"

namespace {

using IdVersion = Retriever::IdVersion;

using resource_test::make_raw_resource;

// Copies from the buffer's current position to its end, not from its start, and leaves the
// position where it was.
std::string content_of(const Resource& r) {
  const DynamicBuffer& b = r.get_raw_buffer();
  return std::string(reinterpret_cast<const char*>(b.data + b.position), b.remaining());
}

// A world whose resource list names the given (id, type) rows.
class DiskRetrieverTest : public ::testing::Test {
 protected:
  // set_list posts its rows to this manager, so it has to exist before any test body runs.
  DiskRetrieverTest() { resource_test::start_list_manager(world); }

  void set_list(const std::vector<std::pair<int32_t, std::string>>& rows) {
    std::vector<resource_test::ListRow> list;
    for (const auto& [id, type] : rows) list.emplace_back(id, "item " + std::to_string(id), type);
    resource_test::post_list(world, list);
  }

  // A store on the temporary folder with the client's first two files.
  std::unique_ptr<DiskRetriever> open_store(const std::string& directory) {
    auto store = std::make_unique<DiskRetriever>(directory, "", "");
    // The number selects the data file: TEXTURE with 1 is found in data1.sdb, MESH with 0 belongs
    // to data0.sdb. Types are added before read_sdb_resources reads the files.
    store->add_type("MESH", 0);
    store->add_type("RESOURCE_LIST", 0);
    store->add_type("TEXTURE", 1);
    store->read_sdb_resources();
    return store;
  }
  std::unique_ptr<DiskRetriever> open_store() { return open_store(temp.path().string()); }

  // Opens the file anew and so sees what is on disk. Callers let their store go out of scope
  // first.
  static bool holds(const std::string& path, const std::string& key) {
    SDB_File file(path);
    return file.contains(key);
  }

  resource_test::World world;
  TempDir temp;
};

TEST_F(DiskRetrieverTest, StoredTextureLandsInItsFileAndIsServedAfterwards) {
  set_list({{12, "TEXTURE"}});
  {
    auto store = open_store();
    EXPECT_EQ(store->get_state(), Retriever::STATE_READY);
    EXPECT_TRUE(store->offer(make_raw_resource(12, 3, "TEXTURE", "pixels")));
    // The size stands in for "was anything written". The loads further down also expect "pixels",
    // which a replaced copy would not give.
    const auto size = std::filesystem::file_size(temp.file("data1.sdb"));
    // The same version again is held already: nothing is written.
    EXPECT_TRUE(store->offer(make_raw_resource(12, 3, "TEXTURE", "other pixels")));
    EXPECT_EQ(std::filesystem::file_size(temp.file("data1.sdb")), size);
    // SOUND was not added in open_store, so there is no file for it and the offer is refused.
    EXPECT_FALSE(store->offer(make_raw_resource(13, 1, "SOUND")));
    EXPECT_EQ(store->get_stored_list(), (std::vector<IdVersion>{{12, 3}}));
  }
  {
    // The store is closed by now, and the pair is read without it. The key is "resource_" plus the
    // id, and the label joins the type with the description from the resource list.
    SDB_File file(temp.file("data1.sdb"));
    ASSERT_TRUE(file.contains("resource_12"));
    EXPECT_EQ(file.get_version("resource_12"), 3u);
    EXPECT_EQ(file.begin()->second.label, "TEXTURE::item 12");
  }

  // The requested version is a minimum. With version 3 stored, requests for 3 and 2 are served,
  // while 4 is not found as soon as it is requested, before any update.
  struct Case {
    uint32_t version;
    int32_t after_start;
    int32_t after_update;
  };
  const Case cases[] = {
      {3, Retriever::STATUS_IN_PROGRESS, Retriever::STATUS_DONE},
      {2, Retriever::STATUS_IN_PROGRESS, Retriever::STATUS_DONE},
      {4, Retriever::STATUS_NOT_FOUND, Retriever::STATUS_NOT_FOUND},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    auto store = open_store();
    EXPECT_EQ(store->get_stored_list(), (std::vector<IdVersion>{{12, 3}}));
    ASSERT_EQ(store->request(12, c.version, 0, 0), Retriever::REQUEST_ACCEPTED);
    // Nothing has been loaded yet: a request that can be met only waits until update does the
    // reading.
    EXPECT_EQ(store->poll(12), c.after_start);
    store->update();
    EXPECT_EQ(store->poll(12), c.after_update);
    if (c.after_update == Retriever::STATUS_DONE) {
      auto resource = store->take(12);
      ASSERT_TRUE(resource);
      // The stored version is delivered, so the request for version 2 gets 3 as well.
      EXPECT_EQ(resource->get_version(), 3u);
      EXPECT_EQ(content_of(*resource), "pixels");
    }
  }
}

// Unlike a load, a version query needs no update: the answer is there at the first poll, both for
// the held id 12 and for the unknown id 40.
TEST_F(DiskRetrieverTest, VersionQueryAnswersTheHeldVersionAtOnce) {
  set_list({{12, "TEXTURE"}});
  auto store = open_store();
  ASSERT_TRUE(store->offer(make_raw_resource(12, 5, "TEXTURE")));
  ASSERT_EQ(store->query_version(12), Retriever::REQUEST_ACCEPTED);
  EXPECT_EQ(store->poll(12), Retriever::STATUS_DONE);
  EXPECT_EQ(store->take_version(12), 5u);
  ASSERT_EQ(store->query_version(40), Retriever::REQUEST_ACCEPTED);
  EXPECT_EQ(store->poll(40), Retriever::STATUS_NOT_FOUND);
}

// Id 0, the resource list, follows a stricter rule than other resources. With version 7 stored, a
// request for 6 is served but one for 7 is not found, where a texture of equal version would be
// delivered.
TEST_F(DiskRetrieverTest, ResourceListIsServedOnlyWhenNewer) {
  {
    auto store = open_store();
    ASSERT_TRUE(store->offer(make_raw_resource(0, 7, "RESOURCE_LIST")));
  }
  struct Case {
    uint32_t version;
    int32_t status;
  };
  for (const Case& c : {Case{6, Retriever::STATUS_DONE}, Case{7, Retriever::STATUS_NOT_FOUND}}) {
    SCOPED_TRACE(c.version);
    auto store = open_store();
    store->request(0, c.version, 0, 0);
    store->update();
    EXPECT_EQ(store->poll(0), c.status);
  }
}

// The list calls resource 9 a TEXTURE while the stored copy says MESH. offer takes it all the
// same, and the conflict shows only when update loads the copy.
TEST_F(DiskRetrieverTest, TypeMismatchIsPurgedAndLogged) {
  set_list({{9, "TEXTURE"}});
  {
    auto store = open_store();
    ASSERT_TRUE(store->offer(make_raw_resource(9, 1, "MESH")));
    ASSERT_EQ(store->request(9, 1, 0, 0), Retriever::REQUEST_ACCEPTED);
    // Called only to take away the lines logged so far, so that the next call returns what update
    // logged.
    world.log_lines();
    store->update();
    EXPECT_EQ(store->poll(9), Retriever::STATUS_NOT_FOUND);
    EXPECT_TRUE(resource_test::World::contains(
        world.log_lines(Logger::WARNING), "Resource 9 type mismatch, downloading resource again"));
  }
  // The copy's own type decided where it was stored, so the purge has to reach data0.sdb and not
  // the file for textures.
  EXPECT_FALSE(holds(temp.file("data0.sdb"), "resource_9"));
}

// Two kinds of bad pair: bytes that are no resource at all, and a well-formed resource with id 22
// stored under the key of 21. Both have to end in an error, vanish from file and list, and leave
// room for a good copy.
TEST_F(DiskRetrieverTest, UnusablePairEndsAsErrorAndIsReplacedByTheNextCopy) {
  set_list({{21, "TEXTURE"}});
  std::vector<uint8_t> other_id;
  ASSERT_TRUE(make_raw_resource(22, 2, "TEXTURE").write_raw_data(other_id, false));
  const std::string junk = "not a resource";
  struct Case {
    const char* name;
    std::string bytes;
  };
  const Case cases[] = {
      {"junk", junk},
      {"another id", std::string(other_id.begin(), other_id.end())},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both files go, so that the second case does not start with what the first one stored.
    std::filesystem::remove(temp.file("data1.sdb"));
    std::filesystem::remove(temp.file("data1.idx"));
    {
      SDB_File file(temp.path().string(), "data1", false);
      // The false answer does not mean the pair is missing: the load below finds it and ends as an
      // error, not as not found.
      ASSERT_FALSE(
          file.write_pair("resource_21", c.bytes.data(), c.bytes.size(), 2, "TEXTURE::x", ""));
    }
    {
      auto store = open_store();
      // Version 1 is asked for and the pair is filed as version 2, so the version cannot be the
      // reason for the failure.
      ASSERT_EQ(store->request(21, 1, 0, 0), Retriever::REQUEST_ACCEPTED);
      store->update();
      EXPECT_EQ(store->poll(21), Retriever::STATUS_ERROR);
      EXPECT_TRUE(store->get_stored_list().empty());
    }
    EXPECT_FALSE(holds(temp.file("data1.sdb"), "resource_21"));
    {
      auto store = open_store();
      // This copy is version 1, lower than the bad pair's 2. It is stored because the failed load
      // has removed that pair.
      EXPECT_TRUE(store->offer(make_raw_resource(21, 1, "TEXTURE", "fresh")));
      store->request(21, 1, 0, 0);
      store->update();
      ASSERT_EQ(store->poll(21), Retriever::STATUS_DONE);
      EXPECT_EQ(content_of(*store->take(21)), "fresh");
    }
  }
}

// Pins the edge of the waiting queue: a request is still taken while 256 wait and refused while
// 257 do.
TEST_F(DiskRetrieverTest, AtMost257LoadsWait) {
  auto store = open_store();
  for (int32_t id = 1; id <= 258; ++id) {
    ASSERT_TRUE(store->offer(make_raw_resource(id, 1, "TEXTURE")));
  }
  for (int32_t id = 1; id <= 257; ++id) {
    // The 257th is taken while 256 wait.
    ASSERT_EQ(store->request(id, 1, 0, 0), Retriever::REQUEST_ACCEPTED) << id;
  }
  // A busy answer leaves no request behind, which is why the poll that follows finds the id
  // invalid and the caller has to ask again.
  EXPECT_EQ(store->request(258, 1, 0, 0), Retriever::REQUEST_BUSY);
  EXPECT_EQ(store->poll(258), Retriever::STATUS_INVALID);
  // One update is enough to make room for a further request.
  store->update();
  EXPECT_EQ(store->request(258, 1, 0, 0), Retriever::REQUEST_ACCEPTED);
}

TEST_F(DiskRetrieverTest, MissingAndOutdatedAgainstTheStoredList) {
  set_list({{2, "TEXTURE"}, {4, "TEXTURE"}});
  auto store = open_store();
  ASSERT_TRUE(store->offer(make_raw_resource(2, 3, "TEXTURE")));
  ASSERT_TRUE(store->offer(make_raw_resource(4, 1, "TEXTURE")));
  // Only absence counts here, not the version: 2 is held as version 3 and left out, while 1 and 5
  // are not held at all.
  EXPECT_EQ(store->get_missing({{1, 1}, {2, 1}, {5, 1}}), (std::vector<IdVersion>{{1, 1}, {5, 1}}));
  // The answer names the held version 3, not the wanted version 5.
  EXPECT_EQ(store->get_outdated({{2, 5}}), (std::vector<IdVersion>{{2, 3}}));
  EXPECT_EQ(store->get_stored_list(), (std::vector<IdVersion>{{2, 3}, {4, 1}}));

  // A local copy newer than the list's is dropped from file and list.
  world.log_lines();
  // Resource 4 is held as version 1 against the list's 0 and is dropped; resource 2 is equal at 3
  // and stays. Neither counts as outdated.
  EXPECT_TRUE(store->get_outdated({{4, 0}, {2, 3}}).empty());
  EXPECT_TRUE(resource_test::World::contains(
      world.log_lines(Logger::WARNING),
      "get_outdated_resources: local resource 4 version 1 is newer than remote version 0"));
  EXPECT_EQ(store->get_stored_list(), (std::vector<IdVersion>{{2, 3}}));
  // Any stored version would satisfy a request for version 0, so not found means the copy is
  // really gone.
  store->request(4, 0, 0, 0);
  EXPECT_EQ(store->poll(4), Retriever::STATUS_NOT_FOUND);
}

// No folder can be made below a regular file, so the store cannot open its files. The retriever
// still reports ready and answers: offers are refused and requests end as not found.
TEST_F(DiskRetrieverTest, FolderThroughARegularFileStoresNothing) {
  {
    std::ofstream blocker(temp.file("plain"));
    blocker << "x";
  }
  auto store = open_store(temp.file("plain") + "/sdb");
  EXPECT_FALSE(store->is_store_ready());
  EXPECT_EQ(store->get_state(), Retriever::STATE_READY);
  EXPECT_FALSE(store->offer(make_raw_resource(12, 1, "TEXTURE")));
  EXPECT_TRUE(store->get_stored_list().empty());
  EXPECT_EQ(store->request(12, 0, 0, 0), Retriever::REQUEST_ACCEPTED);
  EXPECT_EQ(store->poll(12), Retriever::STATUS_NOT_FOUND);
}

TEST_F(DiskRetrieverTest, EmptyDirectoryIsTheWorkingFolder) {
  DiskRetriever store("", "", "");
  EXPECT_EQ(store.get_directory(), ".");
  // The thread test below picks the source of its resource list by this name.
  EXPECT_EQ(store.get_name(), "disk retriever");
}

// Runs in a child process: a store whose newer pair cannot be written under
// a small file size limit. Exit code 0 when store answered false and the
// older copy stays listed and readable, in this store and in a fresh one.
int store_past_the_size_limit(DiskRetriever& store, const std::string& directory) {
  // Each step returns its own code from 10 to 15, which the parent's exit status check then shows.
  if (!store.offer(make_raw_resource(30, 1, "TEXTURE", "small"))) return 10;
  // By default this signal ends a process that writes past its file size limit. Once ignored, the
  // write itself fails instead, and the store has to deal with that.
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit limit{};
  // 64 KiB is room enough for the small copy, while the 256 KiB offered next cannot fit.
  limit.rlim_cur = limit.rlim_max = 64 * 1024;
  if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 11;
  if (store.offer(make_raw_resource(30, 2, "TEXTURE", std::string(256 * 1024, 'p')))) return 12;
  if (store.get_stored_list() != std::vector<IdVersion>{{30, 1}}) return 13;
  const auto read_back = [](DiskRetriever& from) {
    from.request(30, 1, 0, 0);
    from.update();
    std::unique_ptr<Resource> r = from.take(30);
    return r && r->get_version() == 1 && content_of(*r) == "small";
  };
  if (!read_back(store)) return 14;
  // This store knows only what the files say, so it notices damage on disk that the first store's
  // memory could hide.
  DiskRetriever fresh(directory, "fresh", "");
  fresh.add_type("TEXTURE", 1);
  fresh.read_sdb_resources();
  if (!read_back(fresh)) return 15;
  return 0;
}

TEST_F(DiskRetrieverTest, FailedWriteKeepsTheOlderCopy) {
  set_list({{30, "TEXTURE"}});
  auto store = open_store();
  // The size limit and the ignored signal apply to a whole process, so they are confined to a
  // child.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  // _exit runs neither destructors nor exit handlers, so the fixture and its temporary folder are
  // torn down by the parent alone.
  if (child == 0) _exit(store_past_the_size_limit(*store, temp.path().string()));
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Counts the busy answers it gives.
class CountingDiskStore : public DiskRetriever {
 public:
  explicit CountingDiskStore(const std::string& directory) : DiskRetriever(directory, "", "") {}
  std::atomic<int> busy{0};

 protected:
  // The real work stays with DiskRetriever; a status of 0 is its busy answer. The counter is
  // atomic because the manager's thread raises it and the test's thread reads it.
  int32_t start(int32_t id) override {
    const int32_t status = DiskRetriever::start(id);
    if (status == 0) ++busy;
    return status;
  }
};

// A store after the disk in the chain that holds nothing and counts the
// requests that reach it.
class EmptyStore : public Retriever {
 public:
  EmptyStore() : Retriever("empty store") {}
  std::atomic<int> started{0};

 protected:
  // The outcome goes both into the request's record and into the return value.
  int32_t start(int32_t id) override {
    ++started;
    Request* r = find_request(id);
    r->status = STATUS_NOT_FOUND;
    return r->status;
  }
  bool store(const Resource&) override { return false; }
};

Resource make_record(int32_t id, uint32_t version, const std::string& type) {
  Resource r;
  r.set_id(id);
  r.set_version(version);
  r.set_name(type);
  r.set_description("item " + std::to_string(id));
  r.set_int_var("value", id);
  return r;
}

// 300 requests exceed the 257 that may wait, so the disk has to turn some away. Those have to be
// asked again later instead of passing to the next store.
TEST(DiskRetrieverThreads, BusyAnswerEndsTheWalkAndIsAskedAgain) {
  constexpr int32_t kCount = 300;
  // Declared first so they outlive the manager's thread, which the world's
  // end stops.
  TempDir temp;
  auto disk = std::make_unique<CountingDiskStore>(temp.path().string());
  auto empty = std::make_unique<EmptyStore>();
  resource_test::World world;
  EntityManager* m = world.manager;
  m->register_entity_type("resource_manager", [] { return std::make_unique<ResourceManager>(); });
  for (const char* type : {"resource_RESOURCE_LIST", "resource_TEXTURE"}) {
    m->register_entity_type(type, [] { return std::make_unique<DataResourceEntity>(); });
  }
  resource_test::Recorder* requester = world.add_recorder("requester", 0);

  std::vector<int32_t> ids;
  std::vector<resource_test::ListRow> rows;
  for (int32_t id = 1; id <= kCount; ++id) {
    ids.push_back(id);
    rows.emplace_back(id, "item " + std::to_string(id), "TEXTURE", "", 1, 10);
  }
  Resource list = make_record(0, 1, "RESOURCE_LIST");
  resource_test::set_list_columns(list, rows);
  disk->add_type("TEXTURE", 1);
  disk->add_type("RESOURCE_LIST", 3);
  disk->read_sdb_resources();
  // The store is filled before the manager gets to know it, so no other thread uses it yet.
  ASSERT_TRUE(disk->offer(list));
  for (int32_t id : ids) ASSERT_TRUE(disk->offer(make_record(id, 1, "TEXTURE")));

  const auto frame = [&] { world.frame(50); };
  const auto run_until = [&](const std::function<bool()>& done) {
    return run_frames_until(done, frame, std::chrono::seconds(60));
  };

  auto* init = new Message;
  init->set_str_var("resource_list_retriever", "disk retriever");
  m->initialize_entity("resource_manager", 0, "resource_manager", init);
  auto* manager = static_cast<ResourceManager*>(m->get_entity("resource_manager", 0));
  ASSERT_NE(manager, nullptr);
  // The order of adding is the order of the walk: disk first, then the empty store. The manager
  // gets plain pointers, and ownership stays with this test.
  manager->add_retriever(disk.get());
  manager->add_retriever(empty.get());
  frame();
  manager->load_local_resources();
  ASSERT_TRUE(run_until([&] { return manager->is_ready(); }));

  request_resources(requester, ids);
  // Failures count too, so that a failed load ends the wait and shows up in the check below
  // instead of using up the 60 seconds.
  ASSERT_TRUE(run_until([&] {
    return requester->count("resource_loaded") + requester->count("resource_load_failed") >=
           static_cast<size_t>(kCount);
  }));
  EXPECT_EQ(requester->count("resource_loaded"), static_cast<size_t>(kCount));
  // Without at least one busy answer the limit was not reached, and the check after this one would
  // prove nothing.
  EXPECT_GT(disk->busy.load(), 0);
  // Busy is not "not here": no request went on to the next store.
  EXPECT_EQ(empty->started.load(), 0);
}

}  // namespace
