/*
 * Calls the texture manager from Lua through its tolua++ package, on top of the fixture's
 * recording world. A chunk goes through run, which turns a load or run error into text, so a
 * failed Lua check shows up as a string in the C++ comparison. The script and the C++ checks work
 * on the same manager, so what the script released can be confirmed from C++.
 */
#include "core_engine/resource_system_extension/bindings/texture_manager_package.h"

#include <string>

#include <gtest/gtest.h>
#include <tolua++.h>
#include <lua.hpp>

#include "tests/core_engine/resource_system_extension/bindings/texture_manager_fixture.h"
#include "tests/support/lua_test_helpers.h"

namespace {

// A Lua state with the standard libraries, the texture manager package and
// the test helpers.
class TextureManagerPackageTest : public TextureManagerFixture {
 protected:
  void SetUp() override {
    TextureManagerFixture::SetUp();
    L = luaL_newstate();
    luaL_openlibs(L);
    tolua_open_texture_manager(L);
    ASSERT_EQ(run(kLuaTestHelpers), "");
  }
  void TearDown() override {
    // The Lua state closes while the manager it refers to still exists.
    lua_close(L);
    TextureManagerFixture::TearDown();
  }

  // Runs a chunk; "" when it ran, else its error text.
  std::string run(const std::string& chunk) {
    // The second call runs only when the chunk compiled. Either failure leaves one message on the
    // stack, copied before the pop because the pointer is good only while the value stays there.
    if (luaL_loadstring(L, chunk.c_str()) != 0 || lua_pcall(L, 0, 0, 0) != 0) {
      std::string error = lua_tostring(L, -1);
      lua_pop(L, 1);
      return error;
    }
    return "";
  }

  lua_State* L = nullptr;
};

TEST_F(TextureManagerPackageTest, ScriptsRequestByNumberAndByName) {
  post_list();
  // Grass is asked for twice under request 1 and tree takes request 2, while the unknown name
  // takes none. Two gets need two releases.
  EXPECT_EQ(run(R"lua(
    local tm = TextureManager:get_singleton_instance()
    local grass = tm:get_texture(12)
    eq(type(grass), "number", "number form")
    eq(tm:get_texture(12, 5), grass, "the same id")
    eq(tm:check_if_registered(12), grass, "registered")
    eq(tm:get_texture("tree"), tm:check_if_registered(15), "name form")
    eq(tm:get_texture("nothing"), 0, "unknown name")
    eq(tm:is_really_loaded(grass), false, "not loaded yet")
    eq(tm:busy(), true, "busy")
    eq(tm:get_last_request_id(), 2, "request ids")
    eq(tm:get_texture_count(), 0, "count")
    eq(tolua.type(tm.__Entity__), "Entity", "entity part")
    fails(function() TextureManager.has_errors(nil, 1) end,
          "invalid 'self' in function 'has_errors'")
    -- tolua++ raises "#ferror in function 'has_errors'." and spells it out.
    fails(function() tm:has_errors("abc") end, arg_error("has_errors", 2, "string", "number"))
    tm:release_texture(12)
    tm:release_texture(12)
    eq(tm:check_if_registered(12), 0, "released")
  )lua"),
            "");
  EXPECT_EQ(manager->get_record_by_resource(kGrass), nullptr);
  // Its single use was not released, so the record stays.
  ASSERT_NE(manager->get_record_by_resource(kTreePng), nullptr);
}

}  // namespace
