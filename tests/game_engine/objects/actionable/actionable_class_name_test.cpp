#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/misc/logging/logger.h"
#include "tests/game_engine/objects/actionable/actionable_object_fixture.h"

namespace {

// A script may only name Lua entity classes: the argument error, and the
// object keeps its name and still reaches its scripts.
TEST_F(ActionableObjectTest, AScriptCannotNameAnUnknownClass) {
  object->set_action_handler(&handler);
  ASSERT_EQ(run(R"lua(
    function state_arena(self, value)
      fails(function() self:set_class_name("Nope") end,
            arg_error("set_class_name", 2, "string", "Lua entity class name"), "in a state function")
      seen = tolua.type(self) .. " " .. self:get_class_name() .. " " .. value
    end
    fails(function() this:set_class_name("Nope") end,
          arg_error("set_class_name", 2, "string", "Lua entity class name"), "in a chunk")
    eq(this:get_class_name(), "LuaEntity", "class name")
  )lua"),
            "");
  object->set_state(STATE_ARENA, 2);
  EXPECT_EQ(eval("seen"), "LuaEntity LuaEntity 2");
  EXPECT_STREQ(object->get_class_name(), "LuaEntity");
  EXPECT_TRUE(logged(Logger::INFO).empty());
}

// Native code may name a class the state does not know (an object's own
// class before its package is open): it is pushed as a LuaEntity, with one
// warning per name.
TEST_F(ActionableObjectTest, AnUnknownNativeClassNameIsPushedAsALuaEntity) {
  object->set_action_handler(&handler);
  ASSERT_EQ(run("function state_arena(self, value) seen = tolua.type(self) .. ' ' .. value end"),
            "");
  double value = 0;
  for (const char* name : {"Nope", "ActionableObject"}) {
    SCOPED_TRACE(name);
    object->set_class_name(name);
    // Pushed afresh: the object's value so far was made under the old name.
    object->release_self_reference();
    for (int twice = 0; twice < 2; ++twice) {
      object->set_state(STATE_ARENA, ++value);
      EXPECT_EQ(eval("seen"), "LuaEntity " + std::to_string(static_cast<int>(value)));
    }
    EXPECT_EQ(logged(Logger::WARNING),
              std::vector<std::string>{"LuaEntity: (object:0) Class \"" + std::string(name) +
                                       "\" is not known to the Lua state: pushed as LuaEntity"});
    EXPECT_STREQ(object->get_class_name(), name);
  }
}

}  // namespace
