/*
 * Tests a chained hash map with string keys, in an exact and a case-insensitive form. The checks
 * follow its life from the first insertion, which creates the buckets, through growth, erasure,
 * copying and clearing. Several of them rely on "ab" and "bA" having the same hash, which puts
 * both in one chain and makes the iteration order predictable.
 */
#include "core_engine/misc/basic_types/string_hash_map.h"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/misc/basic_types/counted_ptr.h"
#include "core_engine/misc/basic_types/managed_object.h"

namespace {

using IntMap = StringHashMap<int>;

// Lists the keys in iteration order, so two maps compare equal here only if their order matches as
// well as their contents.
template <typename Map>
std::vector<std::string> keys_in_order(const Map& map) {
  std::vector<std::string> keys;
  for (const auto& e : map) keys.push_back(e.key);
  return keys;
}

TEST(StringHashMap, HashesSignedBytesTimes33) {
  struct Case {
    std::string key;
    uint64_t hash;
  };
  const Case cases[] = {
      {"", 0},
      {"a", 97},
      {"ab", 3299},
      {"bA", 3299},
      // 0xE9 counts as -23.
      {"\xE9", static_cast<uint64_t>(-23)},
      {"a\xE9", 97 * 33 - 23},
  };
  // The colliding pair works out as 97 * 33 + 98 for "ab" and 98 * 33 + 65 for "bA", both 3299.
  for (const Case& c : cases) EXPECT_EQ(IntMap::hash(c.key), c.hash) << c.key;
}

TEST(StringHashMap, FirstInsertionBuildsTheInitialBuckets) {
  IntMap map;
  EXPECT_EQ(map.bucket_count(), 0u);
  EXPECT_EQ(map.find("ab"), nullptr);
  EXPECT_FALSE(map.erase("ab"));
  map.insert("ab").value = 5;
  EXPECT_EQ(map.bucket_count(), 25u);
  // 3299 modulo 25 is 24, the last bucket.
  EXPECT_EQ(map.bucket_of("ab"), 24);
  ASSERT_NE(map.find("ab"), nullptr);
  EXPECT_EQ(map.find("ab")->value, 5);
}

TEST(StringHashMap, InsertFindsTheExistingEntryOrAddsAZeroValue) {
  IntMap map;
  auto& e = map.insert("key");
  EXPECT_EQ(e.value, 0);
  e.value = 9;
  // Comparing addresses shows that the second insert returned the entry itself and not an equal
  // one.
  EXPECT_EQ(&map.insert("key"), &e);
  EXPECT_EQ(map.insert("key").value, 9);
  EXPECT_EQ(map.size(), 1u);
  // Exact keys: length and bytes.
  EXPECT_EQ(map.find("Key"), nullptr);
  EXPECT_EQ(map.find("key "), nullptr);
  // Unlike a C string comparison, this lookup counts the trailing NUL: four bytes do not match the
  // three of "key".
  EXPECT_EQ(map.find(std::string("key\0", 4)), nullptr);
}

TEST(StringHashMap, NewEntriesGoToTheFrontOfTheirChain) {
  IntMap map;
  map.insert("ab");
  map.insert("bA");  // the same hash
  EXPECT_EQ(keys_in_order(map), (std::vector<std::string>{"bA", "ab"}));
}

TEST(StringHashMap, The51stEntryOf25BucketsRebuildsInto50) {
  IntMap map;
  // Fifty entries are exactly two per bucket, which 25 buckets still accept. One more doubles the
  // bucket count.
  for (int i = 0; i < 50; ++i) map.insert("k" + std::to_string(i)).value = i;
  EXPECT_EQ(map.bucket_count(), 25u);
  map.insert("k50").value = 50;
  EXPECT_EQ(map.bucket_count(), 50u);
  EXPECT_EQ(map.size(), 51u);
  size_t visited = 0;
  for (const auto& e : map) {
    // Each value repeats the number in its key, so an entry that lost its value in the rebuild
    // would show up here.
    EXPECT_EQ(e.key, "k" + std::to_string(e.value));
    ++visited;
  }
  EXPECT_EQ(visited, 51u);
  for (int i = 0; i <= 50; ++i) {
    const auto* e = map.find("k" + std::to_string(i));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->value, i);
  }
}

TEST(StringHashMap, ErasingTheOnlyEntryOfABucketDropsItFromIteration) {
  IntMap map;
  map.insert("a").value = 1;   // bucket 22
  map.insert("ab").value = 2;  // bucket 24
  map.insert("bA").value = 3;  // bucket 24
  EXPECT_EQ(map.used_bucket_count(), 2u);
  EXPECT_TRUE(map.erase("a"));
  EXPECT_EQ(map.used_bucket_count(), 1u);
  EXPECT_EQ(keys_in_order(map), (std::vector<std::string>{"bA", "ab"}));
  EXPECT_TRUE(map.erase("bA"));
  // "ab" is still chained in bucket 24, so the bucket stays in use until that entry goes too.
  EXPECT_EQ(map.used_bucket_count(), 1u);
  EXPECT_FALSE(map.erase("bA"));
  EXPECT_TRUE(map.erase("ab"));
  EXPECT_EQ(map.used_bucket_count(), 0u);
  EXPECT_EQ(map.begin(), map.end());
  EXPECT_TRUE(map.empty());
}

TEST(StringHashMap, CaseInsensitiveFormFoldsHashAndComparison) {
  StringHashMapNoCase<int> bones;
  bones.insert("BIP01").value = 7;
  ASSERT_NE(bones.find("Bip01"), nullptr);
  EXPECT_EQ(bones.find("Bip01")->value, 7);
  EXPECT_EQ(&bones.insert("bip01"), bones.find("BIP01"));
  EXPECT_EQ(bones.size(), 1u);
  EXPECT_EQ(StringHashMapNoCase<int>::hash("BIP01"), IntMap::hash("bip01"));
  EXPECT_TRUE(bones.erase("bIp01"));

  IntMap exact;
  exact.insert("BIP01");
  EXPECT_EQ(exact.find("Bip01"), nullptr);
}

TEST(StringHashMap, CopyIsDeepAndKeepsTheOrder) {
  IntMap source;
  // Sixty entries pass the limit of 50, so the map being copied has already been rebuilt once.
  for (int i = 0; i < 60; ++i) source.insert("n" + std::to_string(i)).value = i;
  IntMap copy(source);
  EXPECT_EQ(copy.bucket_count(), source.bucket_count());
  EXPECT_EQ(keys_in_order(copy), keys_in_order(source));
  // Erasing, overwriting and adding in the source each leave the copy as it was, which shows that
  // the two share no entries.
  source.erase("n3");
  source.insert("n4").value = 400;
  source.insert("new");
  ASSERT_NE(copy.find("n3"), nullptr);
  EXPECT_EQ(copy.find("n4")->value, 4);
  EXPECT_EQ(copy.find("new"), nullptr);
  EXPECT_EQ(copy.size(), 60u);

  IntMap assigned;
  assigned.insert("old");
  // copy replaces the previous contents of the target, so "old" must be gone afterwards.
  assigned.copy(copy);
  EXPECT_EQ(assigned.find("old"), nullptr);
  EXPECT_EQ(keys_in_order(assigned), keys_in_order(copy));
}

TEST(StringHashMap, ClearEmptiesAndStartsOverWithTheInitialCount) {
  IntMap map(7);
  // With 7 initial buckets the limit is 14 entries. The 15th doubles the buckets to 14, whose
  // limit of 28 is enough for all 20.
  for (int i = 0; i < 20; ++i) map.insert(std::to_string(i));
  EXPECT_EQ(map.bucket_count(), 14u);
  map.clear();
  EXPECT_EQ(map.size(), 0u);
  EXPECT_EQ(map.bucket_count(), 0u);
  EXPECT_EQ(map.begin(), map.end());
  EXPECT_EQ(map.find("3"), nullptr);
  map.insert("x");
  // The count given to the constructor outlives clear, so the next insertion builds 7 buckets
  // again, not 14.
  EXPECT_EQ(map.bucket_count(), 7u);
}

TEST(StringHashMap, CountedValuesAreReleasedWithTheirEntries) {
  auto* object = new IManagedObject;  // NOLINT: the holders below release it
  CountedPtr<IManagedObject> holder = CountedPtr<IManagedObject>::adopt(object);
  {
    StringHashMap<CountedPtr<IManagedObject>> map;
    map.insert("a").value = holder;
    map.insert("b").value = holder;
    StringHashMap<CountedPtr<IManagedObject>> copy(map);
    // One reference belongs to holder, two to the entries of map and two to those of copy. Erasing
    // "a" from map drops one, and the end of the block drops the other three.
    EXPECT_EQ(object->ref_count, 5);
    map.erase("a");
    EXPECT_EQ(object->ref_count, 4);
  }
  EXPECT_EQ(object->ref_count, 1);
}

}  // namespace
