/*
 * Checks the Lua bindings of Message, Entity, EntityInfo and LuaEntity by running scripts inside a
 * live LuaEntity and expecting run to return an empty string. One script compares the class tables
 * with lists of members, another calls members and provokes their errors, and a further test
 * covers an entity whose class name the Lua state does not know. The scripts act on "this", the
 * entity they run in, so its name and instance matter to some checks. Helpers such as eq and fails
 * must be in the state before these scripts run.
 */
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/entity_system/message.h"
#include "core_engine/entity_system/scripting/lua_entity.h"
#include "core_engine/misc/logging/logger.h"
#include "tests/core_engine/entity_system/scripting/lua_entity_fixture.h"
#include "tests/support/lua_test_helpers.h"

namespace {

// Every class table of the two packages against its list of members:
// functions, variables and constants, and nothing else.
const char* const kClassTables = R"lua(
local expected = {
  Message = {
    functions = {"is_type", "set_type", "get_type", "is_from_network", "set_sender", "set_sender_name",
                 "set_sender_instance", "set_recipient", "set_recipient_name",
                 "set_recipient_instance", "get_sender_name", "get_sender_instance",
                 "get_recipient_name", "get_recipient_instance", "get_sender", "get_recipient",
                 "dump_message_list", "get_message_count", "dump", "new", "new_local", ".call",
                 "delete"},
    variables = {"life", "priority", "in_queue", "sender", "recipient", "options", "metadata"},
    constants = {NORMAL = 0, URGENT = 1},
    base = "DynamicDataStruct",
  },
  Entity = {
    functions = {"get_description", "set_info", "set_message_poster", "input_message",
                 "block_messages", "unblock_messages", "inner_creation_notify", "creation_notify",
                 "inner_deletion_notify", "deletion_notify", "get_name", "get_instance",
                 "get_info", "new_msg", "delete_msg", "print_message"},
    variables = {},
    constants = {},
    base = "sigc::trackable",
  },
  EntityInfo = {
    functions = {".eq", ".string", "set", "set_name", "set_instance"},
    variables = {"name", "instance"},
    constants = {},
  },
  LuaEntity = {
    functions = {"run_scripts_in_directory", "set_class_name", "get_class_name",
                 "set_debug_mode", "dump_debug_data", "lua_info", "lua_warn", "lua_err"},
    variables = {},
    constants = {},
    base = "Entity",
  },
}

for name, want in pairs(expected) do
  check_class_members(name, want)
  local class = _G[name]
  if want.base then
    eq(getmetatable(class), _G[want.base] or getmetatable(class), name .. " base")
  end
end

eq(MO_NO_OPTIONS, 0)
eq(MO_RETURN_IF_NO_RECIPIENT, 1)
eq(MO_DROP_IF_NO_RECIPIENT, 2)
eq(MO_WAIT_FOR_RECIPIENT, 4)
eq(MO_DROP_IF_NO_HANDLER, 8)
)lua";

// Each function in rows must return true, and its text labels a failure. Rows run in order: the
// class name set in one is expected unchanged in the next. As worked values, life set to 3.9 reads
// back as 3, and options 1 + 4 as 5. In errors, the second field is the expected error given to
// fails; when it is nil, the third field only has to occur somewhere in the error text. The true
// passed last to string.find makes it match quotes and brackets literally instead of as a Lua
// pattern.
const char* const kMembers = R"lua(
local rows = {
  {"set_sender cuts the name to 59 characters", function()
    local m = Message:new()
    m:set_sender(string.rep("s", 70))
    local name, instance = m:get_sender_name(), m:get_sender_instance()
    m:delete()
    return name == string.rep("s", 59) and instance == 0
  end},
  {"set_recipient with an instance", function()
    local m = Message:new_local()
    m:set_recipient("far", 12)
    return m:get_recipient_name() == "far" and m:get_recipient_instance() == 12
  end},
  {"set_type and is_type", function()
    local m = Message()
    m:set_type("alpha")
    local ok = m:is_type("alpha") and not m:is_type("beta") and m:get_type() == "alpha"
    m:set_type(nil)
    return ok and m:get_type() == ""
  end},
  {"writable fields", function()
    local m = Message()
    m.life = 3.9
    m.priority = Message.URGENT
    m.options = MO_RETURN_IF_NO_RECIPIENT + MO_WAIT_FOR_RECIPIENT
    m.in_queue = false
    m.sender.instance = 4
    m.metadata:set_str_var("route", "north")
    local ok = m.life == 3 and m.priority == 1 and m.options == 5 and m:get_sender_instance() == 4
           and m.metadata:get_str_var("route") == "north"
    m.life = 0
    return ok
  end},
  {"sender assignment copies the address", function()
    local a, b = Message(), Message()
    a:set_sender("origin", 8)
    b.sender = a.sender
    a:set_sender("changed", 1)
    return b:get_sender_name() == "origin" and b:get_sender_instance() == 8
  end},
  {"const getters refuse changes", function()
    local m = Message()
    fails(function() m:get_sender():set_name("x") end,
          arg_error("set_name", 1, "const EntityInfo", "EntityInfo"))
    m.sender:set_name("x")
    return m:get_sender_name() == "x"
  end},
  {"fields kept past their message are emptied with it", function()
    local m = Message:new()
    local sender, metadata = m.sender, m.metadata
    m:delete()
    local n = Message()
    local recipient = n.recipient
    n = nil
    collectgarbage()
    fails(function() return sender.name end, "invalid 'self' in accessing variable 'name'")
    fails(function() metadata:get_var_count() end, "invalid 'self' in function 'get_var_count'")
    fails(function() return recipient.name end, "invalid 'self' in accessing variable 'name'")
    local live = Message()
    fails(function() live.sender = sender end, value_error("EntityInfo", "EntityInfo (not deleted)"))
    return true
  end},
  {"get_message_count follows new and delete", function()
    local before = Message:get_message_count()
    local m = Message:new()
    local during = Message:get_message_count()
    m:delete()
    return during == before + 1 and Message:get_message_count() == before
  end},
  {"input_message with only a type delivers a message from the entity", function()
    local before = Message:get_message_count()
    delivered = nil
    message_handlers.to_self = function(self, msg) delivered = msg:get_sender_name() end
    local taken = this:input_message("to_self")
    return taken == false and delivered == this:get_name()
           and Message:get_message_count() == before
  end},
  {"a handler may free the message it is given", function()
    local before = Message:get_message_count()
    message_handlers.free_me = function(self, msg) msg:delete() end
    local taken = this:input_message("free_me")
    return taken == true and Message:get_message_count() == before
  end},
  {"EntityInfo equality and text form", function()
    local a, b, c = Message(), Message(), Message()
    a:set_sender("same", 1)
    b:set_sender("same", 1)
    c:set_sender("same", 2)
    return a.sender == b.sender and not (a.sender == c.sender)
       and EntityInfo[".eq"](c.sender, "same") and EntityInfo[".string"](a.sender) == "same:1"
  end},
  {"EntityInfo name keeps 59 characters", function()
    local m = Message()
    m.sender.name = string.rep("n", 80)
    return m.sender.name == string.rep("n", 59)
  end},
  {"get_class_name after set_class_name", function()
    this:set_class_name("LuaEntity")
    return this:get_class_name() == "LuaEntity"
  end},
  {"set_class_name takes only Lua entity classes and leaves the name", function()
    local names = {"NoSuchClass", "Message", "Entity", "const LuaEntity", "", string.rep("L", 70)}
    for _, name in ipairs(names) do
      fails(function() this:set_class_name(name) end,
            arg_error("set_class_name", 2, "string", "Lua entity class name"), name)
    end
    return this:get_class_name() == "LuaEntity"
  end},
  {"a message made here is not from the network, and says so read-only", function()
    local m = Message:new_local()
    fails(function() m.is_from_network = function() return true end end,
          "is_from_network is read-only")
    return m:is_from_network() == false
  end},
  {"run_scripts_in_directory returns its folder", function()
    return this:run_scripts_in_directory("no/such/folder") == "no/such/folder"
  end},
  {"new_msg from the entity is from the entity", function()
    local m = this:new_msg()
    local ok = m:get_sender_name() == this:get_name()
    this:delete_msg(m)
    return ok
  end},
  {"entity getters", function()
    return this:get_info().name == this:get_name() and this:get_instance() == 5
       and EntityInfo[".string"](this:get_info()) == "packages:5"
  end},
}
for _, row in ipairs(rows) do eq(row[2](), true, row[1]) end

local errors = {
  {function() Message():set_type({}) end, nil, "error in function 'set_type'"},
  {function() local m = Message(); m.life = "many" end, value_error("string", "number")},
  {function() local m = Message(); m.sender.name = {} end, value_error("table", "string")},
  {function() local m = Message(); m.sender = nil end, nil, "invalid type in variable assignment"},
  {function() this:lua_info("a", "b") end, arg_error("lua_info", 4, "[no object]", "string")},
  {function() this:delete_msg(nil) end, nil, "error in function 'delete_msg'"},
  {function() this:creation_notify(nil) end, nil, "error in function 'creation_notify'"},
  {function() this:set_info("only a name") end, nil, "error in function 'set_info'"},
  {function() Entity.get_name(nil) end, nil, "invalid 'self' in function 'get_name'"},
}
for i, row in ipairs(errors) do
  if row[2] then
    fails(row[1], row[2], "error row " .. i)
  else
    local ok, err = pcall(row[1])
    eq(ok, false, "error row " .. i)
    eq(string.find(tostring(err), row[3], 1, true) ~= nil, true, "error row " .. i .. ": " .. tostring(err))
  end
end
collectgarbage()
)lua";

TEST_F(LuaEntityTest, PackagesRegisterEveryClassTable) {
  LuaEntity* entity = add("packages", 1);
  // The script walks its expected table with pairs, so the classes are checked in no fixed order
  // and none may depend on another. A base is compared through the class's metatable; if the base
  // is not a Lua global, the metatable is compared with itself and that check passes. Adding a
  // member to a binding means adding it to the lists in kClassTables too.
  EXPECT_EQ(run(entity, kClassTables), "");
}

// Native code may name a class the state was never given: the entity still
// reaches its scripts, as a LuaEntity, and the name is reported once.
TEST_F(LuaEntityTest, AnEntityOfAnUnknownClassIsPushedAsALuaEntity) {
  // A type of its own is registered because the class name has to be in place before the manager
  // initializes the entity.
  manager->register_entity_type("odd", [] {
    auto entity = std::make_unique<LuaEntity>();
    // The native setter takes a name the state does not know, while the same call from a script
    // raises an error, as kMembers checks. Only native code can therefore bring about this case.
    entity->set_class_name("NoSuchClass");
    return entity;
  });
  manager->initialize_entity("odd", 3, "odd", nullptr);
  system->update();
  // The cast gives null both when no entity is found and when it is of another type, so the
  // assertion below covers either failure.
  auto* entity = dynamic_cast<LuaEntity*>(manager->get_entity("odd", 3));
  ASSERT_NE(entity, nullptr);
  // This entity does not come from the fixture's add, so the helpers are loaded by hand. It is an
  // assertion because the scripts below call eq and would fail for the wrong reason without it.
  ASSERT_EQ(run(entity, kLuaTestHelpers), "");
  // The fallback changes only the type under which the entity is pushed: tolua.type gives
  // LuaEntity, while get_class_name still returns the unknown name. The handler stores its result
  // in the global "poked", because a local would be gone when the later script looks for it.
  EXPECT_EQ(run(entity, R"lua(
    eq(tolua.type(this), "LuaEntity", "type of this")
    eq(this:get_name(), "odd", "name")
    eq(this:get_class_name(), "NoSuchClass", "class name")
    message_handlers.poke = function(self, msg) poked = tolua.type(self) end
  )lua"),
            "");
  // Delivery through the handler passes the entity to Lua again, this time as self. That gives the
  // warning a second chance to appear, which the count below relies on.
  entity->input_message("poke");
  EXPECT_EQ(run(entity, R"lua(eq(poked, "LuaEntity", "handler's self"))lua"), "");
  const std::vector<std::string> warnings = logged(Logger::WARNING);
  // std::count compares whole strings, so the "odd:3" prefix and the wording must match exactly. A
  // result of 0 would mean the fallback went unreported, and 2 that it was reported on each push.
  // The full list of warnings is printed on failure, since a changed wording also shows up as 0.
  EXPECT_EQ(std::count(warnings.begin(), warnings.end(),
                       "LuaEntity: (odd:3) Class \"NoSuchClass\" is not known to the Lua state: "
                       "pushed as LuaEntity"),
            1)
      << ::testing::PrintToString(warnings);
}

TEST_F(LuaEntityTest, PackageMembersFromScripts) {
  // Name and instance are fixed by the script: its "entity getters" row expects get_instance to
  // return 5 and the text form to be "packages:5".
  LuaEntity* entity = add("packages", 5);
  EXPECT_EQ(run(entity, kMembers), "");
}

}  // namespace
