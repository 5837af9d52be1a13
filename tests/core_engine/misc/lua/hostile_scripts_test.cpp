// Scripts that try to crash the helper layer or the core package, or make
// it touch freed memory: each runs in a real state under the sanitizers and
// must end in its documented outcome.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <tolua++.h>
#include <lua.hpp>

#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct.h"
#include "core_engine/misc/lua/lua_helpers.h"
#include "core_engine/misc/lua/object_reference_book.h"
#include "core_engine/misc/scripting/misc_package.h"
#include "tests/core_engine/misc/lua/lua_helpers_fixture.h"
#include "tests/support/recording_logger.h"

namespace {

// Native objects of types that only the fixture's state knows.
int only_here_object = 0;
// Only the address is used; scripts see it as an object of type ScratchPackable.
int packable_object = 0;

// r (a record) read with table_from_dds in a new state that has the core
// package and the helpers but not the fixture's extra types; gives the
// table's entries as sorted "key=value" text.
int read_in_other_state(lua_State* L) {
  // The record stays the property of the calling state; the second state gets only a bare pointer
  // to it.
  auto* record = static_cast<DynamicDataStruct*>(tolua_tousertype(L, 1, nullptr));
  lua_State* other = luaL_newstate();
  luaL_openlibs(other);
  // Must come before the push below, because tolua looks up the metatable by type name in the
  // registry of the state it pushes to.
  tolua_misc_open(other);
  register_lua_helpers(other);
  tolua_pushusertype(other, record, "DynamicDataStruct");
  lua_setglobal(other, "r");
  // The keys are sorted because pairs gives no fixed order, and the caller compares the whole
  // text.
  const char* chunk = R"lua(
    local keys = {}
    for k, v in pairs(table_from_dds(r)) do keys[#keys + 1] = tostring(k) .. "=" .. tostring(v) end
    table.sort(keys)
    return table.concat(keys, ",")
  )lua";
  const int status = luaL_dostring(other, chunk);
  // The top of the stack holds either the result or the error message, so one line serves both
  // outcomes. lua_pushstring copies the text into L, which has to happen before lua_close frees
  // the strings of the other state.
  lua_pushstring(L, lua_isstring(other, -1) ? lua_tostring(other, -1) : "(no text)");
  if (status != 0) lua_error(L);
  lua_close(other);
  return 1;
}

// Adds two tagged native objects and a second-state reader to the fixture's Lua state, and pairs
// each script with the log lines it caused.
class HostileScriptsTest : public LuaHelpersFixture {
 protected:
  // The base SetUp runs first because everything after it works on L.
  void SetUp() override {
    LuaHelpersFixture::SetUp();
    // The type name must be registered before the push, or there is no metatable to attach. The
    // push takes no ownership, so the collector never frees the static int.
    tolua_usertype(L, "OnlyHere");
    tolua_pushusertype(L, &only_here_object, "OnlyHere");
    lua_setglobal(L, "only_here");
    // A class whose pack_to_dds lets go of every reference the state holds
    // to its type name before the record is written.
    tolua_usertype(L, "ScratchPackable");
    tolua_pushusertype(L, &packable_object, "ScratchPackable");
    lua_setglobal(L, "packable");
    lua_register(L, "read_in_other_state", read_in_other_state);
  }

  // Takes the recorded calls out of the logger, so each call returns only the messages logged
  // since the previous one. Skipping it after a script would make those lines show up in the next
  // comparison.
  std::vector<std::string> messages() {
    std::vector<std::string> out;
    for (const auto& call : logger.take()) out.push_back(call.message);
    return out;
  }

  RecordingLogger logger;
};

struct HostileCase {
  const char* what;
  const char* script;
  // Expected messages in order; an empty list means the script must log nothing.
  std::vector<std::string> log;
};

// The cases run in order in one Lua state, so whatever a script leaves in globals or class tables
// reaches the next one; case 9 therefore sets regex.pack_to_dds back to nil. In case 4 the
// callback drops the registry entry and the global for its class and then collects, so the type
// name survives only if the helper holds on to it. In case 6 the 20 new regex objects may reuse
// the freed address, and a reference matched by address alone would then return the wrong object.
TEST_F(HostileScriptsTest, EachCaseEndsInItsOutcome) {
  // In case 5 newproxy() makes userdata with no bytes, so reading a pointer out of the block would
  // run past its end. Case 7 grows the vector to 101 and then 2000 elements, and the borrowed
  // first element must stay usable; shrinking to 1 ends only the last element, and clear ends the
  // first as well. Deleting a variable or clearing a record likewise ends what was borrowed from
  // it. In case 9 none of the seven results is a live record, so each must leave the table empty.
  const HostileCase cases[] = {
      {"1: library handles never become object references",
       R"lua(
        eq(next(table_from_dds(dds_from_table({io.stdout}))), nil, "no value")
        local r = DynamicDataStruct:new_local()
        table_to_dds({f = io.stderr}, r, true)
        eq(r:get_var_count(), 0)
        local t = {}
        dds_to_table(r, t)
        eq(next(t), nil)
      )lua",
       {}},
      {"1: a reference read in a state that lacks its type is skipped",
       R"lua(
        local r = dds_from_table({x = only_here, y = 1})
        eq(read_in_other_state(r), "y=1")
        eq(table_from_dds(r).x, only_here, "the issuing state still reads it")
      )lua",
       {"dds_to_table: skipped an object of type OnlyHere, which this Lua state does not know"}},
      {"2: closing tags in a comment before a deep document",
       R"lua(
        local text = "<!--" .. string.rep("</a>", 1000) .. "-->" ..
                     string.rep("<a>", 100000) .. string.rep("</a>", 100000)
        eq(next(xml_to_table(text)), nil)
      )lua",
       {"xml_to_table: refused a document nested more than 256 elements deep"}},
      {"3: a deleted record as an argument",
       R"lua(
        local r = DynamicDataStruct:new()
        r:set_int_var("a", 1)
        r:delete()
        fails(function() DynamicDataStruct:new_local():copy_from(r) end,
              "error in function 'copy_from'.\n     argument #2 is 'DynamicDataStruct'; " ..
              "'const DynamicDataStruct (not deleted)' expected.\n")
        local v = vector_dds()
        v:resize(1)
        fails(function() v[0] = r end,
              "error in function '.seti'.\n     argument #3 is 'DynamicDataStruct'; " ..
              "'DynamicDataStruct (not deleted)' expected.\n")
        fails(function() v:push_back(r) end,
              "error in function 'push_back'.\n     argument #2 is 'DynamicDataStruct'; " ..
              "'const DynamicDataStruct (not deleted)' expected.\n")
        fails(function() r:get_var_count() end, "invalid 'self' in function 'get_var_count'")
      )lua",
       {}},
      {"4: the class name is kept while pack_to_dds runs",
       R"lua(
        ScratchPackable = {pack_to_dds = function(object)
          local registry = debug.getregistry()
          registry[getmetatable(object)] = nil
          ScratchPackable = nil
          collectgarbage()
          local packed = DynamicDataStruct()
          packed:set_int_var("p", 7)
          return packed
        end}
        local r = DynamicDataStruct:new_local()
        table_to_dds({x = packable}, r)
        local stored = r:get_dynamic_data_struct_var("x")
        eq(stored:get_str_var(-12345), "ScratchPackable")
        eq(stored:get_int_var("p"), 7)
      )lua",
       {}},
      {"5: zero-length userdata",
       R"lua(
        local r = DynamicDataStruct:new_local()
        table_to_dds({p = newproxy(), q = newproxy(true)}, r, true)
        eq(r:get_var_count(), 0)
        eq(next(table_from_dds(dds_from_table({newproxy(), newproxy(true)}))), nil)
        local view = dds(r)
        view.bare = newproxy()
        eq(r:is_var("bare"), false)
        view.proxy = newproxy(true)
        eq(r:get_var_type("proxy"), T_POINTER)
        eq(r:get_pointer_var("proxy"), nil)
      )lua",
       {"Unknown userdata in dds_set: [undefined]"}},
      {"6: a reference to a deleted object reads back as no value",
       R"lua(
        local deleted = regex:new("a")
        local r = dds_from_table({x = deleted})
        eq(table_from_dds(r).x, deleted, "while it lives")
        deleted:delete()
        local later = {}
        for i = 1, 20 do later[i] = regex:new("b") end
        eq(table_from_dds(r).x, nil, "after delete")
        for i = 1, 20 do later[i]:delete() end
        local collected = dds_from_table({x = regex("c")})
        collectgarbage()
        collectgarbage()
        eq(table_from_dds(collected).x, nil, "after collection")
      )lua",
       {}},
      {"7: borrowed elements and records",
       R"lua(
        local v = vector_dds()
        local first = DynamicDataStruct()
        first:set_int_var("a", 1)
        v:push_back(first)
        local element = v[0]
        for i = 1, 100 do v:push_back(DynamicDataStruct()) end
        eq(element:get_int_var("a"), 1, "element after growth")
        element:set_int_var("a", 2)
        eq(v[0]:get_int_var("a"), 2, "still the element itself")
        v:resize(2000)
        eq(element:get_int_var("a"), 2, "element after resize")
        local last = v:back()
        v:resize(1)
        fails(function() last:get_var_count() end, "invalid 'self' in function 'get_var_count'")
        v:clear()
        fails(function() element:get_var_count() end, "invalid 'self' in function 'get_var_count'")

        local r = DynamicDataStruct()
        r:set_dynamic_data_struct_var("n"):set_int_var("a", 1)
        local nested = r:get_dynamic_data_struct_var("n")
        local array = r:set_dynamic_data_struct_array_var("list")
        array:resize(1)
        local inside = array[0]
        r:delete_var("n")
        fails(function() nested:get_int_var("a") end, "invalid 'self' in function 'get_int_var'")
        r:clear()
        fails(function() array:size() end, "invalid 'self' in function 'size'")
        fails(function() inside:empty() end, "invalid 'self' in function 'empty'")
      )lua",
       {}},
      {"8: get_vars on a data block's address",
       R"lua(
        local r = DynamicDataStruct:new_local()
        r:set_data_var("d", nil, 64)
        r:set_int_var("n", 5)
        eq(select("#", get_vars(r:get_data_var("d"), "n")), 0)
        eq(select("#", get_vars(dds(r).d, "n")), 0)
        eq(get_vars(r, "n"), 5)
      )lua",
       {}},
      {"9: pack_to_dds giving something other than a record",
       R"lua(
        local gone = regex:new("a")
        gone:delete()
        for _, result in ipairs({gone, regex("c"), only_here, newproxy(true), newproxy(), 5, {}}) do
          function regex.pack_to_dds(o) return result end
          eq(next(table_from_dds(dds_from_table({regex("b")}))), nil)
        end
        regex.pack_to_dds = nil
      )lua",
       {}},
  };
  for (const HostileCase& c : cases) {
    // Names the case in any failure below, since all of them share the same two checks.
    SCOPED_TRACE(c.what);
    // An empty result means the script ran to its end with its own checks holding.
    EXPECT_EQ(run(c.script), "");
    EXPECT_EQ(messages(), c.log);
  }
}

TEST_F(HostileScriptsTest, XmlRefusalsAndWideDocuments) {
  // The "/>" sits inside a quoted value, so these tags stay open. A scan that ignored quotes would
  // take each one as self-closing and miss the 100000 levels of nesting.
  EXPECT_EQ(run(R"lua(
    -- start tags whose attribute holds "/>"
    local deep = string.rep('<a v="/>">', 100000) .. string.rep("</a>", 100000)
    eq(next(xml_to_table(deep)), nil)
  )lua"),
            "");
  EXPECT_EQ(messages(), std::vector<std::string>{
                            "xml_to_table: refused a document nested more than 256 elements deep"});
  // The limit is on depth, not size: 10000 siblings sit just one level below the root. The second
  // half sends 300 empty sub-tables through table_to_xml and back; 300 is above 256, so counting
  // siblings as levels would refuse them.
  EXPECT_EQ(run(R"lua(
    local parts = {"<r>"}
    for i = 1, 10000 do parts[#parts + 1] = "<e" .. i .. "/>" end
    parts[#parts + 1] = "</r>"
    local count = 0
    for k, v in pairs(xml_to_table(table.concat(parts))) do count = count + 1 end
    eq(count, 10000, "flat entries")

    local t = {}
    for i = 1, 300 do t["s" .. i] = {} end
    local back = xml_to_table(table_to_xml(t, "r"))
    count = 0
    for k, v in pairs(back) do
      count = count + 1
      eq(v.I, "S") eq(v.V, "T")
    end
    eq(count, 300, "empty sub-tables")
  )lua"),
            "");
  // Neither wide document may trigger the refusal message.
  EXPECT_EQ(messages(), std::vector<std::string>{});
}

// Entries in the reference book must go when their object is deleted, when it is collected, or
// when the issuing state closes.
TEST_F(HostileScriptsTest, TheReferenceBookStaysBounded) {
  ObjectReferenceBook& book = ObjectReferenceBook::instance();
  // The book is reached through a shared instance that may already hold entries, so the checks
  // compare with this starting size and not with zero.
  const size_t before = book.size();
  // The first loop ends its objects with delete, the second leaves them to the collector. Two full
  // collections are run because Lua frees userdata that has a finalizer only in a cycle after the
  // one that finalized it.
  EXPECT_EQ(run(R"lua(
    for i = 1, 50000 do
      local object = regex:new("a")
      local r = dds_from_table({object})
      object:delete()
    end
    for i = 1, 50000 do
      local r = dds_from_table({regex("b")})
    end
    collectgarbage()
    collectgarbage()
  )lua"),
            "");
  // One entry left behind by any of the 100000 objects would fail this.
  EXPECT_EQ(book.size(), before);

  // References a state issues to objects it does not own go when it closes.
  DynamicDataStruct engine_owned;
  lua_State* other = luaL_newstate();
  luaL_openlibs(other);
  tolua_misc_open(other);
  register_lua_helpers(other);
  // Pushed without ownership, so closing the state does not delete this stack object, which
  // outlives the state.
  tolua_pushusertype(other, &engine_owned, "DynamicDataStruct");
  lua_setglobal(other, "owned");
  // The record goes into a global so that it stays reachable until the state closes.
  ASSERT_EQ(luaL_dostring(other, "kept = dds_from_table({owned})"), 0);
  // One object in the table makes exactly one new entry.
  EXPECT_EQ(book.size(), before + 1);
  lua_close(other);
  // The object itself is still alive here, so it is the closing of the state that removed the
  // entry.
  EXPECT_EQ(book.size(), before);
}

}  // namespace
