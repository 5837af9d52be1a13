/*
 * Drives LuaEntity's table cursor through a list of cases. open_table puts a table on the Lua
 * stack, getters and setters then work on that table, or on the globals when none is open, and
 * close_table takes it off again. Each case holds an action, the text it must build, the warnings
 * it must log and the stack height it must leave. The loop empties the stack and reassigns the
 * globals before each action, so a case may leave things on the stack without upsetting the next.
 */
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <lua.hpp>

#include "core_engine/entity_system/scripting/lua_entity.h"
#include "core_engine/misc/logging/logger.h"
#include "tests/core_engine/entity_system/scripting/lua_entity_fixture.h"

namespace {

// Values are picked for their conversions: 7.9 shows truncation, "12" and "5" are strings that Lua
// can turn into numbers, and list[3] is itself a table. The chunk runs again before each case
// because the setter case overwrites cfg.count and flag_false.
const char* const kGlobals = R"lua(
  cfg = {name = "orv", count = 7.9, numeric = "12", nested = {deep = 1}, list = {"a", 2, {3}}}
  flag_false = false
  gnum = 42
  gstr = "text"
  gnumstr = "5"
)lua";

struct Case {
  const char* what;
  std::function<std::string(LuaEntity&)> action;
  // The action's results are joined without separators, so the order of the calls can be read from
  // the text.
  std::string want;
  // The warning lines wanted, in order.
  std::vector<std::string> warnings;
  // Stack height change after the action.
  int stack_change;
};

// Spells a bool out so it can be joined with other results in one string.
std::string b(bool v) {
  return v ? "true" : "false";
}

// %g drops trailing zeros, so an int 7 gives "7" and 2.5 gives "2.5". Ints and floats arrive here
// widened to double.
std::string n(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", v);
  return text;
}

TEST_F(LuaEntityTest, TableCursorCases) {
  const std::vector<Case> cases = {
      {"global bool holding false reads true",
       [](LuaEntity& e) { return b(e.get_table_bool("flag_false")); },
       "true",
       {},
       0},
      {"missing global bool",
       [](LuaEntity& e) { return b(e.get_table_bool("absent")); },
       "false",
       {},
       0},
      {"number global read as string",
       [](LuaEntity& e) { return e.get_table_string("gnum"); },
       "",
       {"'gnum' is not a valid string global lua var"},
       0},
      {"number field read as string",
       [](LuaEntity& e) {
         // Inside a table a number is accepted as a string, while the global gnum in the case
         // before is refused with a warning.
         e.open_table("cfg");
         std::string s = e.get_table_string("count");
         e.close_table();
         return s;
       },
       "7.9",
       {},
       0},
      {"string global", [](LuaEntity& e) { return e.get_table_string("gstr"); }, "text", {}, 0},
      {"numeric string global is no number",
       [](LuaEntity& e) { return n(e.get_table_double("gnumstr")); },
       "0",
       {"'gnumstr' is not a valid number global lua var"},
       0},
      {"numeric string field is a number",
       [](LuaEntity& e) {
         e.open_table("cfg");
         // The string "12" converts when it is a field; the global "5" above gives 0 and a
         // warning.
         const int v = e.get_table_int("numeric");
         e.close_table();
         return n(v);
       },
       "12",
       {},
       0},
      {"int cuts the double",
       [](LuaEntity& e) {
         e.open_table("cfg");
         // 7.9 becomes 7, not 8: the fraction is dropped, not rounded.
         const int v = e.get_table_int("count");
         e.close_table();
         return n(v);
       },
       "7",
       {},
       0},
      {"missing number field",
       [](LuaEntity& e) {
         e.open_table("cfg");
         // The key exists but holds a table. Type 5 in the warning is LUA_TTABLE, and the getter
         // answers 0.
         const float v = e.get_table_float("nested");
         e.close_table();
         return n(v);
       },
       "0",
       {"Can't get number var 'nested' in lua table, type 5 found."},
       0},
      {"missing string field",
       [](LuaEntity& e) {
         e.open_table("cfg");
         // The same wrong type asked for as a string: the answer is empty and the warning carries
         // no type number.
         std::string s = e.get_table_string("nested");
         e.close_table();
         return s;
       },
       "",
       {"Can't get string var 'nested' in lua table"},
       0},
      {"nested tables open and close",
       [](LuaEntity& e) {
         // The inner table must be closed before the outer one. The text grows as true, true, 1,
         // true, true, and the two closes bring the stack back to height 0.
         std::string out = b(e.open_table("cfg"));
         out += b(e.open_table("nested"));
         out += n(e.get_table_int("deep"));
         out += b(e.close_table());
         out += b(e.close_table());
         return out;
       },
       "truetrue1truetrue",
       {},
       0},
      {"field that is no table leaves the table open",
       [](LuaEntity& e) {
         e.open_table("cfg");
         // The failed open logs nothing and pushes nothing that stays. cfg is deliberately not
         // closed, so the height of 1 is cfg itself.
         const bool opened = e.open_table("name");
         return b(opened);
       },
       "false",
       {},
       1},
      {"global that is no table",
       [](LuaEntity& e) { return b(e.open_table("gnum")); },
       "false",
       {"'gnum' is not a valid lua table, cannot be opened"},
       0},
      {"index keys",
       [](LuaEntity& e) {
         // list[1] is "a", list[2] is 2, list[3] is a table and list[4] is absent. Opening index 3
         // makes {3} the current table, so its index 1 gives the last 3. Three opens need three
         // closes.
         e.open_table("cfg");
         e.open_table("list");
         std::string out = e.get_table_string(1);
         out += n(e.get_table_double(2));
         out += b(e.has_table_var(3));
         out += b(e.has_table_var(4));
         out += b(e.open_table(3));
         out += n(e.get_table_int(1));
         e.close_table();
         e.close_table();
         e.close_table();
         return out;
       },
       "a2truefalsetrue3",
       {},
       0},
      {"index open of no table",
       [](LuaEntity& e) {
         e.open_table("cfg");
         e.open_table("list");
         // list[1] is the string "a". The failed open leaves list on top, so two closes are enough
         // to empty the stack.
         const bool opened = e.open_table(1);
         e.close_table();
         e.close_table();
         return b(opened);
       },
       "false",
       {},
       0},
      {"index accessors without a table",
       [](LuaEntity& e) {
         // An index has no global to fall back on. The five calls give an empty string, 0 and
         // three times false, but log three warnings: has_table_var and open_table stay silent,
         // and the bool getter words its warning as a number.
         std::string out = e.get_table_string(1);
         out += n(e.get_table_float(2));
         out += b(e.get_table_bool(3));
         out += b(e.has_table_var(1));
         out += b(e.open_table(1));
         return out;
       },
       "0falsefalsefalse",
       {"Can't get string var '1'. Index is numeric, stack should be a table",
        "Can't get number var '2'. Index is numeric, stack should be a table",
        "Can't get number var '3'. Index is numeric, stack should be a table"},
       0},
      {"index setters without a table",
       [](LuaEntity& e) {
         // Nothing is pushed or stored; each setter logs one warning, the bool one again worded as
         // a number.
         e.set_table_string(1, "x");
         e.set_table_int(2, 3);
         e.set_table_bool(3, true);
         return std::string("done");
       },
       "done",
       {"Can't set string var '1'. Index is numeric, stack should be a table",
        "Can't set number var '2'. Index is numeric, stack should be a table",
        "Can't set number var '3'. Index is numeric, stack should be a table"},
       0},
      {"setters write globals and fields",
       [](LuaEntity& e) {
         // With nothing open, names go to globals; after open_table the same setters write into
         // cfg.
         e.set_table_string("new_text", "hello");
         e.set_table_double("new_number", 2.5);
         e.set_table_bool("new_flag", true);
         // After this write has_table_var must answer false, although the false assigned by the
         // Lua chunk reads as true in the first case.
         e.set_table_bool("flag_false", false);
         e.open_table("cfg");
         e.set_table_int("count", 11);
         e.set_table_float(9, 1.5f);
         e.set_table_bool(10, true);
         e.close_table();
         // Reopening cfg shows that the writes reached the global table itself. The text is 11,
         // 1.5, true, then hello, 2.5, true, false.
         e.open_table("cfg");
         std::string out = n(e.get_table_int("count"));
         out += n(e.get_table_float(9));
         out += b(e.get_table_bool(10));
         e.close_table();
         out += e.get_table_string("new_text");
         out += n(e.get_table_double("new_number"));
         out += b(e.get_table_bool("new_flag"));
         out += b(e.has_table_var("flag_false"));
         return out;
       },
       "111.5truehello2.5truefalse",
       {},
       0},
      {"close with a number on top",
       [](LuaEntity& e) {
         // close_table refuses to pop what is not a table. The number stays, hence height 1, and
         // its type and value are logged after the failure line.
         lua_pushnumber(e.get_current_state(), 3);
         return b(e.close_table());
       },
       "false",
       {"Lua table cannot be closed", "Last stack element: type number", "Value: 3"},
       1},
      {"close with nil on top",
       [](LuaEntity& e) {
         lua_pushnil(e.get_current_state());
         return b(e.close_table());
       },
       "false",
       {"Lua table cannot be closed", "Last stack element: type nil", "Value: nil"},
       1},
      {"close on an empty stack",
       [](LuaEntity& e) { return b(e.close_table()); },
       "false",
       {"Lua table cannot be closed"},
       0},
  };

  LuaEntity* entity = add("cursor", 1);
  ASSERT_NE(entity, nullptr);
  // The heights are measured on the main state, so what the close cases push through
  // get_current_state() has to land on this same stack.
  lua_State* L = entity->get_main_state();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Drops what the previous case left, such as an open cfg or a pushed number.
    lua_settop(L, 0);
    ASSERT_EQ(run(entity, kGlobals), "");
    // Discards lines logged while the chunk ran, so that only the action's own are compared.
    logger.take();
    EXPECT_EQ(c.action(*entity), c.want);
    EXPECT_EQ(lua_gettop(L), c.stack_change);
    std::vector<std::string> want;
    // The cases leave out the prefix common to all warnings. Comparing whole lists also catches
    // extra, lacking or reordered lines.
    for (const std::string& w : c.warnings) want.push_back("LuaEntity: " + w);
    EXPECT_EQ(logged(Logger::WARNING), want);
  }
  lua_settop(L, 0);
}

// An entity that was never given a Lua state answers with empty values and ignores writes without
// a log line; close_table is the one call here that reports.
TEST(LuaEntityWithoutState, CursorDoesNothingButCloseLogs) {
  RecordingLogger logger;
  LuaEntity entity;
  EXPECT_FALSE(entity.open_table("cfg"));
  EXPECT_EQ(entity.get_table_string("x"), "");
  EXPECT_EQ(entity.get_table_int(1), 0);
  EXPECT_FALSE(entity.get_table_bool("x"));
  entity.set_table_int("x", 1);
  EXPECT_TRUE(logger.take().empty());
  EXPECT_FALSE(entity.close_table());
  const auto calls = logger.take();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].message, "Lua table cannot be closed");
}

// 70 characters go in and 63 come back, which with the terminator makes 64.
TEST(LuaEntityWithoutState, ClassNameIsCut) {
  LuaEntity entity;
  EXPECT_STREQ(entity.get_class_name(), "LuaEntity");
  entity.set_class_name(std::string(70, 'c').c_str());
  EXPECT_EQ(std::string(entity.get_class_name()), std::string(63, 'c'));
}

}  // namespace
