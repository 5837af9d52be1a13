// The mesh manager's package in a real Lua state.
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <lua.hpp>

#include "core_engine/graphics/engine3d/renderizer/renderizer.h"
#include "core_engine/resource_system_extension/bindings/mesh_manager/mesh_manager.h"
#include "core_engine/resource_system_extension/bindings/mesh_manager/mesh_manager_package.h"
#include "tests/core_engine/resource_system/manager/resource_test_world.h"
#include "tests/support/lua_test_helpers.h"
#include "tests/support/recording_renderizer.h"

// The test package (mesh_test.pkg).
int tolua_mesh_test_open(lua_State* tolua_S);

namespace {

// Runs the mesh manager on a recording renderer, with a recorder in place of the resource manager,
// so scripts can be checked without OpenGL or stored data. Chunks go through run(), and the C++
// side then looks at the manager's entries and the recorded messages.
class MeshManagerLuaTest : public testing::Test {
 protected:
  void SetUp() override {
    // Has to come first: create_renderer makes its renderer through the installed factory.
    RecordingRenderizer::install_factory();
    renderer.reset(Renderizer::create_renderer("opengl", 0, nullptr));
    ASSERT_TRUE(renderer);
    world.manager->register_entity_type("mesh_manager", &MeshManager::create);
    world.add_recorder("resource_manager", 0);
    world.manager->initialize_entity("mesh_manager", 0, "mesh_manager", nullptr);
    manager = MeshManager::get_singleton_instance();
    ASSERT_NE(manager, nullptr);
    L = luaL_newstate();
    luaL_openlibs(L);
    tolua_open_mesh_manager(L);
    tolua_mesh_test_open(L);
    ASSERT_EQ(run(kLuaTestHelpers), "");
  }
  void TearDown() override {
    // The Lua state goes first, while the manager and the meshes its globals refer to still exist.
    lua_close(L);
    world.system.reset();
    renderer.reset();
  }

  // Runs a chunk; "" when it ran, else its error text.
  std::string run(const std::string& chunk) {
    // A chunk that fails to load and one that fails while running both leave their message on top
    // of the stack, so one branch serves both. The text is copied into a std::string before the
    // pop, after which Lua may free its own.
    if (luaL_loadstring(L, chunk.c_str()) != 0 || lua_pcall(L, 0, 0, 0) != 0) {
      std::string error = lua_tostring(L, -1);
      lua_pop(L, 1);
      return error;
    }
    return "";
  }

  std::unique_ptr<Renderizer> renderer;
  resource_test::World world;
  MeshManager* manager = nullptr;
  lua_State* L = nullptr;
};

// `kept` is a global on purpose: each run() is a chunk of its own, and a local would be gone
// before the last check uses it.
TEST_F(MeshManagerLuaTest, ScriptsGetMeshesAndAsk) {
  EXPECT_EQ(run(R"lua(
    check_class_members("MeshManager", {
      functions = {"get_singleton_instance", "get_mesh", "release_mesh", "is_really_loaded"},
      variables = {}, constants = {}})
    local registry = debug.getregistry()
    eq(getmetatable(registry["MeshManager"]), registry["Entity"], "base")
    eq(rawget(MeshManager, ".collector"), nil, "collector")
    local m = MeshManager:get_singleton_instance()
    kept = m:get_mesh(5)
    eq(tolua.type(kept), "Engine3D::Mesh", "type")
    if kept:get_surface_count() < 1 then error("the placeholder has surfaces") end
    eq(m:is_really_loaded(5), false, "before")
    m:get_mesh(6, 1)
  )lua"),
            "");
  EXPECT_EQ(manager->get_entries().at(5)->use_count, 1);
  world.frames();
  bool static_asked = false;
  auto* resources =
      static_cast<resource_test::Recorder*>(world.manager->get_entity("resource_manager", 0));
  // The flag stays false when no request for mesh 6 was sent, so the expectation below covers both
  // the request and its metadata.
  for (const Message& m : resources->of_type("request_resource_load")) {
    if (m.get_int_var("id") == 6) static_asked = m.metadata.is_var("static_skeleton");
  }
  EXPECT_TRUE(static_asked);
  // The last release takes the entry; the kept mesh is no longer the
  // script's to use.
  EXPECT_EQ(run("MeshManager:get_singleton_instance():release_mesh(5)"), "");
  EXPECT_EQ(manager->get_entries().count(5), 0u);
  EXPECT_EQ(run(R"lua(
    fails(function() kept:get_surface_count() end,
          "invalid 'self' in function 'get_surface_count'", "kept")
  )lua"),
            "");
}

}  // namespace
