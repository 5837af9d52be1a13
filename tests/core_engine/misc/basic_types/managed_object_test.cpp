/*
 * Tests the plain and thread-safe reference-counted bases and the holder that counts for its
 * owner. Each test object bumps a counter owned by the test when its destructor runs, so deletion
 * can be checked after the object is gone. The fixture clears the shared warnings list and
 * installs capture before each test, so whatever the list holds came from that test.
 */
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/misc/basic_types/counted_ptr.h"
#include "core_engine/misc/basic_types/managed_object.h"
#include "core_engine/misc/basic_types/ts_managed_object.h"

namespace {
std::vector<std::string> warnings;
void capture(const char* module, const char* source, int line, const std::string& message) {
  warnings.push_back(std::string(module) + "|" + source + "|" + std::to_string(line) + "|" +
                     message);
}

struct Plain : IManagedObject {
  explicit Plain(int* d) : destroyed(d) {}
  ~Plain() override { ++*destroyed; }
  int* destroyed;
};

struct Shared : ITSManagedObject {
  explicit Shared(std::atomic<int>* d) : destroyed(d) {}
  ~Shared() override { ++*destroyed; }
  std::atomic<int>* destroyed;
};

class ManagedObjects : public ::testing::Test {
 protected:
  void SetUp() override {
    warnings.clear();
    set_managed_object_warning_hook(&capture);
  }
  void TearDown() override { set_managed_object_warning_hook(nullptr); }
};
}  // namespace

TEST_F(ManagedObjects, SharedObjectDiesAtTheLastRelease) {
  std::atomic<int> destroyed{0};
  auto* o = new Shared(&destroyed);
  EXPECT_EQ(o->get_ref_count(), 1);
  EXPECT_EQ(o->add_ref(), 2);
  o->release();
  EXPECT_EQ(destroyed.load(), 0);
  o->release();
  EXPECT_EQ(destroyed.load(), 1);
  EXPECT_TRUE(warnings.empty());
}

TEST_F(ManagedObjects, DestroyingAStillSharedObjectWarnsAndFrees) {
  int plain_destroyed = 0;
  auto* p = new Plain(&plain_destroyed);
  // Sets the count directly, without add_ref, so the delete below meets an object that still
  // claims three references.
  p->ref_count = 3;
  delete p;
  std::atomic<int> destroyed{0};
  auto* s = new Shared(&destroyed);
  s->add_ref();
  s->add_ref();
  // The count is 3 here: one from creation plus two add_ref calls. The delete comes after that of
  // the plain object, which fixes the order of the two warnings.
  delete s;
  EXPECT_EQ(plain_destroyed, 1);
  EXPECT_EQ(destroyed.load(), 1);
  ASSERT_EQ(warnings.size(), 2u);
  EXPECT_EQ(warnings[0],
            "IManagedObject|core_engine/misc/basic_types/managed_object|15|"
            "Destroyed resource still has 3 references");
  EXPECT_EQ(warnings[1],
            "ITSManagedObject|core_engine/misc/basic_types/ts_managed_object|24|"
            "Recurso destruido aun tiene referencias : 3\n");
}

TEST_F(ManagedObjects, HoldersCountAndSurviveSelfAssignment) {
  int destroyed = 0;
  {
    auto holder = CountedPtr<Plain>::adopt(new Plain(&destroyed));
    CountedPtr<Plain> second = holder;
    EXPECT_EQ(holder->ref_count, 2);
    auto& alias = holder;
    // Assigning through a reference makes source and target the same object. The count must stay
    // 2, one for holder and one for second.
    holder = alias;
    EXPECT_EQ(holder->ref_count, 2);
    second.reset();
    EXPECT_EQ(holder->ref_count, 1);
    EXPECT_EQ(destroyed, 0);
  }
  EXPECT_EQ(destroyed, 1);
  EXPECT_TRUE(warnings.empty());
}

TEST_F(ManagedObjects, ConcurrentAddReleasePairsKeepTheCount) {
  std::atomic<int> destroyed{0};
  auto* o = new Shared(&destroyed);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    // Every add_ref is paired with a release, and the creator's reference is held throughout, so
    // the count cannot reach zero while the threads run.
    threads.emplace_back([o] {
      for (int i = 0; i < 100000; ++i) {
        o->add_ref();
        o->release();
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(o->get_ref_count(), 1);
  EXPECT_EQ(destroyed.load(), 0);
  o->release();
  EXPECT_EQ(destroyed.load(), 1);
}
