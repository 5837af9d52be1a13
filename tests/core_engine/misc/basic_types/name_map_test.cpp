/*
 * Tests a map whose string keys ignore ASCII letter case and stop at the first NUL, along with the
 * hash behind it.
 */
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "core_engine/misc/basic_types/name_map.h"

TEST(NameMap, KeysIgnoreLetterCaseAndEndAtNul) {
  NameMap<int32_t> map;
  map.get_or_insert("Rock").value = 4;
  map.get_or_insert("ROCK").value = 9;
  EXPECT_EQ(map.size(), 1u);
  ASSERT_NE(map.find("rock"), nullptr);
  EXPECT_EQ(map.find("rock")->value, 9);
  EXPECT_EQ(map.get_or_insert("grass").value, 0);
  // The explicit length of 10 keeps the NUL and the tail in the string, yet the lookup finds
  // "grass".
  EXPECT_NE(map.find(std::string("GRASS\0tail", 10)), nullptr);
  EXPECT_EQ(map.find("gras"), nullptr);
  // Only A-Z fold: a byte above 127 is a key of its own.
  map.get_or_insert("\xC9t\xC9");
  EXPECT_EQ(map.find("\xE9t\xE9"), nullptr);
}

TEST(NameMap, HashReadsFoldedBytesAsSignedValues) {
  struct Case {
    std::string key;
    uint64_t hash;
  };
  const Case cases[] = {
      {"", 0},
      {"a", 97},
      {"Ab", 97 * 33 + 98},
      // 0xFF adds -1.
      {"\xFF", UINT64_MAX},
      {"A\xFF", 97 * 33 - 1},
      {std::string("b\0c", 3), 98},
  };
  // Each step multiplies by 33 and adds the folded byte, so "Ab" gives 97 * 33 + 98 = 3299.
  for (const Case& c : cases) EXPECT_EQ(NameMap<int32_t>::hash(c.key), c.hash) << c.key;
}
