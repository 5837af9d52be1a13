/*
 * Checks the vector types bound to Lua: element conversion, copying, bounds errors and access to
 * records by reference. Most of the checks are Lua code, with native setup only for a read-only
 * record vector. Indices start at 0 as in C++, and a bad index raises a Lua error instead of
 * growing the vector or returning nil.
 */
#include <tolua++.h>

#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct.h"
#include "core_engine/misc/lua/script_vectors.h"
#include "tests/core_engine/misc/scripting/lua_package_fixture.h"

namespace {

TEST_F(LuaPackageTest, VectorsStoreConvertCopyAndClear) {
  // Numbers are cut towards zero when stored as integers: 3.9 becomes 3 and -2.5 becomes -2.
  // Growing by resize fills with false or empty strings.
  EXPECT_EQ(run(R"lua(
    local v = vector_int()
    v:push_back(3.9)
    v:push_back(-2.5)
    eq(v:size(), 2)
    eq(v[0], 3)
    eq(v[1], -2)

    local b = vector_bool()
    b:resize(3)
    eq(b:size(), 3)
    b[1] = true
    eq(b[0], false)
    eq(b[1], true)
    eq(b[2], false)

    local s = vector_string()
    s:resize(2)
    eq(s[0], "")
    eq(s[1], "")
    s:push_back("x")
    eq(s:back(), "x")
    eq(s:size(), 3)
    s:resize(1)
    eq(s:size(), 1)

    -- Copies by the three constructor forms are independent of the source.
    for _, make in ipairs({function(src) return vector_int(src) end,
                           function(src) return vector_int:new_local(src) end,
                           function(src) return vector_int:new(src) end}) do
      local copy = make(v)
      copy:push_back(9)
      eq(copy:size(), 3)
      eq(v:size(), 2)
      copy:delete()
    end

    local d = vector_double()
    d:resize(5)
    d:clear()
    eq(d:size(), 0)
    eq(d:empty(), true)

    -- String keys reach the members; there is no length operator.
    eq(type(v.size), "function")
    fails(function() return #v end)
  )lua"),
            "");
}

TEST_F(LuaPackageTest, VectorIndicesOutsideTheVectorRaiseErrors) {
  // An index is reduced to 32 bits before the check, so 2^32 + 5 is reported as 5. The last two
  // lines show that the failed accesses left the vector as it was.
  EXPECT_EQ(run(R"lua(
    local v = vector_int()
    v:push_back(1)
    v:push_back(2)
    local cases = {
      {"read past the end", function() return v[2] end, "index 2 out of range (size 2)"},
      {"read before the start", function() return v[-1] end, "index -1 out of range (size 2)"},
      {"write past the end", function() v[5] = 1 end, "index 5 out of range (size 2)"},
      {"index past 32 bits", function() return v[2^32 + 5] end, "index 5 out of range (size 2)"},
      {"bool vector", function() return vector_bool()[0] end, "index 0 out of range (size 0)"},
      {"string vector write", function() vector_string()[0] = "x" end,
       "index 0 out of range (size 0)"},
      {"record vector read", function() return vector_dds()[0] end,
       "index 0 out of range (size 0)"},
      {"record vector write", function() vector_dds()[3] = DynamicDataStruct() end,
       "index 3 out of range (size 0)"},
      {"back of an empty string vector", function() return vector_string():back() end,
       "back of an empty vector"},
      {"back of an empty record vector", function() return vector_dds():back() end,
       "back of an empty vector"},
      {"negative size", function() vector_int():resize(-1) end, "invalid size -1"},
    }
    for _, case in ipairs(cases) do fails(case[2], case[3], case[1]) end
    eq(v:size(), 2)
    eq(v[1], 2)
  )lua"),
            "");
}

TEST_F(LuaPackageTest, RecordVectorsHandOutTheirElements) {
  // Static because Lua keeps a plain pointer to it, and the state closes only in TearDown, after
  // the locals of this test are gone.
  static vector_dds read_only(1);
  read_only[0].set_int_var("x", 9);
  // The const in the type name makes this a read-only value to the binding, which must still offer
  // size, empty and copying.
  tolua_pushusertype(L, &read_only, "const vector_dds");
  lua_setglobal(L, "ro_records");
  // push_back and assignment store copies, while an index read gives the stored element. Hence
  // changing d[0] to 2 leaves `rec` and d[1] at 1, and after d[1] = d[0] a change of d[1] to 3
  // leaves d[0] at 2.
  EXPECT_EQ(run(R"lua(
    local d = vector_dds()
    local rec = DynamicDataStruct()
    rec:set_int_var("a", 1)
    d:push_back(rec)
    d:push_back(rec)
    -- The index read gives the element itself; the stored copy is separate.
    d[0]:set_int_var("a", 2)
    eq(d[0]:get_int_var("a"), 2)
    eq(rec:get_int_var("a"), 1)
    eq(d[0], d[0])
    eq(d:back():get_int_var("a"), 1)
    d[1] = d[0]
    eq(d[1]:get_int_var("a"), 2)
    d[1]:set_int_var("a", 3)
    eq(d[0]:get_int_var("a"), 2)

    eq(ro_records:size(), 1)
    eq(ro_records:empty(), false)
    local copy = vector_dds(ro_records)
    eq(copy[0]:get_int_var("x"), 9)
  )lua"),
            "");
}

}  // namespace
