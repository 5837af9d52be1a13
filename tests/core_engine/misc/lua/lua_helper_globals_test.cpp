/*
 * Runs the helper globals that scripts call and checks them mostly from inside Lua, where eq and
 * fails raise on a mismatch and run returns the error text, so an empty string means that the
 * chunk passed. C++ takes over for what Lua can't show: files on disk, the types held in the
 * registry and the recorded log calls. Objects such as GlobalVars and CentralTimer are created
 * before the chunk that reaches them through the globals.
 */
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <tolua++.h>
#include <lua.hpp>

#include "core_engine/misc/codecs/compressor.h"
#include "core_engine/misc/config/global_vars.h"
#include "core_engine/misc/filereaders/config_handler.h"
#include "core_engine/misc/lua/lua_helpers.h"
#include "core_engine/misc/scripting/misc_package.h"
#include "core_engine/misc/timers/central_timer.h"
#include "core_engine/misc/timers/timer_event.h"
#include "tests/core_engine/misc/lua/lua_helpers_fixture.h"
#include "tests/support/recording_logger.h"
#include "tests/support/temp_dir.h"

namespace {

class LuaHelperGlobalsTest : public LuaHelpersFixture {
 protected:
  RecordingLogger logger;
  TempDir dir;
};

TEST_F(LuaHelperGlobalsTest, Md5AndBitOperations) {
  // The bit functions work on the low 32 bits of the truncated number: 2^32 + 5 counts as 5, so
  // with 4 it gives 4 and 5, and 7.9 with 1.2 is 7 with 1. bit_extract returns the lowest bit
  // first, so 5 gives true, false, true, and without a count it returns 32 values.
  ASSERT_EQ(run(R"(
    eq(md5("abc"), "900150983cd24fb0d6963f7d28e17f72")
    eq(md5(""), "d41d8cd98f00b204e9800998ecf8427e")
    eq(md5("abc\0def"), md5("abc"), 'up to the NUL')
    fails(function() return md5(1) end, "md5: invalid parameter")
    fails(function() return md5("a", "b") end, "md5: invalid parameter")
    fails(function() return md5() end, "md5: invalid parameter")
    for _, c in ipairs{{12, 10, 8, 14}, {-1, 255, 255, -1}, {2^32 + 5, 4, 4, 5}, {7.9, 1.2, 1, 7}} do
      eq(bit_and(c[1], c[2]), c[3], 'and ' .. c[1])
      eq(bit_or(c[1], c[2]), c[4], 'or ' .. c[1])
    end
    local a, b, c, d = bit_extract(5, 3)
    eq(a, true) eq(b, false) eq(c, true) eq(d, nil)
    eq(select('#', bit_extract(5, 0)), 0)
    eq(select('#', bit_extract(-1)), 32)
    eq(select(32, bit_extract(-1)), true, 'arithmetic shift')
    eq(select('#', bit_extract()), 32)
  )"),
            "");
}

TEST_F(LuaHelperGlobalsTest, UncompressReadsZlibUpToTheCap) {
  const std::string text(5000, 'z');
  Compressor compressor(text.data(), text.size(), 0);
  const std::string packed(reinterpret_cast<const char*>(compressor.output.data),
                           compressor.output.size);
  // Packed bytes can contain a NUL, so the length goes with them.
  lua_pushlstring(L, packed.data(), packed.size());
  lua_setglobal(L, "packed");
  ASSERT_EQ(run("local s = uncompress(packed) eq(#s, 5000) eq(s:sub(1, 3), 'zzz')"
                "eq(uncompress(5), nil) eq(uncompress('not zlib'), nil)"),
            "");
}

TEST_F(LuaHelperGlobalsTest, GlobalVarsFromScripts) {
  GlobalVars vars;
  vars.set_int_var("count", 4);
  vars.set_str_var("title", "t");
  // An existing variable keeps its type: count is an int, so 2.5 is stored as 2, while the new
  // name ratio becomes a float. A table is ignored, true is stored as 1 and nil removes the
  // variable.
  ASSERT_EQ(run(R"(
    eq(GV, global_vars)
    eq(GV.count, 4) eq(GV.title, 't') eq(GV.missing, nil) eq(GV[1], nil)
    GV.count = 2.5 eq(GV.count, 2)
    GV.ratio = 2.5 eq(GV.ratio, 2.5)
    GV.count = {} eq(GV.count, 2)
    GV.flag = true eq(GV.flag, 1)
    GV.title = nil eq(GV.title, nil)
    GV[3] = 1
  )"),
            "");
  EXPECT_EQ(vars.get_var_type("ratio"), DynamicDataStruct::T_FLOAT);
  EXPECT_FALSE(vars.is_var("title"));

  const auto old = std::filesystem::current_path();
  // Relative names resolve against the current directory, so the temporary one has to be current
  // while the script saves.
  std::filesystem::current_path(dir.path());
  ASSERT_EQ(run("save_global_vars('saved.cfg') save_global_vars('" + dir.file("abs.cfg") +
                "') save_global_vars('../up.cfg')"),
            "");
  std::filesystem::current_path(old);
  ConfigHandler config;
  EXPECT_TRUE(config.read(dir.file("saved.cfg")));
  EXPECT_FALSE(std::filesystem::exists(dir.file("abs.cfg")));
  EXPECT_FALSE(std::filesystem::exists(dir.path().parent_path() / "up.cfg"));
}

// The empty name is no path: it names the registry's own file, as no name
// does; absolute paths and ".." stay refused.
TEST_F(LuaHelperGlobalsTest, SaveGlobalVarsWithoutANameWritesTheRegistrysOwnFile) {
  GlobalVars vars;
  vars.set_int_var("count", 4);
  const std::string own = dir.file("own.cfg");
  // Saving under a path makes it the registry's own file, which the calls without a name write to
  // later.
  ASSERT_TRUE(vars.save(own));
  struct Case {
    const char* call;
    bool writes_own_file;
    std::vector<std::string> log;
  };
  const Case cases[] = {
      {"save_global_vars('')", true, {}},
      {"save_global_vars()", true, {}},
      {"save_global_vars('/x')", false, {"save_global_vars: path not allowed: /x"}},
      {"save_global_vars('../x')", false, {"save_global_vars: path not allowed: ../x"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    // Starting without the file makes its existence afterwards tell whether this call wrote it.
    std::filesystem::remove(own);
    logger.take();
    ASSERT_EQ(run(c.call), "");
    EXPECT_EQ(std::filesystem::exists(own), c.writes_own_file);
    std::vector<std::string> log;
    for (const auto& call : logger.take()) log.push_back(call.message);
    EXPECT_EQ(log, c.log);
  }
  ConfigHandler config;
  ASSERT_TRUE(vars.save(own));
  ASSERT_EQ(run("save_global_vars('')"), "");
  EXPECT_TRUE(config.read(own));
}

TEST_F(LuaHelperGlobalsTest, CopyTableKeepsSharedAndSelfContainingTables) {
  // A source table met twice is copied once, which is what lets dst.me be dst and dst.a equal
  // dst.b. Leaving out the destination makes a new table, but passing nil for it raises.
  ASSERT_EQ(run(R"(
    local shared = {v = 1}
    local src = setmetatable({a = shared, b = shared, n = 3}, {tag = 'm'})
    src.me = src
    local dst = copy_table(src)
    eq(dst.n, 3) eq(dst.me, dst, 'self') eq(dst.a, dst.b, 'shared once')
    eq(dst.a == shared, false, 'copied') eq(dst.a.v, 1)
    eq(getmetatable(dst).tag, 'm')
    local into = {}
    eq(copy_table({x = 1}, into), into) eq(into.x, 1)
    fails(function() copy_table(5) end, "copy_table: table is invalid")
    fails(function() copy_table({}, nil) end, "copy_table: destination table is nil")
  )"),
            "");
}

TEST_F(LuaHelperGlobalsTest, XmlBothWays) {
  // Number keys are written as an element name with n in front, since XML names can't begin with a
  // digit. An entry that leads back to its own table is left out. Reading back, the later of two a
  // elements supplies k.
  ASSERT_EQ(run(R"(
    eq(table_to_xml({a = "x"}, "r"), '<r><a I="S" V="S">x</a></r>')
    eq(table_to_xml({[1] = true}), '<table I="S" V="T"><n1.000000 I="N" V="B">true</n1.000000></table>')
    eq(table_to_xml({s = {k = 2}}, "r"), '<r><s I="S" V="T"><k I="S" V="N">2.000000</k></s></r>')
    local t = {} t.me = t
    eq(table_to_xml(t, "r"), '<r />')
    local x = xml_to_table('<root><a k="1"/><a k="2"><b z="q"/></a></root>')
    eq(x.a.k, '2') eq(x.a.b.z, 'q')
    eq(next(xml_to_table('just text')), nil)
    fails(function() xml_to_table(nil) end, "xml_to_table: invalid buffer")
  )"),
            "");
}

TEST_F(LuaHelperGlobalsTest, RandomDrawsAndTableWeights) {
  // Weight 0 for x means that it must not be drawn even once in 10000 tries. random gives whole
  // numbers and frandom real ones, both from 0 up to but not including the limit.
  ASSERT_EQ(run(R"(
    for i = 1, 10000 do
      eq(get_random_from_table{x = 0, y = 5}, 'y')
    end
    eq(get_random_from_table{}, nil)
    eq(random(0), 0) eq(frandom(0), 0)
    for i = 1, 1000 do
      local r = random(10) assert(r >= 0 and r < 10 and r == math.floor(r))
      local f = frandom(2) assert(f >= 0 and f < 2)
    end
    eq(isthread(), false)
    local co = coroutine.create(function() return isthread() end)
    local ok, inside = coroutine.resume(co)
    eq(inside, true)
    eq(interrupt(), nil)
    eq(#timestamp(), 14)
    eq(format_number(1234567), "1,234,567")
    local v = vector_string:new_local() v:push_back("a") v:push_back("b")
    eq(vector_string_to_string(v), "a, b")
    eq(vector_string_to_string(1), nil)
  )"),
            "");
  // A wrong argument is logged, not raised, so the chunk itself succeeds.
  EXPECT_EQ(run("get_random_from_table(3)"), "");
  const auto calls = logger.take();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].message, "Error in get_random_from_table");
  EXPECT_EQ(calls[0].line, 810);
}

TEST_F(LuaHelperGlobalsTest, TimerEventsAndClocks) {
  CentralTimer timer;
  ASSERT_EQ(run("event = create_timer_event() assert(get_clock_count() >= 0)"
                "assert(get_instant_time() >= 0) eq(get_last_frame_time(), 0)"),
            "");
  lua_getglobal(L, "event");
  auto* event = static_cast<TimerEvent*>(tolua_tousertype(L, -1, nullptr));
  lua_pop(L, 1);
  ASSERT_NE(event, nullptr);
  EXPECT_FALSE(event->is_started());
  EXPECT_EQ(event->get_central_timer(), &timer);
  // Collecting may end the object that event points to, so the pointer is read before this.
  ASSERT_EQ(run("event = nil collectgarbage()"), "");
}

TEST_F(LuaHelperGlobalsTest, ReloadFunctionRerunsItsScript) {
  const std::string path = dir.file("f.lua");
  { std::ofstream(path) << "loads = (loads or 0) + 1\nfunction f() end\n"; }
  // The first run sets loads to 1 and each reload of f, by value or by name, adds one.
  ASSERT_EQ(luaL_dofile(L, path.c_str()), 0);
  logger.take();
  ASSERT_EQ(run("reload_function(f) eq(loads, 2) reload_function('f') eq(loads, 3)"
                "g = loadstring('return 1') reload_function(g) reload_function(5)"),
            "");
  const auto calls = logger.take();
  // Two reloads, then the chunk from loadstring, which has no file to run again, then the number
  // 5.
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[0].message, "Reloading script " + std::string(log_color_codes[16]) + path);
  EXPECT_EQ(calls[0].line, 1025);
  EXPECT_EQ(calls[2].message,
            std::string(log_color_codes[13]) + "Function not defined in a script");
  EXPECT_EQ(calls[3].message,
            std::string(log_color_codes[13]) + "reload_function: Invalid parameter");
}

}  // namespace
