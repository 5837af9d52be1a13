/*
 * Runs the Lua helper functions in a fresh state for each test: tables become records and back,
 * directly, through packed bytes and by name or registry reference; data files run under limits;
 * and the printing, error and frame-loop helpers are driven from scripts. Tests share data with
 * scripts through globals: set_record exposes a C++ record, run executes a chunk and returns its
 * error text, and eq or same raise on a mismatch, so an empty result means that the chunk's checks
 * held. Log calls are recorded and drained by take(), so a test empties the recorder before a step
 * whose calls it counts.
 */
#include "core_engine/misc/lua/lua_helpers.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <tolua++.h>
#include <lua.hpp>

#include "core_engine/misc/logging/logger.h"
#include "core_engine/misc/scripting/misc_package.h"
#include "core_engine/misc/scripting/script_data_file.h"
#include "core_engine/misc/utilities/application_loop.h"
#include "tests/core_engine/misc/lua/lua_helpers_fixture.h"
#include "tests/support/recording_logger.h"
#include "tests/support/temp_dir.h"

namespace {

using D = DynamicDataStruct;

// Compared literally with the logged source; it lacks the lua directory of the header's path, so
// the two are not interchangeable.
const char* const kSource = "core_engine/misc/lua_helpers";

// Lua-side checks shared by the tests (eq comes from the fixture).
const char* const kLuaSupport = R"lua(
-- Deep comparison of plain tables; typed objects compare by identity.
function same(a, b, path)
  path = path or "t"
  if type(a) ~= "table" or type(b) ~= "table" then
    if a ~= b then error(path .. ": got " .. tostring(a) .. ", want " .. tostring(b), 2) end
    return
  end
  for k, v in pairs(b) do same(a[k], v, path .. "." .. tostring(k)) end
  for k, v in pairs(a) do
    if b[k] == nil then error(path .. ": unexpected key " .. tostring(k), 2) end
  end
end

-- vector_int packs itself into records; vector_float does not.
function vector_int.pack_to_dds(v)
  local r = DynamicDataStruct:new_local()
  for i = 0, v:size() - 1 do r:set_int_var(i, v[i]) end
  return r
end
function vector_int.unpack_from_dds(v, r)
  local i = 0
  while r:is_var(i) do v:push_back(r:get_int_var(i)); i = i + 1 end
end
)lua";

class LuaHelpersTest : public LuaHelpersFixture {
 protected:
  void SetUp() override {
    LuaHelpersFixture::SetUp();
    ASSERT_EQ(run(kLuaSupport), "");
    // The recorder exists before SetUp runs, so calls logged during set-up are dropped here and
    // each test counts from none.
    logger.take();
  }

  // Lua gets only a pointer: the record stays the caller's and has to outlive each script that
  // uses the name.
  void set_record(const char* name, D* record) {
    tolua_pushusertype(L, record, "DynamicDataStruct");
    lua_setglobal(L, name);
  }

  // Messages of the logged calls, in order.
  std::vector<std::string> messages() {
    std::vector<std::string> out;
    for (const auto& c : logger.take()) out.push_back(c.message);
    return out;
  }

  std::string write_file(const std::string& name, const std::string& text) {
    const std::string path = dir.file(name);
    // Binary mode keeps dumped chunks byte for byte, and the temporary stream closes at the end of
    // the statement, so the file is complete when its path is returned.
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

  RecordingLogger logger;
  TempDir dir;
};

std::string color(int n) {
  return log_color_codes[n];
}

// ---- table to record ----

struct Expected {
  D::VarKey key;
  int32_t type;
  // Compared through to_double for every type except T_STRING, which uses text, and T_DDS, which
  // is checked for presence and type alone.
  double number = 0;
  const char* text = nullptr;
};

// A Lua expression and the whole record expected from it; an entry missing from vars must be
// absent from the record, since the counts are compared.
struct TableCase {
  const char* table;
  std::vector<Expected> vars;
};

TEST_F(LuaHelpersTest, TableToRecordByValueKind) {
  // Typed numbers are cut to their type: short_int(70000) wraps to 70000 - 65536 = 4464 and
  // int(-3.7) drops the fraction to give -3. Number keys lose their fraction towards zero as well,
  // so 2.9 becomes 2 and -2.9 becomes -2, while the string '7' stays a string key. Boolean and
  // table keys, functions and coroutines leave no entry.
  const TableCase cases[] = {
      {"{1, 2, 3}", {{1, D::T_DOUBLE, 1}, {2, D::T_DOUBLE, 2}, {3, D::T_DOUBLE, 3}}},
      {"{hp = int(5), s = short_int(70000), f = float(0.1), n = int(-3.7)}",
       {{"hp", D::T_INT, 5},
        {"s", D::T_SHORT_INT, 4464},
        {"f", D::T_FLOAT, 0.1f},
        {"n", D::T_INT, -3}}},
      // A marker code that names no number type drops the entry; a marker
      // without a number at [1] is an ordinary nested table.
      {"{a = setmetatable({1}, {7}), b = setmetatable({x = 1}, {'s'})}", {{"b", D::T_DDS}}},
      {"{[true] = 1, [{}] = 2, [2.9] = 'a', [-2.9] = 'b', ['7'] = 'c'}",
       {{2, D::T_STRING, 0, "a"}, {-2, D::T_STRING, 0, "b"}, {"7", D::T_STRING, 0, "c"}}},
      {"{flag = false, name = 'n', fn = print, co = coroutine.create(function() end)}",
       {{"flag", D::T_BOOL, 0}, {"name", D::T_STRING, 0, "n"}}},
      // A table that contains itself ends the walk.
      {"(function() local t = {a = 1} t.me = t t.sub = {up = t} return t end)()",
       {{"a", D::T_DOUBLE, 1}, {"sub", D::T_DDS}}},
      // Without allow, an object that cannot pack itself is dropped.
      {"{v = vector_float:new_local()}", {}},
  };
  for (const TableCase& c : cases) {
    SCOPED_TRACE(c.table);
    D record;
    set_record("r", &record);
    ASSERT_EQ(run(std::string("table_to_dds(") + c.table + ", r)"), "");
    EXPECT_EQ(record.get_var_count(), c.vars.size());
    for (const Expected& e : c.vars) {
      SCOPED_TRACE(e.key.to_string());
      ASSERT_TRUE(record.is_var(e.key));
      ASSERT_EQ(record.get_var_type(e.key), e.type);
      const D::Var* v = record.lookup(e.key);
      if (e.type == D::T_STRING) {
        EXPECT_STREQ(v->c_str(), e.text);
      } else if (e.type != D::T_DDS) {
        // Exact comparison works for f since the expected value is 0.1f, widened to double as the
        // stored float is.
        EXPECT_EQ(v->to_double(), e.number);
      }
    }
  }
}

TEST_F(LuaHelpersTest, NestedTablesAndTypedNumbersKeepTheirShape) {
  D record;
  set_record("r", &record);
  ASSERT_EQ(run("table_to_dds({n = {m = {k = short_int(-1)}}, float(2)}, r)"), "");
  EXPECT_EQ(
      record.get_dynamic_data_struct_var("n").get_dynamic_data_struct_var("m").get_short_int_var(
          "k"),
      -1);
  EXPECT_EQ(record.get_var_type(1), D::T_FLOAT);
  // Untyped numbers keep an existing float variable a float.
  ASSERT_EQ(run("table_to_dds({[1] = 3.5}, r)"), "");
  EXPECT_EQ(record.get_var_type(1), D::T_FLOAT);
  EXPECT_FLOAT_EQ(record.get_float_var(1), 3.5f);
  // The typed-number constructors build one-element tables with a marker.
  ASSERT_EQ(run("local x = int(4) eq(x[1], 4) eq(getmetatable(x)[1], 0)"
                "eq(getmetatable(short_int(1))[1], 10) eq(getmetatable(float(1))[1], 1)"),
            "");
}

TEST_F(LuaHelpersTest, ObjectsPackThemselvesOrBecomeReferencesWhenAllowed) {
  D record;
  set_record("r", &record);
  // vector_int has the pack_to_dds defined in kLuaSupport and vector_float has none, so with the
  // third argument true the first becomes a nested record and the second a reference.
  ASSERT_EQ(run("v = vector_int:new_local() v:push_back(4) v:push_back(5)"
                "f = vector_float:new_local()"
                "table_to_dds({packed = v, ref = f}, r, true)"),
            "");
  ASSERT_EQ(record.get_var_type("packed"), D::T_DDS);
  const D& packed = record.get_dynamic_data_struct_var("packed");
  // The class name lies beside the elements under the key -12345, and reading back uses it to
  // choose the class.
  EXPECT_EQ(packed.get_str_var(-12345), "vector_int");
  // The elements are keyed from 0 by the pack loop, so key 1 holds the second value pushed.
  EXPECT_EQ(packed.get_int_var(1), 5);
  ASSERT_EQ(record.get_var_type("ref"), D::T_DATA);
  EXPECT_EQ(record.get_data_var_size("ref"), 24);
  uint32_t marker = 0;
  // The marker is the first four bytes of the block; memcpy reads them without assuming alignment.
  std::memcpy(&marker, record.get_data_var("ref"), 4);
  EXPECT_EQ(marker, 0xACBDEF12u);
  // Back in this process: the object is rebuilt through its class, and the
  // reference is the same object.
  ASSERT_EQ(run("local t = {} dds_to_table(r, t)"
                "eq(t.ref, f, 'ref') eq(tolua.type(t.packed), 'vector_int')"
                "eq(t.packed:size(), 2) eq(t.packed[0], 4) eq(t.packed[1], 5)"),
            "");
}

TEST_F(LuaHelpersTest, ClassWithoutUnpackRaisesTheNamedError) {
  D record;
  // A nested record with a string under -12345 is rebuilt as an object of the global with that
  // name. With only new_local the missing unpack_from_dds is named, with only unpack_from_dds the
  // missing new_local, and with no such global the entry is skipped without an error.
  record.set_dynamic_data_struct_var("o")->set_str_var(-12345, "Foo");
  record.get_dynamic_data_struct_var("o").set_int_var("x", 1);
  set_record("r", &record);
  ASSERT_EQ(run("Foo = {new_local = function() return {} end}"
                "local ok, err = pcall(dds_to_table, r, {})"
                "eq(ok, false) eq(err, \"no 'unpack_from_dds' method for type 'Foo'\")"
                "Foo = {unpack_from_dds = print}"
                "ok, err = pcall(dds_to_table, r, {})"
                "eq(err, \"no 'new_local' method for type 'Foo'\")"
                "Foo = nil local t = {} dds_to_table(r, t) eq(t.o, nil, 'no class: skipped')"),
            "");
  // A native caller gets the error reported, not thrown.
  ASSERT_EQ(run("Foo = {new_local = function() return {} end} target = {}"), "");
  lua_getglobal(L, "target");
  const int ref = luaL_ref(L, LUA_REGISTRYINDEX);
  // No pcall surrounds this call, so a raised error would reach Lua's panic function and end the
  // process.
  dds_to_table_by_ref(L, &record, ref);
  EXPECT_EQ(lua_gettop(L), 0);
  const auto logged = messages();
  ASSERT_FALSE(logged.empty());
  EXPECT_EQ(logged.back(), color(13) + "no 'unpack_from_dds' method for type 'Foo'");
  luaL_unref(L, LUA_REGISTRYINDEX, ref);
}

// ---- record to table ----

TEST_F(LuaHelpersTest, EveryRecordTypeBecomesItsTable) {
  D record;
  record.set_int_var("i", -7);
  record.set_short_int_var("s", 12);
  record.set_float_var("f", 0.5f);
  record.set_double_var("d", 2.25);
  record.set_bool_var("b", true);
  record.set_str_var("str", "text");
  const std::vector<int32_t> ints{4, 5};
  record.set_int_array_var("ia", &ints);
  const std::vector<int16_t> shorts{-1};
  record.set_short_int_array_var("sa", &shorts);
  const std::vector<float> floats{1.5f};
  record.set_float_array_var("fa", &floats);
  const std::vector<double> doubles{0.25, 8};
  record.set_double_array_var("da", &doubles);
  const std::vector<std::string> strings{"a", "b"};
  record.set_string_array_var("stra", &strings);
  const std::vector<bool> bools{true, false};
  record.set_bool_array_var("ba", &bools);
  std::vector<D> items(2);
  items[0].set_int_var("x", 1);
  items[1].set_str_var(-12345, "vector_int");  // no class in arrays
  record.set_dynamic_data_struct_array_var("dsa", &items);
  record.set_dynamic_data_struct_var("n")->set_int_var(3, 9);
  // Pointers and plain data blocks have no Lua form; same() rejects unexpected keys, so the table
  // below also proves that p, pa, data and short_data are left out.
  int anything = 0;
  record.set_pointer_var("p", &anything);
  const std::vector<void*> pointers{&anything};
  record.set_pointer_array_var("pa", &pointers);
  // As long as a reference but without its marker at the front, so the size alone must not make it
  // one.
  const char other_data[24] = {1, 2, 3};
  record.set_data_var("data", other_data, 24);
  record.set_data_var("short_data", other_data, 3);
  set_record("r", &record);
  // The record's arrays come back as tables indexed from 0. table_from_dds returns nothing for no
  // argument or a number, but raises for a userdata that is not a record.
  ASSERT_EQ(run(R"(
    local t = {} dds_to_table(r, t)
    same(t, {i = -7, s = 12, f = 0.5, d = 2.25, b = true, str = "text",
             ia = {[0] = 4, [1] = 5}, sa = {[0] = -1}, fa = {[0] = 1.5},
             da = {[0] = 0.25, [1] = 8}, stra = {[0] = "a", [1] = "b"},
             ba = {[0] = true, [1] = false},
             dsa = {[0] = {x = 1}, [1] = {[-12345] = "vector_int"}},
             n = {[3] = 9}})
    same(table_from_dds(r), t)
    eq(select('#', table_from_dds()), 0, 'no argument')
    eq(select('#', table_from_dds(5)), 0, 'number')
    local ok, err = pcall(table_from_dds, newproxy(false))
    eq(err, 'table_from_dds: invalid dds')
  )"),
            "");
}

TEST_F(LuaHelpersTest, NumberedKeysStayKeysBothWays) {
  // A Lua list becomes variables keyed 1 to 3 rather than an array, so it returns with its first
  // element at 1.
  ASSERT_EQ(run("local r = dds_from_table({1, 2, 3}) eq(tolua.type(r), 'DynamicDataStruct')"
                "eq(r:get_var_type(1), 13) same(table_from_dds(r), {1, 2, 3})"
                "eq(select('#', dds_from_table(4)), 0)"),
            "");
}

// ---- through the packed form ----

TEST_F(LuaHelpersTest, TableRecordBytesRecordTableRoundTrip) {
  D record;
  set_record("r", &record);
  ASSERT_EQ(run(R"(
    v = vector_int:new_local() v:push_back(11)
    f = vector_float:new_local()
    table_to_dds({i = int(7), s = short_int(3), fl = float(0.5), d = 2.25, b = true,
                  str = "te\0xt", nested = {x = 1, [5] = "five", deeper = {y = false}},
                  [3] = false, [-4] = -1.5, obj = v, ref = f}, r, true)
  )"),
            "");
  std::vector<uint8_t> bytes;
  record.pack(bytes);
  D back;
  ASSERT_TRUE(back.unpack(bytes.data(), static_cast<uint32_t>(bytes.size())));
  // Only the record rebuilt by unpack is marked as coming from bytes; packing leaves its source
  // unmarked.
  EXPECT_TRUE(back.is_from_bytes());
  EXPECT_FALSE(record.is_from_bytes());
  set_record("b", &back);
  // Typed numbers come back as numbers, strings end at the NUL, the packed
  // object as a plain table, and the reference as nothing.
  ASSERT_EQ(run(R"(
    local t = {} dds_to_table(b, t)
    same(t, {i = 7, s = 3, fl = 0.5, d = 2.25, b = true, str = "te",
             nested = {x = 1, [5] = "five", deeper = {y = false}}, [3] = false, [-4] = -1.5,
             obj = {[0] = 11, [-12345] = "vector_int"}})
  )"),
            "");

  // A reference copied out of received bytes into a local record, with a
  // tag this process never issued, names no object either.
  D local;
  ASSERT_TRUE(local.copy_var_from(back, "ref"));
  uint8_t* block = static_cast<uint8_t*>(local.get_data_var("ref"));
  // Bytes 0 to 3 hold the marker, so this changes the first byte after it: the block still looks
  // like a reference and has to be turned down for its tag.
  block[4] ^= 0x5a;
  set_record("l", &local);
  ASSERT_EQ(run("local t = {} dds_to_table(l, t) eq(next(t), nil)"), "");
}

// ---- native entry points ----

TEST_F(LuaHelpersTest, ByNameAndByRefFillRecordsAndLogMissingTables) {
  ASSERT_EQ(run("config = {w = 3, name = 'x'} notatable = 5"), "");
  D record;
  table_to_dds_by_name(L, &record, "config", false);
  EXPECT_EQ(record.get_double_var("w"), 3);
  EXPECT_EQ(lua_gettop(L), 0);
  table_to_dds_by_name(L, &record, "missing", false);
  auto calls = logger.take();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].message, "Table not found: missing");
  EXPECT_EQ(calls[0].module, "LuaHelpers");
  EXPECT_EQ(calls[0].level, Logger::ERROR_MINOR);
  EXPECT_EQ(calls[0].line, 47);

  lua_getglobal(L, "config");
  const int ref = luaL_ref(L, LUA_REGISTRYINDEX);
  D by_ref;
  table_to_dds_by_ref(L, &by_ref, ref, false);
  EXPECT_EQ(by_ref.get_str_var("name"), "x");
  by_ref.set_int_var("added", 1);
  // The reference names the table itself, so the added entry shows up in the global config.
  dds_to_table_by_ref(L, &by_ref, ref);
  ASSERT_EQ(run("eq(config.added, 1)"), "");
  lua_getglobal(L, "notatable");
  // A valid slot that holds a number instead of a table: both directions log one line each and
  // leave the stack level.
  const int bad = luaL_ref(L, LUA_REGISTRYINDEX);
  table_to_dds_by_ref(L, &by_ref, bad, false);
  dds_to_table_by_ref(L, &by_ref, bad);
  calls = logger.take();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].message, "Ref " + std::to_string(bad) + " is not a table");
  EXPECT_EQ(calls[0].line, 66);
  EXPECT_EQ(calls[1].line, 87);
  EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(LuaHelpersTest, DataFilesRunWithoutSystemAccess) {
  const std::string marker = dir.file("pwned");
  // Each probe stores a boolean in world. A named field takes only the first of pcall's results,
  // so exec and escape hold false when the call failed, and the guarded failures let the file run
  // to its end.
  const std::string data = write_file("map.lua", R"(
    world = {name = "map", size = int(64), tiles = {1, 2},
             no_os = os == nil, no_io = io == nil, no_debug = debug == nil,
             no_package = package == nil,
             exec = pcall(function() return os.execute("touch )" +
                                                     marker + R"(") end),
             binary = loadstring(string.dump(function() end)) == nil,
             escape = pcall(dofile, "../x.lua")}
  )");
  D record = script_file_to_dds(data, "world");
  EXPECT_EQ(record.get_str_var("name"), "map");
  EXPECT_EQ(record.get_int_var("size"), 64);
  EXPECT_EQ(record.get_dynamic_data_struct_var("tiles").get_double_var(2), 2);
  for (const char* flag : {"no_os", "no_io", "no_debug", "no_package", "binary"}) {
    EXPECT_TRUE(record.get_bool_var(flag)) << flag;
  }
  EXPECT_FALSE(record.get_bool_var("exec"));
  EXPECT_FALSE(record.get_bool_var("escape"));

  // A file that tries outright fails, runs nothing and gives an empty record.
  logger.take();
  const std::string hostile =
      write_file("hostile.lua", "world = {} os.execute('touch " + marker + "')\n");
  EXPECT_TRUE(script_file_to_dds(hostile, "world").empty());
  EXPECT_FALSE(std::filesystem::exists(marker));
  const auto calls = logger.take();
  ASSERT_FALSE(calls.empty());
  EXPECT_NE(calls.back().message.find("attempt to index global 'os'"), std::string::npos);

  // Precompiled chunks are refused.
  lua_State* S = luaL_newstate();
  std::string chunk;
  // Loaded normally this would give x = 1, so an empty record for its binary form means that it
  // was refused.
  luaL_loadstring(S, "world = {x = 1}");
  // The writer is called once for each piece of the dump and returns 0 to go on.
  lua_dump(
      S,
      [](lua_State*, const void* p, size_t n, void* out) {
        static_cast<std::string*>(out)->append(static_cast<const char*>(p), n);
        return 0;
      },
      &chunk);
  lua_close(S);
  EXPECT_TRUE(script_file_to_dds(write_file("binary.luac", chunk), "world").empty());
  EXPECT_TRUE(script_file_to_dds(dir.file("absent.lua"), "world").empty());
}

TEST_F(LuaHelpersTest, DataFilesMayLoadRelativeFiles) {
  write_file("part.lua", "part = {k = 'v'}");
  // dofile runs part.lua in the same state, so the global part is there for the assignment. The
  // name is relative, hence the change of current directory around the load.
  const std::string main = write_file("main.lua", "dofile('part.lua') world = part");
  const auto old = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  D record = script_file_to_dds(main, "world");
  std::filesystem::current_path(old);
  EXPECT_EQ(record.get_str_var("k"), "v");
}

TEST_F(LuaHelpersTest, DataFilesStopAtTheirBudget) {
  // The limits are 2,000,000 instructions and 8 * 1,048,576 = 8,388,608 bytes, the two figures
  // that the log lines repeat.
  const DataFileBudget budget{2'000'000, 8u << 20};
  struct Case {
    const char* name;
    const char* text;
    const char* logged;  // the limit's log line, or null for a file that loads
  };
  // rep.lua asks for 2^30 bytes in one library call, which costs almost no instructions, so only
  // the memory limit can stop it. The coroutine case needs a count that carries across coroutines,
  // or the outer loop would start another after each stop.
  const Case cases[] = {
      {"loop.lua", "world = {} while true do end", "instructions"},
      // A pcall cannot catch the stop and go on.
      {"caught.lua", "world = {} while true do pcall(function() while true do end end) end",
       "instructions"},
      {"coroutine.lua",
       "world = {} while true do coroutine.resume(coroutine.create(function() while true do end "
       "end)) end",
       "instructions"},
      {"grow.lua", "world = {} local t = {} while true do t[#t + 1] = {#t, tostring(#t)} end",
       "bytes"},
      {"rep.lua", "world = {s = string.rep('x', 2^30)}", "bytes"},
      // Class functions run while converting are under the same budget.
      {"pack.lua",
       "world = {v = vector_int:new_local()}\n"
       "function vector_int.pack_to_dds() while true do end end",
       "instructions"},
      {"fine.lua",
       "local n = 0 for i = 1, 1000 do n = n + i end world = {n = n, s = ('x'):rep(1000)}",
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    logger.take();
    const std::string path = write_file(c.name, c.text);
    // tolua_misc_open puts the core package into the file's state; pack.lua could not create its
    // vector_int without it.
    const D record = data_file_to_dds(path, "world", &tolua_misc_open, budget);
    const auto calls = logger.take();
    if (c.logged == nullptr) {
      // The sum of 1 to 1000 is 1000 * 1001 / 2 = 500500.
      EXPECT_EQ(record.get_double_var("n"), 500500);
      EXPECT_EQ(record.get_str_var("s"), std::string(1000, 'x'));
      EXPECT_TRUE(calls.empty());
      continue;
    }
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back().message,
              std::string("Data file ") + path + " " +
                  (std::strcmp(c.logged, "bytes") == 0 ? "needs more than 8388608 bytes"
                                                       : "ran more than 2000000 instructions"));
    // A stopped file gives nothing at all, even pack.lua, whose world table was complete before
    // the conversion ran out of instructions.
    EXPECT_TRUE(record.empty());
  }
}

// ---- logging from scripts ----

TEST_F(LuaHelpersTest, PrintLogsEachValueWithTheScriptsLocation) {
  const std::string path = write_file("p.lua", "function f()\n  print(1, nil, 'x')\nend\nf()\n");
  ASSERT_EQ(luaL_dofile(L, path.c_str()), 0);
  const auto calls = logger.take();
  ASSERT_EQ(calls.size(), 3u);
  const char* texts[] = {"1", "nil", "x"};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(calls[i].message, texts[i]);
    EXPECT_EQ(calls[i].module, "LUA");
    EXPECT_EQ(calls[i].level, Logger::INFO);
    // Lua puts @ before the name of a chunk loaded from a file.
    EXPECT_EQ(calls[i].source, "@" + path);
    EXPECT_EQ(calls[i].line, 2);
  }
  // Outside any Lua function the location is ("C", 0).
  ASSERT_EQ(run("print(true) print(newproxy(false))"), "");
  auto more = logger.take();
  ASSERT_EQ(more.size(), 2u);
  EXPECT_EQ(more[0].message, "true");
  EXPECT_EQ(more[0].source, "C");
  EXPECT_EQ(more[1].message, "userdata");
  // tostring must give a string.
  EXPECT_NE(run("tostring = function() return 1 end print(2)")
                .find("`tostring' must return a string to `print'"),
            std::string::npos);
}

TEST_F(LuaHelpersTest, PrintShowsTablesAndObjects) {
  ASSERT_EQ(run("v = vector_int:new_local()"), "");
  // print passes an object to the global dump_object and lists the table it returns after the
  // object's own line, here the size 0 of the empty vector.
  ASSERT_EQ(run("function dump_object(o) return {size = o:size()} end print({k = 's'}, v)"), "");
  const auto calls = logger.take();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].message, "(" + color(12) + "str" + color(0) + ") k: \"s\"");
  // rfind from position 0 can match only at the start, which checks the prefix and leaves the
  // address open.
  EXPECT_EQ(calls[1].message.rfind("(" + color(14) + "udata" + color(0) + ") vector_int: 0x", 0),
            0u);
  EXPECT_EQ(calls[1].line, 655);
  EXPECT_EQ(calls[2].message, "(" + color(13) + "num" + color(0) + ") size: 0");
}

TEST_F(LuaHelpersTest, PrintTableWalksDepthFirstAndStopsAtRepeats) {
  ASSERT_EQ(run("print_table({a = 1, b = {c = true}}, 't')"), "");
  auto calls = logger.take();
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[0].message, color(11) + "table: " + color(16) + "t");
  EXPECT_EQ(calls[0].line, 835);
  const std::string a = "(" + color(13) + "num" + color(0) + ") a: 1";
  const std::string b = "(" + color(11) + "tab" + color(0) + ") " + color(16) + "b";
  const std::string c = "  (" + color(10) + "bool" + color(0) + ") c: true";
  // Lua does not fix the order of a and b, but c has to come straight after b, the table that
  // holds it.
  if (calls[1].message == a) {
    EXPECT_EQ(calls[2].message, b);
    EXPECT_EQ(calls[3].message, c);
  } else {
    EXPECT_EQ(calls[1].message, b);
    EXPECT_EQ(calls[2].message, c);
    EXPECT_EQ(calls[3].message, a);
  }
  for (const auto& call : calls) {
    EXPECT_EQ(call.module, "lua_helpers");
    EXPECT_EQ(call.source, kSource);
  }

  ASSERT_EQ(run("local t = {} t.me = t t.sub = {up = t, n = 0.1} print_table(t)"), "");
  calls = logger.take();
  std::vector<std::string> lines;
  for (const auto& call : calls) lines.push_back(call.message);
  const std::string repeat = color(15) + " (already displayed)";
  int repeats = 0;
  for (const auto& line : lines) repeats += line.find(repeat) != std::string::npos;
  // One for t.me and one for t.sub.up, both leading back to the root.
  EXPECT_EQ(repeats, 2);
  EXPECT_NE(
      std::find(lines.begin(), lines.end(), "  (" + color(13) + "num" + color(0) + ") n: 0.1"),
      lines.end());

  // Neither call raises: the bad argument only shows in the log, with different texts for nil and
  // for a number.
  ASSERT_EQ(run("print_table(nil) print_table(3)"), "");
  calls = logger.take();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].message, color(13) + "Table is nil!");
  EXPECT_EQ(calls[1].message, "Error in print_table");
  EXPECT_EQ(calls[1].level, Logger::ERROR_SEVERE);
  EXPECT_EQ(calls[1].line, 917);
}

// Only the tables on the path count as shown: one met again on another
// branch is shown again, and a long chain ends at its repeat.
TEST_F(LuaHelpersTest, PrintTableRepeatsAreThoseOnThePath) {
  const std::string repeat = color(15) + " (already displayed)";
  ASSERT_EQ(run("local s = {x = 1} print_table({a = s, b = s})"), "");
  std::vector<std::string> lines = messages();
  // Each branch gives a line for its table and one for x; there is no heading, as no name was
  // passed.
  EXPECT_EQ(lines.size(), 4u);
  for (const auto& line : lines) EXPECT_EQ(line.find(repeat), std::string::npos) << line;

  ASSERT_EQ(run(R"lua(
    local root = {}
    local t = root
    for i = 1, 3000 do t.x = {} t = t.x end
    t.back = root
    print_table(root)
    print(root)
  )lua"),
            "");
  lines = messages();
  // One walk logs 3000 lines for the x tables and one for back, and print(root) repeats the walk.
  ASSERT_EQ(lines.size(), 2u * 3001u);
  int repeats = 0;
  for (const auto& line : lines) repeats += line.find(repeat) != std::string::npos;
  EXPECT_EQ(repeats, 2);
}

// A nested table counts as shown when it is equal to one on its path, by
// Lua equality: an __eq that both share decides.
TEST_F(LuaHelpersTest, PrintTableComparesTablesWithLuaEquality) {
  const std::string tab = "(" + color(11) + "tab" + color(0) + ") " + color(16);
  const std::string repeat = color(15) + " (already displayed)";
  const std::string x = "(" + color(13) + "num" + color(0) + ") x: 1";
  struct Case {
    const char* what;
    const char* script;
    std::vector<std::string> lines;
  };
  // In the second case child and inner both hold x = 1, so inner is marked and not opened, and the
  // single x line is child's. In the third the root has no metatable, so Lua does not call child's
  // __eq and child is shown in full.
  const Case cases[] = {
      {"a child equal to the root",
       R"lua(
        local same = {__eq = function() return true end}
        local root = setmetatable({}, same)
        root.child = setmetatable({x = 1}, same)
        print_table(root)
      )lua",
       {tab + "child" + repeat}},
      {"a grandchild equal to its parent",
       R"lua(
        local same = {__eq = function(a, b) return rawget(a, "x") == rawget(b, "x") end}
        local child = setmetatable({x = 1}, same)
        child.inner = setmetatable({x = 1}, same)
        print_table({child = child})
      )lua",
       {tab + "child", "  " + tab + "inner" + repeat, "  " + x}},
      {"an __eq the root does not share",
       R"lua(
        print_table({child = setmetatable({x = 1}, {__eq = function() return true end})})
      )lua",
       {tab + "child", "  " + x}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(run(c.script), "");
    std::vector<std::string> lines = messages();
    // Entries of one table come in traversal order; compare as sets there.
    std::vector<std::string> want = c.lines;
    std::sort(lines.begin(), lines.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(lines, want);
  }
}

TEST_F(LuaHelpersTest, PrintGlobalValueWritesItsKind) {
  struct Case {
    const char* value;
    const char* text;
    int type;
  };
  const Case cases[] = {
      {"true", "script returned 1\n", LUA_TBOOLEAN},
      {"false", "script returned 0\n", LUA_TBOOLEAN},
      {"2.5", "script returned 2.5\n", LUA_TNUMBER},
      {"'text'", "script returned text\n", LUA_TSTRING},
      {"{1, 2}", "script returned a table\n", LUA_TTABLE},
      {"print", "script returned unknown param\n", LUA_TFUNCTION},
      {"nil", "script returned unknown param\n", LUA_TNIL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    ASSERT_EQ(run(std::string("value = ") + c.value), "");
    const int top = lua_gettop(L);
    testing::internal::CaptureStdout();
    print_global_value(L, "value");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.text);
    // The value itself is left on the stack for the caller to pop.
    ASSERT_EQ(lua_gettop(L), top + 1);
    EXPECT_EQ(lua_type(L, -1), c.type);
    lua_pop(L, 1);
  }
}

TEST_F(LuaHelpersTest, WriteTableWritesNestedTablesAsText) {
  struct Case {
    const char* table;
    const char* text;
  };
  // Entries with keys or values that have no text form are skipped together with their comma, so
  // {1, print, 3} goes from 1 to 3 directly, and a table with nothing to write leaves an empty
  // line between its braces.
  const Case cases[] = {
      {"{10, 'x', true}", "{\n  1 = 10,\n  2 = \"x\",\n  3 = true\n}\n"},
      {"{name = 'n'}", "{\n  name = \"n\"\n}\n"},
      {"{1, {2.5, {'deep'}}}",
       "{\n  1 = 1,\n  2 = \n  {\n    1 = 2.5,\n    2 = \n    {\n      1 = \"deep\"\n    }\n  "
       "}\n}\n"},
      {"{1, print, 3}", "{\n  1 = 1,\n  3 = 3\n}\n"},
      {"{[true] = 1}", "{\n\n}\n"},
      {"{}", "{\n\n}\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.table);
    ASSERT_EQ(run(std::string("value = ") + c.table), "");
    lua_getglobal(L, "value");
    std::ostringstream out;
    // A relative index shifts as soon as something is pushed; the self-holding table below is
    // passed by absolute index, so both forms are tried.
    write_table(L, -1, out);
    EXPECT_EQ(out.str(), c.text);
    lua_pop(L, 1);
  }
  // A table that holds itself is written once.
  ASSERT_EQ(run("value = {1} value[2] = value"), "");
  lua_getglobal(L, "value");
  std::ostringstream out;
  write_table(L, lua_gettop(L), out);
  EXPECT_EQ(out.str(), "{\n  1 = 1\n}\n");
  lua_pop(L, 1);
}

TEST_F(LuaHelpersTest, LoggingGlobalsNameTheirCallersCaller) {
  const std::string path =
      write_file("l.lua",
                 "function helper() warn('hello', 'mod', 'ctx') _ALERT('alarm') end\n"
                 "function outer()\n  helper()\nend\nouter()\ninfo()\n");
  ASSERT_EQ(luaL_dofile(L, path.c_str()), 0);
  const auto calls = logger.take();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].message, "hello");
  EXPECT_EQ(calls[0].module, "mod");
  EXPECT_EQ(calls[0].level, Logger::WARNING);
  EXPECT_EQ(calls[0].source, "@" + path);
  EXPECT_EQ(calls[0].line, 3);
  EXPECT_EQ(calls[1].message, "alarm");
  EXPECT_EQ(calls[1].module, "LUA");
  EXPECT_EQ(calls[1].level, Logger::ERROR_SEVERE);
  EXPECT_EQ(calls[1].line, 1);
  EXPECT_EQ(calls[2].message, "");
  EXPECT_EQ(calls[2].level, Logger::INFO);
  EXPECT_EQ(calls[2].source, "C");
}

// ---- the calling pattern ----

TEST_F(LuaHelpersTest, RuntimeErrorsAreLoggedWithTheirLocationAndTheProcessCarriesOn) {
  const std::string path =
      write_file("e.lua", "function g()\n  local t = nil\n  return t.x\nend\n");
  ASSERT_EQ(luaL_dofile(L, path.c_str()), 0);
  logger.take();
  // The second round shows that a failed call leaves the state fit for another.
  for (int round = 0; round < 2; ++round) {
    lua_getglobal(L, "g");
    // Puts the handler at index 1, below the function, where pcall's last argument finds it. After
    // the failure the stack holds the handler and the error text; removing index 1 leaves the text
    // for report_lua_error, which pops it.
    ASSERT_TRUE(push_error_handler(L, 1));
    const int status = lua_pcall(L, 0, 0, 1);
    lua_remove(L, 1);
    ASSERT_NE(status, 0);
    report_lua_error(L);
    EXPECT_EQ(lua_gettop(L), 0);
    const auto calls = logger.take();
    ASSERT_EQ(calls.size(), 2u);
    // The handler names the failing frame, then the error text follows.
    EXPECT_EQ(calls[0].line, 966);
    EXPECT_EQ(calls[0].message.rfind(color(13), 0), 0u);
    EXPECT_NE(calls[0].message.find("e.lua(3):"), std::string::npos);
    EXPECT_EQ(calls[1].line, 943);
    EXPECT_EQ(calls[1].module, "LuaHelpers");
    EXPECT_NE(calls[1].message.find(":3: attempt to index local 't' (a nil value)"),
              std::string::npos);
  }
  // Without a handler the pattern runs the call plainly.
  lua_pushnil(L);
  lua_setglobal(L, "error_handler");
  // Nothing is pushed when the handler is missing, so a caller that gets false must not remove
  // index 1.
  EXPECT_FALSE(push_error_handler(L, 1));
  EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(LuaHelpersTest, BacktraceAndCallLocation) {
  lua_register(L, "where", [](lua_State* S) {
    const LuaCallLocation here = get_lua_call_location(S, 0);
    const LuaCallLocation above = get_lua_call_location(S, 1);
    const LuaCallLocation none = get_lua_call_location(S, 5);
    lua_pushstring(
        S, (here.source + ":" + std::to_string(here.line) + " " + above.source + ":" +
            std::to_string(above.line) + " " + none.source + ":" + std::to_string(none.line))
               .c_str());
    return 1;
  });
  // The parentheses in b prevent a tail call, which would take b's frame away before where could
  // look at it.
  ASSERT_EQ(run("function a()\n  return where()\nend\nfunction b()\n  return (a())\nend\n"
                "eq(b(), 'chunk:2 chunk:5 C:0')"),
            "");
  ASSERT_EQ(run("function c()\n  show_backtrace()\nend\nc()"), "");
  const auto calls = logger.take();
  ASSERT_GE(calls.size(), 3u);
  EXPECT_EQ(calls[0].message, "=[C](-1)");
  EXPECT_EQ(calls[1].message, "chunk(2)");
  EXPECT_EQ(calls[1].line, 598);
}

// ---- the application loop ----

class CountingLoop : public ApplicationLoop {
 public:
  // False on the first frame and true from the second on; iterate returns this result to the
  // script.
  bool run_frame() override { return ++frames >= 2; }
  int frames = 0;
};

TEST_F(LuaHelpersTest, IterateRunsFramesOfTheRegisteredLoop) {
  ASSERT_EQ(run("eq(iterate(), nil)"), "");
  {
    CountingLoop loop;
    CountingLoop second;  // not the holder
    // The first loop constructed becomes the holder, and a second one does not replace it.
    EXPECT_EQ(get_main_loop_holder(), &loop);
    ASSERT_EQ(run("eq(iterate(), false) eq(iterate(), true)"), "");
    EXPECT_EQ(loop.frames, 2);
    EXPECT_EQ(second.frames, 0);
  }
  // Destroying the holder at the end of the block clears the registration.
  EXPECT_EQ(get_main_loop_holder(), nullptr);
}

int fake_dofile(lua_State* L) {
  lua_pushstring(L, "hooked");
  return 1;
}

TEST_F(LuaHelpersTest, DofileHookReachesLaterStates) {
  set_lua_dofile_hook(fake_dofile);
  lua_State* S = luaL_newstate();
  luaL_openlibs(S);
  // The hook is read when the helpers are registered, so it has to be set before this.
  register_lua_helpers(S);
  lua_getglobal(S, "dofile");
  EXPECT_EQ(lua_tocfunction(S, -1), &fake_dofile);
  lua_close(S);
  // The hook outlives the test unless cleared, and states registered later would pick it up. L was
  // registered before the hook was set, so its dofile is another function.
  set_lua_dofile_hook(nullptr);
  lua_getglobal(L, "dofile");
  EXPECT_NE(lua_tocfunction(L, -1), &fake_dofile);
  lua_pop(L, 1);
}

}  // namespace
