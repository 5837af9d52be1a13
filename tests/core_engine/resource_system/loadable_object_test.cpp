/*
 * Checks how a load announcement travels between objects that follow one another's load state.
 * Probes write each load into a shared log as a pair of name and source, so a test can compare
 * both the order of the loads and the source each object was given. The tests link probes with
 * copy_load_state, announce with on_resource_loaded, then read the log, the ids and, where a copy
 * may be refused, the recorded messages. The log is declared ahead of the probes because they keep
 * a raw pointer to it.
 */
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/misc/basic_types/counted_ptr.h"
#include "core_engine/resource_system/loadable_object.h"
#include "tests/support/recording_logger.h"

namespace {

// Records every load as (object, source).
struct LoadLog {
  std::vector<std::pair<std::string, const LoadableObject*>> loads;
};

class Probe : public LoadableObject {
 public:
  Probe(std::string name, int32_t resource_id, LoadLog* log)
      : LoadableObject(resource_id), name(std::move(name)), log(log) {}

  std::string name;

 protected:
  void load(LoadableObject* source) override { log->loads.emplace_back(name, source); }

 private:
  LoadLog* log;
};

CountedPtr<Probe> make_probe(const std::string& name, int32_t id, LoadLog* log) {
  // adopt takes over the reference that the unique_ptr releases, so the returned pointer holds the
  // probe's one reference.
  return CountedPtr<Probe>::adopt(std::make_unique<Probe>(name, id, log).release());
}

using Loads = std::vector<std::pair<std::string, const LoadableObject*>>;

}  // namespace

TEST(LoadableObject, WaiterRunsLoadOnceWithTheSource) {
  LoadLog log;
  auto source = make_probe("source", 40, &log);
  auto waiter = make_probe("waiter", -1, &log);
  // Copying from an unloaded source takes over its id at once, so -1 becomes 40, while the load
  // itself waits for the announcement.
  waiter->copy_load_state(source.get());
  EXPECT_FALSE(waiter->is_loaded());
  EXPECT_EQ(waiter->get_resource_id(), 40);

  std::vector<LoadableObject*> heard;
  source->get_loaded_signal().connect([&](LoadableObject* s) { heard.push_back(s); });
  source->on_resource_loaded(source.get());
  EXPECT_TRUE(source->is_loaded());
  EXPECT_TRUE(waiter->is_loaded());
  EXPECT_EQ(log.loads, (Loads{{"source", source.get()}, {"waiter", source.get()}}));
  EXPECT_EQ(heard, std::vector<LoadableObject*>{source.get()});
}

TEST(LoadableObject, ASecondAnnouncementReachesOnlyNewWaiters) {
  LoadLog log;
  auto source = make_probe("source", 5, &log);
  auto early = make_probe("early", 0, &log);
  early->copy_load_state(source.get());
  source->on_resource_loaded(source.get());

  // Joined while the source is loaded: loaded at once, no load.
  auto late = make_probe("late", 0, &log);
  late->copy_load_state(source.get());
  EXPECT_TRUE(late->is_loaded());
  EXPECT_EQ(late->get_resource_id(), 5);

  auto other = make_probe("other", 8, &log);
  // Connected by hand and not through copy_load_state, so other keeps id 8 until the announcement
  // gives it 5. early has had its one load and late never had to wait, hence neither shows up in
  // the log again.
  source->get_loaded_signal().connect(sigc::mem_fun(*other, &LoadableObject::on_resource_loaded));
  log.loads.clear();
  source->on_resource_loaded(source.get());
  EXPECT_EQ(log.loads, (Loads{{"source", source.get()}, {"other", source.get()}}));
  EXPECT_EQ(other->get_resource_id(), 5);
}

TEST(LoadableObject, DestroyedWaiterIsNotCalled) {
  RecordingLogger logger;
  LoadLog log;
  auto source = make_probe("source", 3, &log);
  auto kept = make_probe("kept", 0, &log);
  {
    // gone links to the source before kept does and is destroyed at the end of this block, so the
    // announcement has to pass over a dead waiter and still reach the live one.
    auto gone = make_probe("gone", 0, &log);
    gone->copy_load_state(source.get());
    kept->copy_load_state(source.get());
  }
  source->on_resource_loaded(source.get());
  EXPECT_EQ(log.loads, (Loads{{"source", source.get()}, {"kept", source.get()}}));
  // Each object died with its one reference: no warning.
  EXPECT_TRUE(logger.take().empty());
}

TEST(LoadableObject, ChainOfCopiesCompletesInOrder) {
  LoadLog log;
  auto a = make_probe("a", 77, &log);
  auto b = make_probe("b", 0, &log);
  auto c = make_probe("c", 0, &log);
  b->copy_load_state(a.get());
  c->copy_load_state(b.get());
  a->on_resource_loaded(a.get());
  // b announces in turn, passing on the source it heard.
  EXPECT_EQ(log.loads, (Loads{{"a", a.get()}, {"b", a.get()}, {"c", a.get()}}));
  EXPECT_TRUE(c->is_loaded());
  EXPECT_EQ(c->get_resource_id(), 77);
}

TEST(LoadableObject, FollowingAWaiterOfItselfIsRefused) {
  RecordingLogger logger;
  LoadLog log;
  auto a = make_probe("a", 11, &log);
  auto b = make_probe("b", 12, &log);
  auto c = make_probe("c", 13, &log);
  b->copy_load_state(a.get());
  c->copy_load_state(b.get());
  // Their own ids again, so that a refused copy shows as an unchanged id.
  b->set_resource_id(12);
  c->set_resource_id(13);
  // Emptied here so that the loop below counts just the message of each refused copy.
  logger.take();

  // Directly and through another waiter.
  for (LoadableObject* source : {b.get(), c.get()}) {
    // A wait in this direction would close a circle: b waits on a, and c waits on a through b. A
    // copy that went through would show as id 12 or 13 in place of 11.
    a->copy_load_state(source);
    EXPECT_EQ(a->get_resource_id(), 11);
    const auto calls = logger.take();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_NE(calls[0].message.find("Refusing to follow the load state of resource"),
              std::string::npos);
  }

  // The chain still completes once, in order.
  a->on_resource_loaded(a.get());
  EXPECT_EQ(log.loads, (Loads{{"a", a.get()}, {"b", a.get()}, {"c", a.get()}}));

  // Once loaded, nothing waits: following back is plain again.
  log.loads.clear();
  // The load carried a's id down the chain, turning c's 13 back into 11, so a still has 11 after
  // this copy.
  a->copy_load_state(c.get());
  EXPECT_TRUE(logger.take().empty());
  EXPECT_EQ(a->get_resource_id(), 11);
  EXPECT_TRUE(log.loads.empty());
}

TEST(LoadableObject, ADeadLinkNoLongerCountsAsWaiting) {
  RecordingLogger logger;
  LoadLog log;
  auto a = make_probe("a", 21, &log);
  auto c = make_probe("c", 23, &log);
  {
    // c waits on a through b; with b gone, a may follow c.
    auto b = make_probe("b", 22, &log);
    b->copy_load_state(a.get());
    c->copy_load_state(b.get());
  }
  // c took id 21 from b, which had it from a, so this copy leaves a at 21. The wait now runs the
  // other way, and the announcement starts at c.
  a->copy_load_state(c.get());
  EXPECT_TRUE(logger.take().empty());
  EXPECT_EQ(a->get_resource_id(), 21);
  c->on_resource_loaded(c.get());
  EXPECT_EQ(log.loads, (Loads{{"c", c.get()}, {"a", c.get()}}));
}
