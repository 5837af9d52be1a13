/*
 * Tests the request bookkeeping that the Retriever base class does for its stores, using a
 * subclass whose answers are set by the test. A request enters a table keyed by id, start and
 * process move its status, and take, take_version or cancel removes it again. Counters in the
 * subclass show which hooks the base called, and the exposed find_request shows what the table
 * holds. Offers and filters are tested on the same subclass, since they also run in the base
 * around the store's own work.
 */
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/resource_system/retrievers/retriever.h"
#include "tests/support/recording_logger.h"

namespace {

// A store whose answers the test sets, counting what the base calls.
class ScriptedRetriever : public Retriever {
 public:
  ScriptedRetriever() : Retriever("scripted retriever") {}

  using Retriever::find_request;
  using Retriever::store_ready;

  // What start answers (and sets as the status, unless 0).
  int32_t start_answer = STATUS_IN_PROGRESS;
  // The status process moves a request to; -1 leaves it.
  int32_t process_moves_to = -1;
  // Calls of each hook, so a test can also prove that the base did not reach the store.
  int starts = 0, processes = 0, done_calls = 0, forgets = 0;
  std::vector<int32_t> stored_ids;

 protected:
  int32_t start(int32_t id) override {
    ++starts;
    // The record has to be in the table before start runs, since it is looked up here. An answer
    // of 0 leaves its status alone, and the base then drops the request and reports REQUEST_BUSY.
    if (start_answer != 0) find_request(id)->status = start_answer;
    return start_answer;
  }
  void process(int32_t id) override {
    ++processes;
    if (process_moves_to < 0) return;
    Request* r = find_request(id);
    r->status = process_moves_to;
    // Creates the resource once and gives it the requested version plus one. A version read back
    // is thus distinguishable from the one asked for: request 12 yields 13.
    if (process_moves_to == STATUS_DONE && !r->resource) {
      r->resource = std::make_unique<Resource>();
      r->resource->set_id(id);
      r->resource->set_version(r->version + 1);
    }
  }
  void on_done(int32_t id) override { ++done_calls; }
  // Counts the call and passes it on, so the record is still removed by the base.
  void forget(int32_t id) override {
    ++forgets;
    Retriever::forget(id);
  }
  // Accepts everything, so an offer that answers false was turned down by the base before it got
  // here.
  bool store(const Resource& resource) override {
    stored_ids.push_back(resource.get_id());
    return true;
  }
};

// Renames the resource by appending `tag` to its description.
class TagFilter : public ResourceFilter {
 public:
  explicit TagFilter(std::string tag) : tag(std::move(tag)) {}
  // Works on a copy and leaves its input unchanged, which lets a test check that the offered
  // resource keeps its description.
  std::unique_ptr<Resource> filter(const Resource& resource) override {
    auto copy = std::make_unique<Resource>(resource);
    copy->set_description(resource.get_description() + tag);
    return copy;
  }
  std::string tag;
};

// Keeps the resource as it is.
class KeepFilter : public ResourceFilter {
 public:
  // Null means no replacement: the next filter gets the same resource this one was given.
  std::unique_ptr<Resource> filter(const Resource&) override { return nullptr; }
};

// Matches text, module and level together. Taking the messages uses them up, so each check needs a
// fresh message and cannot match one from an earlier call.
bool logged(RecordingLogger& logger, const std::string& text) {
  for (const auto& call : logger.take()) {
    if (call.message == text && call.module == "Retriever" && call.level == Logger::ERROR_MINOR) {
      return true;
    }
  }
  return false;
}

}  // namespace

TEST(Retriever, RequestAnswers) {
  struct Case {
    const char* name;
    int32_t start_answer;
    int32_t expected;
    bool kept;
  };
  const Case cases[] = {
      {"accepted", Retriever::STATUS_IN_PROGRESS, Retriever::REQUEST_ACCEPTED, true},
      {"found at once", Retriever::STATUS_DONE, Retriever::REQUEST_ACCEPTED, true},
      {"busy", 0, Retriever::REQUEST_BUSY, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedRetriever r;
    r.start_answer = c.start_answer;
    EXPECT_EQ(r.request(5, 3, 10, 900), c.expected);
    EXPECT_EQ(r.find_request(5) != nullptr, c.kept);
    if (!c.kept) continue;
    // A reference to the record itself, so the checks after the repeated request read the same
    // entry and would show a change to it.
    const Retriever::Request& first = *r.find_request(5);
    EXPECT_EQ(first.kind, Retriever::KIND_FETCH);
    EXPECT_EQ(first.version, 3u);
    EXPECT_EQ(first.priority, 10);
    EXPECT_EQ(first.size, 900u);

    // A repeated request leaves the first alone and starts nothing.
    r.start_answer = Retriever::STATUS_ERROR;
    // start would now set an error status, so the unchanged status below confirms, along with the
    // counter, that it did not run again.
    EXPECT_EQ(r.request(5, 8, 99, 1), Retriever::REQUEST_EXISTS);
    // Fetches and version queries share one table, so an id waiting for a fetch cannot be queried
    // as well.
    EXPECT_EQ(r.query_version(5), Retriever::REQUEST_EXISTS);
    EXPECT_EQ(r.starts, 1);
    EXPECT_EQ(first.version, 3u);
    EXPECT_EQ(first.priority, 10);
    EXPECT_EQ(first.status, c.start_answer);
  }
}

TEST(Retriever, UnknownIdAnswers) {
  RecordingLogger logger;
  ScriptedRetriever r;
  // One known request keeps the table from being empty, so the lookups have to tell ids apart. It
  // must still be there at the end.
  r.request(1, 0, 0, 0);
  const int32_t unknown = 2;

  EXPECT_EQ(r.poll(unknown), Retriever::STATUS_INVALID);
  EXPECT_EQ(r.processes, 0);
  EXPECT_EQ(r.get_progress(unknown), -1);
  EXPECT_FALSE(r.take(unknown));
  EXPECT_TRUE(logged(logger, "Attempt to retrieve unknown resource\n"));
  EXPECT_EQ(r.take_version(unknown), 0u);
  EXPECT_TRUE(logged(logger, "Attempt to retrieve unknown resource\n"));
  r.cancel(unknown);
  EXPECT_EQ(r.forgets, 0);
  EXPECT_TRUE(r.find_request(1));
}

TEST(Retriever, PollTakeAndCancel) {
  RecordingLogger logger;
  ScriptedRetriever r;
  ASSERT_EQ(r.request(4, 2, 0, 0), Retriever::REQUEST_ACCEPTED);
  EXPECT_EQ(r.get_progress(4), 0);
  EXPECT_EQ(r.poll(4), Retriever::STATUS_IN_PROGRESS);
  // Not done yet: nothing to take, and the request stays.
  EXPECT_FALSE(r.take(4));
  EXPECT_EQ(r.take_version(4), 0u);
  EXPECT_TRUE(r.find_request(4));

  r.process_moves_to = Retriever::STATUS_DONE;
  EXPECT_EQ(r.poll(4), Retriever::STATUS_DONE);
  // Polling a finished request again gives the same status but does not repeat on_done, as the
  // counter shows.
  EXPECT_EQ(r.poll(4), Retriever::STATUS_DONE);
  EXPECT_EQ(r.done_calls, 1);
  std::unique_ptr<Resource> taken = r.take(4);
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->get_id(), 4);
  EXPECT_EQ(r.poll(4), Retriever::STATUS_INVALID);
  // Asking too early for a request that exists logs nothing, unlike asking for an unknown id.
  EXPECT_TRUE(logger.take().empty());

  ASSERT_EQ(r.query_version(6), Retriever::REQUEST_ACCEPTED);
  EXPECT_EQ(r.find_request(6)->kind, Retriever::KIND_VERSION_QUERY);
  r.poll(6);
  // The query carries version 0 and the scripted store adds one. Reading the version removes the
  // request, as take does.
  EXPECT_EQ(r.take_version(6), 1u);
  EXPECT_FALSE(r.find_request(6));

  r.process_moves_to = -1;
  ASSERT_EQ(r.request(7, 0, 0, 0), Retriever::REQUEST_ACCEPTED);
  // Counted just before the cancel, so calls of forget made by the earlier takes do not matter.
  const int forgets = r.forgets;
  r.cancel(7);
  EXPECT_EQ(r.forgets, forgets + 1);
  EXPECT_EQ(r.poll(7), Retriever::STATUS_INVALID);
  // Forgotten: a new request starts afresh.
  EXPECT_EQ(r.request(7, 0, 0, 0), Retriever::REQUEST_ACCEPTED);
}

TEST(Retriever, LookupsFollowTheTableThroughDropsAndGrowth) {
  ScriptedRetriever r;
  // Enough ids for the table to grow while the earlier ones are asked about.
  constexpr int32_t kIds = 200;
  // Version and priority both equal the id, so a lookup that returns a wrong or stale record is
  // noticed. Asking for id 1 each time checks that the oldest record is still found as the table
  // grows.
  for (int32_t id = 1; id <= kIds; ++id) {
    ASSERT_EQ(r.request(id, static_cast<uint32_t>(id), id, 0), Retriever::REQUEST_ACCEPTED);
    ASSERT_TRUE(r.find_request(id));
    ASSERT_TRUE(r.find_request(1));
    EXPECT_EQ(r.find_request(id)->version, static_cast<uint32_t>(id));
  }
  for (int32_t id = 1; id <= kIds; ++id) EXPECT_EQ(r.get_progress(id), 0);

  // Each way out forgets the id, also right after it was looked up.
  r.process_moves_to = Retriever::STATUS_DONE;
  EXPECT_EQ(r.poll(10), Retriever::STATUS_DONE);
  EXPECT_TRUE(r.take(10));
  EXPECT_FALSE(r.find_request(10));
  EXPECT_EQ(r.poll(10), Retriever::STATUS_INVALID);
  // Makes id 11 the latest one looked up just before it is cancelled; a remembered lookup must not
  // bring it back afterwards.
  EXPECT_EQ(r.get_progress(11), 0);
  r.cancel(11);
  EXPECT_FALSE(r.find_request(11));
  EXPECT_EQ(r.get_progress(11), -1);
  EXPECT_EQ(r.poll(12), Retriever::STATUS_DONE);
  EXPECT_EQ(r.take_version(12), 13u);
  EXPECT_FALSE(r.find_request(12));

  // A request the store is too busy for is gone at once.
  r.start_answer = 0;
  EXPECT_EQ(r.request(10, 0, 0, 0), Retriever::REQUEST_BUSY);
  EXPECT_FALSE(r.find_request(10));

  // A new request for a forgotten id is a new record, not the old one.
  r.start_answer = Retriever::STATUS_IN_PROGRESS;
  ASSERT_EQ(r.request(11, 77, 0, 0), Retriever::REQUEST_ACCEPTED);
  EXPECT_EQ(r.find_request(11)->version, 77u);
  EXPECT_EQ(r.find_request(11)->status, Retriever::STATUS_IN_PROGRESS);
  // Id 13 was never polled or dropped, so its record must have come through the removals around it
  // unchanged.
  EXPECT_EQ(r.find_request(13)->version, 13u);
  EXPECT_EQ(r.find_request(kIds)->priority, kIds);
}

TEST(Retriever, OfferNeedsAReadyStore) {
  ScriptedRetriever r;
  Resource resource;
  resource.set_id(12);
  EXPECT_FALSE(r.is_store_ready());
  EXPECT_FALSE(r.offer(resource));
  EXPECT_TRUE(r.stored_ids.empty());
  // Only the flag changes between the two offers, so it alone decides whether the resource reaches
  // store.
  r.store_ready = true;
  EXPECT_TRUE(r.offer(resource));
  EXPECT_EQ(r.stored_ids, std::vector<int32_t>{12});
}

TEST(Retriever, FiltersRunInListOrder) {
  ScriptedRetriever r;
  r.store_ready = true;
  std::vector<std::string> stored_descriptions;
  class Spy : public ResourceFilter {
   public:
    // Keeps a plain pointer to the test's vector, which must stay alive while offers run. As the
    // last filter, it sees the description the store is about to get, which the scripted store
    // itself does not record.
    explicit Spy(std::vector<std::string>* seen) : seen(seen) {}
    std::unique_ptr<Resource> filter(const Resource& resource) override {
      seen->push_back(resource.get_description());
      return nullptr;
    }
    std::vector<std::string>* seen;
  };
  r.add_store_filter(std::make_unique<TagFilter>("+a"));
  r.add_store_filter(std::make_unique<KeepFilter>());
  r.add_store_filter(std::make_unique<TagFilter>("+b"));
  r.add_store_filter(std::make_unique<Spy>(&stored_descriptions));
  Resource offered;
  offered.set_description("x");
  EXPECT_TRUE(r.offer(offered));
  // The filter that returned null did not break the chain: the second tag was added to the result
  // of the first.
  EXPECT_EQ(stored_descriptions, std::vector<std::string>{"x+a+b"});
  EXPECT_EQ(offered.get_description(), "x");

  r.add_take_filter(std::make_unique<TagFilter>("+1"));
  r.add_take_filter(std::make_unique<KeepFilter>());
  r.add_take_filter(std::make_unique<TagFilter>("+2"));
  r.process_moves_to = Retriever::STATUS_DONE;
  r.request(3, 0, 0, 0);
  r.poll(3);
  std::unique_ptr<Resource> taken = r.take(3);
  ASSERT_TRUE(taken);
  // The scripted store creates the resource with an empty description, so only the take filters'
  // tags appear and none from the store filters.
  EXPECT_EQ(taken->get_description(), "+1+2");
}
