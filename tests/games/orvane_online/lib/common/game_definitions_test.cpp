// The game's definition tables as the process holds them: lookups of known
// and unknown ids, the tables' sizes and orders, and the one table whose
// lookup adds.
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "games/orvane_online/lib/common/game_definitions.h"

namespace {

// The rows cover two kinds of answer: entries that exist, and what a table gives for an id it
// lacks, which is "" for the name tables, -1 for ATTRIBUTE and 0 for the other number tables.
TEST(GameDefinitions, LookupsAnswerTheEntryOrTheTablesOwnAbsentValue) {
  struct Case {
    const char* what;
    std::string got;
    std::string want;
  };
  const auto text = [](const char* s) { return std::string(s); };
  // std::to_string prints six decimals, so 0.2 is compared as "0.200000" and a smaller difference
  // would go unseen.
  const auto number = [](double d) { return std::to_string(d); };
  // The whole vector is built before the first comparison, so all these lookups are over when the
  // sizes are checked below.
  for (const Case& c : std::vector<Case>{
           {"class 2004", text(CLASS_NAME[2004]), "stealth"},
           {"class 2002", text(CLASS_NAME[2002]), ""},
           {"class -1", text(CLASS_NAME[-1]), "none"},
           {"subclass 2002", text(SUBCLASS_NAME[2002]), "barbarian"},
           {"race 2019", text(RACE_NAME[2019]), "fae_crimson"},
           {"realm 0", text(REALM_NAME[0]), "war_zone"},
           {"realm 1", text(REALM_NAME[1]), ""},
           {"quest check 23", text(QUEST_CHECKS[23]), "misc"},
           {"modifier 99", text(MODIFIER[99]), "no_operation"},
           {"modifier 31", text(MODIFIER[31]), ""},
           {"attribute 2023", std::to_string(ATTRIBUTE[2023]), "33"},
           {"attribute unknown", std::to_string(ATTRIBUTE[7]), "-1"},
           {"range 10", number(RANGE[10]), number(60.0)},
           {"range unknown", number(RANGE[3]), number(0.0)},
           {"object size 1", number(OBJECT_SIZE[1]), number(0.2)},
           {"object size unknown", number(OBJECT_SIZE[0]), number(0.0)},
           {"aggressiveness 1", number(AGGRESSIVENESS[1]), number(-75.0)},
           {"aggressiveness unknown", number(AGGRESSIVENESS[8]), number(0.0)},
           {"casting time 6", std::to_string(POWER_CASTING_TIME[6]), "14"},
           {"casting time unknown", std::to_string(POWER_CASTING_TIME[7]), "0"},
           {"area size 9", std::to_string(POWER_AREA_SIZE[9]), "150"},
           {"distribution 0", std::to_string(ITEM_DISTRIBUTION[0]), "24"},
           {"distribution unknown", std::to_string(ITEM_DISTRIBUTION[3]), "0"},
       }) {
    EXPECT_EQ(c.got, c.want) << c.what;
  }
  // Reading absent ids added nothing.
  EXPECT_EQ(CLASS_NAME.size(), 5);
  // Fifteen is also the length of the code list in AttributesIterateInCodeOrder; a new attribute
  // changes both.
  EXPECT_EQ(ATTRIBUTE.size(), 15);
  EXPECT_EQ(RANGE.size(), 10);
  EXPECT_EQ(QUEST_CHECKS.size(), 19);
}

TEST(GameDefinitions, ModifiersHaveThirtyThreeKindsWithoutThirtyOne) {
  EXPECT_EQ(MODIFIER.size(), 33);
  const vector_int ids = MODIFIER.get_modifier_id_list();
  ASSERT_EQ(ids.size(), 33u);
  // A set drops repeats, so 33 distinct values out of 33 ids prove that no id is listed twice.
  const std::set<int32_t> distinct(ids.begin(), ids.end());
  EXPECT_EQ(distinct.size(), 33u);
  EXPECT_FALSE(distinct.contains(31));
  EXPECT_TRUE(distinct.contains(22));
  // The map's own iteration order.
  vector_int walked;
  for (const auto& entry : MODIFIER.get_entries()) walked.push_back(entry.first);
  EXPECT_EQ(ids, walked);
}

TEST(GameDefinitions, EquipmentSlotListsKeepTheirOrder) {
  // Order counts here: keys 20 and 11 hold the same two slots, 9 and 8, and differ only in which
  // comes first.
  EXPECT_EQ(EQUIPMENT_ITEM_SLOT_LIST[15], (vector_int{1, 6, 7, 2}));
  EXPECT_EQ(EQUIPMENT_ITEM_SLOT_LIST[20], (vector_int{9, 8}));
  EXPECT_EQ(EQUIPMENT_ITEM_SLOT_LIST[11], (vector_int{8, 9}));
  // Bound as references so that their addresses can be compared; lookups returning by value would
  // give two separate temporaries.
  const vector_int& unknown = EQUIPMENT_ITEM_SLOT_LIST[24];
  const vector_int& other_unknown = EQUIPMENT_ITEM_SLOT_LIST[-3];
  EXPECT_TRUE(unknown.empty());
  // One list of the table's own, not a new one per lookup.
  EXPECT_EQ(&unknown, &other_unknown);
  // Checked after the two unknown lookups, so it also shows that they added no entry.
  EXPECT_EQ(EQUIPMENT_ITEM_SLOT_LIST.size(), 24);
}

TEST(GameDefinitions, AttributesIterateInCodeOrder) {
  std::vector<int32_t> codes;
  // The walk is compared as a vector, so an unordered container holding the same fifteen codes
  // could fail.
  for (const auto& entry : ATTRIBUTE.get_entries()) codes.push_back(entry.first);
  EXPECT_EQ(codes, (std::vector<int32_t>{8, 9, 10, 12, 13, 15, 16, 17, 18, 19, 2004, 2005, 2015,
                                         2022, 2023}));
}

// The table belongs to the process, so key 6 and keys 100 to 199 stay in it after this test; other
// tests here must not count on its size.
TEST(GameDefinitions, ClanPrivilegeLookupAddsAnEmptyListThatScriptsCanFill) {
  EXPECT_EQ(CLAN_PRIVILEGES[1], (vector_int{1, 2, 3}));
  const int32_t before = CLAN_PRIVILEGES.size();
  // Asking with element_exists leaves the size alone, unlike operator[], so it has to come before
  // the lookup of 6.
  EXPECT_FALSE(CLAN_PRIVILEGES.element_exists(6));
  EXPECT_EQ(CLAN_PRIVILEGES.size(), before);

  vector_int& added = CLAN_PRIVILEGES[6];
  EXPECT_TRUE(added.empty());
  EXPECT_TRUE(CLAN_PRIVILEGES.element_exists(6));
  EXPECT_EQ(CLAN_PRIVILEGES.size(), before + 1);

  // The reference is the stored list itself, and stays it as others come.
  added.push_back(4);
  // The bare lookup is enough to add each id. References into a std::unordered_map survive
  // rehashing, so `added` must still name the entry for 6 afterwards.
  for (int32_t id = 100; id < 200; ++id) CLAN_PRIVILEGES[id];
  EXPECT_EQ(&CLAN_PRIVILEGES[6], &added);
  EXPECT_EQ(CLAN_PRIVILEGES[6], (vector_int{4}));
}

TEST(GameDefinitions, HashTablesKeepTheirLoadFactorAtOne) {
  EXPECT_FLOAT_EQ(MODIFIER.get_entries().max_load_factor(), 1.0f);
  EXPECT_FLOAT_EQ(CLAN_PRIVILEGES.get_entries().max_load_factor(), 1.0f);
  // The load factor is entries divided by buckets, so 33 modifiers need at least 33 buckets to
  // stay within 1.
  EXPECT_LE(MODIFIER.get_entries().load_factor(), 1.0f);
}

}  // namespace
