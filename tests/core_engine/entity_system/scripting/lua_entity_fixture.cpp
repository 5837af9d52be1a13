#include "tests/core_engine/entity_system/scripting/lua_entity_fixture.h"

#include <algorithm>

namespace {

const char* const kHelpers = R"lua(
function eq(got, want, what)
  if got ~= want then
    error(string.format("%s: got %s, want %s", what or "?", tostring(got), tostring(want)), 2)
  end
end

function fails(f, want, what)
  local ok, err = pcall(f)
  if ok then error((what or "?") .. ": no error", 2) end
  err = string.gsub(tostring(err), '^%[string "[^"]*"%]:%d+: ', "")
  if want ~= nil and err ~= want then
    error(string.format("%s: error %q, want %q", what or "?", tostring(err), want), 2)
  end
end

function arg_error(name, n, got, want)
  return string.format("error in function '%s'.\n     argument #%d is '%s'; '%s' expected.\n",
                       name, n, got, want)
end

function value_error(got, want)
  return string.format("invalid type in variable assignment.\n     value is '%s'; '%s' expected.\n",
                       got, want)
end
)lua";

}  // namespace

void LuaEntityTest::SetUp() {
  start_messages = Message::get_message_count();
  system = std::make_unique<EntitySystem>();
  manager = system->get_entity_manager();
  manager->register_entity_type("lua", [] { return std::make_unique<LuaEntity>(); });
}

void LuaEntityTest::TearDown() {
  system.reset();
  EXPECT_EQ(Message::get_message_count(), start_messages);
}

LuaEntity* LuaEntityTest::add(const char* name, int32_t instance, Message* init) {
  const int32_t made = manager->initialize_entity(name, instance, "lua", init);
  system->update();
  auto* entity = dynamic_cast<LuaEntity*>(manager->get_entity(name, made));
  if (entity && entity->get_main_state()) {
    EXPECT_EQ(run(entity, kHelpers), "");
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
    std::string error = lua_isstring(L, -1) ? lua_tostring(L, -1) : "(error without text)";
    lua_settop(L, top);
    return error;
  }
  lua_settop(L, top);
  return "";
}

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
