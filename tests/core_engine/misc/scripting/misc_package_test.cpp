/*
 * Checks the rules the Lua bindings follow: what gets registered, which texts failed calls raise,
 * how Lua numbers become C++ values and who frees an object. Most tests run a chunk through run(),
 * where "" means success, while the cast test calls script_number_cast directly and needs no Lua
 * state. The ownership tests cross the border, taking raw pointers out of Lua globals and counting
 * destructor calls around collectgarbage(). Those counters are static and shared by the whole
 * process, so they are compared with a value read at the start of the test.
 */
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include <tolua++.h>

#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct.h"
#include "core_engine/misc/lua/script_vectors.h"
#include "core_engine/misc/lua/tolua_number.h"
#include "core_engine/misc/scripting/misc_package.h"
#include "tests/core_engine/misc/scripting/lua_package_fixture.h"
#include "tests/core_engine/misc/scripting/script_probe.h"

namespace {

// Spelled exactly as the metatables are registered, template arguments and spaces included. Each
// name is also looked up with "const " in front, the form that marks an object as read-only for
// the argument checks.
const char* const kTypeNames[] = {"DynamicDataStruct",
                                  "Logger",
                                  "regex",
                                  "MD5",
                                  "GlobalVars",
                                  "RemoteFile",
                                  "lua_connection",
                                  "TimeVal",
                                  "TimerEventBase",
                                  "TimerEvent",
                                  "FrameTimerEvent",
                                  "ProgressEvent",
                                  "TimerManager",
                                  "vector_int",
                                  "vector_uint",
                                  "vector_short_int",
                                  "vector_float",
                                  "vector_double",
                                  "vector_bool",
                                  "vector_string",
                                  "vector_dds",
                                  "FakeStlContainer",
                                  "vector_ptr",
                                  "DynamicBuffer",
                                  "sigc::trackable",
                                  "sigc::signal_base",
                                  "sigc::connection",
                                  "sigc::signal0<void>",
                                  "sigc::signal0<void,tev_accumulator>",
                                  "sigc::signal1<void,int>"};

// A metatable lets values of a type pass through Lua, and a class table lets scripts name the
// type; the two lists differ for that reason. The type codes count from 0, so T_INT is 0 and
// T_MAX, the last, is 17.
TEST_F(LuaPackageTest, OpenDeclaresTypeNamesConstantsAndClassTables) {
  for (const char* name : kTypeNames) {
    for (const std::string& form : {std::string(name), "const " + std::string(name)}) {
      // An unknown name pushes nil, so there is one value to pop in either case.
      luaL_getmetatable(L, form.c_str());
      EXPECT_TRUE(lua_istable(L, -1)) << form;
      lua_pop(L, 1);
    }
  }
  EXPECT_EQ(run(R"lua(
    local codes = {"T_INT", "T_FLOAT", "T_STRING", "T_POINTER", "T_DATA", "T_INT_ARRAY",
                   "T_STRING_ARRAY", "T_FLOAT_ARRAY", "T_DDS", "T_DDS_ARRAY", "T_SHORT_INT",
                   "T_SHORT_INT_ARRAY", "T_BOOL_ARRAY", "T_DOUBLE", "T_DOUBLE_ARRAY", "T_BOOL",
                   "T_POINTER_ARRAY", "T_MAX"}
    for i, name in ipairs(codes) do eq(_G[name], i - 1, name) end
    for _, name in ipairs({"DynamicDataStruct", "vector_int", "vector_uint", "vector_short_int",
                           "vector_float", "vector_double", "vector_bool", "vector_string",
                           "vector_dds"}) do
      eq(type(_G[name]), "table", name)
    end
    -- Names that only pass through have no class table.
    for _, name in ipairs({"FakeStlContainer", "vector_ptr", "DynamicBuffer", "sigc"}) do
      eq(_G[name], nil, name)
    end
    eq(tolua.type(vector_int()), "vector_int")
  )lua"),
            "");
  // Opening again registers the same entries again.
  EXPECT_EQ(tolua_misc_open(L), 1);
  // Making and using a record after the second opening shows that the class tables still work.
  EXPECT_EQ(run("local r = DynamicDataStruct(); r:set_int_var(1, 2); eq(r:get_int_var(1), 2)"), "");
}

// Types are checked before the object itself: a vector passed as self fails as argument 1, while
// nil passes that check and raises the 'self' text. The index functions go by two names, ".geti"
// and ".seti" in argument errors, "operator[]" and "operator&[]" for a nil self. rawget fetches
// them from the class table without running its metamethods.
TEST_F(LuaPackageTest, FailedCallsRaiseTheGeneratorTexts) {
  // Lua only borrows this local, which outlives the chunk. Reading an element of a record vector
  // needs a writable vector, so the const form is refused even for reading.
  vector_dds records(1);
  tolua_pushusertype(L, &records, "const vector_dds");
  lua_setglobal(L, "ro_records");
  EXPECT_EQ(run(R"lua(
    local r = DynamicDataStruct()
    r:push_back(vector_int())
    local ro = r:get_int_array_var(0)
    local p = ScriptProbe()
    local gone = ScriptProbe:new()
    gone:delete()
    local cases = {
      {"a text for a number", function() r:set_int_var("k", "x") end,
       arg_error("set_int_var", 3, "string", "number")},
      {"a number for a boolean", function() r:set_bool_var("k", 1) end,
       arg_error("set_bool_var", 3, "number", "boolean")},
      {"one argument too many", function() r:get_int_var("k", 1) end,
       arg_error("get_int_var", 3, "number", "[no object]")},
      {"a missing key", function() r:get_int_var() end,
       arg_error("get_int_var", 2, "[no object]", "string")},
      {"a table as key", function() r:is_var({}) end, arg_error("is_var", 2, "table", "string")},
      {"nil for a record taken by reference", function() r:copy_from(nil) end,
       arg_error("copy_from", 2, "nil", "value")},
      {"a vector as self", function() DynamicDataStruct.get_int_var(vector_int(), "k") end,
       arg_error("get_int_var", 1, "vector_int", "const DynamicDataStruct")},
      {"a read-only vector to a writing member", function() ro:push_back(1) end,
       arg_error("push_back", 1, "const vector_int", "vector_int")},
      {"a read-only vector to the index write", function() ro[0] = 1 end,
       arg_error(".seti", 1, "const vector_int", "vector_int")},
      {"a read-only record vector to the index read", function() return ro_records[0] end,
       arg_error(".geti", 1, "const vector_dds", "vector_dds")},
      {"a constructor with an argument", function() vector_int:new(1) end,
       arg_error("new", 2, "number", "[no object]")},
      {"a constructor called with a dot", function() DynamicDataStruct.new() end,
       arg_error("new", 1, "[no object]", "DynamicDataStruct")},
      {"nil self", function() DynamicDataStruct.get_int_var(nil, "k") end,
       "invalid 'self' in function 'get_int_var'"},
      {"nil self of the index read", function() rawget(vector_int, ".geti")(nil, 0) end,
       "invalid 'self' in function 'operator[]'"},
      {"nil self of the index write", function() rawget(vector_int, ".seti")(nil, 0, 1) end,
       "invalid 'self' in function 'operator&[]'"},
      {"a deleted object", function() gone:delete() end, "invalid 'self' in function 'delete'"},
      {"reading a variable of a deleted object", function() return gone.number end,
       "invalid 'self' in accessing variable 'number'"},
      {"assigning a variable of a deleted object", function() gone.text = "x" end,
       "invalid 'self' in accessing variable 'text'"},
      {"a text for a number variable", function() p.number = "x" end, value_error("string", "number")},
      {"a table for a text variable", function() p.text = {} end, value_error("table", "string")},
    }
    for _, case in ipairs(cases) do fails(case[2], case[3], case[1]) end
    -- What the checks accept: numeric strings for numbers, numbers for texts.
    p.number = "12"
    eq(p.number, 12)
    p.text = 5
    eq(p.text, "5")
  )lua"),
            "");
}

// Integers are cut toward zero and then keep their low bits: 70000 becomes 70000 - 65536 = 4464,
// and -32769.9 becomes -32769, then 32767. 1e300 is a multiple of 2^32 and gives 0, as infinity
// and NaN do. Floats round instead: FLT_MAX + 2^102 lies under the halfway point and falls back to
// FLT_MAX, while 2^103 more is exactly halfway and goes to infinity.
TEST_F(LuaPackageTest, NumbersConvertByTruncationAndLowBits) {
  // Each row has its own key, so a setter that stored nothing could not pass on an earlier row's
  // value. The vector rows run twice, because push_back and the index write have to convert alike:
  // -2.9 in a vector_uint is cut to -2 and read as 4294967294.
  EXPECT_EQ(run(R"lua(
    local FLT_MAX = 3.4028234663852886e38
    local r = DynamicDataStruct()
    local rows = {
      -- setter, value, getter, result
      {"set_short_int_var", 70000, "get_short_int_var", 4464},
      {"set_short_int_var", 40000, "get_short_int_var", -25536},
      {"set_short_int_var", -1, "get_short_int_var", -1},
      {"set_short_int_var", -32769.9, "get_short_int_var", 32767},
      {"set_int_var", -2.7, "get_int_var", -2},
      {"set_int_var", 2.7, "get_int_var", 2},
      {"set_int_var", "42.9", "get_int_var", 42},
      {"set_int_var", 2^31, "get_int_var", -2^31},
      {"set_int_var", 2^32 + 7, "get_int_var", 7},
      {"set_int_var", -2^63, "get_int_var", 0},
      {"set_int_var", 2^64 + 2^12, "get_int_var", 2^12},
      {"set_int_var", 1e300, "get_int_var", 0},
      {"set_int_var", 1/0, "get_int_var", 0},
      {"set_int_var", -1/0, "get_int_var", 0},
      {"set_int_var", 0/0, "get_int_var", 0},
      {"set_float_var", 0.1, "get_float_var", 0.100000001490116119384765625},
      {"set_float_var", FLT_MAX + 2^102, "get_float_var", FLT_MAX},
      {"set_float_var", FLT_MAX + 2^103, "get_float_var", 1/0},
      {"set_float_var", -1e300, "get_float_var", -1/0},
      {"set_double_var", 0.1, "get_double_var", 0.1},
      {"set_bool_var", false, "get_bool_var", false},
      {"set_bool_var", nil, "get_bool_var", false},
    }
    for i, row in ipairs(rows) do
      local key = "k" .. i
      r[row[1]](r, key, row[2])
      eq(r[row[3]](r, key), row[4], row[1] .. "(" .. tostring(row[2]) .. ")")
    end
    -- Numeric ids take the same conversion.
    r:set_int_var(2^32 + 1, 5)
    eq(r:get_int_var(1), 5, "id 2^32 + 1")
    r:set_int_var(-1.5, 6)
    eq(r:get_int_var(-1), 6, "id -1.5")

    local elements = {
      -- class, value written, value read
      {vector_int, 3.9, 3}, {vector_int, -2.5, -2}, {vector_int, 2^31, -2^31},
      {vector_int, "7", 7},
      {vector_short_int, 70000, 4464}, {vector_short_int, -1, -1},
      {vector_short_int, 40000, -25536},
      {vector_uint, -1, 4294967295}, {vector_uint, 2^32 + 3, 3}, {vector_uint, -2.9, 4294967294},
      {vector_float, 0.1, 0.100000001490116119384765625}, {vector_float, 1e300, 1/0},
      {vector_double, 0.1, 0.1},
      {vector_bool, true, true}, {vector_bool, nil, false},
      {vector_string, 12, "12"},
    }
    for i, row in ipairs(elements) do
      local v = row[1]()
      v:push_back(row[2])
      eq(v[0], row[3], "push_back #" .. i)
      v[0] = row[2]
      eq(v[0], row[3], "index write #" .. i)
    end
  )lua"),
            "");
}

// Works on the cast alone, with types the Lua tables do not reach. For 8 bits the step is 256: 300
// - 256 = 44 and 200 - 256 = -56.
TEST(ScriptNumberCast, KeepsTheLowBitsOfTheTruncatedValue) {
  EXPECT_EQ(script_number_cast<uint8_t>(300.0), 44);
  EXPECT_EQ(script_number_cast<int8_t>(200.0), -56);
  EXPECT_EQ(script_number_cast<int16_t>(70000.0), 4464);
  EXPECT_EQ(script_number_cast<uint16_t>(-1.0), 65535);
  EXPECT_EQ(script_number_cast<uint32_t>(-1.0), 4294967295u);
  // 1e20 is beyond every 64-bit integer, where a plain C++ conversion would be undefined. The
  // expected value is the remainder of 1e20 divided by 2^32.
  EXPECT_EQ(script_number_cast<uint32_t>(1e20), 1661992960u);
  EXPECT_EQ(script_number_cast<int32_t>(-2147483649.0), 2147483647);
  EXPECT_EQ(script_number_cast<int32_t>(-2.9), -2);
  // -2^63 is exact as a double and the lowest int64_t, so it must come through unchanged.
  EXPECT_EQ(script_number_cast<int64_t>(-9223372036854775808.0), INT64_MIN);
  EXPECT_EQ(script_number_cast<uint64_t>(18446744073709551615.0), 0u);  // 2^64 after rounding
  EXPECT_EQ(script_number_cast<int32_t>(std::numeric_limits<double>::quiet_NaN()), 0);
  EXPECT_EQ(script_number_cast<int32_t>(std::numeric_limits<double>::infinity()), 0);
  // bool asks whether the value is nonzero and does not truncate first, or 0.5 would become false.
  EXPECT_TRUE(script_number_cast<bool>(0.5));
  EXPECT_FALSE(script_number_cast<bool>(0.0));
  EXPECT_EQ(script_number_cast<float>(-1e300), -std::numeric_limits<float>::infinity());
  // NaN survives in a floating type, whereas the integer casts above turn it into 0.
  EXPECT_TRUE(std::isnan(script_number_cast<float>(std::numeric_limits<double>::quiet_NaN())));
  enum class Level : int16_t { low = 1 };
  // An enum converts through its underlying type, here 16 bits: 65537 - 65536 = 1, which is low.
  EXPECT_EQ(script_number_cast<Level>(65537.0), Level::low);
}

// new_local and the plain call give Lua an object it collects; new gives one that stays until
// somebody deletes it. The count runs +1 and +2 for the two collected probes, stays at +2 while
// kept loses its Lua value, reaches +3 with the C++ delete, then +4 and +5 for the two deleted
// from Lua.
TEST_F(LuaPackageTest, NewLocalIsCollectedNewIsKeptDeleteFreesOnce) {
  const int destroyed = ScriptProbe::destroyed;
  ASSERT_EQ(run("local p = ScriptProbe:new_local(); p = nil; collectgarbage()"), "");
  EXPECT_EQ(ScriptProbe::destroyed, destroyed + 1);
  ASSERT_EQ(run("local p = ScriptProbe(); p = nil; collectgarbage()"), "");
  EXPECT_EQ(ScriptProbe::destroyed, destroyed + 2);

  ASSERT_EQ(run("kept = ScriptProbe:new(); kept.number = 5"), "");
  lua_getglobal(L, "kept");
  // The raw pointer is taken while the global still refers to the object. It does not keep the Lua
  // value alive, so the collection below can take that value and leave the object.
  auto* kept = static_cast<ScriptProbe*>(tolua_tousertype(L, -1, nullptr));
  lua_pop(L, 1);
  ASSERT_EQ(run("kept = nil; collectgarbage()"), "");
  EXPECT_EQ(ScriptProbe::destroyed, destroyed + 2);
  EXPECT_EQ(kept->number, 5);
  // Nothing in Lua will free this object any more, so the test does.
  delete kept;

  // Deleting and then collecting may add one to the count, not two: delete also takes the object
  // away from the collector.
  ASSERT_EQ(run("local p = ScriptProbe:new_local(); p:delete(); p = nil; collectgarbage()"), "");
  EXPECT_EQ(ScriptProbe::destroyed, destroyed + 4);
  ASSERT_EQ(run("local p = ScriptProbe:new(); p:delete(); collectgarbage()"), "");
  EXPECT_EQ(ScriptProbe::destroyed, destroyed + 5);

  // The same holds for records (a second free would stop the sanitizer).
  ASSERT_EQ(run(R"lua(
    local r = DynamicDataStruct:new_local()
    r:set_int_var("a", 1)
    r:delete()
    r = nil
    collectgarbage()
    kept_record = DynamicDataStruct:new()
    kept_record:set_int_var("a", 2)
  )lua"),
            "");
  lua_getglobal(L, "kept_record");
  auto* record = static_cast<DynamicDataStruct*>(tolua_tousertype(L, -1, nullptr));
  lua_pop(L, 1);
  ASSERT_EQ(run("kept_record = nil; collectgarbage()"), "");
  // Reading back the 2 set in Lua shows that the record outlived its Lua value.
  EXPECT_EQ(record->get_int_var("a"), 2);
  delete record;
}

// A stored array, a nested record and a vector element are parts of r or its vector, and freeing
// one alone would leave its owner with a dead part. The refused calls must change nothing, so the
// chunk goes on using array and nested and reads the results through r. For the shared empty array
// the expected text is nil, which accepts any error.
TEST_F(LuaPackageTest, DeleteRefusesObjectsThatLiveInsideOthers) {
  EXPECT_EQ(run(R"lua(
    local refused = "delete: the object belongs to another owner; delete only what 'new' made"
    local r = DynamicDataStruct()
    local array = r:set_int_array_var("a")
    local nested = r:set_dynamic_data_struct_var("n")
    local records = r:set_dynamic_data_struct_array_var("d")
    records:push_back(DynamicDataStruct())
    fails(function() array:delete() end, refused, "a stored array")
    fails(function() nested:delete() end, refused, "a nested record")
    fails(function() records[0]:delete() end, refused, "a vector element")
    fails(function() r:get_bool_array_var("missing"):delete() end, nil, "a shared empty array")
    -- Everything is still there.
    array:push_back(1)
    eq(r:get_int_array_var("a"):size(), 1)
    nested:set_int_var("x", 1)
    eq(r:get_dynamic_data_struct_var("n"):get_int_var("x"), 1)
    -- Results returned by value are Lua's and may be deleted.
    local d = r:diff(DynamicDataStruct())
    d:delete()
    fails(function() d:empty() end, "invalid 'self' in function 'empty'")
  )lua"),
            "");
}

// The token comes back by value, so Lua holds a copy of its own, and collecting it must run the
// destructor exactly once.
TEST_F(LuaPackageTest, CopiesOfClasslessTypesAreFreedWithTheirAllocator) {
  const int destroyed = ScriptToken::destroyed;
  ASSERT_EQ(run("token = ScriptProbe():make_token(); eq(tolua.type(token), 'ScriptToken')"), "");
  // A second starting point, taken after the call, keeps the temporaries out of the final check.
  // Their number can depend on how many copies the compiler leaves out, so the next line sets no
  // exact figure.
  const int after_call = ScriptToken::destroyed;  // the call's own temporaries
  EXPECT_GE(after_call, destroyed);
  ASSERT_EQ(run("token = nil; collectgarbage()"), "");
  EXPECT_EQ(ScriptToken::destroyed, after_call + 1);
}

}  // namespace
