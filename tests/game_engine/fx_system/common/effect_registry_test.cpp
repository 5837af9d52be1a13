// The id registry on its own: lookups, removal and addition in the middle
// of a walk, and the bucket doubling.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "game_engine/fx_system/common/effect_registry.h"
#include "tests/game_engine/fx_system/common/fx_manager_fixture.h"

using Effect::CSPEffect;
using Effect::EffectRegistry;
using fx_manager_test::ProbeEffect;

namespace {

// Drives the id registry directly with probe effects, without a manager or an entity system. The
// tests fill a registry, change it between or during walks, and compare lookups, sizes and bucket
// counts with expected values. Walk order follows the buckets and not the ids, so the helper sorts
// what a walk finds; tests that care about order record the visits themselves. Destruction is
// observed through the probes' shared log, which has to be cleared before it is read.
std::vector<int32_t> walk(EffectRegistry& registry) {
  std::vector<int32_t> ids;
  registry.for_each([&](int32_t id, Effect::IEffect*) { ids.push_back(id); });
  std::sort(ids.begin(), ids.end());
  return ids;
}

TEST(EffectRegistryTest, FindTakeAndReplace) {
  EffectRegistry registry;
  EXPECT_EQ(registry.bucket_count(), EffectRegistry::kInitialBuckets);
  CSPEffect a = ProbeEffect::make(nullptr, -1), b = ProbeEffect::make(nullptr, -1);
  // Ids one bucket count apart share a chain.
  const int32_t far = static_cast<int32_t>(EffectRegistry::kInitialBuckets) + 3;
  registry.insert(3, a);
  registry.insert(far, b);
  // An id may hold a null effect: find still answers true for it and overwrites the caller's
  // pointer with null.
  registry.insert(far + 1, CSPEffect());
  CSPEffect out;
  EXPECT_TRUE(registry.find(far, out));
  EXPECT_EQ(out.get(), b.get());
  EXPECT_TRUE(registry.find(far + 1, out));
  EXPECT_FALSE(out);
  // Id 4 shares its chain with far + 1, so the lookup must compare whole ids and not settle for a
  // filled bucket.
  EXPECT_FALSE(registry.find(4, out));
  // Inserting under a present id replaces its effect, so the size stays 3 and the later take hands
  // out b.
  registry.insert(3, b);
  EXPECT_EQ(registry.size(), 3u);
  EXPECT_TRUE(registry.take(3, out));
  EXPECT_EQ(out.get(), b.get());
  EXPECT_FALSE(registry.take(3, out));
  EXPECT_TRUE(registry.contains(far));
  EXPECT_EQ(walk(registry), (std::vector<int32_t>{far, far + 1}));
  registry.clear();
  EXPECT_TRUE(registry.empty());
  EXPECT_EQ(walk(registry), std::vector<int32_t>{});
}

TEST(EffectRegistryTest, ChangesDuringAWalk) {
  const int32_t chain = static_cast<int32_t>(EffectRegistry::kInitialBuckets);
  struct Case {
    const char* name;
    int32_t at;                    // the id whose visit changes the map
    std::vector<int32_t> remove;   // ids removed then
    std::vector<int32_t> add;      // ids added then
    std::vector<int32_t> left;     // what a later walk sees
    std::vector<int32_t> visited;  // in walk order
  };
  // 1, 1 + chain and 1 + 2 chain share a bucket; 2 has its own.
  const std::vector<Case> cases = {
      {"itself", 1, {1}, {}, {2, 1 + chain, 1 + 2 * chain}, {1, 1 + chain, 1 + 2 * chain, 2}},
      {"the next in its chain", 1, {1 + chain}, {}, {1, 2, 1 + 2 * chain}, {1, 1 + 2 * chain, 2}},
      {"a whole chain", 1 + chain, {1, 1 + chain, 1 + 2 * chain}, {}, {2}, {1, 1 + chain, 2}},
      {"others", 2, {1, 1 + 2 * chain}, {}, {2, 1 + chain}, {1, 1 + chain, 1 + 2 * chain, 2}},
      // A new chain end and a new bucket are both reached.
      {"adds",
       1,
       {},
       {7, 1 + 3 * chain},
       {1, 2, 7, 1 + chain, 1 + 2 * chain, 1 + 3 * chain},
       {1, 1 + chain, 1 + 2 * chain, 1 + 3 * chain, 2, 7}},
      {"everything",
       2,
       {1, 2, 1 + chain, 1 + 2 * chain},
       {5},
       {5},
       {1, 1 + chain, 1 + 2 * chain, 2, 5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EffectRegistry registry;
    // Insertion order within a chain is also its visiting order, which the visited lists rely on.
    for (const int32_t id : {1, 1 + chain, 1 + 2 * chain, 2}) {
      registry.insert(id, ProbeEffect::make(nullptr, id));
    }
    // Keeps a reference to each removed effect past the end of the walk.
    std::vector<CSPEffect> taken;
    std::vector<int32_t> visited;
    registry.for_each([&](int32_t id, Effect::IEffect* effect) {
      visited.push_back(id);
      EXPECT_EQ(effect->get_id(), id);
      if (id != c.at) return;
      for (const int32_t r : c.remove) {
        taken.emplace_back();
        EXPECT_TRUE(registry.take(r, taken.back()));
        // Removed ids are gone for lookups at once.
        EXPECT_FALSE(registry.contains(r));
      }
      for (const int32_t a : c.add) registry.insert(a, ProbeEffect::make(nullptr, a));
    });
    EXPECT_EQ(visited, c.visited);
    // The walk helper sorts, so the left lists must be written in ascending order.
    EXPECT_EQ(walk(registry), c.left);
    EXPECT_EQ(registry.size(), c.left.size());
  }
}

TEST(EffectRegistryTest, BucketsDoubleOncePastTwiceTheirCount) {
  EffectRegistry registry;
  const auto buckets = static_cast<int32_t>(EffectRegistry::kInitialBuckets);
  // One effect under all ids is enough, since growth depends on the number of entries.
  CSPEffect shared = ProbeEffect::make(nullptr, -1);
  for (int32_t id = 0; id < 2 * buckets; ++id) registry.insert(id, shared);
  EXPECT_EQ(registry.bucket_count(), EffectRegistry::kInitialBuckets);
  registry.insert(2 * buckets, shared);
  EXPECT_EQ(registry.bucket_count(), 2 * EffectRegistry::kInitialBuckets);
  CSPEffect out;
  // These three ids shared one chain before the doubling; afterwards the middle one has moved to
  // another bucket, and all must still be found.
  for (const int32_t id : {0, buckets, 2 * buckets}) EXPECT_TRUE(registry.find(id, out)) << id;
  EXPECT_EQ(walk(registry).size(), static_cast<size_t>(2 * buckets + 1));
}

TEST(EffectRegistryTest, NoRebuildInsideAWalk) {
  EffectRegistry registry;
  const auto buckets = static_cast<int32_t>(EffectRegistry::kInitialBuckets);
  CSPEffect shared = ProbeEffect::make(nullptr, -1);
  for (int32_t id = 0; id < 2 * buckets; ++id) registry.insert(id, shared);
  bool once = false;
  registry.for_each([&](int32_t, Effect::IEffect*) {
    if (once) return;
    once = true;
    for (int32_t id = 0; id < 100; ++id) registry.insert(2 * buckets + id, shared);
    // The entries are past the limit already, but moving the chains now would disturb the running
    // walk; the doubling waits until it returns.
    EXPECT_EQ(registry.bucket_count(), EffectRegistry::kInitialBuckets);
  });
  EXPECT_EQ(registry.bucket_count(), 2 * EffectRegistry::kInitialBuckets);
  EXPECT_EQ(walk(registry).size(), static_cast<size_t>(2 * buckets + 100));
}

}  // namespace

namespace {

TEST(EffectRegistryTest, EffectRemovedInItsVisitLivesUntilTheWalkEnds) {
  EffectRegistry registry;
  registry.insert(4, ProbeEffect::make(nullptr, 4));
  fx_manager_test::effect_log().clear();
  registry.for_each([&](int32_t id, Effect::IEffect* effect) {
    {
      // This scope drops the caller's reference before the effect is used again, so what keeps it
      // alive below is the registry's own hold.
      CSPEffect out;
      ASSERT_TRUE(registry.take(id, out));
    }
    EXPECT_EQ(effect->get_id(), 4);
    EXPECT_TRUE(fx_manager_test::effect_log().empty());
  });
  // The single entry is the probe's destroy line, written between the last visit and the return of
  // for_each.
  EXPECT_EQ(fx_manager_test::effect_log().size(), 1u);
  EXPECT_TRUE(registry.empty());
}

}  // namespace
