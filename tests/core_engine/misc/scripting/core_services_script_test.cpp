/*
 * Tests the Lua bindings of the logger, regex, MD5 and the configuration registry by running Lua
 * chunks against live C++ objects. A test prepares state in C++, the chunk acts on it through the
 * global logger or GlobalVars:get_instance(), and C++ then looks at files, captured output or
 * recorded log calls. run() returns the chunk's error text, so an expected "" means that every eq
 * and fails in the chunk held. The logger, the registry and the file checks share one temporary
 * folder, and the Lua state has to be closed before the objects it points to are destroyed.
 */
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <tolua++.h>

#include "core_engine/misc/config/global_vars.h"
#include "core_engine/misc/scripting/service_script_api.h"
#include "tests/core_engine/misc/logging/logger_test_support.h"
#include "tests/core_engine/misc/scripting/lua_package_fixture.h"
#include "tests/support/temp_dir.h"

namespace {

// A recording logger whose folder is a temporary one, and a Lua state that
// holds it as the global `logger`.
class CoreServicesScriptTest : public LuaPackageTest {
 protected:
  // The base comes first because it creates L, which the push at the end needs. The hooks are
  // installed before the logger is built, so that any setting it reads while being constructed
  // already comes from the test.
  void SetUp() override {
    LuaPackageTest::SetUp();
    logger_test::config_log_path = dir.path().string();
    // This value lives outside the fixture, so one left by an earlier test in the same process
    // would carry over without the reset.
    logger_test::config_log_append.reset();
    LoggerConfigHooks hooks;
    hooks.get_log_path = &logger_test::hook_log_path;
    hooks.get_log_append = &logger_test::hook_log_append;
    set_logger_config_hooks(hooks);
    logger = std::make_unique<logger_test::TestLogger>();
    logger->set_output_to_screen(false);
    // refusals() reads the recorded calls, so recording has to be on before a chunk runs.
    logger->recording = true;
    // Lua gets a plain pointer and no ownership: collecting the global frees nothing, and the
    // unique_ptr stays the owner. The logger must therefore outlive the Lua state.
    tolua_pushusertype(L, logger.get(), "Logger");
    lua_setglobal(L, "logger");
  }

  // The Lua state closes first, since it still holds raw pointers to the logger and perhaps the
  // registry. The hooks are cleared last, so they stay in place while the logger is destroyed.
  void TearDown() override {
    LuaPackageTest::TearDown();
    vars.reset();
    logger.reset();
    set_logger_config_hooks(LoggerConfigHooks{});
  }

  // The registry, with its log folder in the temporary folder.
  GlobalVars& make_vars() {
    // Scripts reach this same object through GlobalVars:get_instance(), which is how values set in
    // C++ show up in the chunks. The returned reference is good until TearDown resets the pointer.
    vars = std::make_unique<GlobalVars>();
    vars->set_str_var("log_path", dir.path().c_str());
    return *vars;
  }

  // Messages logged by the module "Scripting".
  std::vector<std::string> refusals() {
    // The texts are copied while the mutex is held and keep the order of logging, which tests rely
    // on when they index the result.
    std::vector<std::string> out;
    std::lock_guard<std::mutex> hold(logger->calls_mutex);
    for (const auto& call : logger->calls) {
      if (call.module == "Scripting") out.push_back(call.message);
    }
    return out;
  }

  // Declared first and so destroyed last: the folder is still there when the logger and the
  // registry go away.
  TempDir dir;
  std::unique_ptr<logger_test::TestLogger> logger;
  std::unique_ptr<GlobalVars> vars;
};

// ipairs counts from 1 and the constants from 0, hence i - 1: INFO is 0, ERROR_CRASH 4, WHITE 16.
// Positions in the error texts count self as 1, so the first argument after a colon is number 2.
// The nil self cases use a dot, because a colon call on nil would fail in Lua before it reached
// the binding.
TEST_F(CoreServicesScriptTest, LoggerConstantsSwitchesAndErrors) {
  EXPECT_EQ(run(R"lua(
    local names = {"INFO", "WARNING", "ERROR_MINOR", "ERROR_SEVERE", "ERROR_CRASH"}
    for i, name in ipairs(names) do eq(Logger[name], i - 1, name) end
    local colors = {"DEFAULT_COLOR", "BLACK", "BLUE", "GREEN", "CYAN", "RED", "PURPLE", "BROWN",
                    "LIGHT_GRAY", "DARK_GRAY", "LIGHT_BLUE", "LIGHT_GREEN", "LIGHT_CYAN",
                    "LIGHT_RED", "LIGHT_PURPLE", "YELLOW", "WHITE"}
    for i, name in ipairs(colors) do eq(Logger[name], i - 1, name) end
    -- Scripts never make or free the logger.
    eq(Logger.new, nil)
    eq(Logger.delete, nil)
    eq(logger:is_ready(), true)
    logger:set_ready(false)
    eq(logger:is_ready(), false)
    logger:set_ready(true)
    logger:set_output_to_file(true)
    logger:set_output_to_screen(false)
    local cases = {
      {function() logger:set_ready(1) end, arg_error("set_ready", 2, "number", "boolean")},
      {function() logger:is_ready(1) end, arg_error("is_ready", 2, "number", "[no object]")},
      {function() logger:out_to_screen("x") end,
       arg_error("out_to_screen", 3, "[no object]", "number")},
      {function() logger:out_to_file({}) end, arg_error("out_to_file", 2, "table", "string")},
      {function() logger:set_output_filename() end,
       arg_error("set_output_filename", 2, "[no object]", "string")},
      {function() logger:set_output_to_file("x") end,
       arg_error("set_output_to_file", 2, "string", "boolean")},
      {function() logger:set_output_to_screen() end,
       arg_error("set_output_to_screen", 2, "[no object]", "boolean")},
      {function() Logger.set_ready(nil, true) end, "invalid 'self' in function 'set_ready'"},
      {function() Logger.out_to_file(nil, "x") end, "invalid 'self' in function 'out_to_file'"},
    }
    for i, c in ipairs(cases) do fails(c[1], c[2], "case " .. i) end
  )lua"),
            "");
}

// The screen switch governs logging, not this direct call: it is off here and the texts are
// printed all the same. A number that is no colour constant, such as 99, adds no escape sequence,
// and a nil text prints the colour alone.
TEST_F(CoreServicesScriptTest, OutToScreenPrintsTheColourAndTheText) {
  std::string printed = logger_test::capture_stdout([&] {
    EXPECT_EQ(run(R"lua(
      logger:set_output_to_screen(false)
      logger:out_to_screen("red", Logger.RED)
      logger:out_to_screen("|plain", 99)
      logger:out_to_screen(nil, Logger.WHITE)
      logger:out_to_screen("|end", Logger.DEFAULT_COLOR)
    )lua"),
              "");
  });
  // In order: the red sequence and "red", then "|plain" with no sequence, the white sequence with
  // no text, and the reset sequence of DEFAULT_COLOR before "|end".
  EXPECT_EQ(printed, "\033[0;31mred|plain\033[01;37m\033[0m|end");
}

// The result of out_to_file does not tell a refusal from a write to a side file: "side.log" is
// written and still gives false. That is why the test goes by the recorded messages and by the
// files on disk.
TEST_F(CoreServicesScriptTest, OutToFileWritesInsideTheLogFolderOnly) {
  make_vars();
  // Gives "sub/side.log" a folder to land in. "sub/../../escape.log" passes through the same
  // folder and ends above the log folder, so looking at the start of a name is not enough to
  // refuse it.
  std::filesystem::create_directory(dir.path() / "sub");
  EXPECT_EQ(run(R"lua(
    eq(logger:out_to_file("no file open"), false)
    logger:set_output_filename("script.log")
    eq(logger:out_to_file("to the log"), true)
    eq(logger:out_to_file("to a side file", "side.log"), false)
    eq(logger:out_to_file("nested", "sub/side.log"), false)
    for _, name in ipairs({"/tmp/escape.log", "../escape.log", "sub/../../escape.log", ""}) do
      eq(logger:out_to_file("refused", name), false, name)
      logger:set_output_filename(name)
    end
    -- The log file stays the one set before the refusals.
    eq(logger:out_to_file("|still"), true)
  )lua"),
            "");
  // Four bad names, each tried by out_to_file and then by set_output_filename, make eight messages
  // that alternate in that order. The very first call, made with no file open, also returns false
  // but is not counted as a refusal.
  EXPECT_EQ(refusals().size(), 8u);
  EXPECT_EQ(refusals()[0],
            "Refused the log file name \"/tmp/escape.log\" for out_to_file: scripts name files "
            "inside the log folder");
  EXPECT_EQ(refusals()[1],
            "Refused the log file name \"/tmp/escape.log\" for set_output_filename: scripts name "
            "files inside the log folder");
  logger->set_output_filename("other.log");  // closes script.log
  const std::string log = logger_test::read_file(dir.file("script.log"));
  // An entry has a prefix that ends in "]", then a space and the text. Searching from the bracket
  // checks the text without fixing what the prefix holds.
  EXPECT_NE(log.find("] to the log"), std::string::npos) << log;
  EXPECT_NE(log.find("] |still"), std::string::npos) << log;
  // "refused" is the text handed to the rejected calls, so finding it here would mean they fell
  // back to the open log file. The search is case-sensitive and does not hit messages that begin
  // with "Refused".
  EXPECT_EQ(log.find("refused"), std::string::npos) << log;
  const std::string side = logger_test::read_file(dir.file("side.log"));
  EXPECT_EQ(side.front(), '[') << side;
  // Taking everything from the first bracket to the end of the file also shows that the side file
  // holds this one entry and no line break after it.
  EXPECT_EQ(side.substr(side.find(']')), "] to a side file") << side;
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "sub" / "side.log"));
  // Both "../escape.log" and "sub/../../escape.log" come out at this path when resolved from the
  // log folder.
  EXPECT_FALSE(std::filesystem::exists(dir.path().parent_path() / "escape.log"));
  EXPECT_FALSE(std::filesystem::exists("/tmp/escape.log"));
}

// match() searches anywhere in the text unless the pattern is anchored: "ab*c" is found inside
// "xxabbbcxx", "^ab*c$" is not. A pattern that does not compile or is refused gives an object
// whose match() returns false, not an error. A nil text never matches here, while a nil pattern
// acts like the empty one.
TEST_F(CoreServicesScriptTest, RegexMatchesInBasicSyntax) {
  // An object from new is not collected by Lua, so the chunk deletes it. Afterwards the Lua value
  // still exists but has no object behind it, and using it raises the 'self' error. Constructor
  // errors say "new" even when new_local was called.
  EXPECT_EQ(run(R"lua(
    local cases = {
      -- pattern, text, result
      {"ab*c", "xxabbbcxx", true},
      {"^ab*c$", "xxabbbcxx", false},
      {"a\\{2\\}", "caab", true},     -- basic syntax: braces are escaped
      {"a+", "aa", false},             -- basic syntax: + is a plain character
      {"a+", "a+", true},
      {"[", "[", false},               -- fails to compile: never matches
      {"[", "", false},
      {"", "anything", true},
      {"\\(\\)*\\1", "a", false},      -- back-references are refused
    }
    for i, c in ipairs(cases) do
      eq(regex(c[1]):match(c[2]), c[3], "case " .. i .. " " .. c[1])
    end
    eq(regex:new_local("x"):match(nil), false)
    eq(regex(nil):match(""), true)
    local kept = regex:new("b")
    eq(kept:match("abc"), true)
    kept:delete()
    fails(function() kept:match("b") end, "invalid 'self' in function 'match'")
    fails(function() regex:new() end, arg_error("new", 2, "[no object]", "string"))
    fails(function() regex:new_local({}) end, arg_error("new", 2, "table", "string"))
    fails(function() regex("a"):match("a", 1) end, arg_error("match", 3, "number", "[no object]"))
    fails(function() regex.match(nil, "a") end, "invalid 'self' in function 'match'")
  )lua"),
            "");
}

// The text is read as a C string, so "abc\0def" has the digest of "abc", and nil that of the empty
// text. The number 12 is taken as the text "12". Repeating "abc" on one object must give the same
// digest, which shows that nothing carries over between calls.
TEST_F(CoreServicesScriptTest, Md5DigestsTextsUpToTheirFirstZero) {
  EXPECT_EQ(run(R"lua(
    local m = MD5()
    eq(m:crypt(""), "d41d8cd98f00b204e9800998ecf8427e")
    eq(m:crypt("abc"), "900150983cd24fb0d6963f7d28e17f72")
    eq(m:crypt("abc"), "900150983cd24fb0d6963f7d28e17f72", "again")
    eq(m:crypt("message digest"), "f96b697d7cb7938d525a2f31aaf161d0")
    eq(m:crypt("abc\0def"), "900150983cd24fb0d6963f7d28e17f72", "up to the zero")
    eq(m:crypt(nil), "d41d8cd98f00b204e9800998ecf8427e")
    eq(m:crypt(12), "c20ad4d76fe97759aa27a0c99bff6710")
    local kept = MD5:new()
    eq(kept:crypt("a"), "0cc175b9c0f1b6a831c399e269772661")
    kept:delete()
    fails(function() kept:crypt("a") end, "invalid 'self' in function 'crypt'")
    fails(function() MD5:new(1) end, arg_error("new", 2, "number", "[no object]"))
    fails(function() m:crypt({}) end, arg_error("crypt", 2, "table", "string"))
    fails(function() MD5.crypt(nil, "a") end, "invalid 'self' in function 'crypt'")
  )lua"),
            "");
}

// Mind the selector names: DEFAULT_VAR (0) reads the current value, as leaving the selector out
// does, and VAR (1) reads the registered default. For cl_width that is 800 against 640. Arrays
// reach Lua as const vectors indexed from 0, while a record comes back as a copy, so setting inner
// to 10 in it leaves the registry's 9.
TEST_F(CoreServicesScriptTest, RegistryReadsEveryTypeAndSelectsCurrentOrDefault) {
  GlobalVars& g = make_vars();
  g.set_int_var("cl_width", 640, GlobalVars::VAR);
  g.set_int_var("cl_width", 800);
  // 0.5 and 0.25 are exact in binary, so the float widens to Lua's double without a difference and
  // eq can compare them directly.
  g.set_float_var("snd_volume", 0.5f, GlobalVars::VAR);
  g.set_float_var("snd_volume", 0.25f);
  // Has a default but no current value, which is why is_var("pl_name") is false and is true with
  // VAR. ui_flag below is the opposite case.
  g.set_str_var("pl_name", "anna", GlobalVars::VAR);
  g.set_int_var("ui_flag", 1);
  std::vector<int32_t> ints{1, 2, 3};
  // The arrays and records are passed by address, and the locals behind them live until the chunk
  // has run.
  g.set_int_array_var("ints", &ints);
  std::vector<std::string> words{"a", "b"};
  g.set_string_array_var("words", &words);
  std::vector<float> floats{1.5f};
  g.set_float_array_var("floats", &floats);
  DynamicDataStruct record;
  record.set_int_var("inner", 9);
  g.set_dynamic_data_struct_var("record", &record);
  std::vector<DynamicDataStruct> records(2, record);
  g.set_dynamic_data_struct_array_var("records", &records);
  int pointee = 0;
  g.set_pointer_var("pointer", &pointee);
  // The length is given because a data block has no terminator. Copied into six bytes filled with
  // 0x2e, the four bytes leave the last two dots alone: "wxyz..".
  g.set_data_var("block", "wxyz", 4);
  // The count of defaults is checked as at least 3, for cl_width, snd_volume and pl_name, since
  // the registry may hold others. delete_var returns true just for the call that removes
  // something. clear() comes last because it empties both the current values and the defaults.
  EXPECT_EQ(run(R"lua(
    eq(GlobalVars.DEFAULT_VAR, 0)
    eq(GlobalVars.VAR, 1)
    eq(GlobalVars.STRING_IS_INT, 0)
    eq(GlobalVars.STRING_IS_FLOAT, 1)
    eq(GlobalVars.STRING_IS_STRING, 2)
    eq(GlobalVars.new, nil)
    local g = GlobalVars:get_instance()
    eq(tolua.type(g), "GlobalVars")
    eq(g, GlobalVars:get_instance(), "one object")
    eq(g:get_int_var("cl_width"), 800)
    eq(g:get_int_var("cl_width", GlobalVars.VAR), 640)
    eq(g:get_int_var("cl_width", GlobalVars.DEFAULT_VAR), 800)
    eq(g:get_int_var("cl_width", 7), 640, "any selector but 0 reads the defaults")
    eq(g:get_bool_var("ui_flag"), true)
    eq(g:get_bool_var("ui_flag", false), true)
    eq(g:get_float_var("snd_volume"), 0.25)
    eq(g:get_float_var("snd_volume", 1), 0.5)
    eq(g:get_str_var("pl_name", 1), "anna")
    eq(g:get_var_as_str("cl_width"), "800")
    eq(g:get_var_as_str("cl_width", 1), "640")
    eq(g:get_var_as_str("snd_volume"), "0.250000")
    eq(type(g:get_pointer_var("pointer")), "userdata")
    eq(g:get_pointer_var("missing"), nil)
    local ints = g:get_int_array_var("ints")
    eq(tolua.type(ints), "const vector_int")
    eq(ints:size(), 3)
    eq(ints[2], 3)
    eq(g:get_string_array_var("words")[1], "b")
    eq(g:get_float_array_var("floats")[0], 1.5)
    local r = g:get_dynamic_data_struct_var("record")
    eq(tolua.type(r), "DynamicDataStruct")
    eq(r:get_int_var("inner"), 9)
    r:set_int_var("inner", 10)
    eq(g:get_dynamic_data_struct_var("record"):get_int_var("inner"), 9, "a copy")
    local rs = g:get_dynamic_data_struct_array_var("records")
    eq(tolua.type(rs), "const vector_dds")
    eq(rs:size(), 2)
    eq(g:get_data_var_size("block"), 4)
    eq(type(g:get_data_var("block")), "userdata")
    eq(g:get_data_var("missing"), nil)
    local out = make_block(6, 0x2e)
    g:write_data_var("block", out)
    eq(block_text(out), "wxyz..")
    eq(g:is_var("cl_width"), true)
    eq(g:is_var("pl_name"), false, "registered but not set")
    eq(g:is_var("pl_name", GlobalVars.VAR), true)
    eq(g:get_var_type("cl_width"), T_INT)
    eq(g:get_var_type("missing"), T_MAX)
    local count = g:get_var_count()
    eq(g:get_var_name(0) ~= nil, true)
    eq(g:delete_var("ui_flag"), true)
    eq(g:delete_var("ui_flag"), false)
    eq(g:get_var_count(), count - 1)
    eq(g:get_var_count(1) >= 3, true)
    g:dump()
    g:clear()
    eq(g:get_var_count(), 0)
    eq(g:get_var_count(GlobalVars.VAR), 0)
  )lua"),
            "");
}

// Arguments are checked before the registry is called. get_list shows three different texts: a
// missing argument reports "[no object]", nil asks for a "value", and a wrong vector names both
// types. A nil name passes the string check, unlike a table, and so gets as far as the registry.
TEST_F(CoreServicesScriptTest, RegistryEntriesRaiseTheirErrorTexts) {
  make_vars();
  EXPECT_EQ(run(R"lua(
    local g = GlobalVars:get_instance()
    local cases = {
      {function() GlobalVars.get_instance() end, arg_error("get_instance", 1, "[no object]", "GlobalVars")},
      {function() g:get_int_var("x", "y") end, arg_error("get_int_var", 3, "string", "number")},
      {function() g:get_bool_var("x", 1) end, arg_error("get_bool_var", 3, "number", "boolean")},
      {function() g:get_float_var({}) end, arg_error("get_float_var", 2, "table", "string")},
      {function() g:get_str_var("x", 0, 0) end, arg_error("get_str_var", 4, "number", "[no object]")},
      {function() g:get_var_as_str() end, arg_error("get_var_as_str", 2, "[no object]", "string")},
      {function() g:is_var("x", true) end, arg_error("is_var", 3, "boolean", "number")},
      {function() g:get_var_count("x") end, arg_error("get_var_count", 2, "string", "number")},
      {function() g:get_list() end, arg_error("get_list", 2, "[no object]", "vector_string")},
      {function() g:get_list(nil) end, arg_error("get_list", 2, "nil", "value")},
      {function() g:get_list(vector_int()) end, arg_error("get_list", 2, "vector_int", "vector_string")},
      {function() g:save(1, 2) end, arg_error("save", 2, "number", "[no object]")},
      {function() g:load({}) end, arg_error("load", 2, "table", "[no object]")},
      {function() g:set_var("x") end, arg_error("set_var", 3, "[no object]", "string")},
      {function() g:set_invert_file_vars_hidden_active(1) end,
       arg_error("set_invert_file_vars_hidden_active", 2, "number", "boolean")},
      {function() g:write_data_var("x", 1) end, arg_error("write_data_var", 3, "number", "userdata")},
      {function() GlobalVars.file_hide_var(nil, "x") end, "invalid 'self' in function 'file_hide_var'"},
      {function() GlobalVars.get_int_var(nil, "x") end, "invalid 'self' in function 'get_int_var'"},
      {function() GlobalVars.save(nil) end, "invalid 'self' in function 'save'"},
      {function() GlobalVars.clear(nil) end, "invalid 'self' in function 'clear'"},
    }
    for i, c in ipairs(cases) do fails(c[1], c[2], "case " .. i) end
    -- Nil names reach the registry as no name: nothing is found or changed.
    eq(g:get_int_var(nil), 0)
    eq(g:is_var(nil), false)
    eq(g:delete_var(nil), false)
    g:file_hide_var(nil)
    eq(g:is_file_hidden_var(nil), false)
    g:reset_var(nil)
    g:emit_variable_changed(nil)
    eq(g:detect_var_type(nil), GlobalVars.STRING_IS_STRING)
  )lua"),
            "");
}

// Copying needs a destination whose size Lua knows and whose bytes are free to overwrite. A light
// userdata carries no size, and the userdata of an MD5 object holds what leads to that object. The
// checks come before the copy, so after a failure small still reads "..." and box still works.
TEST_F(CoreServicesScriptTest, WriteDataVarCopiesOnlyIntoLargeEnoughPlainBlocks) {
  GlobalVars& g = make_vars();
  // One byte more than the 3-byte destination, so the size check is what stops that case.
  g.set_data_var("block", "abcd", 4);
  EXPECT_EQ(run(R"lua(
    local g = GlobalVars:get_instance()
    local small = make_block(3, 0x2e)
    local box = MD5()
    local cases = {
      {function() g:write_data_var("block", light(make_block(8))) end,
       "write_data_var: the destination must be a full userdata without metatable"},
      {function() g:write_data_var("block", nil) end,
       "write_data_var: the destination must be a full userdata without metatable"},
      {function() g:write_data_var("block", box) end,
       "write_data_var: the destination must be a full userdata without metatable"},
      {function() g:write_data_var("block", small) end,
       "write_data_var: the block has 4 bytes, the destination only 3"},
    }
    for i, c in ipairs(cases) do fails(c[1], c[2], "case " .. i) end
    eq(block_text(small), "...")
    eq(box:crypt(""), "d41d8cd98f00b204e9800998ecf8427e", "the box still holds its object")
    -- A missing variable copies nothing.
    local out = make_block(2, 0x2e)
    g:write_data_var("missing", out)
    eq(block_text(out), "..")
  )lua"),
            "");
}

// config_version leads, and the rest go by byte value: "Beta" before "al" because capitals sort
// first, "al" before "alpha" as its prefix. Inverting lists the hidden names that exist, so zeta
// appears once though hidden twice, and ghost not at all. get_list keeps what the vector already
// holds, and the order covers the whole vector: the last call puts the visible names ahead of the
// two zeta.
TEST_F(CoreServicesScriptTest, FileHiddenNamesAndTheSortedList) {
  GlobalVars& g = make_vars();
  // make_vars has already set log_path, which would otherwise show up in the exact lists below.
  g.clear();
  for (const char* name : {"zeta", "alpha", "config_version", "al", "Beta"}) g.set_int_var(name, 1);
  EXPECT_EQ(run(R"lua(
    local g = GlobalVars:get_instance()
    g:file_hide_var("zeta")
    g:file_hide_var("zeta")
    g:file_hide_var("ghost")
    eq(g:is_file_hidden_var("zeta"), true)
    eq(g:is_file_hidden_var("ZETA"), false)
    eq(g:is_file_hidden_var("zet"), false)
    local function list(v)
      local t = {}
      for i = 0, v:size() - 1 do t[#t + 1] = v[i] end
      return table.concat(t, ",")
    end
    local v = vector_string()
    g:get_list(v)
    eq(list(v), "config_version,Beta,al,alpha")
    eq(g:is_invert_file_vars_hidden_active(), false)
    g:set_invert_file_vars_hidden_active(true)
    eq(g:is_invert_file_vars_hidden_active(), true)
    v = vector_string()
    g:get_list(v)
    eq(list(v), "zeta")
    g:get_list(v)
    eq(list(v), "zeta,zeta")
    g:set_invert_file_vars_hidden_active(false)
    g:get_list(v)
    eq(list(v), "config_version,Beta,al,alpha,zeta,zeta")
  )lua"),
            "");
}

// set_var takes the type from the text: "1.5" makes a float, while "1.2.3" and "+5" stay strings.
// Blocking signals does not block changes: the set and reset made meanwhile still end at 5, but
// nobody is told, and unblocking does not deliver them later.
TEST_F(CoreServicesScriptTest, SetVarDetectsTypesAndChangesFireNativeSignals) {
  GlobalVars& g = make_vars();
  // Registered as the default, this 5 is what reset_var goes back to. The slot is connected
  // afterwards, so this call cannot add to the count.
  g.set_int_var("cl_speed", 5, GlobalVars::VAR);
  std::vector<std::string> seen;
  g.get_variable_signal("cl_speed").connect([&](const char* name) {
    // A std::string must not be built from a null pointer, so a null name is recorded as a text
    // that fails the comparison.
    seen.push_back(name ? name : "(null)");
  });
  EXPECT_EQ(run(R"lua(
    local g = GlobalVars:get_instance()
    local kinds = {{"12", 0}, {"0", 0}, {"1.5", 1}, {"0.0", 1}, {"1.2.3", 2}, {"+5", 2},
                   {"abc", 2}}
    for _, k in ipairs(kinds) do eq(g:detect_var_type(k[1]), k[2], k[1]) end
    eq(select("#", g:set_var("fresh", "1.5")), 0)
    eq(g:get_var_type("fresh"), T_FLOAT)
    eq(g:get_float_var("fresh"), 1.5)
    g:set_var("cl_speed", "9")
    eq(g:get_int_var("cl_speed"), 9)
    g:reset_var("cl_speed")
    eq(g:get_int_var("cl_speed"), 5)
    g:emit_variable_changed("cl_speed")
    eq(g:are_signals_blocked(), false)
    g:block_signals()
    eq(g:are_signals_blocked(), true)
    g:set_var("cl_speed", "11")
    g:reset_var("cl_speed")
    eq(g:get_int_var("cl_speed"), 5)
    g:unblock_signals()
    eq(g:are_signals_blocked(), false)
  )lua"),
            "");
  // One call each from set_var to 9, the first reset_var and emit_variable_changed.
  EXPECT_EQ(seen, (std::vector<std::string>{"cl_speed", "cl_speed", "cl_speed"}));
}

// Given a path, save and load return the result and that path, even when they refuse it; save
// without a path returns one value. A missing file also makes load return false, but it adds no
// message under "Scripting".
TEST_F(CoreServicesScriptTest, SaveAndLoadWriteRelativePathsOnly) {
  make_vars();
  std::filesystem::create_directory(dir.path() / "work");
  std::filesystem::create_directory(dir.path() / "work" / "sub");
  // The current directory belongs to the whole process, and relative script paths resolve against
  // it. It is saved here so that later tests do not start in a folder that is about to vanish.
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(dir.path() / "work");
  EXPECT_EQ(run(R"lua(
    local g = GlobalVars:get_instance()
    g:set_var("cl_name", "first")
    local ok, path = g:save("sub/my.cfg")
    eq(ok, true)
    eq(path, "sub/my.cfg")
    -- Without a path, the file last used; nothing changed, it is written again.
    eq(g:save(), true)
    eq(select("#", g:save()), 1)
    g:set_var("cl_name", "second")
    ok, path = g:load("sub/my.cfg")
    eq(ok, true)
    eq(path, "sub/my.cfg")
    eq(g:get_str_var("cl_name"), "first")
    for _, p in ipairs({"/tmp/escape.cfg", "../escape.cfg", "sub/../../escape.cfg"}) do
      ok, path = g:save(p)
      eq(ok, false, p)
      eq(path, p)
      eq(g:load(p), false, p)
    end
    eq(g:get_str_var("cl_name"), "first", "a refused load changes nothing")
    eq(g:load("missing.cfg"), false)
    -- An empty path is the registry's own file, as no path is.
    eq(g:save(""), true)
  )lua"),
            "");
  // Restored before the ASSERT below, which could leave the test early.
  std::filesystem::current_path(previous);
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "work" / "sub" / "my.cfg"));
  // From work, both "../escape.cfg" and "sub/../../escape.cfg" lead to this file.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "escape.cfg"));
  EXPECT_FALSE(std::filesystem::exists("/tmp/escape.cfg"));
  const auto lines = refusals();
  // Three paths, each saved and then loaded, give six messages. This has to be an ASSERT because
  // the next checks index the list.
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[0],
            "Refused to save the configuration to /tmp/escape.cfg: scripts use relative paths "
            "without ..");
  EXPECT_EQ(lines[1],
            "Refused to load the configuration from /tmp/escape.cfg: scripts use relative paths "
            "without ..");
}

}  // namespace
