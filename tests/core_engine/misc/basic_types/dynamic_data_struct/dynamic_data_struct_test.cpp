#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/misc/basic_types/hash_string.h"
#include "tests/core_engine/misc/basic_types/dynamic_data_struct/capture_stdout.h"

using DDS = DynamicDataStruct;

namespace {
// Keys in iteration order, named ones as names and numbered ones as "#id".
std::vector<std::string> order_of(DDS& d) {
  std::vector<std::string> out;
  for (auto it = d.begin(); it != d.end(); ++it) {
    const auto& k = it.key();
    out.push_back(k.kind == DDS::VarKey::NAMED ? std::string(k.name) : "#" + std::to_string(k.id));
  }
  return out;
}

// The record as read back from its packed bytes, so marked from bytes.
DDS read_back(const DDS& d) {
  std::vector<uint8_t> bytes;
  d.pack(bytes);
  DDS out;
  EXPECT_TRUE(out.unpack(bytes.data(), static_cast<uint32_t>(bytes.size())));
  EXPECT_TRUE(out.is_from_bytes());
  return out;
}
}  // namespace

TEST(DynamicDataStruct, DefaultRecordIsEmptyAndReportsTypeQueries) {
  DDS d;
  EXPECT_TRUE(d.empty());
  EXPECT_EQ(d.get_var_count(), 0u);
  EXPECT_FALSE(d.is_var("x"));
  EXPECT_EQ(d.lookup("x"), nullptr);
  int32_t type = 0;
  EXPECT_EQ(capture_stdout([&] { type = d.get_var_type("x"); }),
            "Can't get var x type from empty dds\n");
  EXPECT_EQ(type, DDS::T_UNKNOWN);
  d.set_int_var("y", 1);
  EXPECT_EQ(capture_stdout([&] { type = d.get_var_type(12); }),
            "Attempt to retrieve type from missing variable: 12.\n");
  EXPECT_EQ(type, DDS::T_UNKNOWN);
  EXPECT_EQ(d.get_var_type("y"), DDS::T_INT);
  // Lookups never create a body.
  DDS e;
  e.is_var("a");
  e.get_var_count();
  EXPECT_EQ(e.get_bucket_count(), 0u);
}

TEST(DynamicDataStruct, CopiesShareUntilChanged) {
  DDS a;
  a.set_int_var("hp", 10);
  a.set_str_var("name", "orc");
  DDS b(a);
  EXPECT_TRUE(a == b);
  b.set_int_var("hp", 11);
  b.set_int_var("mp", 3);
  EXPECT_EQ(a.get_int_var("hp"), 10);
  EXPECT_FALSE(a.is_var("mp"));
  EXPECT_EQ(b.get_int_var("hp"), 11);
  EXPECT_EQ(b.get_str_var("name"), "orc");

  DDS c;
  c = a;
  c.delete_var("name");
  EXPECT_TRUE(a.is_var("name"));
  DDS d;
  d.copy_from(&a);
  d.copy_from(nullptr);
  EXPECT_TRUE(d == a);
  d.clear();
  EXPECT_TRUE(d.empty());
  EXPECT_EQ(a.get_var_count(), 2u);
}

TEST(DynamicDataStruct, CopyIsBuiltInReverseTableOrder) {
  DDS a;
  for (int32_t id : {0, 1, 2, 25}) a.set_int_var(id, id);
  // Newest bucket first; within bucket 0, 25 (newer) before 0.
  EXPECT_EQ(order_of(a), (std::vector<std::string>{"#2", "#1", "#25", "#0"}));
  DDS b(a);
  b.set_int_var(3, 3);
  EXPECT_EQ(order_of(b), (std::vector<std::string>{"#3", "#0", "#25", "#1", "#2"}));
  EXPECT_EQ(order_of(a), (std::vector<std::string>{"#2", "#1", "#25", "#0"}));
}

TEST(DynamicDataStruct, NestedRecordByReferenceIsSeenBySharersUntilUnshare) {
  DDS a;
  DDS inner;
  inner.set_int_var("x", 1);
  a.set_dynamic_data_struct_var("n", &inner);
  DDS b(a);

  b.get_dynamic_data_struct_var("n").set_int_var("y", 2);
  EXPECT_EQ(a.get_dynamic_data_struct_var("n").get_int_var("y"), 2);
  // The nested body was shared with `inner` as well.
  EXPECT_FALSE(inner.is_var("y"));

  b.unshare();
  b.get_dynamic_data_struct_var("n").set_int_var("z", 3);
  EXPECT_FALSE(a.get_dynamic_data_struct_var("n").is_var("z"));

  // Records inside record arrays are made private too.
  std::vector<DDS> list(2, inner);
  a.set_dynamic_data_struct_array_var("list", &list);
  DDS c(a);
  c.unshare();
  c.get_dynamic_data_struct_array_var("list")[1].set_int_var("w", 4);
  EXPECT_FALSE(a.get_dynamic_data_struct_array_var("list")[1].is_var("w"));
  EXPECT_FALSE(list[1].is_var("w"));

  // A null handle has nothing to share and stays null.
  DDS none;
  none.unshare();
  EXPECT_EQ(none.get_bucket_count(), 0u);
}

TEST(DynamicDataStruct, DeletingTheLastVariableMakesTheHandleNull) {
  DDS d;
  d.set_int_var("a", 1);
  EXPECT_FALSE(d.delete_var("b"));
  EXPECT_TRUE(d.delete_var("a"));
  EXPECT_TRUE(d.empty());
  EXPECT_EQ(d.get_bucket_count(), 0u);
  EXPECT_TRUE(d == DDS());

  // A missing key still gives a null handle an (empty) body.
  DDS e;
  EXPECT_FALSE(e.delete_var("nothing"));
  EXPECT_TRUE(e.empty());
  EXPECT_FALSE(e == DDS());
}

TEST(DynamicDataStruct, KeysNullNameAndNumberVersusDigitName) {
  DDS d;
  d.set_int_var(static_cast<const char*>(nullptr), 5);
  EXPECT_EQ(d.get_int_var("<NULL>"), 5);
  d.set_int_var(7, 1);
  d.set_int_var("7", 2);
  EXPECT_EQ(d.get_var_count(), 3u);
  EXPECT_EQ(d.get_int_var(7), 1);
  EXPECT_EQ(d.get_int_var(std::string("7")), 2);
  // Named keys compare by characters, not by pointer.
  char buffer[] = "7";
  EXPECT_EQ(d.get_int_var(buffer), 2);

  DDS::VarKey odd(1);
  odd.kind = 5;
  EXPECT_FALSE(odd == odd);
  EXPECT_FALSE(d.is_var(odd));
}

TEST(DynamicDataStruct, StoredNamesAreInternedCopies) {
  DDS d;
  std::string name = "temporary";
  d.set_int_var(name, 1);
  name = "overwrite";
  EXPECT_EQ(d.get_var_list()[0].to_string(), "temporary");
  EXPECT_EQ(d.get_int_var("temporary"), 1);
}

TEST(DynamicDataStruct, ANameBufferRewrittenInPlaceNamesItsNewCharacters) {
  // The same address holds one name after another, longer and shorter:
  // each set and get must see the characters there now.
  char name[16] = "alpha";
  DDS d;
  d.set_int_var(name, 1);
  const std::vector<std::pair<const char*, int>> steps = {
      {"alphabet", 2}, {"al", 3}, {"beta", 4}, {"alpha", 5}};
  for (const auto& [text, value] : steps) {
    SCOPED_TRACE(text);
    std::strcpy(name, text);
    EXPECT_EQ(d.is_var(name), std::string(text) == "alpha");
    d.set_int_var(name, value);
    EXPECT_EQ(d.get_int_var(name), value);
  }
  EXPECT_EQ(d.get_var_count(), 4u);
  for (const auto& [text, value] : steps) EXPECT_EQ(d.get_int_var(text), value) << text;
}

TEST(DynamicDataStruct, InternedNameIsTheStoredKeysAddress) {
  // Asked before and after a record stores the name, from a buffer that is
  // not the literal: every answer is the pointer the stored key holds.
  const char* before = DDS::interned_name("asked_first");
  char buffer[32] = "asked_first";
  DDS d;
  d.set_int_var(buffer, 1);
  d.set_int_var("stored_first", 2);
  EXPECT_EQ(d.find("asked_first").key().name, before);
  EXPECT_EQ(DDS::interned_name("stored_first"), d.find("stored_first").key().name);
  EXPECT_EQ(DDS::interned_name(buffer), before);
  EXPECT_NE(DDS::interned_name("stored_first"), before);
}

TEST(DynamicDataStructThreads, NamesInternedOnAnotherThreadAreFoundHere) {
  // A record filled on another thread keeps that thread's interned names;
  // this thread's lookups of the same literals still find them.
  DDS other;
  std::thread([&] {
    other.set_int_var("made_elsewhere", 7);
    other.set_str_var("alpha", "x");
  }).join();
  EXPECT_EQ(other.get_int_var("made_elsewhere"), 7);
  EXPECT_EQ(other.get_str_var("alpha"), "x");
  other.set_int_var("made_elsewhere", 8);
  EXPECT_EQ(other.get_var_count(), 2u);
  EXPECT_EQ(other.get_int_var("made_elsewhere"), 8);
}

TEST(DynamicDataStruct, TableGrowsPastTwoVariablesPerBucket) {
  DDS d;
  d.set_int_var("first", 0);
  EXPECT_EQ(d.get_bucket_count(), 25u);
  for (int i = 1; i < 50; ++i) d.set_int_var(i, i);
  EXPECT_EQ(d.get_var_count(), 50u);
  EXPECT_EQ(d.get_bucket_count(), 25u);
  d.set_int_var(50, 50);
  EXPECT_EQ(d.get_bucket_count(), 50u);
  for (int i = 51; i < 100; ++i) d.set_int_var(i, i);
  EXPECT_EQ(d.get_bucket_count(), 50u);
  d.set_int_var(100, 100);
  EXPECT_EQ(d.get_bucket_count(), 100u);
  for (int i = 1; i <= 100; ++i) ASSERT_EQ(d.get_int_var(i), i);
  EXPECT_EQ(d.get_int_var("first"), 0);

  // Each variable is visited once after the moves.
  std::vector<int> seen(101, 0);
  for (auto it = d.begin(); it != d.end(); ++it) {
    if (it.key().kind == DDS::VarKey::NUMBERED) ++seen[it.key().id];
  }
  for (int i = 1; i <= 100; ++i) EXPECT_EQ(seen[i], 1) << i;

  // A private copy of a 101-variable body is sized to hold them.
  DDS copy(d);
  copy.set_int_var("extra", 1);
  EXPECT_EQ(copy.get_bucket_count(), 200u);
}

// The table of the record's algorithm written out: bucket = hash modulo the
// bucket count (64-bit), new buckets and new keys at the heads, rehash to
// twice the count past two keys per bucket.
class ReferenceTable {
 public:
  void insert(const std::string& shown, uint64_t hash) {
    if (!buckets_.count(hash % count_)) chain_.insert(chain_.begin(), hash % count_);
    auto& bucket = buckets_[hash % count_];
    bucket.insert(bucket.begin(), {shown, hash});
    if (++size_ > 2 * count_) rehash(2 * count_);
  }
  std::vector<std::string> order() const {
    std::vector<std::string> out;
    for (uint64_t b : chain_) {
      for (const auto& entry : buckets_.at(b)) out.push_back(entry.first);
    }
    return out;
  }

 private:
  void rehash(uint64_t m) {
    std::map<uint64_t, std::vector<std::pair<std::string, uint64_t>>> buckets;
    std::vector<uint64_t> chain;
    for (uint64_t b : chain_) {
      for (const auto& entry : buckets_[b]) {
        if (!buckets.count(entry.second % m)) chain.insert(chain.begin(), entry.second % m);
        auto& bucket = buckets[entry.second % m];
        bucket.insert(bucket.begin(), entry);
      }
    }
    buckets_ = std::move(buckets);
    chain_ = std::move(chain);
    count_ = m;
  }

  uint64_t count_ = 25;
  uint64_t size_ = 0;
  std::map<uint64_t, std::vector<std::pair<std::string, uint64_t>>> buckets_;
  std::vector<uint64_t> chain_;
};

TEST(DynamicDataStruct, IterationOrderIsTheTableOfHashModuloBucketCount) {
  // Names of many lengths (their hashes spread over all 32 bits) and
  // numbers whose sign-extended hashes use all 64, through three rehashes.
  DDS d;
  ReferenceTable reference;
  for (int i = 0; i < 260; ++i) {
    if (i % 3 == 0) {
      const int32_t id = i % 2 ? -i * 7919 : i * 104729 + 2000000000;
      d.set_int_var(id, i);
      reference.insert("#" + std::to_string(id), static_cast<uint64_t>(static_cast<int64_t>(id)));
    } else {
      const std::string name =
          std::string(static_cast<size_t>(i % 23 + 1), 'a' + i % 26) + std::to_string(i * 7);
      d.set_int_var(name, i);
      reference.insert(name, hash_string(name.data(), name.size()));
    }
    ASSERT_EQ(order_of(d), reference.order()) << "after " << i + 1 << " variables";
  }
  EXPECT_EQ(d.get_bucket_count(), 200u);
}

TEST(DynamicDataStruct, EraseAllEmptiesAndRefillsAsANewRecord) {
  // Long strings (heap storage), names and numbers, through rehashes; each
  // round puts back fewer variables than the last held, then more.
  const auto fill = [](DDS& d, int count, int round) {
    for (int i = 0; i < count; ++i) {
      if (i % 4 == 0) {
        d.set_int_var(i * 7919 - 5000, i + round);
      } else {
        d.set_str_var("name_" + std::to_string(i),
                      std::string(40, static_cast<char>('a' + round)).c_str());
      }
    }
  };
  DDS reused;
  fill(reused, 120, 0);
  DDS sharer(reused);
  for (const auto& [count, round] :
       std::vector<std::pair<int, int>>{{30, 1}, {200, 2}, {1, 3}, {90, 4}}) {
    SCOPED_TRACE("round " + std::to_string(round));
    reused.mark_from_bytes();
    reused.erase_all();
    EXPECT_TRUE(reused.empty());
    EXPECT_EQ(reused.get_var_count(), 0u);
    EXPECT_FALSE(reused.is_from_bytes());
    EXPECT_FALSE(reused.is_var("name_1"));
    fill(reused, count, round);
    DDS fresh;
    fill(fresh, count, round);
    EXPECT_EQ(order_of(reused), order_of(fresh));
    EXPECT_EQ(reused.get_bucket_count(), fresh.get_bucket_count());
    EXPECT_TRUE(reused == fresh);
  }
  // A body shared with another handle is left to it.
  EXPECT_EQ(sharer.get_var_count(), 120u);
  EXPECT_EQ(sharer.get_str_var("name_1"), std::string(40, 'a'));
  DDS never_filled;
  never_filled.erase_all();
  EXPECT_TRUE(never_filled.empty());
}

TEST(DynamicDataStruct, AbsentKeysMissInEveryBucketOfTheFirstTable) {
  // Numbers 0 to 24 fall one in each of the first 25 buckets. Each case
  // holds some of them, reached by sets, an emptying, a copy or a
  // deletion; every other number of the range must be absent.
  struct Case {
    const char* what;
    std::vector<int> held;
    DDS (*make)();
  };
  const std::vector<Case> cases = {
      {"one set",
       {7},
       [] {
         DDS d;
         d.set_int_var(7, 7);
         return d;
       }},
      {"refilled after erase_all",
       {5},
       [] {
         DDS d;
         for (int id : {1, 2, 3, 24}) d.set_int_var(id, id);
         d.erase_all();
         d.set_int_var(5, 5);
         return d;
       }},
      {"private copy",
       {0, 12},
       [] {
         DDS d;
         d.set_int_var(0, 0);
         d.set_int_var(12, 12);
         DDS copy(d);
         copy.set_str_var("name", "x");
         copy.delete_var("name");
         return copy;
       }},
      {"deleted",
       {9},
       [] {
         DDS d;
         d.set_int_var(9, 9);
         d.set_int_var(10, 10);
         d.delete_var(10);
         return d;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DDS d = c.make();
    EXPECT_EQ(d.get_bucket_count(), 25u);
    EXPECT_EQ(d.get_var_count(), c.held.size());
    for (int id = 0; id < 25; ++id) {
      const bool held = std::find(c.held.begin(), c.held.end(), id) != c.held.end();
      EXPECT_EQ(d.is_var(id), held) << id;
      if (held) {
        EXPECT_EQ(d.get_int_var(id), id);
      }
    }
    // A key set now into a bucket never used before reads back.
    d.set_int_var(23, 23);
    EXPECT_EQ(d.get_int_var(23), 23);
  }
}

TEST(DynamicDataStruct, VarListSortsNamesThenNumbers) {
  DDS d;
  d.set_int_var("b", 1);
  d.set_int_var(3, 1);
  d.set_int_var("a", 1);
  d.set_int_var(-1, 1);
  std::vector<std::string> keys;
  for (const auto& k : d.get_var_list()) keys.push_back(k.to_string());
  EXPECT_EQ(keys, (std::vector<std::string>{"a", "b", "-1", "3"}));
  EXPECT_TRUE(DDS().get_var_list().empty());
}

TEST(DynamicDataStruct, VarNameByPosition) {
  DDS empty;
  std::string name = "x";
  EXPECT_EQ(capture_stdout([&] { name = empty.get_var_name(0); }),
            "Can't get var 0 name on empty dds\n");
  EXPECT_EQ(name, "");

  DDS d;
  d.set_int_var(4, 1);
  d.set_int_var("a", 1);  // bucket of "a" is newer: it comes first
  EXPECT_EQ(d.get_var_name(0), "a");
  struct Case {
    int32_t index;
    const char* text;
  };
  for (const Case& c : {Case{1, "Attempt to get index out of range 1. Max index: 2\n"},
                        Case{2, "Attempt to get index out of range 2. Max index: 2\n"},
                        Case{-1, "Attempt to get index out of range -1. Max index: 2\n"}}) {
    name = "x";
    EXPECT_EQ(capture_stdout([&] { name = d.get_var_name(c.index); }), c.text);
    EXPECT_EQ(name, "");
  }
}

TEST(DynamicDataStruct, ValueEqualityRules) {
  DDS::Var a, b;
  EXPECT_TRUE(a == b);  // two T_UNKNOWN
  a.value.emplace<DDS::T_INT>(1);
  b.value.emplace<DDS::T_SHORT_INT>(int16_t{1});
  EXPECT_FALSE(a == b);  // types differ
  a.value.emplace<DDS::T_FLOAT>(std::nanf(""));
  EXPECT_FALSE(a == a);  // NaN
  a.value.emplace<DDS::T_DOUBLE>(0.0);
  b.value.emplace<DDS::T_DOUBLE>(-0.0);
  EXPECT_TRUE(a == b);
  a.value.emplace<DDS::T_STRING>(std::string("a\0b", 3));
  b.value.emplace<DDS::T_STRING>(std::string("a\0c", 3));
  EXPECT_FALSE(a == b);
  a.value.emplace<DDS::T_FLOAT_ARRAY>(std::vector<float>{1.0f, std::nanf("")});
  EXPECT_FALSE(a == a);
  a.value.emplace<DDS::T_BOOL_ARRAY>(std::vector<bool>{true, false});
  b.value.emplace<DDS::T_BOOL_ARRAY>(std::vector<bool>{true});
  EXPECT_FALSE(a == b);
  a.value.emplace<DDS::T_DATA>();
  EXPECT_FALSE(a == a);  // no block: equals nothing
  EXPECT_TRUE(a != a);
}

TEST(DynamicDataStruct, RecordEqualityRules) {
  DDS a, b;
  EXPECT_TRUE(a == b);  // both null
  a.set_int_var("x", 1);
  EXPECT_FALSE(a == b);
  b.set_int_var("x", 1);
  EXPECT_TRUE(a == b);
  b.set_int_var("y", 2);
  EXPECT_FALSE(a == b);  // right has an extra key
  EXPECT_FALSE(b == a);
  b.delete_var("y");
  b.delete_var("x");
  b.set_int_var("x", 2);
  EXPECT_FALSE(a == b);

  // Data without a block makes separate records unequal, but a record still
  // equals a handle that shares its body.
  DDS p, q;
  p.set_data_var("d", nullptr, 0);
  q.set_data_var("d", nullptr, 0);
  EXPECT_FALSE(p == q);
  DDS shared(p);
  EXPECT_TRUE(p == shared);

  DDS f, g;
  f.set_float_var("nan", std::nanf(""));
  g.set_float_var("nan", std::nanf(""));
  EXPECT_FALSE(f == g);

  // A record given a body by find() differs from a fresh one.
  DDS found;
  EXPECT_TRUE(found.find("x") == found.end());
  EXPECT_FALSE(found == DDS());
  EXPECT_TRUE(found.empty());

  // Nested records compare by content.
  DDS n1, n2;
  n1.set_int_var("v", 1);
  n2.set_int_var("v", 1);
  DDS r1, r2;
  r1.set_dynamic_data_struct_var("n", &n1);
  r2.set_dynamic_data_struct_var("n", &n2);
  EXPECT_TRUE(r1 == r2);
  n2.set_int_var("w", 1);
  r2.delete_var("n");
  r2.set_dynamic_data_struct_var("n", &n2);
  EXPECT_FALSE(r1 == r2);
}

TEST(DynamicDataStruct, UpdateFromReplacesTypesAndMergesNestedRecords) {
  DDS a, b;
  a.set_int_var("x", 1);
  a.set_int_var("keep", 9);
  DDS an;
  an.set_int_var("p", 1);
  an.set_int_var("q", 1);
  a.set_dynamic_data_struct_var("n", &an);

  b.set_str_var("x", "text");
  DDS bn;
  bn.set_int_var("q", 2);
  bn.set_int_var("r", 3);
  b.set_dynamic_data_struct_var("n", &bn);
  b.set_int_var(5, 5);

  DDS before(a);
  a.update_from(b);
  EXPECT_EQ(a.get_var_type("x"), DDS::T_STRING);
  EXPECT_EQ(a.get_str_var("x"), "text");
  EXPECT_EQ(a.get_int_var("keep"), 9);
  EXPECT_EQ(a.get_int_var(5), 5);
  DDS& n = a.get_dynamic_data_struct_var("n");
  EXPECT_EQ(n.get_int_var("p"), 1);
  EXPECT_EQ(n.get_int_var("q"), 2);
  EXPECT_EQ(n.get_int_var("r"), 3);
  // Neither the sharer of the old body nor the source changed.
  EXPECT_EQ(before.get_int_var("x"), 1);
  EXPECT_FALSE(an.is_var("r"));
  EXPECT_FALSE(bn.is_var("p"));

  // A null source changes nothing and creates no body.
  DDS c;
  c.update_from(DDS());
  EXPECT_EQ(c.get_bucket_count(), 0u);
}

TEST(DynamicDataStruct, UpdateFromANestedRecordOfItself) {
  DDS a;
  DDS inner;
  inner.set_int_var("n", 5);
  inner.set_int_var("other", 6);
  a.set_dynamic_data_struct_var("n", &inner);
  inner.clear();
  // The source lives in the value that the update replaces.
  a.update_from(a.get_dynamic_data_struct_var("n"));
  EXPECT_EQ(a.get_int_var("n"), 5);
  EXPECT_EQ(a.get_int_var("other"), 6);
  a.update_from(a);
  EXPECT_EQ(a.get_var_count(), 2u);
}

TEST(DynamicDataStruct, CopyVarFrom) {
  DDS a, b;
  a.set_int_var("x", 1);
  b.set_str_var("x", "s");
  EXPECT_FALSE(a.copy_var_from(DDS(), "x"));
  EXPECT_FALSE(a.copy_var_from(b, "missing"));
  EXPECT_TRUE(a.copy_var_from(b, "x"));
  EXPECT_EQ(a.get_str_var("x"), "s");
  b.get_str_var("x") = "changed";
  EXPECT_EQ(a.get_str_var("x"), "s");

  // Copying from a nested record that lives in the target.
  DDS n;
  n.set_int_var("v", 3);
  a.set_dynamic_data_struct_var("n", &n);
  n.clear();
  EXPECT_TRUE(a.copy_var_from(a.get_dynamic_data_struct_var("n"), "v"));
  EXPECT_EQ(a.get_int_var("v"), 3);
}

TEST(DynamicDataStruct, CopyVarsFromIsCopyVarFromForEachListedKey) {
  // Sources of every size that changes the table: the nodes inside the
  // body, one node block, and growth past the first bucket table.
  const auto source_of = [](int named, int numbered) {
    DDS s;
    for (int i = 0; i < named; ++i) {
      const std::string name = "key_" + std::to_string(i * 7919 % 1000);
      switch (i % 4) {
        case 0:
          s.set_int_var(name, i);
          break;
        case 1:
          s.set_str_var(name, ("a text longer than the inline room " + name).c_str());
          break;
        case 2: {
          std::vector<float> values(static_cast<size_t>(i), 0.5f);
          s.set_float_array_var(name, &values);
          break;
        }
        default: {
          DDS nested;
          nested.set_int_var("depth", i);
          s.set_dynamic_data_struct_var(name, &nested);
        }
      }
    }
    for (int i = 0; i < numbered; ++i) s.set_double_var(numbered - 3 * i, i * 0.25);
    return s;
  };
  const struct {
    const char* what;
    DDS source;
  } sources[] = {
      {"empty", DDS()},
      {"three named", source_of(3, 0)},
      {"four mixed", source_of(2, 2)},
      {"eleven mixed", source_of(7, 4)},
      {"seventy mixed", source_of(60, 10)},
      {"a hundred and thirty named", source_of(130, 0)},
  };
  const auto with_overlap = [] {
    DDS t;
    t.set_int_var("key_0", -1);
    t.set_str_var("status", "old");
    t.set_int_var(-5, 4);
    return t;
  };
  const auto emptied = [] {
    DDS t;
    for (int i = 0; i < 9; ++i) t.set_int_var(i, i);
    t.erase_all();
    return t;
  };
  const struct {
    const char* what;
    DDS (*make)();
    bool shared;
  } targets[] = {
      {"null", [] { return DDS(); }, false},
      {"emptied, node storage kept", emptied, false},
      {"holding keys", with_overlap, false},
      {"holding keys, shared", with_overlap, true},
  };
  for (const auto& s : sources) {
    std::vector<uint8_t> source_bytes;
    s.source.pack(source_bytes);
    for (const auto& t : targets) {
      SCOPED_TRACE(std::string(s.what) + " into " + t.what);
      // A shared body is copied on the first change, which orders the
      // table anew: the reference is shared alike.
      DDS expected = t.make();
      const DDS expected_sharer = t.shared ? expected : DDS();
      for (const DDS::VarKey& key : s.source.get_var_list()) expected.copy_var_from(s.source, key);
      DDS target = t.make();
      const DDS sharer = t.shared ? target : DDS();
      std::vector<uint8_t> sharer_bytes;
      sharer.pack(sharer_bytes);
      target.copy_vars_from(s.source);
      EXPECT_EQ(order_of(target), order_of(expected));
      std::vector<uint8_t> got, want;
      target.pack(got);
      expected.pack(want);
      EXPECT_EQ(got, want);
      EXPECT_EQ(target.get_var_count(), expected.get_var_count());
      EXPECT_EQ(target.get_bucket_count(), expected.get_bucket_count());
      EXPECT_TRUE(target == expected);
      // Every lookup finds its variable in the table built in one pass.
      for (const DDS::VarKey& key : s.source.get_var_list()) {
        ASSERT_NE(target.lookup(key), nullptr) << key.to_string();
        EXPECT_TRUE(*target.lookup(key) == *s.source.lookup(key));
      }
      // The copy is the target's own: neither the source nor a sharer of
      // the target's old body sees later changes.
      target.set_int_var("added later", 1);
      if (DDS::Var* v = const_cast<DDS::Var*>(target.lookup("key_919"))) v->string() = "changed";
      std::vector<uint8_t> source_after, sharer_after;
      s.source.pack(source_after);
      sharer.pack(sharer_after);
      EXPECT_EQ(source_after, source_bytes);
      EXPECT_EQ(sharer_after, sharer_bytes);
    }
  }

  // From itself and into a record that shares its body, as the loop does.
  DDS self = source_of(9, 3);
  DDS self_loop = source_of(9, 3);
  self.copy_vars_from(self);
  for (const DDS::VarKey& key : self_loop.get_var_list()) self_loop.copy_var_from(self_loop, key);
  EXPECT_EQ(order_of(self), order_of(self_loop));
  EXPECT_TRUE(self == self_loop);
  const DDS original = source_of(9, 3);
  DDS twin(original);
  twin.copy_vars_from(original);
  DDS twin_loop(original);
  for (const DDS::VarKey& key : original.get_var_list()) twin_loop.copy_var_from(original, key);
  EXPECT_EQ(order_of(twin), order_of(twin_loop));
  EXPECT_TRUE(twin == original);
}

TEST(DynamicDataStruct, TakingVariablesPassesOnTheFromBytesMark) {
  DDS plain_source;
  plain_source.set_int_var("x", 1);
  const DDS marked_source = read_back(plain_source);
  DDS plain_target;
  plain_target.set_int_var("y", 2);
  const DDS marked_target = read_back(plain_target);

  const struct {
    const char* what;
    bool (*take)(DDS& target, const DDS& source);
    bool takes_a_variable;
  } operations[] = {
      {"update_from",
       [](DDS& t, const DDS& s) {
         t.update_from(s);
         return true;
       },
       true},
      {"copy_var_from", [](DDS& t, const DDS& s) { return t.copy_var_from(s, "x"); }, true},
      {"copy_vars_from",
       [](DDS& t, const DDS& s) {
         t.copy_vars_from(s);
         return true;
       },
       true},
      {"copy_var_from a missing key",
       [](DDS& t, const DDS& s) { return !t.copy_var_from(s, "missing"); }, false},
  };
  const struct {
    const char* what;
    const DDS* source;
    const DDS* target;
  } cases[] = {
      {"marked into null", &marked_source, nullptr},
      {"marked into plain", &marked_source, &plain_target},
      {"marked into marked", &marked_source, &marked_target},
      {"plain into null", &plain_source, nullptr},
      {"plain into plain", &plain_source, &plain_target},
      {"plain into marked", &plain_source, &marked_target},
  };
  for (const auto& op : operations) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(op.what) + ": " + c.what);
      DDS target = c.target ? *c.target : DDS();
      const bool was_marked = target.is_from_bytes();
      // Shares the target's body until the target changes.
      const DDS sharer(target);
      ASSERT_TRUE(op.take(target, *c.source));
      const bool takes_mark = op.takes_a_variable && c.source->is_from_bytes();
      EXPECT_EQ(target.is_from_bytes(), was_marked || takes_mark);
      EXPECT_EQ(sharer.is_from_bytes(), was_marked);
    }
  }
  EXPECT_FALSE(plain_source.is_from_bytes());
  EXPECT_FALSE(plain_target.is_from_bytes());

  // Merged nested records take the nested source's mark on the target's own
  // copy; another holder of the old nested body keeps it unmarked.
  DDS inner;
  inner.set_int_var("p", 1);
  DDS outer;
  outer.set_dynamic_data_struct_var("n", &inner);
  const DDS old_outer(outer);
  DDS wire_inner;
  wire_inner.set_int_var("q", 2);
  DDS wire;
  wire.set_dynamic_data_struct_var("n", &wire_inner);
  outer.update_from(read_back(wire));
  const DDS& merged = outer.get_dynamic_data_struct_var("n");
  EXPECT_EQ(merged.get_int_var("p"), 1);
  EXPECT_EQ(merged.get_int_var("q"), 2);
  EXPECT_TRUE(merged.is_from_bytes());
  EXPECT_FALSE(old_outer.is_from_bytes());
  EXPECT_FALSE(old_outer.get_dynamic_data_struct_var("n").is_from_bytes());
  EXPECT_FALSE(inner.is_from_bytes());
}

TEST(DynamicDataStruct, MarkingFromBytes) {
  // A decoder of another byte form marks what it builds: an empty record
  // too, and only the handle it marks.
  DDS empty;
  empty.mark_from_bytes();
  EXPECT_TRUE(empty.is_from_bytes());
  EXPECT_EQ(empty.get_var_count(), 0u);

  DDS record;
  record.set_int_var("x", 1);
  const DDS earlier(record);
  record.mark_from_bytes();
  record.mark_from_bytes();
  EXPECT_TRUE(record.is_from_bytes());
  EXPECT_FALSE(earlier.is_from_bytes());
  EXPECT_EQ(record.get_int_var("x"), 1);

  // The mark stays through copies and changes, and passes on.
  DDS copy(record);
  copy.set_int_var("y", 2);
  copy.delete_var("x");
  EXPECT_TRUE(copy.is_from_bytes());
  DDS target;
  target.update_from(record);
  EXPECT_TRUE(target.is_from_bytes());
}

TEST(DynamicDataStruct, GetOrCreateAndIteration) {
  DDS d;
  DDS::Var& v = d.get_or_create_var("new");
  EXPECT_EQ(v.type(), DDS::T_UNKNOWN);
  EXPECT_EQ(d.get_var_count(), 1u);
  EXPECT_EQ(&d.get_or_create_var("new"), &v);

  DDS null_handle;
  EXPECT_TRUE(null_handle.begin() == null_handle.end());
  EXPECT_FALSE(null_handle == DDS());

  d.set_int_var("other", 2);
  auto it = d.find("other");
  ASSERT_TRUE(it != d.end());
  EXPECT_EQ(it->to_int(), 2);
  EXPECT_EQ(std::string(it.key().name), "other");
}
