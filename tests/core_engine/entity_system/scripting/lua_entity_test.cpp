/*
 * Runs Lua entities through a fixture: a test adds entities, loads handler scripts with run,
 * delivers messages from C++ or from Lua, then checks Lua globals and captured log lines. An empty
 * string from run counts as success, and the scripts check themselves with eq and fails. Many
 * tests turn on one rule: a message given to a handler is only lent, so a reference kept by the
 * script must be invalid once the handler returns. input_message returning false leaves the
 * message with the caller, who destroys it; true means it was taken over.
 */
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <tolua++.h>
#include <lua.hpp>

#include "core_engine/entity_system/message.h"
#include "core_engine/entity_system/scripting/lua_entity.h"
#include "core_engine/misc/logging/logger.h"
#include "core_engine/misc/lua/object_reference_book.h"
#include "core_engine/misc/lua/script_ownership.h"
#include "core_engine/misc/timers/cycle_debugger.h"
#include "tests/core_engine/entity_system/scripting/lua_entity_fixture.h"

namespace {

// Counts the calls of count_close. It is shared by the whole file, so a test that reads it sets it
// to zero first.
int closed_states = 0;

// Takes no arguments and returns no results to Lua. One test calls it from a __gc finaliser and
// another from deletion_notify, so the counter shows from C++ that the script code ran.
int count_close(lua_State*) {
  ++closed_states;
  return 0;
}

// Registry count of holders of L.
double holders(lua_State* L) {
  // A missing registry entry is read as nil, which lua_tonumber turns into 0, so a state without
  // the entry gives 0 and no error.
  lua_getfield(L, LUA_REGISTRYINDEX, "__internal_reference_count");
  const double n = lua_tonumber(L, -1);
  lua_pop(L, 1);
  return n;
}

// The caller owns the result and must destroy it unless a delivery returns true. The sender
// appears in log lines as "tester:3".
Message* from_tester(const char* type) {
  auto* msg = new Message;
  msg->set_type(type);
  msg->set_sender("tester", 3);
  return msg;
}

TEST_F(LuaEntityTest, MessagesGoToTheHandlerNamedAfterTheirType) {
  LuaEntity* entity = add("scripted", 1);
  ASSERT_NE(entity, nullptr);
  // Sets up a working handler, one that raises an error and an entry that is not a function; the
  // type "missing" gets no entry. The greet handler records type, sender and receiver in one
  // string, so a mix-up of the two names would show.
  ASSERT_EQ(run(entity, R"lua(
    seen = {}
    message_handlers.greet = function(self, msg)
      seen[#seen + 1] = msg:get_type() .. " from " .. msg:get_sender_name() .. " to " .. self:get_name()
    end
    message_handlers.broken = function(self, msg) error("handler broke") end
    message_handlers.not_a_function = 7
  )lua"),
            "");
  // Drops what was logged during setup, so that the counts below belong to the deliveries alone.
  logger.take();

  // handled tells whether a function was found, not whether it succeeded: "broken" expects no
  // unhandled line and one error line, while "not_a_function" is reported just like "missing".
  struct Case {
    const char* type;
    bool handled;
    int error_lines;
  } cases[] = {
      {"greet", true, 0},
      {"missing", false, 0},
      {"not_a_function", false, 0},
      {"broken", true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    Message* msg = from_tester(c.type);
    // The result is false in all four cases, even when the handler raised an error, so the message
    // is still the test's to destroy.
    EXPECT_FALSE(entity->input_message(msg));
    Message::destroy(msg);
    int unhandled = 0, errors = 0;
    // Only lines with the expected text are counted; other log output does not disturb the test.
    for (const auto& call : logger.take()) {
      if (call.message.find("Unhandled message type (" + std::string(c.type) + ") from tester:3") !=
          std::string::npos) {
        ++unhandled;
      }
      if (call.message.find("handler broke") != std::string::npos) {
        ++errors;
      }
    }
    EXPECT_EQ(unhandled, c.handled ? 0 : 1);
    EXPECT_EQ(errors, c.error_lines);
  }
  // Of the four deliveries only greet adds to seen, which leaves exactly one entry.
  EXPECT_EQ(run(entity, R"(eq(#seen, 1); eq(seen[1], "greet from tester to scripted"))"), "");
}

TEST_F(LuaEntityTest, AStateWithoutHandlerTableTakesEveryMessage) {
  LuaEntity* entity = add("bare", 1);
  // Removes the whole table, which differs from a table that lacks one entry: that case logs an
  // unhandled message and returns false from input_message.
  ASSERT_EQ(run(entity, "message_handlers = nil"), "");
  Message* msg = from_tester("anything");
  // Here true does not mean that the message changed hands, since the test still destroys it
  // afterwards.
  EXPECT_TRUE(entity->process_message(msg));
  Message::destroy(msg);
}

TEST_F(LuaEntityTest, SharedStateClosesWithItsLastHolder) {
  closed_states = 0;
  LuaEntity* first = add("first", 1);
  lua_State* L = first->get_main_state();
  lua_register(L, "count_close", count_close);
  // Lua finalises the remaining userdata when a state closes. The global keeps the sentinel
  // reachable until then, so an ordinary collection cannot run its __gc early and the counter
  // rises only on closing. kept_first saves the object of the first entity for the check after its
  // death.
  ASSERT_EQ(run(first, R"lua(
    sentinel = newproxy(true)
    getmetatable(sentinel).__gc = function() count_close() end
    kept_first = this
    message_handlers.keep = function(self, msg) kept_msg = msg; kept_type = msg:get_type() end
  )lua"),
            "");
  LuaEntity* second = add_sharing("second", 1, first);
  ASSERT_NE(second, nullptr);
  // Both entities use the same lua_State, so each sees the globals and handlers that the other one
  // set.
  EXPECT_EQ(second->get_main_state(), L);
  EXPECT_EQ(holders(L), 2);
  // The state's "this" names the entity that joined last.
  EXPECT_EQ(run(second, R"(eq(this:get_name(), "second"))"), "");

  // The handler was defined through the first entity but serves the second. It copies the type
  // while the message is valid, and the kept reference must fail later.
  Message* msg = from_tester("keep");
  second->input_message(msg);
  Message::destroy(msg);
  EXPECT_EQ(run(second, R"lua(
    eq(kept_type, "keep")
    fails(function() return kept_msg:get_type() end, "invalid 'self' in function 'get_type'")
  )lua"),
            "");

  // Takes the holder count from 2 to 1, so the state must stay open, while the object that Lua
  // kept for the killed entity must become invalid.
  manager->kill_entity("first", 1);
  EXPECT_EQ(closed_states, 0);
  EXPECT_EQ(holders(L), 1);
  EXPECT_EQ(run(second, R"lua(
    fails(function() return kept_first:get_name() end, "invalid 'self' in function 'get_name'")
    eq(this:get_name(), "second")
  )lua"),
            "");

  // The last holder goes and the state closes. L must not be used from here on, so only the native
  // counter is checked.
  manager->kill_entity("second", 1);
  EXPECT_EQ(closed_states, 1);
}

// Handlers of entities that share a state each get their own entity object,
// the same one every time, however the deliveries alternate and entities
// come and go.
TEST_F(LuaEntityTest, HandlersOfEntitiesSharingAStateGetTheirOwnObject) {
  LuaEntity* first = add("first", 1);
  // The sharing entities have one handler table between them, so self is all that tells them
  // apart. The handler stores the object under the entity's name and, on later calls, uses
  // rawequal to check that it is the very same object and not just an equal one.
  ASSERT_EQ(run(first, R"lua(
    selves, seen = {}, {}
    message_handlers.who = function(self, msg)
      local name = self:get_name()
      if selves[name] then eq(rawequal(selves[name], self), true, name) end
      selves[name] = self
      seen[#seen + 1] = name
    end
  )lua"),
            "");
  LuaEntity* second = add_sharing("second", 1, first);
  ASSERT_NE(second, nullptr);
  // The result is ignored because the handler never passes the message on, so it stays with this
  // function to destroy.
  auto deliver = [](LuaEntity* to) {
    Message* msg = from_tester("who");
    to->input_message(msg);
    Message::destroy(msg);
  };
  // The order covers a switch between entities, a repeat for the same one and a return to an
  // earlier one.
  for (LuaEntity* to : {first, second, second, first}) deliver(to);
  manager->kill_entity("first", 1);
  // The third entity joins through the second because the first is gone. It must get an object of
  // its own and not the one that belonged to the first.
  LuaEntity* third = add_sharing("third", 1, second);
  ASSERT_NE(third, nullptr);
  for (LuaEntity* to : {third, second, third}) deliver(to);
  // Runs in the second entity, which is still alive. The list holds the four deliveries before the
  // kill and the three after it, in order, and the object saved for the first entity must now be
  // refused.
  EXPECT_EQ(run(second, R"lua(
    eq(table.concat(seen, ","), "first,second,second,first,third,second,third")
    eq(rawequal(selves.second, selves.third), false)
    fails(function() return selves.first:get_name() end, "invalid 'self' in function 'get_name'")
  )lua"),
            "");
}

// Deliveries made while native code holds many values on the state's stack
// find room for theirs and leave those values as they were.
TEST_F(LuaEntityTest, DeliveriesAboveADeepStackLeaveItAsFound) {
  LuaEntity* entity = add("deep", 1);
  ASSERT_EQ(run(entity, R"lua(
    calls = 0
    message_handlers.deep = function(self, msg) calls = calls + 1; kept = msg end
  )lua"),
            "");
  lua_State* L = entity->get_main_state();
  // Lua promises a C function 20 free stack slots. Depth 15 stays below that number, while 40 and
  // 300 go beyond it, so a delivery that did not ask for room itself could overrun the stack.
  for (const int depth : {0, 15, 40, 300}) {
    SCOPED_TRACE(depth);
    // lua_pushinteger does not grow the stack, so the room for the values must be reserved first.
    ASSERT_TRUE(lua_checkstack(L, depth + 1));
    for (int i = 0; i < depth; ++i) lua_pushinteger(L, i);
    Message* msg = from_tester("deep");
    entity->input_message(msg);
    Message::destroy(msg);
    ASSERT_EQ(lua_gettop(L), depth);
    // Stack positions start at 1, so value i sits at i + 1: with depth 15 the last value is 14, at
    // position 15.
    for (int i = 0; i < depth; ++i) ASSERT_EQ(lua_tointeger(L, i + 1), i);
    // Empties the stack so that the next depth starts from zero; the gettop check above relies on
    // that.
    lua_settop(L, 0);
  }
  EXPECT_EQ(run(entity, R"lua(
    eq(calls, 4)
    fails(function() return kept:get_type() end, "invalid 'self' in function 'get_type'")
  )lua"),
            "");
}

TEST_F(LuaEntityTest, DeletionNotifyRunsWithTheEntity) {
  LuaEntity* entity = add("leaving", 4);
  lua_register(entity->get_main_state(), "count_close", count_close);
  closed_states = 0;
  // The counter rises only if self is still usable during the deletion and is the right entity,
  // because the function compares its instance with 4.
  ASSERT_EQ(
      run(entity,
          R"(function deletion_notify(self) if self:get_instance() == 4 then count_close() end end)"),
      "");
  manager->kill_entity("leaving", 4);
  EXPECT_EQ(closed_states, 1);
}

TEST_F(LuaEntityTest, LuaApiArgumentErrors) {
  LuaEntity* entity = add("api", 1);
  // Each call is wrapped in a function so that fails can catch its error and compare the text; a
  // bare call would end the chunk at the first row. The row number is passed along to tell which
  // one went wrong. The two delete_msg calls after the loop are not wrapped, so an error from
  // either would fail the test.
  EXPECT_EQ(run(entity, R"lua(
    local rows = {
      {function() return new_msg(this, 5) end, "lua_new_msg: invalid message"},
      {function() return new_msg(this, nil, 3) end, "lua_new_msg: invalid parameters"},
      {function() return new_msg() end, "lua_new_msg: invalid parameters"},
      {function() return new_msg(5) end, "lua_new_msg: invalid 'self'"},
      {function() return lua_msg(this, true) end, "lua_lua_msg: invalid message"},
      {function() delete_msg(this, 5) end, "lua_delete_msg: invalid 'msg'"},
      {function() delete_msg(nil, nil) end, "lua_delete_msg: invalid 'self'"},
      {function() send_message(this, "ping") end, "lua_send_message: invalid recipient name"},
      {function() send_message(this, 5, "x") end, "lua_send_message: invalid 'type'"},
      {function() send_message(nil, "ping", "x") end, "lua_send_message: invalid 'self'"},
      {function() input_message(this, "ping") end, "invalid recipient name"},
      {function() input_message(this) end, "invalid 'type'"},
      {function() input_message({}, "ping", "x") end, "invalid 'self'"},
      {function() initialize_entity() end, "lua_initialize_entity: invalid parameters"},
      {function() initialize_entity("lua", 5) end, "lua_initialize_entity: invalid message"},
    }
    for i, row in ipairs(rows) do fails(row[1], row[2], "row " .. i) end
    -- Nil and tables free nothing.
    delete_msg(this, nil)
    delete_msg(this, {})
  )lua"),
            "");
}

TEST_F(LuaEntityTest, ScriptsBuildSendAndDeliverMessages) {
  LuaEntity* sender = add("sender", 1);
  LuaEntity* receiver = add("receiver", 1);
  // Writes sender, instance and n into one string, so a single comparison checks who sent the
  // message and what it carried.
  ASSERT_EQ(run(receiver, R"lua(
    got = {}
    message_handlers.ping = function(self, msg)
      got[#got + 1] = msg:get_sender_name() .. ":" .. msg:get_sender_instance() .. " n=" .. msg:get_double_var("n")
    end
  )lua"),
            "");
  // Covers the ways a script's message ends. send_message and input_message take over the message
  // they are given, delete_msg and delete free one directly, and one from lua_msg is left to the
  // collector. The extra arguments "someone" and 9 replace the sender's own name and instance.
  ASSERT_EQ(run(sender, R"lua(
    send_message(this, "ping", "receiver", 1, {n = 4})
    local m = new_msg(this)
    m:set_double_var("n", 5)
    send_message(this, "ping", "receiver", 1, m, "someone", 9)
    -- A sent message is no longer the script's.
    fails(function() return m:get_type() end, "invalid 'self' in function 'get_type'")
    local direct = new_msg(this, {n = 6})
    input_message(this, "ping", "receiver", 1, direct)
    local original = new_msg(this, {n = 7})
    local copy = new_msg(this, original)
    eq(copy:get_double_var("n"), 7)
    delete_msg(this, copy)
    original:delete()
    local owned = lua_msg(this, {n = 8})
    eq(owned:get_double_var("n"), 8)
  )lua"),
            "");
  // send_message only queues, while input_message delivers at once. So n=6 is already here,
  // although it was sent after n=4 and n=5.
  EXPECT_EQ(run(receiver, R"lua(eq(#got, 1); eq(got[1], "sender:1 n=6"))lua"), "");
  // Delivers the two queued messages in the order they were sent, which puts n=4 at got[2] and n=5
  // at got[3].
  system->update();
  EXPECT_EQ(run(receiver, R"lua(
    eq(#got, 3)
    eq(got[2], "sender:1 n=4")
    eq(got[3], "someone:9 n=5")
  )lua"),
            "");
  // The collector frees what lua_msg gave.
  lua_gc(sender->get_main_state(), LUA_GCCOLLECT, 0);
}

TEST_F(LuaEntityTest, AHandlerMayPassItsMessageOnAtOnce) {
  LuaEntity* relay = add("relay", 1);
  LuaEntity* sink = add("sink", 1);
  ASSERT_EQ(
      run(sink, "message_handlers.relayed = function(self, msg) sunk = msg:get_sender_name() end"),
      "");
  // The inner input_message consumes msg, so the reference must fail while the relay's handler is
  // still running, not only after it returns.
  ASSERT_EQ(run(relay, R"lua(
    message_handlers.relay_this = function(self, msg)
      input_message(self, "relayed", "sink", 1, msg)
      fails(function() return msg:get_type() end, "invalid 'self' in function 'get_type'")
    end
  )lua"),
            "");
  Message* msg = from_tester("relay_this");
  // The relay freed it: the dispatcher no longer holds it.
  EXPECT_TRUE(relay->input_message(msg));
  // The sink sees "relay" and not "tester": passing a message on makes the relaying entity its
  // sender.
  EXPECT_EQ(run(sink, R"(eq(sunk, "relay"))"), "");
}

TEST_F(LuaEntityTest, AMessageKeptPastItsHandlerStaysInvalidThroughLaterDeliveries) {
  LuaEntity* entity = add("keeper", 1);
  // Each call stores its box in kept, and writing note checks that a script can add a field to a
  // lent box without disturbing the message's own values.
  ASSERT_EQ(run(entity, R"lua(
    kept = {}
    message_handlers.keep = function(self, msg)
      eq(tolua.type(msg), "Message")
      -- The lent box takes fields of its own, like any box.
      msg.note = msg:get_double_var("n")
      eq(msg.note, msg:get_double_var("n"))
      kept[#kept + 1] = msg
    end
  )lua"),
            "");
  // The same message twice, then another one: a box kept from one delivery
  // never shows the next.
  Message* first = from_tester("keep");
  first->set_double_var("n", 1);
  entity->input_message(first);
  first->set_double_var("n", 2);
  entity->input_message(first);
  Message* second = from_tester("keep");
  second->set_double_var("n", 3);
  entity->input_message(second);
  // The first two boxes came from one message at one address and must still be different objects.
  // The messages are destroyed only after this check, so the boxes became invalid because the
  // handlers returned, not because the messages died.
  EXPECT_EQ(run(entity, R"lua(
    eq(#kept, 3)
    eq(rawequal(kept[1], kept[2]), false)
    for i = 1, 3 do
      fails(function() return kept[i]:get_type() end, "invalid 'self' in function 'get_type'")
    end
  )lua"),
            "");
  Message::destroy(first);
  Message::destroy(second);
}

// A lookup of a lent message by its address during the call (a push of the
// same object, from any path and thread of the state) finds the box the
// handler holds, whichever path asks first; the box goes with the call.
TEST_F(LuaEntityTest, LookupsOfALentMessageByAddressFindTheHandlersBox) {
  // found is a Lua expression that gets at msg by another path; it is pasted into the handler and
  // its result is compared with msg by rawequal.
  struct Case {
    const char* name;
    const char* found;
  };
  // The last case clears the variable msg before a full collection, so that only the table t
  // refers to the box while the collector runs.
  const Case cases[] = {
      {"cast", "tolua.cast(msg, 'Message')"},
      {"cast_kept_aside", "kept_cast(msg, 'Message')"},
      {"cast_to_base", "tolua.cast(msg, 'DynamicDataStruct')"},
      {"record", "table_from_dds(dds_from_table({msg}))[1]"},
      {"coroutine", "coroutine.wrap(function() return tolua.cast(msg, 'Message') end)()"},
      {"collected",
       "(function() local t = {msg}; msg = nil; collectgarbage(); msg = t[1]; "
       "return tolua.cast(t[1], 'Message') end)()"},
  };
  LuaEntity* entity = add("looker", 1);
  lua_State* L = entity->get_main_state();
  // Kept aside before the first delivery, as a script file does.
  ASSERT_EQ(run(entity, "local cast = tolua.cast; kept_cast = function(...) return cast(...) end"),
            "");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Replaces the handler for each case. The comparison must happen inside it, because the box is
    // only valid during the call.
    ASSERT_EQ(run(entity, std::string("message_handlers.look = function(self, msg) found = ") +
                              c.found + "; kept = msg; same = rawequal(found, msg) end"),
              "");
    Message* msg = from_tester("look");
    entity->input_message(msg);
    EXPECT_EQ(run(entity, R"lua(
      eq(same, true)
      fails(function() return kept:get_type() end, "invalid 'self' in function 'get_type'")
    )lua"),
              "");
    // The check needs the message's address, so it comes before destroy. A box left behind could
    // be handed out for a later object at the same address.
    EXPECT_FALSE(script_has_box_of(L, msg, "Message"));
    Message::destroy(msg);
  }
}

// Handlers nested deeper than the lent boxes have room for keep them in the
// box table at once; every level finds its own box and none stays behind.
TEST_F(LuaEntityTest, DeeplyNestedLentMessagesFindTheirBoxes) {
  LuaEntity* entity = add("deep", 1);
  // In the call to input_message the first "deep" is the message type and the second the entity's
  // name. Every level below 24 delivers a new message to the same entity before doing its own
  // check, so 24 messages are lent at once at the deepest point. The checks then run on the way
  // back, from level 24 to level 1, after the deeper boxes have been released.
  ASSERT_EQ(run(entity, R"lua(
    kept, same, level = {}, {}, 0
    message_handlers.deep = function(self, msg)
      level = level + 1
      local n = level
      kept[n] = msg
      if n < 24 then input_message(self, "deep", "deep", 1) end
      same[n] = rawequal(tolua.cast(msg, "Message"), msg)
    end
  )lua"),
            "");
  Message* msg = from_tester("deep");
  entity->input_message(msg);
  EXPECT_EQ(run(entity, R"lua(
    eq(level, 24)
    for n = 1, 24 do
      eq(same[n], true)
      fails(function() return kept[n]:get_type() end, "invalid 'self' in function 'get_type'")
    end
  )lua"),
            "");
  // Only the outermost message was made here, so its address is the one the test can look up.
  EXPECT_FALSE(script_has_box_of(entity->get_main_state(), msg, "Message"));
  Message::destroy(msg);
}

// A collection that runs as the handler returns, when its arguments are gone
// from the stack, leaves the lent box alone until the dispatch has emptied
// it.
TEST_F(LuaEntityTest, ACollectionAsTheHandlerReturnsLeavesItsBoxToTheDispatch) {
  LuaEntity* entity = add("collector", 1);
  ASSERT_EQ(run(entity, R"lua(
    message_handlers.collect = function(self, msg)
      collectgarbage("collect")
      -- The next check of the collector runs a whole cycle.
      collectgarbage("setpause", 1)
      collectgarbage("setstepmul", 1000000)
    end
  )lua"),
            "");
  Message* msg = from_tester("collect");
  // The same message is delivered three times, so a box wrongly left or freed in one round would
  // meet the next one at the same address.
  for (int delivery = 0; delivery < 3; ++delivery) entity->input_message(msg);
  // Puts back Lua's default collector settings, 200 for both, after the extreme values set by the
  // handler.
  EXPECT_EQ(run(entity, R"(collectgarbage("setpause", 200) collectgarbage("setstepmul", 200))"),
            "");
  EXPECT_FALSE(script_has_box_of(entity->get_main_state(), msg, "Message"));
  Message::destroy(msg);
}

// Fields read from a lent message and an ownership a script takes of it go
// with the call, also when one delivery reads them and the next does not.
TEST_F(LuaEntityTest, FieldsAndOwnershipOfALentMessageEndWithItsHandler) {
  LuaEntity* entity = add("fields", 1);
  // Each entry in kept holds the message box and, for "read", the boxes of two of its fields. The
  // "own" handler stores nothing; it only takes ownership of the message for the script.
  ASSERT_EQ(run(entity, R"lua(
    kept = {}
    message_handlers.read = function(self, msg)
      kept[#kept + 1] = {msg, msg.sender, msg.metadata}
      eq(msg.sender.name, "tester")
    end
    message_handlers.skip = function(self, msg) kept[#kept + 1] = {msg} end
    message_handlers.own = function(self, msg) eq(tolua.takeownership(msg), true) end
  )lua"),
            "");
  Message* msg = from_tester("read");
  // One message is reused for all five deliveries, so the address stays the same. The order puts
  // "skip" after both "read" and "own", where leftovers of the earlier call would show.
  for (const char* type : {"read", "skip", "read", "own", "skip"}) {
    msg->set_type(type);
    entity->input_message(msg);
  }
  // Five deliveries leave four entries, because "own" adds none. Entries made by "skip" have no
  // field boxes, hence the test of boxes[2].
  EXPECT_EQ(run(entity, R"lua(
    eq(#kept, 4)
    for _, boxes in ipairs(kept) do
      fails(function() return boxes[1]:get_type() end, "invalid 'self' in function 'get_type'")
      if boxes[2] then
        fails(function() return boxes[2].name end, "invalid 'self' in accessing variable 'name'")
        fails(function() boxes[3]:get_var_count() end, "invalid 'self' in function 'get_var_count'")
      end
    end
  )lua"),
            "");
  // Neither the ownership nor the boxes stay behind for what lives at that
  // address next.
  lua_State* L = entity->get_main_state();
  EXPECT_FALSE(script_is_owned(L, msg));
  EXPECT_FALSE(script_has_members(L, msg));
  EXPECT_FALSE(script_has_box_of(L, msg, "Message"));
  Message::destroy(msg);
}

// Whether the reference book holds the message under test, from Lua.
const Message* referred_message = nullptr;

// The message comes from a file-level pointer because Lua calls this function without arguments.
// The return value 1 tells Lua that one result, the boolean, is on the stack.
int book_holds_message(lua_State* L) {
  lua_pushboolean(L, ObjectReferenceBook::instance().holds(referred_message));
  return 1;
}

// A record made from a lent message refers to it while the handler runs and
// no longer once it returns, as when the message goes; the book is then as
// it was.
TEST_F(LuaEntityTest, ARecordReferringToALentMessageLetsGoWithItsHandler) {
  LuaEntity* entity = add("records", 1);
  lua_register(entity->get_main_state(), "book_holds_message", &book_holds_message);
  // kept_record is a global, so the record outlives the handler. The book's reference must end all
  // the same, without waiting for the record to be collected.
  ASSERT_EQ(run(entity, R"lua(
    held_during = {}
    message_handlers.refer = function(self, msg)
      kept_record = dds_from_table({msg})
      held_during[#held_during + 1] = book_holds_message()
    end
  )lua"),
            "");
  Message* msg = from_tester("refer");
  // Must be set before the first delivery, since the handler asks about this message while it
  // runs.
  referred_message = msg;
  // Comparing the size as well catches an entry left behind under some other object.
  const size_t before = ObjectReferenceBook::instance().size();
  for (int delivery = 0; delivery < 2; ++delivery) {
    entity->input_message(msg);
    EXPECT_FALSE(ObjectReferenceBook::instance().holds(msg));
    EXPECT_EQ(ObjectReferenceBook::instance().size(), before);
  }
  EXPECT_EQ(run(entity, "eq(#held_during, 2) eq(held_during[1], true) eq(held_during[2], true)"),
            "");
  referred_message = nullptr;
  Message::destroy(msg);
}

TEST_F(LuaEntityTest, HandlersNestedInAHandlerShareOrLendTheirMessages) {
  LuaEntity* outer = add("outer", 1);
  LuaEntity* other = add("other", 1);
  // The test needs two separate states, because nesting within one state and across two is
  // expected to behave differently.
  ASSERT_NE(outer->get_main_state(), other->get_main_state());
  lua_State* L = outer->get_main_state();
  // Puts the other entity into the outer entity's state, so that its script can call input_message
  // on it directly.
  tolua_pushusertype(L, other, "LuaEntity");
  lua_setglobal(L, "other");
  ASSERT_EQ(run(other, R"lua(
    message_handlers.relay = function(self, msg) kept_here = msg; eq(msg:get_type(), "relay") end
  )lua"),
            "");
  // At depth 1 the handler delivers msg to its own entity, which enters the same handler at depth
  // 2 and returns at once, and then to the entity in the other state. The "fresh" message goes
  // last: its box must be dead as soon as its handler is done, while msg stays usable.
  ASSERT_EQ(run(outer, R"lua(
    depth = 0
    message_handlers.relay = function(self, msg)
      depth = depth + 1
      if depth > 1 then
        inner_msg = msg
        return
      end
      outer_msg = msg
      -- The same message to this entity and to one of another state.
      eq(self:input_message(msg), false)
      eq(other:input_message(msg), false)
      -- A message of its own, lent to its handler only.
      input_message(self, "fresh", "outer", 1, {n = 4})
      fails(function() return fresh_msg:get_type() end, "invalid 'self' in function 'get_type'")
      eq(msg:get_type(), "relay")
    end
    message_handlers.fresh = function(self, msg) fresh_msg = msg; eq(msg:get_double_var("n"), 4) end
  )lua"),
            "");
  Message* msg = from_tester("relay");
  EXPECT_FALSE(outer->input_message(msg));
  // Both deliveries in this state lent the same message, so they shared one box; it became invalid
  // when the outer call ended.
  EXPECT_EQ(run(outer, R"lua(
    eq(depth, 2)
    eq(rawequal(outer_msg, inner_msg), true)
    fails(function() return outer_msg:get_type() end, "invalid 'self' in function 'get_type'")
  )lua"),
            "");
  EXPECT_EQ(run(other, R"lua(
    fails(function() return kept_here:get_type() end, "invalid 'self' in function 'get_type'")
  )lua"),
            "");
  Message::destroy(msg);
}

// Each delivery uses the globals as they are then: a table or error handler
// replaced at run time, or one that only the globals' metatable gives.
TEST_F(LuaEntityTest, DeliveriesUseTheHandlerGlobalsAsTheyAreAtThatTime) {
  LuaEntity* entity = add("changing", 1);
  ASSERT_EQ(run(entity, R"lua(
    calls = {}
    first = { ping = function(self, msg) calls[#calls + 1] = "first " .. msg:get_type() end }
    second = { ping = function(self, msg) calls[#calls + 1] = "second " .. msg:get_type() end }
    failing = { ping = function(self, msg) error("ping failed") end }
  )lua"),
            "");
  // called is the one entry expected in calls, or null if none is; logged is the text expected in
  // exactly one log line. The rows depend on their order, as each setup changes the globals left
  // by the one before: row three adds a metatable to _G and row four removes it. The last row
  // replaces failing.ping for good.
  const struct Case {
    const char* setup;
    const char* called;
    const char* logged;
  } cases[] = {
      {"message_handlers = first", "first ping", nullptr},
      {"message_handlers = second", "second ping", nullptr},
      {"message_handlers = nil; setmetatable(_G, {__index = {message_handlers = first}})",
       "first ping", nullptr},
      {"setmetatable(_G, nil); message_handlers = failing; "
       "error_handler = function(e) return 'one: ' .. e end",
       nullptr, "one: "},
      {"error_handler = function(e) return 'two: ' .. e end", nullptr, "two: "},
      {"error_handler = 42", nullptr, "ping failed"},
      {"error_handler = function(e) error('again') end", nullptr, "error in error handling"},
      // The handler changes error_handler itself before it fails.
      {"failing.ping = function() error_handler = function(e) return 'late: ' .. e end; "
       "error('ping failed') end",
       nullptr, "late: "},
  };
  lua_State* L = entity->get_main_state();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setup);
    ASSERT_EQ(run(entity, std::string("calls = {}; ") + c.setup), "");
    logger.take();
    const int top = lua_gettop(L);
    Message* msg = from_tester("ping");
    EXPECT_FALSE(entity->input_message(msg));
    // The stack must be level after every outcome, including a failing handler and a failing error
    // handler.
    EXPECT_EQ(lua_gettop(L), top);
    Message::destroy(msg);
    int lines = 0;
    for (const auto& call : logger.take()) {
      if (c.logged && call.message.find(c.logged) != std::string::npos) ++lines;
    }
    EXPECT_EQ(lines, c.logged ? 1 : 0);
    EXPECT_EQ(run(entity, c.called ? std::string("eq(#calls, 1); eq(calls[1], '") + c.called + "')"
                                   : std::string("eq(#calls, 0)")),
              "");
  }
}

TEST_F(LuaEntityTest, AFailingHandlerLetsGoOfItsMessage) {
  LuaEntity* entity = add("failing", 1);
  lua_State* L = entity->get_main_state();
  ASSERT_EQ(run(entity, R"lua(
    message_handlers.boom = function(self, msg) kept = msg; error("handler boom") end
    message_handlers.fine = function(self, msg) fine = msg:get_type() end
  )lua"),
            "");
  // A handler can fail with or without a custom error handler, and the message must be released
  // either way.
  const struct Case {
    const char* setup;
    const char* logged;
  } cases[] = {
      {"error_handler = nil", "handler boom"},
      {"error_handler = function(e) return 'handled: ' .. e end", "handled: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setup);
    ASSERT_EQ(run(entity, c.setup), "");
    logger.take();
    const int top = lua_gettop(L);
    Message* boom = from_tester("boom");
    EXPECT_FALSE(entity->input_message(boom));
    EXPECT_EQ(lua_gettop(L), top);
    int lines = 0;
    for (const auto& call : logger.take()) {
      if (call.message.find(c.logged) != std::string::npos) ++lines;
    }
    EXPECT_EQ(lines, 1);
    // Sent after the failure to show that the entity still delivers, and that a new message does
    // not bring the kept box back to life.
    Message* next = from_tester("fine");
    EXPECT_FALSE(entity->input_message(next));
    // boom has not been destroyed yet, so kept is invalid because the failed delivery ended.
    EXPECT_EQ(run(entity, R"lua(
      eq(fine, "fine")
      fails(function() return kept:get_type() end, "invalid 'self' in function 'get_type'")
    )lua"),
              "");
    Message::destroy(boom);
    Message::destroy(next);
  }
}

TEST_F(LuaEntityTest, InitializeEntityReturnsTheNewInstance) {
  LuaEntity* entity = add("maker", 1);
  // The results go into globals so that C++ can read them once the chunk has ended. An unknown
  // type gives -1 and raises no error.
  ASSERT_EQ(run(entity, R"lua(
    made = initialize_entity("lua", {colour = "red"})
    refused = initialize_entity("no_such_type")
  )lua"),
            "");
  lua_State* L = entity->get_main_state();
  lua_getglobal(L, "made");
  const auto made = static_cast<int32_t>(lua_tonumber(L, -1));
  lua_getglobal(L, "refused");
  EXPECT_EQ(lua_tonumber(L, -1), -1);
  lua_pop(L, 2);
  // The script names no instance, so the number was chosen for it; the test accepts any from 100
  // up.
  EXPECT_GE(made, 100);
  EXPECT_NE(manager->get_entity("lua", made), nullptr);
  // No update runs before the lookup below, so the entity must be gone as soon as the call
  // returns.
  ASSERT_EQ(run(entity, "destroy_entity('lua', made)"), "");
  EXPECT_EQ(manager->get_entity("lua", made), nullptr);
}

TEST_F(LuaEntityTest, CommandLinesRunOnlyFromLocalSourceText) {
  LuaEntity* entity = add("console_target", 1);
  // The dumped function would set ran to 99, so running it by mistake could not go unnoticed.
  ASSERT_EQ(run(entity, "ran = 0; bytecode = string.dump(function() ran = 99 end)"), "");
  lua_State* L = entity->get_main_state();
  lua_getglobal(L, "bytecode");
  // Precompiled chunks can contain zero bytes, so the length is fetched too. The bytes belong to
  // Lua and are copied before the pop.
  size_t size = 0;
  const char* bytes = lua_tolstring(L, -1, &size);
  const std::string precompiled(bytes, size);
  lua_pop(L, 1);
  logger.take();

  // want_ran is cumulative, since ran is not reset between cases. The local line gives 1, the two
  // refused ones leave it at 1, and the yielding one adds 1 before it stops; it is never resumed,
  // so ran becomes 2 and not 50.
  struct Case {
    const char* what;
    std::string text;
    bool from_network;
    int want_ran;
  } cases[] = {
      {"local source", "ran = ran + 1", false, 1},
      {"from the network", "ran = ran + 10", true, 1},
      {"precompiled", precompiled, false, 1},
      {"yielding", "ran = ran + 1; coroutine.yield(); ran = 50", false, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Message* msg = from_tester("command_line");
    msg->set_str_var("command_line", c.text.c_str());
    msg->set_from_network(c.from_network);
    entity->input_message(msg);
    Message::destroy(msg);
    EXPECT_EQ(run(entity, "eq(ran, " + std::to_string(c.want_ran) + ")"), "");
  }
  const auto warnings = logged(Logger::WARNING);
  EXPECT_TRUE(contains(warnings,
                       "LuaEntity: (console_target:1) Refused a command line from the "
                       "network (tester:3)"));
  EXPECT_TRUE(
      contains(warnings, "LuaEntity: (console_target:1) Refused a precompiled command line"));
}

TEST_F(LuaEntityTest, FailingCommandLineIsLoggedAndUnregistered) {
  LuaEntity* entity = add("console_target", 2);
  logger.take();
  Message* msg = from_tester("command_line");
  // The error is raised while the command runs, not while it is compiled.
  msg->set_str_var("command_line", "error('command failed')");
  entity->input_message(msg);
  Message::destroy(msg);
  bool found = false;
  // Searches for part of the line because Lua puts the script position in front of an error's
  // text.
  for (const auto& line : logged(Logger::INFO)) {
    found = found || line.find("command failed") != std::string::npos;
  }
  EXPECT_TRUE(found);
}

TEST_F(LuaEntityTest, LogLinesFromLuaCarryTheScriptPosition) {
  LuaEntity* entity = add("talker", 7);
  logger.take();
  ASSERT_EQ(
      run(entity, "\nlocal function f()\n  this:lua_warn('careful', 'ctx', 'Scripts')\nend\nf()"),
      "");
  const auto calls = logger.take();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].message, "(talker:7) careful");
  EXPECT_EQ(calls[0].module, "Scripts");
  EXPECT_EQ(calls[0].level, Logger::WARNING);
  EXPECT_EQ(calls[0].source, "chunk");
  EXPECT_EQ(calls[0].line, 3);
}

TEST_F(LuaEntityTest, GlobalListRepliesWithStringKeys) {
  LuaEntity* asker = add("asker", 1);
  LuaEntity* target = add("target", 1);
  // The string array counts from 0, unlike a Lua table, hence the loop to size() - 1. Names become
  // keys of listed for easy lookup.
  ASSERT_EQ(run(asker, R"lua(
    message_handlers.global_list = function(self, msg)
      local names = msg:get_string_array_var("global_list")
      listed = {}
      for i = 0, names:size() - 1 do listed[names[i]] = true end
    end
  )lua"),
            "");
  // The numeric key 5 must be left out of the reply and not turned into the string '5'.
  ASSERT_EQ(run(target, "unique_global_name = 1; _G[5] = 'numeric key'"), "");
  ASSERT_EQ(run(asker, "send_message(this, 'get_global_list', 'target', 1)"), "");
  // Request and reply both travel through the message queue, so one update is not enough for the
  // round trip.
  system->update();
  system->update();
  EXPECT_EQ(run(asker, "eq(listed.unique_global_name, true); eq(listed['5'], nil)"), "");
}

TEST_F(LuaEntityTest, CallsIntoScriptsAreTimedByTheLuaProbe) {
  // The switch is global to the process, so it is turned off again at the end of the test.
  CycleDebugger::set_enabled(true);
  LuaEntity* entity = add("timed", 1);
  ASSERT_NE(entity, nullptr);
  ASSERT_EQ(run(entity, "function timed_call() calls = (calls or 0) + 1 end"), "");
  // Finds the function and readies it for call_function, which then calls it with no arguments and
  // no results.
  ASSERT_TRUE(entity->get_function("timed_call"));
  EXPECT_TRUE(entity->call_function(0, 0));
  EXPECT_EQ(run(entity, "eq(calls, 1)"), "");
  const std::vector<std::string> names = CycleDebugger::get_names();
  EXPECT_NE(std::find(names.begin(), names.end(), "lua"), names.end());
  CycleDebugger::set_enabled(false);
}

}  // namespace
