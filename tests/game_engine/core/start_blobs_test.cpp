// The start record's blobs decoded into a real Lua state.
#include "game_engine/core/start_blobs.h"

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <lua.hpp>

#include "game_engine/core/start_blob_reader.h"
#include "tests/game_engine/core/start_blob_writer.h"
#include "tests/support/lua_chunk.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Modifier = StartBlobWriter::Modifier;
using Effect = StartBlobWriter::Effect;

// Lets unique_ptr end a Lua state with lua_close; unique_ptr doesn't call its deleter on a null
// pointer, so an unset state needs no check here.
struct LuaCloser {
  void operator()(lua_State* L) const { lua_close(L); }
};

// Each test gets a Lua state of its own, so the globals quest_data and power_visuals never carry
// over between tests. Within one test they do persist across calls.
class StartBlobs : public ::testing::Test {
 protected:
  void SetUp() override {
    state.reset(luaL_newstate());
    // The checks are Lua expressions that use type, next and table.concat, which exist only once
    // the standard libraries are open.
    luaL_openlibs(L());
  }
  lua_State* L() { return state.get(); }
  std::string eval(const std::string& expression) { return eval_lua_expression(L(), expression); }
  // Publishes a quest blob and returns whether it decoded in full. The error text is cleared
  // first, so what a test reads afterwards comes from this call and not an earlier one.
  bool quests(const Bytes& bytes) {
    error.clear();
    return start_blobs::publish_quest_data(L(), bytes.data(), bytes.size(), error);
  }
  bool powers(const Bytes& bytes) {
    error.clear();
    return start_blobs::publish_power_visuals(L(), bytes.data(), bytes.size(), error);
  }

  std::unique_ptr<lua_State, LuaCloser> state;
  std::string error;
};

// Zigzag puts the sign in the lowest bit: an even raw value n means n / 2, an odd one means -(n +
// 1) / 2. Bytes 0x80 0x01 give raw 128, so 64, while raw 0xFFFFFFFE and 0xFFFFFFFF give the two
// ends of int32_t.
TEST(StartBlobReader, VarintsAreZigZagAndAtMostFiveBytes) {
  struct Case {
    Bytes bytes;
    bool ok;
    int32_t value;
  };
  for (const Case& c : std::vector<Case>{
           {{0x00}, true, 0},
           {{0x01}, true, -1},
           {{0x02}, true, 1},
           {{0x03}, true, -2},
           {{0x80, 0x01}, true, 64},
           {{0xFE, 0xFF, 0xFF, 0xFF, 0x0F}, true, INT32_MAX},
           {{0xFF, 0xFF, 0xFF, 0xFF, 0x0F}, true, INT32_MIN},
           // A sixth byte would shift by 35 bits: the blob's range error.
           {{0x80, 0x80, 0x80, 0x80, 0x80, 0x01}, false, 0},
           {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F}, false, 0},
           // Cut inside the varint.
           {{0x80}, false, 0},
           {{}, false, 0},
       }) {
    StartBlobReader reader(c.bytes.data(), c.bytes.size());
    if (c.ok) {
      EXPECT_EQ(reader.read_varint(), c.value) << c.bytes.size();
      // Nothing may be left over: a reader that stopped a byte early could still return the right
      // value for small numbers.
      EXPECT_EQ(reader.remaining(), 0u);
    } else {
      // Caught by hand so that the message can be compared as well as the type; the publish
      // functions report this same text in their error string.
      try {
        reader.read_varint();
        ADD_FAILURE() << "no error for " << c.bytes.size() << " bytes";
      } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "dynamic buffer out of range");
      }
    }
  }
}

TEST_F(StartBlobs, QuestsBecomeTablesOfStepsOfSevenValues) {
  // One byte 0x00: no quests, an empty table.
  ASSERT_TRUE(quests({0x00})) << error;
  // next() returns nil only for a table without entries, which tells an empty table from a missing
  // global.
  EXPECT_EQ(eval("type(quest_data) == 'table' and next(quest_data) == nil"), "true");

  StartBlobWriter blob;
  blob.varint(2);
  // Quest 31 with two steps. A step has no length of its own in the blob: it is simply the next
  // seven varints.
  blob.varint(31).varint(2);
  for (int v = 1; v <= 7; ++v) blob.varint(v);
  for (int v = 1; v <= 7; ++v) blob.varint(-10 * v);
  // A negative id with no steps. The quest must still appear under its key, with an empty table
  // instead of nil.
  blob.varint(-4).varint(0);
  ASSERT_TRUE(quests(blob.bytes)) << error;
  for (const auto& [expression, want] : std::vector<std::pair<const char*, const char*>>{
           {"#quest_data[31]", "2"},
           {"table.concat(quest_data[31][1], ',')", "1,2,3,4,5,6,7"},
           {"table.concat(quest_data[31][2], ',')", "-10,-20,-30,-40,-50,-60,-70"},
           {"type(quest_data[-4]) == 'table' and next(quest_data[-4]) == nil", "true"},
       }) {
    EXPECT_EQ(eval(expression), want) << expression;
  }
}

TEST_F(StartBlobs, PowersCarryTheirFieldsLevelsModifiersAndEffects) {
  StartBlobWriter blob;
  // The number of powers is written with packed(), unlike the quest count, which uses varint().
  blob.packed(2);
  // The second argument is the base for the plain fields, which count up from it: range is 100,
  // the mana costs 101 to 105, icon 120. A field read out of order therefore shows up as a wrong
  // number. The last two numbers of a modifier are its first and last level.
  blob.power(7, 100,
             {{1, 2, 0.5f, 1.5f, {3, 4, 5, 6, 7, 8}, 2, 3},
              {11, 12, 2.5f, 3.5f, {13, 14, 15, 16, 17, 18}, 0, 9},
              {21, 22, 0.0f, 0.0f, {0, 0, 0, 0, 0, 0}, 4, 1}},
             {{1, 2, 3, "spark", "cast", 4, 5}, {6, 7, 8, "smoke", "", 9, 10}});
  // A base of 1000 keeps this power's values apart from those of power 7, so arc_aperture is 1042
  // here and 142 there.
  blob.power(-3, 1000, {}, {});
  ASSERT_TRUE(powers(blob.bytes)) << error;

  // A published modifier has eleven values: the first nine from the blob, then its 1-based
  // position in the power's list, then the sixth of the six integers. The level range is not among
  // them. Ranges reaching outside 1 to 5 are cut to the five levels, so level 2 holds modifiers 1
  // and 2 and level 5 only modifier 2.
  for (const auto& [expression, want] : std::vector<std::pair<const char*, std::string>>{
           {"power_visuals[7].range", "100"},
           {"table.concat(power_visuals[7].mana_cost, ',')", "101,102,103,104,105"},
           {"table.concat(power_visuals[7].mana_upkeep, ',')", "111,112,113,114,115"},
           {"power_visuals[7].icon", "120"},
           // Server milliseconds, script seconds.
           {"power_visuals[7].cooldown", "0.121"},
           {"power_visuals[7].global_cooldown", "0.122"},
           {"power_visuals[7].duration", "123"},
           {"power_visuals[7].casting_time", "0.124"},
           {"power_visuals[7].casting_type", "125"},
           {"power_visuals[7].splash_damage_percent", "130"},
           {"power_visuals[7].can_be_resisted", "137"},
           {"power_visuals[7].discipline", "140"},
           {"power_visuals[7].category", "141"},
           {"power_visuals[7].arc_aperture", "142"},
           // Levels 2 to 3: listed there only, as modifier 1.
           {"#power_visuals[7].modifiers[1]", "1"},
           {"#power_visuals[7].modifiers[2]", "2"},
           {"#power_visuals[7].modifiers[3]", "2"},
           {"#power_visuals[7].modifiers[4]", "1"},
           {"#power_visuals[7].modifiers[5]", "1"},
           {"table.concat(power_visuals[7].modifiers[2][1], ',')", "1,2,0.5,1.5,3,4,5,6,7,1,8"},
           // Levels 0 to 9: in all five, as modifier 2.
           {"table.concat(power_visuals[7].modifiers[1][1], ',')",
            "11,12,2.5,3.5,13,14,15,16,17,2,18"},
           {"power_visuals[7].modifiers[5][1][10]", "2"},
           // Modifier 3 (levels 4 to 1) is on none of them.
           {"power_visuals[7].modifiers[3][2][10]", "2"},
           {"#power_visuals[7].effects", "2"},
           {"power_visuals[7].effects[1].effect_name", "spark"},
           {"power_visuals[7].effects[1].animation_name", "cast"},
           {"power_visuals[7].effects[1].event_id", "1"},
           {"power_visuals[7].effects[1].modifier_category", "2"},
           {"power_visuals[7].effects[1].modifier_type", "3"},
           {"power_visuals[7].effects[1].animation_event", "4"},
           {"power_visuals[7].effects[1].direction", "5"},
           {"power_visuals[7].effects[2].effect_name", "smoke"},
           {"power_visuals[7].effects[2].animation_name", ""},
           {"power_visuals[7].effects[2].direction", "10"},
           // No modifiers: five empty level tables.
           {"#power_visuals[-3].modifiers", "5"},
           {"next(power_visuals[-3].modifiers[1]) == nil and next(power_visuals[-3].modifiers[5]) "
            "== nil",
            "true"},
           {"#power_visuals[-3].effects", "0"},
           {"power_visuals[-3].arc_aperture", "1042"},
       }) {
    // Everything is compared as text, so the expected values are written the way Lua prints them,
    // such as 0.121 for 121 milliseconds.
    EXPECT_EQ(eval(expression), want) << expression;
  }
  // Each level has its own copy of a modifier.
  EXPECT_EQ(eval("power_visuals[7].modifiers[1][1] ~= power_visuals[7].modifiers[2][2]"), "true");
}

TEST_F(StartBlobs, ABlobCutShortKeepsWhatCameBefore) {
  StartBlobWriter two;
  two.packed(2);
  two.power(7, 100, {{1, 2, 0.5f, 1.5f, {3, 4, 5, 6, 7, 8}, 2, 3}}, {});
  // The size after the first power marks where the second begins, so every cut made from here on
  // leaves power 7 whole.
  const size_t first_end = two.bytes.size();
  two.power(8, 200, {}, {{1, 2, 3, "spark", "cast", 4, 5}});
  // Cut at every byte of the second power.
  for (size_t cut = first_end; cut < two.bytes.size(); ++cut) {
    const Bytes bytes(two.bytes.begin(), two.bytes.begin() + static_cast<long>(cut));
    EXPECT_FALSE(powers(bytes)) << cut;
    EXPECT_EQ(error, "dynamic buffer out of range");
    EXPECT_EQ(eval("power_visuals[7].range"), "100") << cut;
    // A power that is only partly read must not be visible to scripts, however many of its fields
    // had arrived.
    EXPECT_EQ(eval("power_visuals[8]"), "nil") << cut;
    // The failed decode must take back whatever it pushed on the Lua stack; otherwise each pass of
    // this loop would leave more behind.
    EXPECT_EQ(lua_gettop(L()), 0);
  }

  StartBlobWriter quest;
  quest.varint(2).varint(5).varint(1);
  for (int v = 1; v <= 7; ++v) quest.varint(v);
  // Quest 6 announces one step but holds only the first of its seven values, so quest 5 stays and
  // quest 6 is never entered.
  quest.varint(6).varint(1).varint(1);
  EXPECT_FALSE(quests(quest.bytes));
  EXPECT_EQ(eval("quest_data[5][1][7]"), "7");
  EXPECT_EQ(eval("quest_data[6]"), "nil");
}

TEST_F(StartBlobs, CountsBeyondTheBytesLeftMakeNoTables) {
  // Each blob is a few bytes, its count far more than they hold.
  struct Case {
    const char* name;
    bool power;
    Bytes bytes;
  };
  std::vector<Case> cases;
  // Negative counts are tried as well as huge ones: they must fail like a count that is too large
  // and not pass for an empty list.
  cases.push_back(
      {"quests 2^31-1", false, StartBlobWriter().varint(INT32_MAX).raw({1, 2, 3}).bytes});
  cases.push_back(
      {"quests -2^31", false, StartBlobWriter().varint(INT32_MIN).raw({1, 2, 3}).bytes});
  cases.push_back({"quests -1", false, StartBlobWriter().varint(-1).bytes});
  cases.push_back(
      {"steps", false, StartBlobWriter().varint(1).varint(9).varint(1 << 30).raw({1}).bytes});
  cases.push_back({"powers", true, StartBlobWriter().packed((1u << 30) - 1).raw({1, 2, 3}).bytes});
  // A power whose modifier count lies.
  StartBlobWriter modifiers;
  // One power with id 7 and every other field zero, laid out in the order the decoder reads them.
  // The fields have to be complete up to the modifier count, or the decode would fail earlier and
  // never reach the count being tested.
  modifiers.packed(1).varint(7).varint(0);
  for (int i = 0; i < 10; ++i) modifiers.packed(0);
  for (int i = 0; i < 18; ++i) modifiers.varint(0);
  // About a billion modifiers are announced with eight bytes left to hold them.
  modifiers.packed((1u << 30) - 1).raw({0, 0, 0, 0, 0, 0, 0, 0});
  cases.push_back({"modifiers", true, modifiers.bytes});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A full collection first gives a steady baseline. Garbage from the previous case could
    // otherwise be freed during the decode and hide memory that this case allocated.
    lua_gc(L(), LUA_GCCOLLECT, 0);
    const int before = lua_gc(L(), LUA_GCCOUNT, 0);
    EXPECT_FALSE(c.power ? powers(c.bytes) : quests(c.bytes));
    EXPECT_EQ(error, "dynamic buffer out of range");
    // next() raises an error on nil, so this also needs the global to be a table after the
    // failure, and an empty one.
    EXPECT_EQ(eval(c.power ? "next(power_visuals)" : "next(quest_data)"), "nil");
    // Kilobytes: the result table and what the failed decode left to collect.
    EXPECT_LT(lua_gc(L(), LUA_GCCOUNT, 0) - before, 8);
  }
}

}  // namespace
