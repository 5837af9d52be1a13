/*
 * Runs scripts that endanger their own entity or state and checks that they end in a Lua error, a
 * log line or an orderly deletion. Most of them arrive as posted messages, which take effect when
 * frame() updates the system. A command line's error can't be returned to the test, so it is
 * looked up in the INFO log, while chunks given to run() report directly. After each misuse the
 * tests check what is left: the entity, its locks or the number of messages.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/entity_system/scripting/lua_entity.h"
#include "core_engine/misc/logging/logger.h"
#include "tests/core_engine/entity_system/scripting/lua_entity_fixture.h"

namespace {

// Scripts that misuse the entity API: each leaves the process alive, and
// the entity either gone as asked or still there to be killed by address.
class LuaEntityMisuse : public LuaEntityTest {
 protected:
  void frame() {
    timer.update();
    system->update();
  }

  // Runs the text as a command line of name:instance, through the queue.
  void command_line(const char* name, int32_t instance, const std::string& text) {
    // The message is handed over to post_message() and must not be freed here.
    auto* msg = new Message;
    msg->set_str_var("command_line", text.c_str());
    system->post_message("command_line", name, instance, msg, "tester", 3);
    frame();
  }

  // Searches for a part of a line, as the logged error can have other text around it. The search
  // empties the record, so a later check of another level sees only newer lines.
  bool info_contains(const std::string& text) {
    for (const std::string& line : logged(Logger::INFO)) {
      if (line.find(text) != std::string::npos) return true;
    }
    return false;
  }
};

// Destroying the entity must wait until the running script has ended, because the script still
// allocates strings and collects garbage in the same state. The third case runs the script in a
// neighbour on that state, which must stay usable after its first entity has gone.
TEST_F(LuaEntityMisuse, AScriptThatDestroysItsOwnEntityEndsFirst) {
  struct Case {
    const char* what;
    bool from_command_line;
    bool sharing;
  } cases[] = {
      {"handler", false, false},
      {"command line", true, false},
      {"handler of an entity on the same state", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LuaEntity* self = add("quitter", 1);
    ASSERT_NE(self, nullptr);
    LuaEntity* caller = self;
    if (c.sharing) caller = add_sharing("neighbour", 1, self);
    ASSERT_NE(caller, nullptr);
    const std::string body = R"lua(
      destroy_entity("quitter", 1)
      -- The state is still there for the rest of the script.
      after = (after or 0) + 1
      local t = {}
      for i = 1, 1000 do t[i] = tostring(i) end
      collectgarbage()
    )lua";
    if (c.from_command_line) {
      command_line("quitter", 1, body);
    } else {
      // The body becomes a handler in the caller's state, so it runs while the system is
      // delivering a message.
      ASSERT_EQ(run(caller, "message_handlers.bye = function(self, msg)\n" + body + "\nend"), "");
      system->post_message("bye", caller->get_name(), caller->get_instance());
      frame();
    }
    // Further frames give a postponed deletion time to happen before the lookup.
    for (int i = 0; i < 3; ++i) frame();
    EXPECT_EQ(manager->get_entity("quitter", 1), nullptr);
    // Only the neighbour can still be asked for the counter; in the other cases the script's
    // entity has been destroyed. The value 1 shows that the script went on after destroy_entity
    // and ran once.
    if (caller != self) {
      EXPECT_EQ(run(caller, "eq(after, 1)"), "");
      manager->kill_entity("neighbour", 1);
    }
    EXPECT_TRUE(logged(Logger::WARNING).empty());
  }
}

// Calls that would create, delete or rename a registered entity are refused, but set_info with the
// entity's present name and instance passes. The function deep starts a coroutine within a
// coroutine until Lua reports the overflow. The plain coroutine is collected before its error is
// raised again, so an entry left in the lock queue would point to a dead thread.
TEST_F(LuaEntityMisuse, ScriptsThatWouldFreeTheirOwnStateGetALuaError) {
  const char* const refused = "not allowed on a registered entity";
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"this:inner_creation_notify(lua_msg(this))", refused},
      {"this:creation_notify(lua_msg(this))", refused},
      {"this:inner_deletion_notify()", refused},
      {"this:deletion_notify()", refused},
      {"this:set_info('elsewhere', 9)", refused},
      {"this:set_info('guarded', 1); ok = 1", nullptr},
      {"corun(this)", "bad argument #2 to 'corun'"},
      {"function deep(n) return corun(this, deep, n + 1) end deep(0)", "C stack overflow"},
      {"local co = coroutine.create(function() return grab(this, 'k') end)\n"
       "local ok, err = coroutine.resume(co)\n"
       "co = nil; collectgarbage()\n"
       "eq(ok, false, 'plain coroutine')\n"
       "error(err, 0)",
       "lua_grab: the coroutine is not registered"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    LuaEntity* entity = add("guarded", 1);
    ASSERT_NE(entity, nullptr);
    logger.take();
    command_line("guarded", 1, c.text);
    // A null error marks the script that must succeed; its last statement sets ok, which shows
    // that it got past set_info.
    if (c.error) {
      EXPECT_TRUE(info_contains(c.error));
    } else {
      EXPECT_EQ(run(entity, "eq(ok, 1)"), "");
    }
    // The entity still works, and its locks go to registered coroutines.
    EXPECT_EQ(manager->get_entity("guarded", 1), entity);
    EXPECT_EQ(entity->get_info(), EntityInfo("guarded", 1));
    // A grab result of 1 means that the queue was empty, so the misuse left no entry behind for
    // "k".
    EXPECT_EQ(run(entity, R"lua(
      eq(corun(this, function()
        local n = grab(this, "k")
        release(this, "k")
        return n
      end), 1, "registered grab")
      eq(next(get_lock_list(this)), nil, "locks left")
    )lua"),
              "");
    // Removing the entity by name lets the next case create "guarded" afresh, and shows that its
    // registration is still intact.
    manager->kill_entity("guarded", 1);
    EXPECT_EQ(manager->get_entity("guarded", 1), nullptr);
    EXPECT_TRUE(logged(Logger::WARNING).empty());
  }
}

// The trace must carry all 40 characters of the name to its RET line, and the traced call must
// still return 1.
TEST_F(LuaEntityMisuse, TracingAFunctionWithALongNameReportsItsReturn) {
  LuaEntity* entity = add("traced", 1);
  ASSERT_NE(entity, nullptr);
  const std::string name(40, 'f');
  ASSERT_EQ(name.size(), 40u);
  EXPECT_EQ(run(entity, "function " + name +
                            "() return 1 end\n"
                            "set_debug_mode(this, true)\n"
                            "start_trace('" +
                            name +
                            "')\n"
                            "eq(" +
                            name +
                            "(), 1)\n"
                            "set_debug_mode(this, false)"),
            "");
  // Only one line has to hold both parts; the colour codes between them are left out of the
  // comparison.
  bool returned = false;
  for (const std::string& line : logged(Logger::INFO)) {
    returned = returned ||
               (line.find("RET: ") != std::string::npos && line.find(name) != std::string::npos);
  }
  EXPECT_TRUE(returned);
  manager->kill_entity("traced", 1);
  EXPECT_EQ(manager->get_entity("traced", 1), nullptr);
}

// Sending takes the message over even when it refuses it for its life.
TEST_F(LuaEntityMisuse, AMessageSentWithANegativeLifeIsFreed) {
  LuaEntity* entity = add("sender", 1);
  ASSERT_NE(entity, nullptr);
  // Counted after the entity exists, so that messages from its creation don't matter.
  const int32_t before = Message::get_message_count();
  for (const char* made_by : {"new_msg", "lua_msg"}) {
    SCOPED_TRACE(made_by);
    logger.take();
    // The local m still refers to the message while collectgarbage() runs, so it is send_message
    // that has to free it, whichever function made it.
    EXPECT_EQ(run(entity, std::string("local m = ") + made_by +
                              "(this)\n"
                              "m.life = -1\n"
                              "send_message(this, 'x', 'nobody', 0, m)\n"
                              "collectgarbage()"),
              "");
    EXPECT_TRUE(contains(logged(Logger::WARNING),
                         "Entity: (sender:1) Sending a message with deletion flag"));
    EXPECT_EQ(Message::get_message_count(), before);
  }
}

// A server may not have scripts reloaded nor learn the globals, nor stop the
// entity.
TEST_F(LuaEntityMisuse, ScriptRequestsFromTheNetworkAreRefused) {
  // The two counters tell whether a request had an effect: reloaded grows in the target's state,
  // and lists grows when the asker receives a global_list answer.
  LuaEntity* target = add("scripted", 1);
  LuaEntity* asker = add("asker", 1);
  ASSERT_NE(target, nullptr);
  ASSERT_NE(asker, nullptr);
  ASSERT_EQ(run(target, "function reload_scripts() reloaded = (reloaded or 0) + 1 end"), "");
  ASSERT_EQ(
      run(asker, "message_handlers.global_list = function(self, msg) lists = (lists or 0) + 1 end"),
      "");
  logger.take();
  for (const char* type : {"reload_scripts", "get_global_list", "shutdown_entity"}) {
    SCOPED_TRACE(type);
    auto* msg = new Message;
    // This mark is what separates the refused requests from the ones at the end, which use the
    // same types and the same sender.
    msg->set_from_network(true);
    system->post_message(type, "scripted", 1, msg, "asker", 1);
    // One frame delivers the request, and the second leaves time for an answer to reach the asker,
    // so a missing answer isn't just a late one.
    frame();
    frame();
    EXPECT_TRUE(contains(logged(Logger::WARNING), std::string("Entity: (scripted:1) Refused ") +
                                                      type + " from the network: " + type +
                                                      "(asker:1-->scripted:1)"));
  }
  // Both counters stay nil, and the target is still the same object after the shutdown request.
  EXPECT_EQ(run(target, "eq(reloaded, nil)"), "");
  EXPECT_EQ(run(asker, "eq(lists, nil)"), "");
  EXPECT_EQ(manager->get_entity("scripted", 1), target);
  // From a local sender both are answered.
  system->post_message("reload_scripts", "scripted", 1, nullptr, "asker", 1);
  system->post_message("get_global_list", "scripted", 1, nullptr, "asker", 1);
  frame();
  frame();
  // Exactly 1 shows that each local request was answered once and that no refused one was carried
  // out late.
  EXPECT_EQ(run(target, "eq(reloaded, 1)"), "");
  EXPECT_EQ(run(asker, "eq(lists, 1)"), "");
}

}  // namespace
