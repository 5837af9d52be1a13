// Item lists and drag containers from Lua: registration order read from the
// generated source, the list's members in real Lua states, and drags by
// injected SDL events through the application entities' signal bridge.
#include <SDL.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <lua.hpp>

#include "core_engine/application_system/lua/lua_signal_handler_app_entity.h"
#include "core_engine/graphics/types/scripting/rgba_color_package.h"
#include "core_engine/gui/resources/gui_resource_manager.h"
#include "core_engine/gui/scripting/gui_package.h"
#include "core_engine/gui/scripting/widget_script_api.h"
#include "core_engine/gui/widgets/drag_container.h"
#include "core_engine/gui/widgets/item_list.h"
#include "core_engine/misc/lua/lua_handler.h"
#include "core_engine/misc/scripting/misc_package.h"
#include "tests/core_engine/gui/input/platform_input_fixture.h"
#include "tests/core_engine/gui/scripting/gui_package_fixture.h"
#include "tests/support/lua_test_helpers.h"
#include "tests/support/test_paths.h"
#include "tests/support/tolua_registration.h"

namespace {

using Names = tolua_registration::Names;

// Pins the names each class registers with tolua, read from the generated source rather than from
// a running state. An overload is registered again under its own name, so "add" stands twice in
// the list. The comparison covers order and repeats: moving a declaration in the binding source
// breaks this test even if scripts still work.
TEST(GuiItemListRegistration, BothClassesInOrder) {
  auto modules = tolua_registration::registered_names(ORV_GUI_BINDINGS_SOURCE, "gui");
  // An empty map means the source gave no registrations at all, so the test stops here with the
  // path instead of reporting each class as different.
  ASSERT_FALSE(modules.empty()) << ORV_GUI_BINDINGS_SOURCE;
  EXPECT_EQ(
      modules["DragContainer"],
      (Names{"set_container_data", "get_container_data", "add_allow_id", "add_allow_id",
             "clear_allow_ids", "set_allow_drag", "set_allow_drop", "set_drag_button_state",
             "clear_container_data", "data_received", "new", "new_local", ".call", "delete"}));
  // Constructors and "delete" come first here, while DragContainer has them last; both follow the
  // order in the generated source.
  const Names list = {"new",
                      "new_local",
                      ".call",
                      "delete",
                      "add",
                      "add",
                      "add_item",
                      "add_item",
                      "sort",
                      "set_item_parameters",
                      "set_item_title",
                      "set_item_description",
                      "set_item_over_text",
                      "set_item_over_color",
                      "set_item_over_color",
                      "remove_item",
                      "update_item",
                      "update_item_tooltip_data",
                      "clear_list",
                      "clear",
                      "get_item_title",
                      "get_item_description",
                      "get_item_dds",
                      "get_item_tooltip_data",
                      "get_item_icon_texture",
                      "get_item_qtty",
                      "size",
                      "set_allowed_drag",
                      "is_drag_allowed",
                      "find_item_by_dds_value",
                      "select_item",
                      "select_none",
                      "get_selected_item_index",
                      "get_selected_item_title",
                      "get_selected_item_description",
                      "get_selected_item_dds",
                      "set_allow_selection",
                      "item_selected",
                      "item_executed",
                      "item_properties",
                      "item_selected_signal",
                      "item_executed_signal",
                      "item_properties_signal",
                      "get_panel",
                      "get_vscrollbar",
                      "get_main_hbox",
                      "get_main_vbox",
                      "get_notice_label",
                      "change_list_mode",
                      "get_list_mode",
                      "set_borders",
                      "set_text_color",
                      "set_selected_text_color",
                      "set_description_color",
                      "set_selected_description_color",
                      "set_selected_back_color",
                      "set_selected_back_color",
                      "set_disabled_back_color",
                      "set_disabled_back_color",
                      "set_font",
                      "set_empty_list_notice",
                      "set_use_richtext",
                      "change_vertical_separation"};
  // 60 entries and the three signal variables.
  EXPECT_EQ(list.size(), 63u);
  // operator[] makes an empty entry for a class that is absent, so a missing ItemList shows up as
  // a failed comparison and not as a crash.
  EXPECT_EQ(modules["ItemList"], list);
}

// Hands out numbered textures and counts what is still out.
class CountingResources : public GUIResourceManager {
 public:
  // Each call hands out a new number, even for a resource already held, so two acquisitions need
  // two releases before the map is empty.
  uint32_t get_texture(int32_t resource_id, int32_t priority) override {
    last_priority = priority;
    const uint32_t id = next++;
    out[id] = resource_id;
    return id;
  }
  // The image calls do nothing useful on purpose: only textures are counted in these tests.
  uint32_t get_image(const char*, int32_t) override { return 0; }
  // Forgets the texture and zeroes the caller's variable through the reference. An id that was
  // never handed out erases nothing.
  void release_texture(uint32_t& texture_id) override {
    out.erase(texture_id);
    texture_id = 0;
  }
  void request_image(int32_t) override {}
  void release_image(int32_t) override {}
  bool is_image_loaded(int32_t) override { return false; }
  CountedPtr<Image> get_image_texture(int32_t) override { return {}; }

  // Textures not yet released, keyed by texture id, with the resource each was made from. Ids only
  // grow, so begin() is the oldest one still held.
  std::map<uint32_t, int32_t> out;
  // Overwritten by each acquisition, so it tells only about the latest one.
  int32_t last_priority = 0;
  // Starts at 500 so that a texture id can't be mistaken for the resource numbers 31 and 32 used
  // below, or for 0, which means no texture.
  uint32_t next = 500;
};

// Adds the colour package to the Lua state of the package fixture, for the list's colour setters,
// and offers a way to hand C++ widgets to scripts.
class GuiItemListTest : public GuiPackageTest {
 protected:
  // The base set-up goes first because the colour package is opened on its L. A fatal failure here
  // keeps the test body from running.
  void SetUp() override {
    GuiPackageTest::SetUp();
    ASSERT_EQ(tolua_rgba_color_open(L), 1);
  }
  // Publishes a widget that the C++ test owns as a Lua global. The type text must name the same
  // class as T, since it is passed separately and the compiler can't check that the two agree.
  template <typename T>
  void give(const char* name, T* widget, const char* type) {
    script_push_gui<T>(L, widget, type);
    lua_setglobal(L, name);
  }
};

// Follows one record through add_item. The script's own record stays as it was, while the item's
// copy loses text_color, keeps icon_over_red and gains drag_icon 77 from the texture argument. The
// separator "---" takes index 2 and counts towards the size of 3, yet select_item(2) leaves the
// selection at 1. Forty more items then make the list move its storage, so the old record handle
// must raise, and a fresh get_item_dds must still read id 4.
TEST_F(GuiItemListTest, RecordsAreCopiedAndSeparatorsSkipped) {
  ItemList list;
  give("list", &list, "ItemList");
  ASSERT_EQ(run(R"lua(
    eq(list:add("first"), 0, "first index")
    local rec = DynamicDataStruct()
    rec:set_str_var("text_color", "255 0 0")
    rec:set_int_var("icon_over_red", 9)
    rec:set_int_var("id", 4)
    eq(list:add_item(77, "second", "desc", rec), 1, "second index")
    eq(rec:is_var("text_color"), true, "the script's record keeps text_color")
    eq(rec:is_var("icon_over_red"), true, "and icon_over_red")
    local own = list:get_item_dds(1)
    eq(own:is_var("text_color"), false, "the item's record lost text_color")
    eq(own:get_int_var("icon_over_red"), 9, "kept icon_over_red")
    eq(own:get_int_var("drag_icon"), 77, "drag icon from the texture")
    eq(list:get_item_icon_texture(1), 77, "texture")
    eq(list:add("---"), 2, "separator index")
    list:select_item(1)
    eq(list:get_selected_item_index(), 1, "second selected")
    list:select_item(2)
    eq(list:get_selected_item_index(), 1, "the separator is skipped")
    eq(list:size(), 3, "size")
    eq(list:get_item_qtty(), 3, "qtty")
    -- A record read before the items move raises instead of reading freed memory.
    for i = 1, 40 do list:add("more " .. i) end
    fails(function() return own:get_int_var("id") end, nil, "stale item record")
    eq(list:get_item_dds(1):get_int_var("id"), 4, "read again")
  )lua"),
            "");
  // The text_color taken out of the item's record is not lost: it ends up as the item's own
  // colour, marked by this flag.
  EXPECT_TRUE(list.get_item(1)->has_text_color);
}

// Covers who owns the texture behind an icon. With add, the number is a resource, and the list
// acquires a texture for it and must release it; with add_item, the number is already a texture
// and stays with the caller.
TEST_F(GuiItemListTest, FourArgumentAddAcquiresAndReleasesItsTexture) {
  // Declared before the list so that it is destroyed after it, and is still there if the list
  // releases textures in its destructor.
  CountingResources resources;
  // Constructing the object is enough to make it the instance the list will find; without this the
  // counts below would say nothing.
  ASSERT_EQ(GUIResourceManager::get_instance(), &resources);
  ItemList list;
  give("list", &list, "ItemList");
  ASSERT_EQ(run(R"lua(
    list:add(31, "icon", "d")
    list:add(32, "icon2", "d", nil)
    list:add(0, "no image", "d")
    eq(list:get_item_icon_texture(0) ~= 0, true, "a texture")
    eq(list:get_item_icon_texture(2), 0, "no image, no texture")
  )lua"),
            "");
  // Resources 31 and 32 each took a texture; resource 0 means no image and took none.
  EXPECT_EQ(resources.out.size(), 2u);
  EXPECT_EQ(resources.last_priority, 100);
  // The first entry is the lowest id, so it belongs to the first item added, resource 31.
  EXPECT_EQ(resources.out.begin()->second, 31);
  // Removing one item releases just its texture, leaving one out; clear() then releases the other.
  ASSERT_EQ(run("list:remove_item(0)"), "");
  EXPECT_EQ(resources.out.size(), 1u);
  ASSERT_EQ(run("list:clear()"), "");
  EXPECT_TRUE(resources.out.empty());
  // A texture the script passed stays the script's.
  ASSERT_EQ(run("list:add_item(900, 'x', 'y') list:clear_list()"), "");
  EXPECT_TRUE(resources.out.empty());
}

// Small scripts run one by one, each on a new list, followed by notices, signals and borders
// checked from C++. In the sort case "a", "ab", "b" join to "aabb", where the unsorted order would
// give "baab". A value missing from a record reads as 0, so searching for 0 finds item 0 while
// searching for 7 gives -1. Removing item 0 while item 1 is selected clears the selection rather
// than moving it down.
TEST_F(GuiItemListTest, TableOfListOperations) {
  struct Case {
    const char* what;
    const char* chunk;
  };
  const Case cases[] = {
      {"sort", R"lua(
        for _, t in ipairs({"b", "a", "ab"}) do list:add(t) end
        list:sort()
        eq(list:get_item_title(0) .. list:get_item_title(1) .. list:get_item_title(2), "aabb", "")
      )lua"},
      {"find absent", R"lua(
        list:add("a")
        eq(list:find_item_by_dds_value("nothing", 7), -1, "absent")
        eq(list:find_item_by_dds_value("nothing", 0), 0, "absent reads 0")
      )lua"},
      {"remove", R"lua(
        list:add("a") list:add("b") list:select_item(1)
        list:remove_item(0)
        eq(list:get_selected_item_index(), -1, "selection")
        eq(list:get_item_title(0), "b", "moved down")
      )lua"},
      {"parameters", R"lua(
        list:add("a") list:set_item_parameters(0, false)
        list:select_item(0)
        eq(list:get_selected_item_index(), -1, "disabled item not selected")
        eq(list:get_item_tooltip_data(0):get_str_var("name"), "", "name")
      )lua"},
      {"drag flag and mode", R"lua(
        list:set_allowed_drag(false) eq(list:is_drag_allowed(), false, "off")
        list:set_allowed_drag() eq(list:is_drag_allowed(), true, "default on")
        list:change_list_mode(3) eq(list:get_list_mode(), 3, "mode")
        eq(tolua.type(list:get_panel()), "Panel", "panel")
        eq(tolua.type(list:get_main_vbox()), "VBox", "vbox")
      )lua"},
  };
  for (const Case& c : cases) {
    // Adds the case name to a failure message, as all cases share the same line below.
    SCOPED_TRACE(c.what);
    // A new list per case keeps items and selection from leaking into the next; give() replaces
    // the global each time.
    ItemList list;
    give("list", &list, "ItemList");
    EXPECT_EQ(run(c.chunk), "");
  }
  ItemList list;
  give("list", &list, "ItemList");
  // With an item in the list, setting the notice text doesn't show it. After clear(), setting it
  // again does.
  ASSERT_EQ(run("list:add('a') list:set_empty_list_notice('empty')"), "");
  EXPECT_FALSE(list.is_notice_shown());
  ASSERT_EQ(run("list:clear() list:set_empty_list_notice('empty')"), "");
  EXPECT_TRUE(list.is_notice_shown());
  std::string got;
  // The three handlers append a letter and the index to one string, so it records both which
  // signals fired and in what order.
  list.item_selected.connect([&got](int32_t i) { got += " s" + std::to_string(i); });
  list.item_executed.connect([&got](int32_t i) { got += " e" + std::to_string(i); });
  list.item_properties.connect([&got](int32_t i) { got += " p" + std::to_string(i); });
  ASSERT_EQ(run(R"lua(
    list:add("a") list:add("---")
    list:item_selected_signal(0) list:item_executed_signal(0) list:item_properties_signal(0)
    list:item_selected_signal(1) list:item_selected_signal(9) list:select_item(0)
  )lua"),
            "");
  // The first three entries come from the direct signal calls on item 0. Index 1 is a separator
  // and index 9 is past the end, so neither emits; the last " s0" comes from select_item(0).
  EXPECT_EQ(got, " s0 e0 p0 s0");
  ASSERT_EQ(run("list:set_borders(1, 2, 3, 4)"), "");
  // The script's arguments run left, right, top, bottom. Four different values make a swapped pair
  // visible.
  EXPECT_EQ(list.get_borders().left, 1);
  EXPECT_EQ(list.get_borders().right, 2);
  EXPECT_EQ(list.get_borders().top, 3);
  EXPECT_EQ(list.get_borders().bottom, 4);
}

// Feeds the list indexes no item can have: negative, far too large, and numbers that don't fit an
// integer. Getters must answer with an empty title, texture 0 or nil, and the other calls must
// return without raising. 0/0 is not equal to itself, so i ~= i holds only for it; its results are
// left open and it need only come back. The sort part builds 10000 titles from a leading byte and
// a remainder: i = 1 gives byte 239 and "1", i = 256 gives a leading zero byte. The pattern
// repeats after 3328 titles, so there are many equal ones.
TEST_F(GuiItemListTest, HostileIndexesAndInconsistentSort) {
  ItemList list;
  give("list", &list, "ItemList");
  ASSERT_EQ(run(R"lua(
    list:add("only")
    for _, i in ipairs({-1, 1e9, 0/0, -1e300, 1e300}) do
      local what = tostring(i)
      eq(list:get_item_title(i) == "" or i ~= i, true, what .. " title")
      list:get_item_description(i)
      eq(list:get_item_icon_texture(i) == 0 or i ~= i, true, what .. " texture")
      if i == i then
        eq(list:get_item_dds(i), nil, what .. " dds")
        eq(list:get_item_tooltip_data(i), nil, what .. " tooltip")
      end
      list:set_item_title(i, "x") list:set_item_over_color(i, 1, 2, 3, 4)
      list:remove_item(i) list:update_item_tooltip_data(i, DynamicDataStruct())
      list:item_selected_signal(i) list:item_executed_signal(i) list:item_properties_signal(i)
      list:select_item(i)
    end
    list:clear()
    eq(list:get_selected_item_dds(), nil, "nothing selected")
    eq(list:get_selected_item_title(), "", "no title")
    -- Titles that compare inconsistently (bytes above 127, empty, equal).
    for i = 1, 10000 do
      list:add(string.char((i * 7919) % 256) .. tostring(i % 13))
    end
    list:sort()
    eq(list:size(), 10000, "nothing lost")
    fails(function() list:add(1, 2) end, nil, "two numbers")
    fails(function() ItemList.get_item_title(nil, 0) end, nil, "nil self")
  )lua"),
            "");
  // Comparing neighbours is enough to prove the whole order. Starting at 1 keeps i - 1 valid, and
  // the assertion stops at the first bad pair.
  for (int32_t i = 1; i < list.size(); ++i) {
    ASSERT_LE(list.get_item_title(i - 1), list.get_item_title(i)) << i;
  }
}

// Checks the container's members without any dragging. set_container_data copies, so changing d
// afterwards leaves 3 in place. get_container_data hands out the container's own record, so
// clearing the container empties what the script already holds. The signal member takes another
// signal of the same type and refuses a number.
TEST_F(GuiItemListTest, DragContainerMembers) {
  ASSERT_EQ(run(R"lua(
    local c = DragContainer()
    c:add_allow_id(5, 3)
    c:add_allow_id(7)
    c:add_allow_id(1, 2)
    local d = DynamicDataStruct()
    d:set_int_var("allow_id", 3)
    c:set_container_data(d)
    d:set_int_var("allow_id", 4)
    local own = c:get_container_data()
    eq(own:get_int_var("allow_id"), 3, "a copy")
    c:clear_container_data()
    eq(own:is_var("allow_id"), false, "emptied")
    eq(tolua.type(c.data_received), "sigc::signal1<bool,DynamicDataStruct,or_accumulator>", "sig")
    local other = DragContainer()
    c.data_received = other.data_received
    fails(function() c.data_received = 5 end,
          value_error("number", "sigc::signal1<bool,DynamicDataStruct,or_accumulator>"), "assign")
    fails(function() c:add_allow_id("x") end, nil, "string id")
    held = c
  )lua"),
            "");
  // The global "held" keeps the container alive in Lua, so the pointer stays valid after the pop.
  lua_getglobal(L, "held");
  auto* container = static_cast<DragContainer*>(tolua_tousertype(L, -1, nullptr));
  lua_pop(L, 1);
  ASSERT_NE(container, nullptr);
  // Two arguments mean a range with both ends included: 5 to 3 is empty and adds nothing, then
  // come 7 and 1 to 2, in the order of the calls.
  EXPECT_EQ(container->get_allow_ids(), (std::vector<int32_t>{7, 1, 2}));
}

// Two containers on a screen, dragged between by injected mouse events.
class GuiDragTest : public PlatformInputTest {
 protected:
  // Builds a separate Lua state beside the input fixture, since that base has the screen and the
  // events but no packages opened here.
  void SetUp() override {
    PlatformInputTest::SetUp();
    L = luaL_newstate();
    luaL_openlibs(L);
    ASSERT_EQ(tolua_misc_open(L), 1);
    ASSERT_EQ(tolua_gui_open(L), 1);
    ASSERT_EQ(lua(kLuaTestHelpers), "");
    bridge = std::make_unique<LuaSignalHandlerAppEntity>(L);
    source = std::make_unique<DragContainer>();
    target = std::make_unique<DragContainer>();
    // The source spans x 50 to 150 and the target 300 to 400, both y 50 to 150, so a drag from
    // (100, 100) to (350, 100) runs from centre to centre.
    for (auto [c, x] : {std::pair{source.get(), 50}, std::pair{target.get(), 300}}) {
      screen->add_child(c);
      c->set_pos(x, 50);
      c->set_size(100, 100);
    }
    script_push_gui<DragContainer>(L, source.get(), "DragContainer");
    lua_setglobal(L, "source");
    script_push_gui<DragContainer>(L, target.get(), "DragContainer");
    lua_setglobal(L, "target");
    // allow_id decides whether the target takes the record; name is what received() reads to show
    // that it arrived.
    ASSERT_EQ(lua(R"lua(
      local d = DynamicDataStruct()
      d:set_int_var("allow_id", 12)
      d:set_str_var("name", "sword")
      source:set_container_data(d)
    )lua"),
              "");
  }
  // The order matters: the containers go while the screen they were added to still exists, and the
  // bridge goes before the Lua state it was built on is closed.
  void TearDown() override {
    target.reset();
    source.reset();
    bridge.reset();
    lua_close(L);
    PlatformInputTest::TearDown();
  }
  // Runs a chunk and returns "" on success or the error text. The text is copied before the pop,
  // since Lua may free the string once it is off the stack.
  std::string lua(const std::string& chunk) {
    if (luaL_dostring(L, chunk.c_str()) != 0) {
      std::string error = lua_tostring(L, -1);
      lua_pop(L, 1);
      return error;
    }
    return "";
  }
  // Connects a Lua function, given by name, to the target's data_received. Calling it again adds a
  // handler and keeps the earlier ones. connect leaves one value on the stack, which is popped to
  // keep it level.
  void connect(const char* handler_name) {
    lua_handler handler;
    handler.L = L;
    handler.name = handler_name;
    ASSERT_EQ(bridge->connect(L, &target->data_received,
                              "sigc::signal1<bool,DynamicDataStruct,or_accumulator>", handler),
              1);
    lua_pop(L, 1);
  }
  // Plays a whole drag, one event per run so that each is handled before the next. The last two
  // motion values are relative: from 100 to 350 they are 20 and 230. The first short move stays
  // inside the source, which lets the drag begin there.
  void drag(int from_x, int to_x) {
    run({motion(from_x, 100, 0, 0)});
    run({button(true, SDL_BUTTON_LEFT, from_x, 100)});
    run({motion(from_x + 20, 100, 20, 0)});
    run({motion(to_x, 100, to_x - from_x - 20, 0)});
    run({button(false, SDL_BUTTON_LEFT, to_x, 100)});
  }
  // Asks is_var first, so a target that got nothing reads as "" without fetching an absent
  // variable.
  std::string received() {
    return target->get_container_data().is_var("name")
               ? target->get_container_data().get_str_var("name")
               : "";
  }

  lua_State* L = nullptr;
  std::unique_ptr<LuaSignalHandlerAppEntity> bridge;
  std::unique_ptr<DragContainer> source;
  std::unique_ptr<DragContainer> target;
};

// The source's id is 12, outside the range 1 to 5, so the first drop is refused. The same drag
// works once 12 is added, which also shows that the refused drop left the source's record in
// place.
TEST_F(GuiDragTest, AcceptedOnlyWithTheAllowId) {
  ASSERT_EQ(lua("target:add_allow_id(1, 5)"), "");
  drag(100, 350);
  EXPECT_EQ(received(), "");
  ASSERT_EQ(lua("target:add_allow_id(12)"), "");
  drag(100, 350);
  EXPECT_EQ(received(), "sword");
}

// Id 12 is allowed, so only the handlers can stop the drop. One returns false and the other
// raises, and neither counts as acceptance.
TEST_F(GuiDragTest, LuaHandlerRefusesOrRaises) {
  ASSERT_EQ(lua(R"lua(
    target:add_allow_id(12)
    calls = 0
    function refuse(record) calls = calls + 1 seen = record:get_str_var("name") return false end
    function broken(record) calls = calls + 1 error("handler broke") end
  )lua"),
            "");
  connect("refuse");
  drag(100, 350);
  EXPECT_EQ(received(), "");
  connect("broken");
  drag(100, 350);
  EXPECT_EQ(received(), "");
  // The first drag calls refuse once; the second calls both refuse and broken, making 3. One
  // handler's refusal or error doesn't keep the other from running.
  EXPECT_EQ(lua("eq(calls, 3, 'handlers ran') eq(seen, 'sword', 'the record')"), "");
}

// Destroys the source while the button is still down. The later move and release must cope without
// it and deliver nothing, even though the target allows id 12.
TEST_F(GuiDragTest, SourceDeletedMidDragEndsTheDrag) {
  ASSERT_EQ(lua("target:add_allow_id(12)"), "");
  run({motion(100, 100, 0, 0)});
  run({button(true, SDL_BUTTON_LEFT, 100, 100)});
  run({motion(120, 100, 20, 0)});
  // The drag has begun by now. TearDown resets the same pointer again, which does nothing once it
  // is empty.
  source.reset();
  run({motion(350, 100, 230, 0)});
  run({button(false, SDL_BUTTON_LEFT, 350, 100)});
  EXPECT_EQ(received(), "");
  // The global still exists in Lua but no longer refers to a widget, so a call through it raises
  // an error.
  EXPECT_EQ(lua(R"lua(
    local ok, err = pcall(function() source:set_allow_drag(true) end)
    eq(ok, false, "raises")
    eq(string.find(err, "invalid 'self'", 1, true) ~= nil, true, err)
  )lua"),
            "");
}

}  // namespace
