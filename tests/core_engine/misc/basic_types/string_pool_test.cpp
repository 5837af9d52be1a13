/*
 * Tests the string hash, the table that interns names and the pool that gives each thread a table
 * of its own. Interning returns one stable pointer per distinct name, so equal names from the same
 * table can be compared by address. The hash samples only part of a long name, so the tests also
 * cover names that collide. Hash results are checked against a separate implementation in this
 * file.
 */
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/misc/basic_types/hash_string.h"
#include "core_engine/misc/basic_types/string_pool.h"
#include "core_engine/misc/basic_types/string_table.h"

namespace {
// The formula written out independently: sampled bytes or words, then
// lookup3's final mix.
uint32_t reference_hash(const std::string& s) {
  const size_t n = s.size();
  if (n == 0) return 0;
  // Going through unsigned char keeps bytes above 127 from being sign-extended into the upper
  // bits.
  auto byte = [&](size_t i) { return static_cast<uint32_t>(static_cast<unsigned char>(s[i])); };
  auto word = [&](size_t i) {
    return byte(i) | byte(i + 1) << 8 | byte(i + 2) << 16 | byte(i + 3) << 24;
  };
  // k must stay between 1 and 31, since a k of 0 would shift by the full width of 32.
  auto rot = [](uint32_t x, unsigned k) { return (x << k) | (x >> (32 - k)); };
  uint32_t a, b, c;
  // With fewer than four bytes no whole word can be read, so single bytes are used. For n = 1 all
  // three are the same byte.
  if (n < 4) {
    a = byte(0);
    b = byte(n / 2);
    c = byte(n - 1);
  } else {
    // The words overlap in short names: at n = 4 all three start at 0. At n = 12 they start at 0,
    // 4 and 8 and cover every byte once.
    a = word(0);
    b = word(n / 2 - 2);
    c = word(n - 4);
  }
  // Mixing in the length separates names whose sampled bytes agree but whose lengths differ.
  c ^= static_cast<uint32_t>(n);
  c ^= b;
  c -= rot(b, 14);
  a ^= c;
  a -= rot(c, 11);
  b ^= a;
  b -= rot(a, 25);
  c ^= b;
  c -= rot(b, 16);
  a ^= c;
  a -= rot(c, 4);
  b ^= a;
  b -= rot(a, 14);
  c ^= b;
  c -= rot(b, 24);
  return c;
}
}  // namespace

TEST(HashString, MatchesTheFormulaOnNamesOfManyLengths) {
  const std::vector<std::string> names = {"",
                                          "a",
                                          "abc",
                                          "player_name1",
                                          "thirteen_byte",
                                          std::string(64, 'x') + "",
                                          "resource_manager_mutex",
                                          std::string("\xff\x80\x01\x7f", 4)};
  for (const auto& n : names) {
    EXPECT_EQ(hash_string(n.data(), n.size()), reference_hash(n)) << n.size();
  }
  EXPECT_EQ(hash_string("", 0), 0u);
  std::string s64;
  for (int i = 0; i < 64; ++i) s64 += static_cast<char>('a' + i % 26);
  EXPECT_EQ(hash_string(s64.data(), 64), reference_hash(s64));
}

TEST(HashString, BytesOutsideTheSampledWordsDoNotCount) {
  // 13 bytes: words at 0, 4 and 9; byte 8 is never read.
  std::string a = "abcdefghXjklm";
  std::string b = "abcdefghYjklm";
  EXPECT_EQ(hash_string(a.data(), a.size()), hash_string(b.data(), b.size()));
  StringTable t;
  // Both names have the same hash, so the table can tell them apart only by comparing their
  // characters.
  const char* pa = t.intern(a.c_str());
  const char* pb = t.intern(b.c_str());
  EXPECT_NE(pa, pb);
  EXPECT_STREQ(pa, a.c_str());
  EXPECT_STREQ(pb, b.c_str());
}

TEST(StringTable, InternsOnceAndNeverKeepsTheCallersPointer) {
  StringTable t;
  auto buf = std::make_unique<char[]>(16);
  std::strcpy(buf.get(), "player");
  const char* p = t.intern(buf.get());
  EXPECT_NE(p, buf.get());
  // Frees the caller's buffer, so the check below passes only if the table holds its own copy.
  buf.reset();
  EXPECT_STREQ(p, "player");
  EXPECT_EQ(t.intern("player"), p);
  const char* empty = t.intern("");
  EXPECT_STREQ(empty, "");
  EXPECT_EQ(t.intern(""), empty);
}

TEST(StringTable, GrowsAfter1024NamesKeepingEveryPointer) {
  StringTable t;
  std::vector<std::string> names;
  std::vector<const char*> ptrs;
  for (int i = 0; i < 1025; ++i) {
    names.push_back("name_" + std::to_string(i));
    ptrs.push_back(t.intern(names.back().c_str()));
    // At i == 1023 the table holds 1024 names, two for each of its 512 buckets. The next one
    // doubles the buckets.
    if (i == 1023) {
      EXPECT_EQ(t.bucket_count(), 512u);
    }
  }
  EXPECT_EQ(t.bucket_count(), 1024u);
  EXPECT_EQ(t.size(), 1025u);
  for (size_t i = 0; i < names.size(); ++i) {
    // Interning again after the growth must give the old pointers, because callers may still hold
    // them.
    EXPECT_EQ(t.intern(names[i].c_str()), ptrs[i]);
    EXPECT_STREQ(ptrs[i], names[i].c_str());
  }
}

TEST(StringTable, InternedNamesCarryTheirLength) {
  // Lengths around the table's 4096-byte character blocks, some past them.
  StringTable t;
  StringPool pool;
  std::vector<std::string> names = {
      "", "a", "player", std::string(4091, 'x'), std::string(4096, 'y'), std::string(20000, 'z')};
  for (int i = 0; i < 300; ++i) names.push_back("filler_name_" + std::to_string(i));
  std::vector<const char*> interned;
  for (const auto& n : names) {
    const char* p = t.intern(n.c_str());
    // The length is found from the pointer alone, without naming the table or pool it came from.
    EXPECT_EQ(StringTable::interned_length(p), n.size());
    EXPECT_EQ(StringTable::interned_length(pool.intern(n.c_str())), n.size());
    interned.push_back(p);
  }
  // A second pass, once all names are in, shows that later ones did not overwrite or move earlier
  // ones.
  for (size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(t.intern(names[i].c_str()), interned[i]);
    EXPECT_STREQ(interned[i], names[i].c_str());
  }
}

TEST(StringPool, EachThreadHasItsOwnTable) {
  StringPool pool;
  const char* mine = pool.intern("player");
  const char* theirs = nullptr;
  const char* theirs_again = nullptr;
  std::thread t([&] {
    theirs = pool.intern("player");
    theirs_again = pool.intern("player");
  });
  // The join must come before the checks: it makes the other thread's writes to theirs and
  // theirs_again visible here.
  t.join();
  // Equal names have different addresses in different threads, so comparing pointers works only
  // within one thread.
  EXPECT_NE(mine, theirs);
  EXPECT_EQ(theirs, theirs_again);
  EXPECT_STREQ(theirs, "player");  // still valid after its thread ended
  EXPECT_EQ(pool.intern("player"), mine);
}

TEST(StringPool, APoolMadeWhereAnEndedOneLayStartsAfresh) {
  // The same storage for both pools: the second must not be taken for the
  // first (whose tables are gone) by a thread that used the first.
  std::optional<StringPool> pool;
  pool.emplace();
  const char* first = pool->intern("player");
  EXPECT_STREQ(first, "player");
  pool.reset();
  pool.emplace();
  // The old pointer in first is not read again, as its characters went with the first pool.
  const char* again = pool->intern("player");
  EXPECT_STREQ(again, "player");
  EXPECT_EQ(pool->intern("player"), again);
  EXPECT_STREQ(pool->intern("resource_manager"), "resource_manager");
}
