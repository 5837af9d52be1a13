/*
 * Builds an entity system for each test, creates Lua entities in it and runs chunks that report
 * failures as text. The message count taken before the system exists must be reached again once it
 * is gone, so a leaked message fails the test.
 */
#include "tests/core_engine/entity_system/scripting/lua_entity_fixture.h"

#include <algorithm>
#include "tests/support/lua_test_helpers.h"

void LuaEntityTest::SetUp() {
  start_messages = Message::get_message_count();
  system = std::make_unique<EntitySystem>();
  manager = system->get_entity_manager();
  manager->register_entity_type("lua", [] { return std::make_unique<LuaEntity>(); });
}

void LuaEntityTest::TearDown() {
  // The system goes first, since messages it still holds would be counted as leaks.
  system.reset();
  EXPECT_EQ(Message::get_message_count(), start_messages);
}

LuaEntity* LuaEntityTest::add(const char* name, int32_t instance, Message* init) {
  const int32_t made = manager->initialize_entity(name, instance, "lua", init);
  system->update();
  // Looks up the instance the manager returned, not the one asked for.
  auto* entity = dynamic_cast<LuaEntity*>(manager->get_entity(name, made));
  if (entity && entity->get_main_state()) {
    EXPECT_EQ(run(entity, kLuaTestHelpers), "");
  }
  return entity;
}

LuaEntity* LuaEntityTest::add_sharing(const char* name, int32_t instance, LuaEntity* shared) {
  auto* init = new Message;
  init->set_pointer_var("lua_state", shared->get_main_state());
  return add(name, instance, init);
}

std::string LuaEntityTest::run(LuaEntity* entity, const std::string& chunk) {
  lua_State* L = entity->get_current_state();
  const int top = lua_gettop(L);
  if (luaL_loadbuffer(L, chunk.data(), chunk.size(), "chunk") != 0 || lua_pcall(L, 0, 0, 0) != 0) {
    // The error is copied before lua_settop() removes it from the stack.
    std::string error = lua_isstring(L, -1) ? lua_tostring(L, -1) : "(error without text)";
    lua_settop(L, top);
    return error;
  }
  lua_settop(L, top);
  return "";
}

// Lines of other levels are dropped too, because take() empties the whole record.
std::vector<std::string> LuaEntityTest::logged(int level) {
  std::vector<std::string> out;
  for (const auto& call : logger.take()) {
    if (call.level == level) out.push_back(call.module + ": " + call.message);
  }
  return out;
}

bool LuaEntityTest::contains(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}
