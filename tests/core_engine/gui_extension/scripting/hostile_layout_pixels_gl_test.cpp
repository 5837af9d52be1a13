// Descriptions and skins that ask for borders, paddings, positions, sizes
// and spacings at the ends of int32: each built by gui_from_xml_buffer with
// its skin from the real skin loader, shown on the screen, laid out and
// drawn by the OpenGL back end. UBSan stops at any overflow; the sizes read
// back stay within the toolkit's limits.
#include <GL/gl.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <lua.hpp>

#include "core_engine/graphics/api/opengl/gl_state_cache.h"
#include "core_engine/gui/scripting/gui_package.h"
#include "core_engine/gui/scripting/widget_script_api.h"
#include "core_engine/gui/widgets/gui_constants.h"
#include "core_engine/gui/widgets/screen.h"
#include "core_engine/gui_extension/bindings/engine3d/drawable_gui_mesh.h"
#include "core_engine/gui_extension/bindings/resource_system_extension/skin_loader.h"
#include "core_engine/gui_extension/scripting/xml_gui_functions.h"
#include "core_engine/misc/archives/directory_archive.h"
#include "core_engine/misc/scripting/misc_package.h"
#include "core_engine/resource_system_extension/bindings/script_manager/script_manager.h"
#include "tests/core_engine/graphics/api/opengl/open_renderer_test.h"
#include "tests/support/lua_test_helpers.h"
#include "tests/support/temp_dir.h"

namespace {

// One row of the test's table. `name` is only used to trace a failure back to its row.
struct Input {
  std::string name;
  std::string xml;   // inside the root panel
  std::string skin;  // the body of `ui_theme`, or empty for none
};

// Every tag that builds a widget of its own, and the attributes that place,
// size or pad one.
const char* const kTags[] = {
    "window",   "panel",           "fixedpanel",    "borderbox",    "dragcontainer", "vbox",
    "hbox",     "splitter",        "clipbox",       "separator",    "label",         "pleasewait",
    "text",     "textarea",        "wraplabel",     "pixmap",       "button",        "progressbar",
    "hslider",  "vslider",         "colorselector", "itemlist",     "combobox",      "dropdownlist",
    "barchart", "stringlistcolor", "spinbutton",    "togglebutton", "checkbox",      "radiobutton"};
const char* const kAttributes[] = {"x", "y", "width", "height", "padding", "spacing", "border"};
// The negative value is one above the lowest int32, so its negation still fits. The last string
// gives two lengths in one attribute.
const char* const kExtremes[] = {"2147483647", "-2147483647", "2147483647px 2147483647px"};

// Builds the whole table: 12 hand-written rows that nest widgets or bring a skin, then a product
// of 30 tags, 7 attributes and 3 values, which adds 630 rows without a skin. A tag or attribute
// added to the lists above is covered without further work.
std::vector<Input> inputs() {
  std::vector<Input> out = {
      {"borderbox padding", R"(<borderbox padding="2147483647"><label/></borderbox>)", ""},
      {"splitter padding", R"(<splitter padding="2147483647"><label/><label/></splitter>)", ""},
      {"label far right", R"(<panel><label x="2147483647" text="abc"/></panel>)", ""},
      {"label far down", R"(<panel><label y="2147483647" text="abc"/></panel>)", ""},
      {"nested far right",
       R"(<panel x="2147483647"><panel x="2147483647"><label x="2147483647"/></panel></panel>)",
       ""},
      {"nested far left",
       R"(<panel x="-2147483647"><panel x="-2147483647" width="2147483647">)"
       R"(<label x="-2147483647" width="655350000"/></panel></panel>)",
       ""},
      {"skin border margins", R"(<borderbox><label text="a"/></borderbox>)",
       "borderbox = {border_margins = {650000000, 650000000, 650000000, 650000000}}"},
      {"skin border margins, nested",
       R"(<window><borderbox><borderbox><label text="a"/></borderbox></borderbox></window>)",
       "borderbox = {border_margins = {650000000, 650000000, 650000000, 650000000}},"
       "window = {border_margins = {650000000, 650000000, 650000000, 650000000}}"},
      {"skin negative margins", R"(<borderbox><label text="a"/></borderbox>)",
       "borderbox = {border_margins = {-2147483648, -2147483648, -2147483648, -2147483648}}"},
      {"skin splitter margins", R"(<splitter><label/><label/></splitter>)",
       "borderbox = {border_margins = {2000000000, 2000000000, 2000000000, 2000000000}}"},
      {"skin font spacing low", R"(<label text="abcdef"/>)",
       "label = {label_font = {name = 'Sans', size = 10, spacing = -2147483648}}"},
      {"skin font spacing high", R"(<button text="abcdef"/>)",
       "button = {label_font = {name = 'Sans', size = 10, spacing = 2147483647,"
       " border = 1e300}}"},
  };
  for (const char* tag : kTags) {
    for (const char* attribute : kAttributes) {
      for (const char* value : kExtremes) {
        // For "vbox", "spacing" and the first value this gives <vbox
        // spacing="2147483647"><label/></vbox>. The inner label gives the widget something to lay
        // out; tags are combined with attributes whether or not they have a use for them.
        const std::string element =
            std::string("<") + tag + " " + attribute + "=\"" + value + "\"><label/></" + tag + ">";
        out.push_back({std::string(tag) + " " + attribute + "=" + value, element, ""});
      }
    }
  }
  return out;
}

// Fixture for a screen whose skins come from files written while the test runs. The script manager
// reads from an archive laid over the temporary directory, write_skin() puts files there, and a
// script then names the skin when it builds a description.
class HostileLayoutPixelsGLTest : public OpenRendererTest {
 protected:
  void SetUp() override {
    OpenRendererTest::SetUp();
    ASSERT_NE(open(64, 64), nullptr);
    StateCacheGL* cache = renderer->get_state_cache();
    cache->use_program(0);
    cache->load_identity(GL_PROJECTION);
    Screen::reset_previous_size_for_tests();
    screen = std::make_unique<Screen>();
    screen->set_draw_area(new Drawable_GUIMesh());
    screen->set_size(64, 64);
    // Called before the first skin is loaded and again in TearDown, so that skin state held
    // outside this fixture does not pass from one test to the next.
    SkinLoader::close_state();
    manager = std::make_unique<ScriptManager>();
    // The archive's root is the temporary directory itself, so the paths made by write_skin()
    // below it are the paths scripts are looked up by.
    auto source = std::make_unique<DirectoryArchive>(temp.path().string(), 0);
    ASSERT_TRUE(manager->add_script_source(source.get()));
    // Ownership is given up only once the manager has taken the source; a failed assertion above
    // leaves it with the unique_ptr.
    source.release();
    L = luaL_newstate();
    luaL_openlibs(L);
    ASSERT_EQ(tolua_misc_open(L), 1);
    ASSERT_EQ(tolua_gui_open(L), 1);
    register_xml_gui_functions(L);
    ASSERT_EQ(luaL_dostring(L, kLuaTestHelpers), 0);
    script_push_gui<Widget>(L, screen.get(), "Widget");
    lua_setglobal(L, "screen");
  }
  void TearDown() override {
    // Lua is closed while the screen and the manager still exist, because finalizers run by
    // lua_close may touch them.
    lua_close(L);
    SkinLoader::close_state();
    manager.reset();
    screen.reset();
    Screen::reset_previous_size_for_tests();
    OpenRendererTest::TearDown();
  }
  // Gives "" on success, else the error text, and leaves the Lua stack as it found it. It takes a
  // std::string because the test joins its chunk from pieces.
  std::string run(const std::string& chunk) {
    if (luaL_dostring(L, chunk.c_str()) == 0) return "";
    std::string error = lua_tostring(L, -1);
    lua_pop(L, 1);
    return error;
  }
  // A skin script under a name no other input uses.
  std::string write_skin(size_t index, const std::string& body) {
    // Index 6 gives the name hostile_6 and the file scripts/gui/skins/hostile_6.lua. A name of its
    // own for each row keeps a skin loaded earlier from standing in for a later one.
    const std::string name = "hostile_" + std::to_string(index);
    const std::filesystem::path path = temp.path() / "scripts/gui/skins" / (name + ".lua");
    std::filesystem::create_directories(path.parent_path());
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // file is complete before the name is returned.
    std::ofstream(path, std::ios::binary) << "ui_theme = {" << body << "}\n";
    return name;
  }
  // Every widget under `root`, sizes and places within the limits.
  static void expect_within_limits(Widget* root) {
    // Walks the tree with an explicit stack, starting with `root` itself. The visiting order does
    // not matter, as each widget is checked on its own.
    std::vector<Widget*> stack{root};
    while (!stack.empty()) {
      Widget* w = stack.back();
      stack.pop_back();
      SCOPED_TRACE(w->get_type());
      // Actual sizes must stay strictly below their limit, while minimum sizes and positions may
      // reach theirs. Minimum sizes are bounded on both sides because negative margins or paddings
      // could push them below zero.
      EXPECT_LT(w->get_width(), MAX_WIDGET_SIZE);
      EXPECT_LT(w->get_height(), MAX_WIDGET_SIZE);
      EXPECT_LE(w->get_min_width(), MAX_WIDGET_EXTENT);
      EXPECT_LE(w->get_min_height(), MAX_WIDGET_EXTENT);
      EXPECT_GE(w->get_min_width(), -MAX_WIDGET_EXTENT);
      EXPECT_GE(w->get_min_height(), -MAX_WIDGET_EXTENT);
      EXPECT_LE(std::abs(w->get_pos_x()), MAX_WIDGET_EXTENT);
      EXPECT_LE(std::abs(w->get_pos_y()), MAX_WIDGET_EXTENT);
      for (int32_t i = 0; i < w->get_child_count(); ++i) stack.push_back(w->get_child(i));
    }
  }

  TempDir temp;
  std::unique_ptr<ScriptManager> manager;
  std::unique_ptr<Screen> screen;
  lua_State* L = nullptr;
};

// Each row goes through the same cycle: build, attach, draw, check, resize, draw, check, delete.
// Script errors and wrong child counts end the test at once, since later rows rely on a clean
// screen; a size out of range is only recorded, so the remaining rows still run.
TEST_F(HostileLayoutPixelsGLTest, ExtremeBordersPositionsSizesAndSpacingsStayWithinTheLimits) {
  const std::vector<Input> table = inputs();
  for (size_t i = 0; i < table.size(); ++i) {
    const Input& input = table[i];
    SCOPED_TRACE(input.name);
    // Row 6 yields the extra argument , 'hostile_6' in the call below; a row without a skin yields
    // nothing and the function gets two arguments.
    const std::string skin = input.skin.empty() ? "" : ", '" + write_skin(i, input.skin) + "'";
    // The description is passed as a Lua global and not pasted into the chunk, so its quotes need
    // no escaping.
    lua_pushstring(L, ("<panel id='root'>" + input.xml + "</panel>").c_str());
    lua_setglobal(L, "xml");
    ASSERT_EQ(run("g = gui_from_xml_buffer('hostile', xml" + skin + R"lua()
      screen:add_child(g.root)
      g.root:set_pos(0, 0)
      g.root:set_size(64, 64)
    )lua"),
              "");
    // Exactly one child means that the previous row left nothing behind, and makes child 0 the
    // root built just now.
    ASSERT_EQ(screen->get_child_count(), 1);
    Widget* root = screen->get_child(0);
    glClear(GL_COLOR_BUFFER_BIT);
    screen->draw_tree();
    expect_within_limits(root);
    // Laid out again at another size, and drawn.
    ASSERT_EQ(run("g.root:set_size(40, 30) for i = 0, g.root:get_child_count() - 1 do"
                  " g.root:get_child(i):set_size(2000000, 2000000) end"),
              "");
    screen->draw_tree();
    expect_within_limits(root);
    // The root is deleted explicitly and not left to the collector, so the next row is sure to
    // start from an empty screen.
    ASSERT_EQ(run("g.root:delete() g = nil collectgarbage()"), "");
    ASSERT_EQ(screen->get_child_count(), 0);
  }
}

}  // namespace
