/*
 * Tests the memory cache of resources through the same offer, request, poll, take or cancel calls
 * that other code makes. The retriever is constructed without arguments and reads its limit,
 * on/off switch and compression setting from a GlobalVars registry, so a test sets the variables
 * first and often changes them again while the cache holds entries. Expected sizes and contents
 * come from a resource's own raw data form, which is also what the cache counts when compression
 * is off. The list of stored ids and versions is checked separately from the entries, because it
 * survives eviction.
 */
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/misc/config/global_vars.h"
#include "core_engine/resource_system/retrievers/memory_retriever.h"
#include "tests/support/recording_logger.h"

namespace {

// Content sizes are given in KB while res_cache_size counts MiB, so a limit of 1 holds 1024 KB,
// less whatever the raw data form adds to each entry.
constexpr uint32_t KB = 1024;

// The content depends on the id alone, so two versions of one id differ only in the version
// number. For id 30 the first byte is 930 mod 256 = 162. The pattern repeats every 97 bytes, which
// lets large contents compress well, as the compression test needs.
Resource raw_resource(int32_t id, uint32_t version, uint32_t content_bytes) {
  Resource r;
  r.set_id(id);
  r.set_version(version);
  r.set_name("TEXTURE");
  r.set_storage_type(Resource::STORAGE_RAW);
  std::vector<uint8_t> bytes(content_bytes);
  for (uint32_t i = 0; i < content_bytes; ++i) bytes[i] = static_cast<uint8_t>(id * 31 + i % 97);
  r.get_raw_buffer().append_bytes(bytes.data(), bytes.size());
  return r;
}

// Sets variables instead of buffer content and leaves the storage type at its default. The 12000
// equal characters make the record large in raw form but small once compressed.
Resource record_resource(int32_t id, uint32_t version) {
  Resource r;
  r.set_id(id);
  r.set_version(version);
  r.set_name("SCRIPT");
  r.set_description("menu script");
  r.set_str_var("source", std::string(12000, 'a').c_str());
  r.set_int_var("lines", 400);
  return r;
}

// The serialised bytes of a resource. They are longer than the content alone, so size expectations
// use this length rather than the number of content bytes.
std::vector<uint8_t> raw_form(const Resource& r) {
  std::vector<uint8_t> out;
  r.write_raw_data(out, false);
  return out;
}

// Same identity and content; variables compared as records, since their
// order may change on the way.
void expect_same_resource(const Resource& a, const Resource& b) {
  EXPECT_EQ(a.get_id(), b.get_id());
  EXPECT_EQ(a.get_version(), b.get_version());
  EXPECT_EQ(a.get_name(), b.get_name());
  EXPECT_EQ(a.get_description(), b.get_description());
  EXPECT_EQ(a.get_storage_type(), b.get_storage_type());
  if (Resource::is_raw_storage(a.get_storage_type())) {
    EXPECT_EQ(raw_form(a), raw_form(b));
  } else {
    EXPECT_TRUE(static_cast<const DynamicDataStruct&>(a) ==
                static_cast<const DynamicDataStruct&>(b));
  }
}

// One request through the retriever as the manager makes it: the status,
// and the resource when it was found.
std::pair<int32_t, std::unique_ptr<Resource>> serve(Retriever& r, int32_t id, uint32_t version) {
  // Leaves no request behind: a finished one goes with take, another with cancel. Without that, a
  // second call for the same id would get REQUEST_EXISTS and fail this expectation.
  EXPECT_EQ(r.request(id, version, 0, 0), Retriever::REQUEST_ACCEPTED);
  const int32_t status = r.poll(id);
  std::unique_ptr<Resource> resource;
  if (status == Retriever::STATUS_DONE) {
    resource = r.take(id);
  } else {
    r.cancel(id);
  }
  return {status, std::move(resource)};
}

// Asks for version 0, which a stored entry of whatever version satisfies. The result keeps the
// order of the ids passed in, so it compares directly with a literal list.
std::vector<int32_t> cached_ids(Retriever& r, const std::vector<int32_t>& ids) {
  std::vector<int32_t> found;
  for (int32_t id : ids) {
    if (serve(r, id, 0).first == Retriever::STATUS_DONE) found.push_back(id);
  }
  return found;
}

// Starts each test with the cache enabled and a limit of 1 MiB. Retrievers are locals of the test
// bodies, so they are destroyed before the registry they listen to.
class MemoryRetrieverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vars.set_int_var("res_cache_enabled", 1);
    vars.set_int_var("res_cache_size", 1);
  }

  RecordingLogger logger;
  GlobalVars vars;
};

}  // namespace

TEST_F(MemoryRetrieverTest, ServesItsVersionAndLowerOnes) {
  MemoryRetriever r;
  EXPECT_EQ(r.get_name(), "memory retriever");
  EXPECT_TRUE(r.is_store_ready());
  EXPECT_EQ(r.get_state(), Retriever::STATE_READY);
  const Resource stored = raw_resource(30, 5, 3000);
  EXPECT_FALSE(r.offer(stored));

  // The version asked for is a minimum: stored version 5 answers 5, 4 and 0, but not 6. The
  // largest uint32_t value guards against a signed comparison, where it would be -1 and wrongly
  // match.
  struct Case {
    uint32_t asked;
    int32_t status;
  };
  const Case cases[] = {{5, Retriever::STATUS_DONE},
                        {4, Retriever::STATUS_DONE},
                        {0, Retriever::STATUS_DONE},
                        {6, Retriever::STATUS_NOT_FOUND},
                        {0xFFFFFFFFu, Retriever::STATUS_NOT_FOUND}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.asked);
    EXPECT_EQ(r.request(30, c.asked, 0, 0), Retriever::REQUEST_ACCEPTED);
    // The answer is already known when the request is made, so progress reads 100 or 0 before the
    // first poll.
    EXPECT_EQ(r.get_progress(30), c.status == Retriever::STATUS_DONE ? 100 : 0);
    const int32_t status = r.poll(30);
    // Taken before the status is looked at, to show that a request that found nothing yields null.
    // It still exists afterwards and has to be cancelled before the next case reuses id 30.
    std::unique_ptr<Resource> resource = r.take(30);
    EXPECT_EQ(status, c.status);
    if (c.status != Retriever::STATUS_DONE) {
      EXPECT_FALSE(resource);
      r.cancel(30);
      continue;
    }
    ASSERT_TRUE(resource);
    expect_same_resource(*resource, stored);
  }
  EXPECT_EQ(serve(r, 31, 0).first, Retriever::STATUS_NOT_FOUND);
}

TEST_F(MemoryRetrieverTest, StoringTheSameVersionTwiceAnswersTrue) {
  MemoryRetriever r;
  EXPECT_EQ(r.get_total(), 0);
  const Resource first = raw_resource(8, 2, 1000);
  EXPECT_FALSE(r.offer(first));
  const int64_t total = r.get_total();
  EXPECT_EQ(total, static_cast<int64_t>(raw_form(first).size()));
  // True means this version was already stored; the first offer answers false although it did
  // store the resource. The repeat must not be counted twice in the total.
  EXPECT_TRUE(r.offer(first));
  EXPECT_EQ(r.get_total(), total);

  // A new version replaces the entry and its share of the total.
  const Resource second = raw_resource(8, 3, 4000);
  EXPECT_FALSE(r.offer(second));
  EXPECT_EQ(r.get_total(), static_cast<int64_t>(raw_form(second).size()));
  EXPECT_EQ(r.get_stored_list(), (std::vector<Retriever::IdVersion>{{8, 3}}));
  EXPECT_EQ(serve(r, 8, 3).first, Retriever::STATUS_DONE);
}

// The sum is checked after every offer. With 900, 100 and 200 KB, the first two fit at 1000; the
// third makes 1200, dropping 100 leaves 1100, and dropping 200 leaves 900. The entry just offered
// can therefore be the one evicted.
TEST_F(MemoryRetrieverTest, EvictionDropsTheSmallestFirstUntilTheSumFits) {
  struct Case {
    std::vector<uint32_t> sizes_kb;
    std::vector<int32_t> kept;
  };
  const Case cases[] = {
      // Without the 100 KB entry 1100 KB still pass 1 MiB: the 200 KB goes too.
      {{100, 200, 900}, {3}},
      {{100, 200, 800}, {2, 3}},
      {{900, 100, 200}, {1}},
      {{300, 300, 300}, {1, 2, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.sizes_kb));
    MemoryRetriever r;
    int64_t kept_total = 0;
    for (size_t i = 0; i < c.sizes_kb.size(); ++i) {
      const int32_t id = static_cast<int32_t>(i + 1);
      const Resource res = raw_resource(id, 1, c.sizes_kb[i] * KB);
      EXPECT_FALSE(r.offer(res));
      // Adds up the raw forms of the survivors only, so the total below must match them exactly
      // and not merely stay under the limit.
      if (std::count(c.kept.begin(), c.kept.end(), id)) kept_total += raw_form(res).size();
    }
    EXPECT_EQ(cached_ids(r, {1, 2, 3}), c.kept);
    EXPECT_EQ(r.get_total(), kept_total);
    EXPECT_LE(r.get_total(), r.get_limit());
    // What was stored stays listed.
    EXPECT_EQ(r.get_stored_list(), (std::vector<Retriever::IdVersion>{{1, 1}, {2, 1}, {3, 1}}));
  }
}

TEST_F(MemoryRetrieverTest, VariablesChangedThroughTheRegistry) {
  MemoryRetriever r;
  // 400 and 300 KB fit together under 1 MiB, so an entry that disappears later was removed by a
  // variable change and not by the offers.
  const Resource a = raw_resource(1, 1, 400 * KB);
  const Resource b = raw_resource(2, 1, 300 * KB);
  EXPECT_FALSE(r.offer(a));
  EXPECT_FALSE(r.offer(b));

  vars.set_int_var("res_cache_enabled", 0);
  EXPECT_EQ(serve(r, 1, 0).first, Retriever::STATUS_NOT_FOUND);
  EXPECT_FALSE(r.offer(raw_resource(3, 1, 10)));
  // The same version of this resource is already stored, which would answer true if the cache were
  // enabled. While disabled, the offer answers false.
  EXPECT_FALSE(r.offer(a));

  // Disabling kept the entries.
  vars.set_int_var("res_cache_enabled", 1);
  EXPECT_EQ(cached_ids(r, {1, 2, 3}), (std::vector<int32_t>{1, 2}));

  // A smaller limit evicts at once.
  vars.set_int_var("res_cache_size", 0);
  EXPECT_EQ(r.get_limit(), 0);
  EXPECT_EQ(r.get_total(), 0);
  EXPECT_TRUE(cached_ids(r, {1, 2}).empty());

  vars.set_int_var("res_cache_size", 2);
  EXPECT_EQ(r.get_limit(), 2 << 20);
}

// 2047 MiB is 2146435072 bytes and still fits a signed 32-bit integer; 2048 MiB is 2147483648 and
// does not. The limit must be computed in 64 bits, or it could wrap to a value that evicts even a
// 100-byte entry.
TEST_F(MemoryRetrieverTest, LargeLimitsKeepSmallEntries) {
  for (int megabytes : {2047, 2048, 3000, 100000}) {
    SCOPED_TRACE(megabytes);
    vars.set_int_var("res_cache_size", megabytes);
    MemoryRetriever r;
    EXPECT_EQ(r.get_limit(), int64_t{megabytes} * 1048576);
    EXPECT_FALSE(r.offer(raw_resource(5, 1, 100)));
    EXPECT_EQ(serve(r, 5, 0).first, Retriever::STATUS_DONE);
  }
}

// The two variables have different defaults: without a size the limit is 64 MiB and the cache
// works, while without the switch the cache is off. The inner scope ends the first retriever
// before the second variable is deleted.
TEST_F(MemoryRetrieverTest, MissingVariables) {
  vars.delete_var("res_cache_size");
  {
    MemoryRetriever r;
    EXPECT_EQ(r.get_limit(), 64 << 20);
    EXPECT_FALSE(r.offer(raw_resource(5, 1, 100)));
    EXPECT_EQ(serve(r, 5, 0).first, Retriever::STATUS_DONE);
  }
  vars.delete_var("res_cache_enabled");
  MemoryRetriever r;
  EXPECT_FALSE(r.offer(raw_resource(5, 1, 100)));
  EXPECT_EQ(r.get_total(), 0);
  EXPECT_EQ(serve(r, 5, 0).first, Retriever::STATUS_NOT_FOUND);
}

TEST_F(MemoryRetrieverTest, CompressedEntriesServeTheSameResource) {
  vars.set_int_var("res_cache_compressed", 1);
  vars.set_int_var("res_cache_size", 4);
  MemoryRetriever r;
  const Resource kinds[] = {record_resource(40, 2), raw_resource(41, 7, 200 * KB)};
  for (const Resource& stored : kinds) {
    SCOPED_TRACE(stored.get_name());
    // Both kinds go into one cache, so the size of an entry is the growth of the total. For the
    // 200 KB resource it has to stay below roughly 50 KB.
    const int64_t before = r.get_total();
    EXPECT_FALSE(r.offer(stored));
    EXPECT_LT(r.get_total() - before, static_cast<int64_t>(raw_form(stored).size()) / 4);
    auto [status, served] = serve(r, stored.get_id(), 0);
    EXPECT_EQ(status, Retriever::STATUS_DONE);
    ASSERT_TRUE(served);
    expect_same_resource(*served, stored);
  }
}

// A served resource owns what it holds: the cache may drop or replace its
// entry at once. A raw kind keeps its raw data form with the read position at
// the content; a record kind keeps an empty buffer.
TEST_F(MemoryRetrieverTest, ServedResourcesOutliveTheirEntries) {
  vars.set_int_var("res_cache_size", 4);
  for (const int compressed : {0, 1}) {
    vars.set_int_var("res_cache_compressed", compressed);
    MemoryRetriever r;
    const Resource kinds[] = {record_resource(70, 2), raw_resource(71, 3, 5 * KB)};
    for (const Resource& stored : kinds) {
      SCOPED_TRACE(std::string(stored.get_name()) + (compressed ? " compressed" : ""));
      EXPECT_FALSE(r.offer(stored));
      auto [status, served] = serve(r, stored.get_id(), 0);
      ASSERT_EQ(status, Retriever::STATUS_DONE);
      ASSERT_TRUE(served);
      // A newer version replaces the entry, then the limit drops it.
      Resource newer = stored;
      newer.set_version(stored.get_version() + 1);
      EXPECT_FALSE(r.offer(newer));
      // Setting the limit to zero empties the cache while the served resource is still held. It is
      // raised again before the comparison so that the next kind can be stored.
      vars.set_int_var("res_cache_size", 0);
      EXPECT_EQ(r.get_total(), 0);
      vars.set_int_var("res_cache_size", 4);
      expect_same_resource(*served, stored);
      const DynamicBuffer& buffer = served->get_raw_buffer();
      EXPECT_TRUE(buffer.owns_data);
      if (Resource::is_raw_storage(stored.get_storage_type())) {
        const std::vector<uint8_t> form = raw_form(stored);
        ASSERT_EQ(buffer.size, form.size());
        EXPECT_TRUE(std::equal(form.begin(), form.end(), buffer.data));
        EXPECT_EQ(buffer.remaining(), 5 * KB);
      } else {
        EXPECT_EQ(buffer.size, 0u);
        EXPECT_EQ(buffer.position, 0u);
        EXPECT_EQ(buffer.data, nullptr);
      }
    }
  }
}

TEST_F(MemoryRetrieverTest, EntryThatDoesNotParseAnswersError) {
  MemoryRetriever r;
  // Stored as an ordinary variable; reading it back tries to inflate it.
  Resource broken = record_resource(60, 1);
  broken.set_data_var("compressed_raw_data", "not zlib", 8);
  // The offer does not notice the bad data; the failure appears only when the entry is read back.
  EXPECT_FALSE(r.offer(broken));
  // Discards messages logged so far, so the search below sees only what serving the entry logs.
  logger.take();
  auto [status, served] = serve(r, 60, 0);
  EXPECT_EQ(status, Retriever::STATUS_ERROR);
  EXPECT_FALSE(served);
  bool logged = false;
  for (const auto& call : logger.take()) {
    logged = logged || call.message == "Cached resource 60 does not parse\n";
  }
  EXPECT_TRUE(logged);
}

TEST_F(MemoryRetrieverTest, OutdatedAndMissing) {
  vars.set_int_var("res_cache_size", 0);  // evicted at once; the list stays
  MemoryRetriever r;
  r.offer(raw_resource(4, 1, 10));
  r.offer(raw_resource(2, 3, 10));
  // Sorted by id, although 4 was offered before 2.
  EXPECT_EQ(r.get_stored_list(), (std::vector<Retriever::IdVersion>{{2, 3}, {4, 1}}));

  using Pairs = std::vector<Retriever::IdVersion>;
  struct Case {
    Pairs given, outdated, missing;
  };
  // With 2 stored at version 3 and 4 at version 1, the third case gives {4, 1} as outdated, since
  // 1 is below 2, and carries the stored version. Id 2 matches and appears in neither list. Ids 5
  // and 0 are unknown, so they are missing, with the given versions and sorted by id.
  const Case cases[] = {
      {{{1, 1}, {2, 1}, {5, 1}}, {}, {{1, 1}, {5, 1}}},
      {{{2, 5}}, {{2, 3}}, {}},
      {{{5, 9}, {4, 2}, {2, 3}, {0, 1}}, {{4, 1}}, {{0, 1}, {5, 9}}},
      {{{2, 0xFFFFFFFFu}}, {{2, 3}}, {}},
      {{}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.given));
    EXPECT_EQ(r.get_outdated(c.given), c.outdated);
    EXPECT_EQ(r.get_missing(c.given), c.missing);
  }
}

// Uses no fixture, so no registry exists: the defaults are the same as with both variables
// deleted.
TEST(MemoryRetrieverWithoutRegistry, StartsDisabled) {
  MemoryRetriever r;
  EXPECT_EQ(r.get_limit(), 64 << 20);
  EXPECT_FALSE(r.offer(raw_resource(1, 1, 10)));
  EXPECT_EQ(r.get_total(), 0);
}

// The configuration listener runs on the thread that changes a variable,
// while the manager's thread stores and serves.
class MemoryRetrieverThreads : public MemoryRetrieverTest {};

TEST_F(MemoryRetrieverThreads, ConfigurationChangesWhileTheManagerThreadWorks) {
  MemoryRetriever r;
  // Twelve ids of 60 KB come to about 720 KB, and each round raises the version, so offers keep
  // replacing entries. Results are not asserted, because the settings can change between any two
  // calls.
  std::thread manager([&r] {
    for (int i = 0; i < 300; ++i) {
      const int32_t id = i % 12;
      r.offer(raw_resource(id, static_cast<uint32_t>(i / 12), 60 * KB));
      if (r.request(id, 0, 0, 0) == Retriever::REQUEST_ACCEPTED) {
        if (r.poll(id) == Retriever::STATUS_DONE) {
          r.take(id);
        } else {
          r.cancel(id);
        }
      }
      r.get_total();
      r.get_missing({{id, 1}, {id + 1, 1}});
      r.get_outdated(r.get_stored_list());
    }
  });
  // The periods 3, 2 and 5 repeat together every 30 steps, so 150 steps go through each
  // combination of limit, compression and switch five times.
  for (int i = 0; i < 150; ++i) {
    vars.set_int_var("res_cache_size", i % 3);
    vars.set_int_var("res_cache_compressed", i % 2);
    vars.set_int_var("res_cache_enabled", i % 5 != 0);
  }
  // Joined before the last checks, so the final limit is applied with no offer still running. The
  // loop ends with a limit of 2 MiB, and lowering it to 1 has to evict whatever exceeds it.
  manager.join();

  vars.set_int_var("res_cache_enabled", 1);
  vars.set_int_var("res_cache_size", 1);
  EXPECT_LE(r.get_total(), 1 << 20);
}
