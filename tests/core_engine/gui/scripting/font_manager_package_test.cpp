/*
 * Tests the Lua binding of the font manager: which names it registers, and that lookups from
 * scripts give the same ids as C++ lookups. The fixture opens a Lua state on top of the renderer
 * fixture, and scripts run through run(), which returns the error text or an empty string. Globals
 * persist between chunks, so a handle stored by one chunk can be tried again after the manager has
 * been destroyed.
 */
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <lua.hpp>

#include "core_engine/gui/resources/font_description.h"
#include "core_engine/gui/resources/font_manager.h"
#include "core_engine/gui/scripting/font_manager_package.h"
#include "core_engine/gui_extension/bindings/engine3d/font_scalable.h"
#include "core_engine/misc/codecs/dynamic_buffer.h"
#include "tests/support/lua_test_helpers.h"
#include "tests/support/recording_renderer_fixture.h"
#include "tests/support/test_paths.h"
#include "tests/support/tolua_registration.h"

namespace {

using Names = std::vector<std::string>;

class FontManagerPackageTest : public RecordingRendererFixture<> {
 protected:
  void SetUp() override {
    RecordingRendererFixture<>::SetUp();
    L = luaL_newstate();
    luaL_openlibs(L);
    tolua_font_manager_open(L);
    ASSERT_EQ(run(kLuaTestHelpers), "");
  }
  void TearDown() override {
    // The manager goes while the Lua state is still open, since its destruction makes handles held
    // by scripts invalid. The registration test never creates one, so this call is also made with
    // no manager present.
    FontManager::destroy();
    lua_close(L);
    RecordingRendererFixture<>::TearDown();
  }

  std::string run(const std::string& chunk) {
    // Loading and running both leave their message on top of the stack on failure. It is copied
    // before the pop, because the pointer belongs to Lua, and the stack stays balanced for the
    // next chunk.
    if (luaL_loadbuffer(L, chunk.data(), chunk.size(), "test") != 0 || lua_pcall(L, 0, 0, 0) != 0) {
      std::string error = lua_tostring(L, -1);
      lua_pop(L, 1);
      return error;
    }
    return "";
  }

  lua_State* L = nullptr;
};

TEST_F(FontManagerPackageTest, RegistersTheLookupAndTheSingleton) {
  auto registered =
      tolua_registration::registered_names(ORV_FONT_MANAGER_BINDINGS_SOURCE, "font_manager");
  EXPECT_EQ(registered["types"], (Names{"FontManager", "sigc::trackable"}));
  EXPECT_EQ(registered[""], (Names{"class FontManager"}));
  EXPECT_EQ(registered["FontManager"], (Names{"get_font_by_name", "get_singleton_instance"}));
  // The names above are gathered from the binding source, while this looks at the live class
  // table. No ".collector" entry means that Lua has no destructor for the manager, whose lifetime
  // stays with create() and destroy().
  EXPECT_EQ(run(R"lua(
    check_class_members("FontManager", {
      functions = {"get_font_by_name", "get_singleton_instance"}, variables = {}, constants = {}})
    eq(rawget(FontManager, ".collector"), nil, "collector")
  )lua"),
            "");
}

TEST_F(FontManagerPackageTest, LooksFontsUpWhileTheManagerLives) {
  if (std::string(ORV_DEJAVU_SANS_PATH).empty()) {
    GTEST_SKIP() << "DejaVuSans.ttf not found: tools/install-deps.sh installs fonts-dejavu-core";
  }
  EXPECT_EQ(run("eq(FontManager:get_singleton_instance(), nil, 'before create')"), "");

  std::ifstream in(ORV_DEJAVU_SANS_PATH, std::ios::binary);
  // The braces keep this from being read as a function declaration.
  const std::vector<char> bytes{std::istreambuf_iterator<char>(in),
                                std::istreambuf_iterator<char>()};
  ASSERT_FALSE(bytes.empty());
  DynamicBuffer buffer;
  buffer.append_bytes(bytes.data(), bytes.size());
  ASSERT_TRUE(FontManager::create());
  FontManager* manager = FontManager::get_singleton_instance();
  const CSPFont font = CSPFont::adopt(new FontScalable(buffer));
  const std::string family = font->get_description().family;
  ASSERT_FALSE(family.empty());
  manager->register_font(font);

  // Passing the family as a global avoids having to quote it inside the chunk.
  lua_pushstring(L, family.c_str());
  lua_setglobal(L, "family");
  ASSERT_EQ(run(R"lua(
    kept = FontManager:get_singleton_instance()
    eq(tolua.type(kept), "FontManager", "instance")
    id = kept:get_font_by_name(family)
    other = kept:get_font_by_name("No Such Family")
  )lua"),
            "");
  lua_getglobal(L, "id");
  // An unknown family also gets an id, and the registry answers the same one when asked again, so
  // both comparisons hold whether or not the font is loaded.
  EXPECT_EQ(lua_tonumber(L, -1), manager->get_font_id(FontDescription(family, "")));
  lua_getglobal(L, "other");
  EXPECT_EQ(lua_tonumber(L, -1), manager->get_font_id(FontDescription("No Such Family", "")));
  lua_pop(L, 2);

  FontManager::destroy();
  // After destroy() the singleton call gives nil, and the old handle in "kept" is rejected as an
  // invalid self before the call can reach the freed object.
  EXPECT_EQ(run(R"lua(
    eq(FontManager:get_singleton_instance(), nil, "after destroy")
    fails(function() kept:get_font_by_name(family) end,
          "invalid 'self' in function 'get_font_by_name'")
  )lua"),
            "");
  // A new manager is handed out afresh.
  ASSERT_TRUE(FontManager::create());
  EXPECT_EQ(run("eq(tolua.type(FontManager:get_singleton_instance()), 'FontManager', 'again')"),
            "");
}

}  // namespace
