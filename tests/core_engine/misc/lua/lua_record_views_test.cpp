/*
 * Exercises the Lua views over DynamicDataStruct records and over their vectors, checking both
 * what a script sees and what the C++ record holds afterwards. A typical test builds a record in
 * its own body, exposes it as a Lua global, runs a script that must give back an empty string, and
 * then inspects the record. Views reach the record itself, so writes pass in both directions
 * between C++ and Lua. The record is a local that dies with the test body while the global still
 * points at it, so no script may use that global afterwards.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <tolua++.h>
#include <lua.hpp>

#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct.h"
#include "core_engine/misc/lua/lua_helpers.h"
#include "core_engine/misc/lua/script_record_loan.h"
#include "core_engine/misc/scripting/misc_package.h"
#include "tests/core_engine/misc/lua/lua_helpers_fixture.h"
#include "tests/support/recording_logger.h"

namespace {

using D = DynamicDataStruct;

class LuaRecordViewsTest : public LuaHelpersFixture {
 protected:
  // The script defines `walk`, which flattens whatever `pairs` yields into one string, so content
  // and order are compared together: a vector holding 7 and 8 gives '1=7,2=8'.
  void SetUp() override {
    LuaHelpersFixture::SetUp();
    ASSERT_EQ(run(R"lua(
      function walk(v)
        local seen = {}
        for k, x in pairs(v) do seen[#seen + 1] = tostring(k) .. '=' .. tostring(x) end
        return table.concat(seen, ',')
      end
    )lua"),
              "");
  }

  // Makes `record` the global `name`, not owned by Lua.
  void expose(D& record, const char* name) {
    // Nothing here keeps `record` alive, so it must outlive every script that reads the global.
    tolua_pushusertype(L, &record, "DynamicDataStruct");
    lua_setglobal(L, name);
  }

  RecordingLogger logger;
};

// The value's Lua type picks the type of a new variable: a plain number becomes a double, while
// `short_int`, `int` and `float` force a narrower one. Assigning nil deletes, and does nothing for
// a name that is absent. Functions, tables with a metatable and boolean keys store nothing,
// without raising an error.
TEST_F(LuaRecordViewsTest, AssignmentsGiveTheRecordsTypes) {
  D r;
  r.set_double_var("c", 1);
  r.set_int_var("fixed", 4);
  expose(r, "r");
  ASSERT_EQ(run(R"(
    local v = dds(r)
    v.a = 3
    v.b = 'x'
    v.c = nil
    v.gone = nil
    v.s = short_int(70000)
    v.i = int(-7.9)
    v.f = float(2.5)
    v.t = {x = 1, inner = {y = 'z'}}
    v.flag = false
    v[5] = 'five'
    v.other = setmetatable({1}, {})
    v.fixed = 'text'
    v[true] = 1
    v.fn = print
    local ints = vector_int:new_local() ints:push_back(4) ints:push_back(5)
    v.ints = ints
    v.shorts = vector_short_int:new_local()
    v.co = coroutine.create(function() end)
  )"),
            "");
  // These twelve keys are all that may remain in the record. The count check below relies on that,
  // and so catches a stray entry from `v[true]` or `v.gone` that no other check looks for.
  struct Case {
    D::VarKey key;
    int32_t type;
  } cases[] = {{"a", D::T_DOUBLE},       {"b", D::T_STRING},       {"s", D::T_SHORT_INT},
               {"i", D::T_INT},          {"f", D::T_FLOAT},        {"t", D::T_DDS},
               {"flag", D::T_BOOL},      {5, D::T_STRING},         {"fixed", D::T_INT},
               {"ints", D::T_INT_ARRAY}, {"shorts", D::T_POINTER}, {"co", D::T_POINTER}};
  for (const Case& c : cases) {
    ASSERT_TRUE(r.is_var(c.key)) << c.key.to_string();
    EXPECT_EQ(r.get_var_type(c.key), c.type) << c.key.to_string();
  }
  EXPECT_FALSE(r.is_var("c"));
  EXPECT_FALSE(r.is_var("other"));
  EXPECT_FALSE(r.is_var("fn"));
  EXPECT_EQ(r.get_var_count(), std::size(cases));
  EXPECT_EQ(r.get_double_var("a"), 3.0);
  EXPECT_EQ(r.get_str_var("b"), "x");
  // 70000 does not fit in 16 bits and wraps: 70000 - 65536 = 4464.
  EXPECT_EQ(r.get_short_int_var("s"), 4464);
  // The fraction is dropped towards zero, so -7.9 gives -7 and not -8.
  EXPECT_EQ(r.get_int_var("i"), -7);
  EXPECT_EQ(r.get_float_var("f"), 2.5f);
  // An existing variable keeps its type. The text 'text' gives no integer, so the old 4 stays.
  EXPECT_EQ(r.get_int_var("fixed"), 4);
  EXPECT_EQ(r.get_dynamic_data_struct_var("t").get_var_type("x"), D::T_DOUBLE);
  EXPECT_EQ(
      r.get_dynamic_data_struct_var("t").get_dynamic_data_struct_var("inner").get_str_var("y"),
      "z");
  EXPECT_EQ(r.get_int_array_var("ints"), (std::vector<int32_t>{4, 5}));

  // Exactly one message is expected, for `vector_short_int`. That value is still stored, but as a
  // plain pointer, whereas `vector_int` is stored as an int array. The other rejected assignments
  // log nothing.
  const auto calls = logger.take();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].message, "Unknown userdata in dds_set: vector_short_int");
  EXPECT_EQ(calls[0].module, "lua_helpers");
  EXPECT_EQ(calls[0].level, Logger::WARNING);
  EXPECT_EQ(calls[0].line, 1291);
}

// Indices are 1-based. Reading outside the range gives nil, which is what ends a walk, but writing
// outside it raises an error, so a view cannot grow its vector. A key that is not a number reads
// as nil and is ignored on writing.
TEST_F(LuaRecordViewsTest, IntArrayViewReadsWalksAndStopsAtItsEnd) {
  D r;
  const std::vector<int32_t> arr{7, 8};
  r.set_int_array_var("arr", &arr);
  expose(r, "r");
  ASSERT_EQ(run(R"(
    local a = dds(r).arr
    eq(type(a), 'userdata')
    eq(a[1], 7) eq(a[2], 8) eq(a[3], nil) eq(a[0], nil) eq(a.x, nil)
    eq(#a, 2)
    fails(function() a[3] = 1 end, "std::vector index out of range")
    fails(function() a[0] = 1 end, "std::vector index out of range")
    eq(walk(a), '1=7,2=8')
    eq(select('#', a()), 0)
    a[2] = 9.9
    a.x = 1
    eq(vec_next(a, -1), nil)
  )"),
            "");
  // Only `a[2] = 9.9` got through, cut to 9. The two out-of-range writes and `a.x = 1` left no
  // trace.
  EXPECT_EQ(r.get_int_array_var("arr"), (std::vector<int32_t>{7, 9}));
}

// Each element type converts on writing: the number 12 becomes the string '12', 70000 wraps to
// 4464 in a short, and 1 becomes true in a bool vector. A table written to a string element is
// ignored. The fractions used are exact in binary, so they can be compared for equality even after
// passing through float.
TEST_F(LuaRecordViewsTest, VectorViewsOfEachElementType) {
  D r;
  const std::vector<std::string> words{"a", "b"};
  const std::vector<float> floats{0.5f};
  const std::vector<double> doubles{0.25};
  const std::vector<int16_t> shorts{3};
  // std::vector<bool> packs its elements and has no addressable bool, so it cannot share code that
  // takes a pointer or a plain reference to an element.
  const std::vector<bool> bits{true, false, true};
  r.set_string_array_var("words", &words);
  r.set_float_array_var("floats", &floats);
  r.set_double_array_var("doubles", &doubles);
  r.set_short_int_array_var("shorts", &shorts);
  r.set_bool_array_var("bits", &bits);
  // A pointer array has no view: reading it from Lua gives nil although the variable exists.
  r.set_pointer_array_var("pointers");
  expose(r, "r");
  ASSERT_EQ(run(R"(
    local v = dds(r)
    eq(v.pointers, nil)
    eq(walk(v.words), '1=a,2=b')
    v.words[2] = 12 eq(v.words[2], '12')
    v.words[1] = {} eq(v.words[1], 'a')
    v.floats[1] = 1.5 eq(v.floats[1], 1.5)
    v.doubles[1] = 0.125 eq(v.doubles[1], 0.125)
    v.shorts[1] = 70000 eq(v.shorts[1], 4464)
    eq(#v.bits, 3) eq(walk(v.bits), '1=true,2=false,3=true')
    v.bits[2] = 1 eq(v.bits[2], true)
    v.copy = v.words
    local t = vector_int:new_local() t:push_back(1) t:push_back(2)
    local w = vec(t)
    eq(#w, 2) w[1] = 5 eq(t[0], 5)
    eq(vec(r), nil) eq(vec(5), nil) eq(vec(), nil)
  )"),
            "");
  // Assigning one view to a variable copies the vector as it stands, so `copy` includes the
  // earlier write of '12'.
  EXPECT_EQ(r.get_string_array_var("copy"), (std::vector<std::string>{"a", "12"}));
  EXPECT_EQ(r.get_bool_array_var("bits"), (std::vector<bool>{true, true, true}));
}

TEST_F(LuaRecordViewsTest, PairsGetVarsAndNestedRecords) {
  D r;
  r.set_int_var("n", 1);
  r.set_str_var("s", "x");
  r.set_int_var(5, 50);
  r.set_dynamic_data_struct_var("inner")->set_bool_var("b", true);
  // The length is given because the data holds a zero byte. `get_vars` returns all three bytes as
  // a Lua string, while reading the same variable through a view gives a userdata.
  r.set_data_var("data", "a\0b", 3);
  expose(r, "r");
  // The expected order is taken from the record's own iterator, so the test fixes no particular
  // order and only requires `pairs` to agree with C++.
  std::string order;
  for (auto it = r.begin(); it != r.end(); ++it) order += it.key().to_string() + ",";
  lua_pushstring(L, order.c_str());
  lua_setglobal(L, "order");
  // `get_vars` returns one value for each key asked for, even for a missing or unusable key, so
  // later results keep their positions. Given something that is not a record, it returns no values
  // at all.
  ASSERT_EQ(run(R"(
    local v = dds(r)
    local keys = {}
    for k, x in pairs(v) do
      keys[#keys + 1] = tostring(k) .. ','
      if k == 'inner' then eq(type(x), 'userdata') eq(x.b, true) end
    end
    eq(table.concat(keys), order)
    eq(dds_next(v, 'missing'), nil)
    eq(dds_next(v, true), nil)
    local a, b, c = get_vars(r, 'missing', 5, 'data')
    eq(a, nil) eq(b, 50) eq(c, 'a\0b')
    eq(select('#', get_vars(r, 'n', 's', {})), 3)
    eq(get_vars(r, 'inner').b, true)
    eq(select('#', get_vars(5, 'n')), 0)
    eq(walk({1, 2}), '1=1,2=2')
    eq(select('#', pairs({})), 3)
    eq(v.inner.missing, nil)
    v.inner.b = false
    eq(type(v.data), 'userdata')
  )"),
            "");
  EXPECT_FALSE(r.get_dynamic_data_struct_var("inner").get_bool_var("b"));
}

TEST_F(LuaRecordViewsTest, GetVarsOnARecordByAddressShowsACopy) {
  D r;
  r.set_dynamic_data_struct_var("inner")->set_int_var("x", 1);
  // A light userdata carries only an address and no type, so the helpers accept it only while a
  // loan for that address is open.
  lua_pushlightuserdata(L, &r);
  lua_setglobal(L, "p");
  {
    // Native code lends the address for the length of the call.
    ScriptRecordLoan loan(&r);
    ASSERT_EQ(run("local inner = get_vars(p, 'inner') inner.x = int(2) eq(inner.x, 2)"), "");
  }
  // The write of 2 went to the copy that `get_vars` made, unlike a write through `dds`, which
  // changes the record.
  EXPECT_EQ(r.get_dynamic_data_struct_var("inner").get_int_var("x"), 1);
  // With the loan ended, the same call returns no values, not even a nil.
  ASSERT_EQ(run("eq(select('#', get_vars(p, 'inner')), 0)"), "");
  // The copy's userdata may still await collection, so collecting after the record is emptied
  // checks that its clean-up does not depend on the record's contents.
  r.clear();
  ASSERT_EQ(run("collectgarbage()"), "");
}

// Views look their variable up again on every access: a view whose variable
// went away raises an error instead of reading freed storage.
TEST_F(LuaRecordViewsTest, ViewsOfDeletedVariablesRaiseErrors) {
  D r;
  r.set_dynamic_data_struct_var("outer")->set_dynamic_data_struct_var("inner")->set_int_var("x", 1);
  const std::vector<int32_t> arr{1, 2};
  r.set_int_array_var("arr", &arr);
  std::vector<D> list(2);
  list[1].set_int_var("y", 2);
  r.set_dynamic_data_struct_array_var("list", &list);
  expose(r, "r");
  ASSERT_EQ(run(R"(
    local v = dds(r)
    inner = v.outer.inner
    arr = v.arr
    second = v.list[2]
    eq(inner.x, 1) eq(arr[2], 2) eq(second.y, 2)
  )"),
            "");
  r.get_dynamic_data_struct_var("outer").delete_var("inner");
  r.delete_var("arr");
  // Shrinking to one element removes index 1, which Lua's `second` views as `list[2]`.
  r.get_dynamic_data_struct_array_var("list").resize(1);
  // A variable that comes back under the same name with another type does not revive the view:
  // after `inner = 5` or a string in `arr`, access still raises. Deleting the record a view was
  // made from has the same effect. `__gc` is called twice by hand because finalising a view again
  // must do no harm, and metamethods must reject a userdata of another type.
  ASSERT_EQ(run(R"lua(
    local gone = 'dds: the viewed record no longer exists'
    fails(function() return inner.x end, gone)
    fails(function() inner.x = 2 end, gone)
    fails(function() return pairs(inner) and dds_next(inner) end, gone)
    fails(function() return table_from_dds(inner) end, gone)
    fails(function() return copy_table(inner) end, gone)
    fails(function() return undds(inner) end, gone)
    fails(function() print(inner) end, gone)
    fails(function() return second.y end, gone)
    fails(function() return arr[1] end, "vec: the viewed vector no longer exists")
    fails(function() return #arr end, "vec: the viewed vector no longer exists")
    dds(r).outer.inner = 5
    fails(function() return inner.x end, gone)
    dds(r).arr = 'now a string'
    fails(function() arr[1] = 3 end, "vec: the viewed vector no longer exists")
    r2 = DynamicDataStruct:new()
    local owned = dds(r2)
    r2:delete()
    fails(function() return owned.x end, gone)
    getmetatable(owned).__gc(owned)
    getmetatable(owned).__gc(owned)
    fails(function() return owned.x end, gone)
    local ok, err = pcall(getmetatable(owned).__index, r, 'x')
    eq(ok, false)
    assert(err:find('_dds_mt expected'), err)
  )lua"),
            "");
  // Dropping the globals lets the finalisers run on views whose variables are gone, which must not
  // raise.
  ASSERT_EQ(run("inner, arr, second = nil collectgarbage()"), "");
}

// A view holds no counted handle: copies that share the record's body do
// not see changes made through the view, and the view keeps seeing its
// record after the record's body was made private.
TEST_F(LuaRecordViewsTest, ViewsFollowTheirRecordThroughCopyOnWrite) {
  D r;
  r.set_dynamic_data_struct_var("a")->set_int_var("x", 1);
  expose(r, "r");
  ASSERT_EQ(run("a = dds(r).a"), "");
  const D before = r;
  r.set_int_var("other", 2);  // r's body becomes private here
  r.get_dynamic_data_struct_var("a").set_int_var("x", 3);
  ASSERT_EQ(run("eq(a.x, 3) a.x = int(4)"), "");
  EXPECT_EQ(r.get_dynamic_data_struct_var("a").get_int_var("x"), 4);
  EXPECT_EQ(before.get_dynamic_data_struct_var("a").get_int_var("x"), 1);
  // Sharing the body again makes the next write come from Lua. The view must detach the record
  // first, or `shared` would read 5 instead of 4.
  const D shared = r;
  ASSERT_EQ(run("a.x = int(5)"), "");
  EXPECT_EQ(r.get_dynamic_data_struct_var("a").get_int_var("x"), 5);
  EXPECT_EQ(shared.get_dynamic_data_struct_var("a").get_int_var("x"), 4);
}

TEST_F(LuaRecordViewsTest, RecordArraysSharingAndStoringIntoItself) {
  D r;
  std::vector<D> list(2);
  r.set_dynamic_data_struct_array_var("list", &list);
  D other;
  other.set_int_var("z", 9);
  expose(r, "r");
  expose(other, "other");
  // Storing a view copies the record behind it, so `sub` keeps y = 2 after `list[1].y` becomes 3.
  // A number is no record, so `v.list[2] = 5` leaves the element as it was.
  ASSERT_EQ(run(R"(
    local v = dds(r)
    v.list[1] = {y = 2}
    v.list[2] = dds(other)
    v.list[2] = 5
    eq(v.list[1].y, 2) eq(v.list[2].z, 9)
    v.me = v
    v.sub = v.list[1]
    v.list[1].y = 3
    eq(v.sub.y, 2)
    eq(#v.list, 2)
  )"),
            "");
  EXPECT_EQ(r.get_dynamic_data_struct_array_var("list")[1].get_int_var("z"), 9);
  // `v.me = v` stores the record as it was before `me` existed, so no cycle arises.
  EXPECT_FALSE(r.get_dynamic_data_struct_var("me").is_var("me"));
  EXPECT_TRUE(r.get_dynamic_data_struct_var("me").is_var("list"));
}

TEST_F(LuaRecordViewsTest, DdsUnddsAndTheOtherHelpersOnViews) {
  D r;
  r.set_int_var("a", 1);
  r.set_dynamic_data_struct_var("inner")->set_str_var("s", "t");
  expose(r, "r");
  ::testing::internal::CaptureStdout();
  // `undds` on a view of a whole record gives back that same record, and on a nested view a
  // DynamicDataStruct userdata. Wrong or absent arguments give nil instead of an error.
  ASSERT_EQ(run(R"(
    eq(dds(), nil) eq(dds(5), nil) eq(dds(vector_int:new_local()), nil)
    eq(undds(), nil) eq(undds(r), nil) eq(undds({}), nil)
    local v = dds(r)
    eq(undds(v), r)
    local inner = undds(v.inner)
    eq(tolua.type(inner), 'DynamicDataStruct')
    eq(inner:get_str_var('s'), 't')
    eq(table_from_dds(v).a, 1)
    eq(table_from_dds(v.inner).s, 't')
    local t = copy_table(v)
    eq(t.a, 1) eq(t.inner.s, 't')
    print(v, 5)
  )"),
            "");
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("a"), std::string::npos);
  EXPECT_NE(out.find("inner"), std::string::npos);
  // `print` sends the view to stdout and the plain 5 to the logger, so one message is expected.
  const auto calls = logger.take();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].message, "5");
  EXPECT_EQ(calls[0].module, "LUA");
}

// Each view looks its whole path up again, iteratively: deep chains cost
// time, not native stack.
TEST_F(LuaRecordViewsTest, DeepChainsOfViews) {
  D r;
  expose(r, "r");
  ASSERT_EQ(run(R"(
    local v = dds(r)
    for i = 1, 300 do v.n = {} v = v.n end
    v.x = 1
    eq(v.x, 1)
  )"),
            "");
  // Walking the nested records from C++ shows that all 300 levels were written into `r` itself and
  // that `x` landed in the deepest one.
  const D* at = &r;
  int depth = 0;
  while (at->is_var("n")) {
    at = &at->get_dynamic_data_struct_var("n");
    ++depth;
  }
  EXPECT_EQ(depth, 300);
  EXPECT_EQ(at->get_double_var("x"), 1.0);
}

}  // namespace
