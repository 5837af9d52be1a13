/*
 * Checks how LuaScript holds a chunk as bytes plus a name, and how it loads, compiles and runs it.
 * Text arrives from memory or from files; `load` leaves the function or its error on the Lua
 * stack, while `execute` also runs it, returns the Lua status and logs a failure. Compiling
 * replaces the text with bytecode and marks the script as trusted, and bytecode without that mark
 * is refused. The tests compare statuses, logged messages and the globals a chunk leaves behind.
 */
#include "core_engine/misc/lua/lua_script.h"

#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "core_engine/misc/codecs/dynamic_buffer.h"
#include "tests/core_engine/misc/lua/lua_test_state.h"
#include "tests/support/temp_dir.h"

namespace {

// The stream is a temporary, so the file is flushed and closed when the statement ends and can be
// read straight away. Binary mode keeps newlines as written on every platform.
void write_file(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// The size is passed explicitly, so the text need not end in a zero byte. A null name makes the
// script call itself "[unnamed]".
LuaScript source(const std::string& text, const char* name = nullptr) {
  return LuaScript(text.data(), static_cast<int>(text.size()), name);
}

// Serialises every global a chunk defined: tables deeply with sorted keys,
// functions by what they return for a fixed argument.
const char* const kDumpGlobals = R"lua(
local before = {}
for k in pairs(_G) do before[k] = true end
function dump_new_globals()
  local function dump(v, depth)
    local t = type(v)
    if t == "table" then
      if depth > 8 then return "<deep>" end
      local keys = {}
      for k in pairs(v) do keys[#keys + 1] = k end
      table.sort(keys, function(a, b) return tostring(a) < tostring(b) end)
      local parts = {}
      for _, k in ipairs(keys) do parts[#parts + 1] = tostring(k) .. "=" .. dump(v[k], depth + 1) end
      return "{" .. table.concat(parts, ",") .. "}"
    elseif t == "function" then
      local ok, r = pcall(v, 3)
      return "fn(" .. tostring(ok) .. "," .. dump(r, depth + 1) .. ")"
    end
    return t .. ":" .. tostring(v)
  end
  local names = {}
  for k in pairs(_G) do
    if not before[k] and k ~= "dump_new_globals" then names[#names + 1] = k end
  end
  table.sort(names)
  local parts = {}
  for _, k in ipairs(names) do parts[#parts + 1] = k .. "=" .. dump(_G[k], 0) end
  return table.concat(parts, ";")
end
)lua";

class LuaScriptTest : public LuaStateTest {
 protected:
  std::string new_globals() {
    lua_getglobal(L, "dump_new_globals");
    EXPECT_EQ(lua_pcall(L, 0, 1, 0), 0);
    std::string text = lua_tostring(L, -1);
    lua_pop(L, 1);
    return text;
  }
};

TEST_F(LuaScriptTest, ConstructorsCopyTheBytesAndNameTheChunk) {
  const std::string text = "x = 1";
  LuaScript unnamed = source(text);
  EXPECT_STREQ(unnamed.get_name(), "[unnamed]");
  EXPECT_EQ(std::string(unnamed.get_data(), unnamed.get_size()), text);
  EXPECT_EQ(unnamed.get_capacity(), 4096u);

  // Names are cut to 255 characters, so a 300-character name loses its last 45 without an error.
  const std::string long_name(300, 'n');
  LuaScript named = source(text, long_name.c_str());
  EXPECT_EQ(std::string(named.get_name()), long_name.substr(0, 255));

  DynamicBuffer buffer;
  buffer.append_bytes(text.data(), text.size());
  LuaScript from_buffer(buffer, "buffered");
  EXPECT_STREQ(from_buffer.get_name(), "buffered");
  EXPECT_EQ(std::string(from_buffer.get_data(), from_buffer.get_size()), text);

  LuaScript copy(named);
  EXPECT_STREQ(copy.get_name(), named.get_name());
  // A copy must own its own buffer; sharing one would let a change to either script show in the
  // other.
  EXPECT_NE(copy.get_data(), named.get_data());
  EXPECT_EQ(std::string(copy.get_data(), copy.get_size()), text);

  LuaScript fresh;
  EXPECT_EQ(fresh.get_size(), 0u);
  fresh.set_data(text.data(), static_cast<int>(text.size()), "set");
  EXPECT_STREQ(fresh.get_name(), "set");
  // A negative size is treated as empty. Leaving out the name also resets it, so the earlier "set"
  // does not survive.
  fresh.set_data(text.data(), -5);
  EXPECT_EQ(fresh.get_size(), 0u);
  EXPECT_STREQ(fresh.get_name(), "[unnamed]");
}

// Capacity moves in steps of 4096 bytes: 4000 bytes fit in one block, 4002 still do, and 8002 need
// two, which makes 8192.
TEST_F(LuaScriptTest, BufferGrowsInWholeBlocks) {
  LuaScript script;
  const std::string block(4000, 'a');
  script.append(block.data(), block.size());
  EXPECT_EQ(script.get_capacity(), 4096u);
  const char* first = script.get_data();
  script.append("bb", 2);
  // An append that fits must not reallocate, so the data pointer stays the same.
  EXPECT_EQ(script.get_data(), first);
  script.append(block.data(), block.size());
  EXPECT_EQ(script.get_capacity(), 8192u);
  EXPECT_EQ(script.get_size(), 8002u);
  // The two bytes at offset 4000 were written before the buffer grew, so finding them there shows
  // that growth kept the old contents.
  EXPECT_EQ(std::string(script.get_data() + 4000, 2), "bb");
}

TEST_F(LuaScriptTest, UnnamedChunkErrorsNameTheChunk) {
  EXPECT_EQ(source("x = 1\nerror('boom')").execute(L), LUA_ERRRUN);
  EXPECT_EQ(messages(), std::vector<std::string>{"[string \"[unnamed]\"]:2: boom"});
  // The error message is taken off the stack once it is logged, so a failed run leaves nothing for
  // the caller to pop.
  EXPECT_EQ(lua_gettop(L), 0);
  // What the chunk did before the error stays done: `x` was set on its first line.
  EXPECT_EQ(eval("x"), "1");
}

TEST_F(LuaScriptTest, FileChunkErrorsCarryFileAndLine) {
  TempDir dir;
  const std::string path = dir.file("a.lua");
  write_file(path, "local a = 1\n\nerror('broken here')\n");
  LuaScript script;
  ASSERT_TRUE(script.load_file(path));
  // Lua reads a leading "@" as a file name and reports errors as file:line instead of [string
  // "..."].
  EXPECT_EQ(std::string(script.get_name()), "@" + path);
  EXPECT_EQ(script.execute(L), LUA_ERRRUN);
  const auto logged = messages();
  ASSERT_EQ(logged.size(), 1u);
  // Only the tail of the message is searched for, because Lua shortens a long file name from the
  // front and the temporary directory's path may be long.
  EXPECT_NE(logged[0].find("a.lua:3: broken here"), std::string::npos) << logged[0];
}

TEST_F(LuaScriptTest, SyntaxErrorsReturnTheStatusAndAreLogged) {
  LuaScript script = source("x = = 1", "broken");
  EXPECT_EQ(script.execute(L), LUA_ERRSYNTAX);
  const auto logged = messages();
  ASSERT_EQ(logged.size(), 1u);
  // Just the chunk name and line are checked, which leaves the parser's own wording free to vary.
  EXPECT_NE(logged[0].find("[string \"broken\"]:1:"), std::string::npos) << logged[0];
  EXPECT_EQ(lua_gettop(L), 0);
  // The script can run again after a failure.
  EXPECT_EQ(script.execute(L), LUA_ERRSYNTAX);
}

TEST_F(LuaScriptTest, ChunkResultsStayOnTheStack) {
  // On success the chunk's return values stay on the stack, so the caller must clear them.
  EXPECT_EQ(source("return 1, 'two'").execute(L), 0);
  ASSERT_EQ(lua_gettop(L), 2);
  EXPECT_EQ(lua_tonumber(L, 1), 1);
  EXPECT_STREQ(lua_tostring(L, 2), "two");
  lua_settop(L, 0);
}

TEST_F(LuaScriptTest, LoadFileAppendsAndReportsMissingFiles) {
  TempDir dir;
  write_file(dir.file("one.lua"), "a = 1\n");
  write_file(dir.file("two.lua"), "b = a + 1\n");
  LuaScript script;
  ASSERT_TRUE(script.load_file(dir.file("one.lua")));
  // A second load adds to the text already held instead of replacing it. The name becomes that of
  // the last file, and running both in one chunk lets `b = a + 1` see the first file's `a`.
  ASSERT_TRUE(script.load_file(dir.file("two.lua")));
  EXPECT_EQ(std::string(script.get_name()), "@" + dir.file("two.lua"));
  EXPECT_EQ(script.execute(L), 0);
  EXPECT_EQ(eval("b"), "2");

  const std::string missing = dir.file("missing.lua");
  EXPECT_FALSE(script.load_file(missing));
  const auto calls = logger.take();
  // A single message also shows that the two successful loads and the run logged nothing.
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].message, std::string(log_color_codes[5]) + "Can't open file " + missing);
  EXPECT_EQ(calls[0].module, "LuaScript");
  EXPECT_EQ(calls[0].level, Logger::INFO);
  EXPECT_EQ(calls[0].source, "core_engine/misc/lua_script");
  EXPECT_EQ(calls[0].line, 53);
}

TEST_F(LuaScriptTest, CompiledChunkDefinesTheSameGlobals) {
  // The dump calls each global function with 3, so the chunks cover arithmetic (f gives 6), a
  // captured local (g gives 10 + 3 = 13) and recursion through a local function (h gives 3! + 0.5
  // = 6.5).
  const char* const chunks[] = {
      "x = 1; y = 'two'; z = {1, 2, {a = true}}",
      "function f(n) return n * 2 end\nlocal up = 10\nfunction g(n) up = up + n; return up end",
      "t = {}\nfor i = 1, 20 do t[i] = i * i end\ns = string.rep('ab', 3)",
      ("local function fact(n) if n <= 1 then return 1 end return n * fact(n - 1) end\n"
       "h = function(n) return fact(n) + 0.5 end\nbig = 2^40"),
  };
  for (const char* text : chunks) {
    SCOPED_TRACE(text);
    std::string from_source;
    std::string from_bytecode;
    for (bool compiled : {false, true}) {
      // Each run gets a state of its own, so globals from the source run cannot hide something the
      // bytecode run failed to define.
      lua_State* fresh = luaL_newstate();
      luaL_openlibs(fresh);
      // The helper must be loaded before the script, because it notes the globals that exist at
      // that moment and later reports only newer ones.
      ASSERT_EQ(luaL_dostring(fresh, kDumpGlobals), 0);
      LuaScript script = source(text, "chunk");
      if (compiled) {
        script.compile();
        ASSERT_TRUE(script.is_precompiled());
        EXPECT_TRUE(script.is_trusted());
        EXPECT_EQ(script.get_capacity() % 4096, 0u);
        EXPECT_GE(script.get_capacity(), script.get_size());
      }
      EXPECT_EQ(script.execute(fresh), 0);
      lua_getglobal(fresh, "dump_new_globals");
      ASSERT_EQ(lua_pcall(fresh, 0, 1, 0), 0);
      (compiled ? from_bytecode : from_source) = lua_tostring(fresh, -1);
      // The dump has been copied into a std::string by now; closing the state frees the Lua string
      // it came from.
      lua_close(fresh);
    }
    // Guards the comparison below, which two empty dumps would also pass.
    EXPECT_FALSE(from_source.empty());
    EXPECT_EQ(from_bytecode, from_source);
  }
}

TEST_F(LuaScriptTest, CompiledChunkKeepsItsNameForErrors) {
  LuaScript script = source("\n\nerror('late')", "named.lua");
  script.compile();
  EXPECT_EQ(script.execute(L), LUA_ERRRUN);
  EXPECT_EQ(messages(), std::vector<std::string>{"[string \"named.lua\"]:3: late"});
}

TEST_F(LuaScriptTest, CompileFailureKeepsTheSource) {
  const std::string text = "x = = 1";
  LuaScript script = source(text, "bad");
  script.compile();
  // A failed compile leaves the text untouched and the script unmarked, so it can still be used as
  // source.
  EXPECT_EQ(std::string(script.get_data(), script.get_size()), text);
  EXPECT_FALSE(script.is_trusted());
  const auto calls = logger.take();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].message, std::string(log_color_codes[5]) +
                                  "Error compiling chunk: " + log_color_codes[0] + "bad");
  EXPECT_EQ(calls[0].module, "LuaScript");
  EXPECT_EQ(calls[0].line, 64);
}

TEST_F(LuaScriptTest, PrecompiledChunksRunOnlyWhenTrusted) {
  LuaScript compiled = source("ran = (ran or 0) + 1", "payload");
  compiled.compile();
  // The same bytes arriving from elsewhere (a downloaded resource).
  LuaScript received(compiled.get_data(), static_cast<int>(compiled.get_size()), "payload");
  // Being precompiled is read from the bytes, while trust is a separate mark that does not travel
  // with them. These bytes equal the compiled script's, yet arrive without the mark.
  ASSERT_TRUE(received.is_precompiled());
  EXPECT_FALSE(received.is_trusted());
  EXPECT_EQ(received.execute(L), LUA_ERRSYNTAX);
  // The refusal comes before anything runs, so the counter was never created.
  EXPECT_EQ(eval("ran"), "nil");
  const auto calls = logger.take();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_NE(calls[0].message.find("Refused precompiled chunk payload"), std::string::npos);
  EXPECT_EQ(calls[0].module, "LuaScript");

  // Compiling refuses it too: that would launder the bytes into trusted ones.
  LuaScript laundered;
  EXPECT_FALSE(compile_buffer_to_bytecode(received, laundered, "payload"));
  EXPECT_EQ(laundered.get_size(), 0u);

  // Once marked, the same bytes run. The counter reaches 3 from one run each of `received`,
  // `compiled` and `copy`, which also shows that copying a script keeps its mark.
  received.set_trusted(true);
  EXPECT_EQ(received.execute(L), 0);
  EXPECT_EQ(compiled.execute(L), 0);
  LuaScript copy(compiled);
  EXPECT_EQ(copy.execute(L), 0);
  EXPECT_EQ(eval("ran"), "3");
}

TEST_F(LuaScriptTest, LoadPushesTheChunkOrItsErrorWithoutRunning) {
  LuaScript good = source("loaded_ran = true", "good");
  ASSERT_EQ(good.load(L), 0);
  EXPECT_EQ(lua_gettop(L), 1);
  EXPECT_TRUE(lua_isfunction(L, -1));
  // Loading only compiles: the function is on the stack but its body has not run, so the global is
  // still nil.
  EXPECT_EQ(eval("loaded_ran"), "nil");
  lua_pop(L, 1);

  struct Case {
    const char* what;
    LuaScript script;
    int status;
    const char* error_start;
  };
  LuaScript compiled = source("loaded_ran = true", "payload");
  compiled.compile();
  LuaScript received(compiled.get_data(), static_cast<int>(compiled.get_size()), "payload");
  // The table holds its own copy of `received`, still unmarked. Both failures report LUA_ERRSYNTAX
  // and are told apart by how the message starts.
  Case cases[] = {
      {"syntax error", source("x = = 1", "broken"), LUA_ERRSYNTAX, "[string \"broken\"]:1:"},
      {"untrusted bytecode", received, LUA_ERRSYNTAX, "Refused precompiled chunk payload"},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.script.load(L), c.status);
    // A failed load leaves exactly one value, the error message, which the caller must pop.
    ASSERT_EQ(lua_gettop(L), 1);
    ASSERT_TRUE(lua_isstring(L, -1));
    // rfind with position 0 can only match at the start, so this is a prefix test.
    EXPECT_EQ(std::string(lua_tostring(L, -1)).rfind(c.error_start, 0), 0u) << lua_tostring(L, -1);
    lua_pop(L, 1);
  }
  // Nothing is logged: the caller decides what to do with the error.
  EXPECT_TRUE(logger.take().empty());

  received.set_trusted(true);
  ASSERT_EQ(received.load(L), 0);
  EXPECT_EQ(lua_pcall(L, 0, 0, 0), 0);
  EXPECT_EQ(eval("loaded_ran"), "true");
}

TEST_F(LuaScriptTest, CompileHelpers) {
  TempDir dir;
  write_file(dir.file("ok.lua"), "answer = 42");
  write_file(dir.file("bad.lua"), "answer = = 42");
  LuaScript out;
  ASSERT_TRUE(compile_file_to_bytecode(dir.file("ok.lua"), out));
  EXPECT_TRUE(out.is_precompiled());
  EXPECT_EQ(out.execute(L), 0);
  EXPECT_EQ(eval("answer"), "42");

  // One output script serves both failures, a syntax error and a missing file, and must still be
  // empty after them.
  LuaScript failed;
  EXPECT_FALSE(compile_file_to_bytecode(dir.file("bad.lua"), failed));
  EXPECT_FALSE(compile_file_to_bytecode(dir.file("missing.lua"), failed));
  EXPECT_EQ(failed.get_size(), 0u);
}

}  // namespace
