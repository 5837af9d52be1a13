/*
 * Tests the panel and box bindings from both sides: Lua chunks change the widgets, then C++
 * getters or destruction counts confirm what happened. Widgets reach Lua through give, either
 * borrowed from the test or owned by the collector, and much of the file is about who deletes
 * what: boxes that take over their children, Lua values that go empty when the engine deletes a
 * widget, and panels that drop a bitmap when Lua frees it. The rest covers packing order, argument
 * ranges and refused arguments.
 */
#include <string>

#include <gtest/gtest.h>
#include <tolua++.h>
#include <lua.hpp>

#include "core_engine/graphics/types/scripting/rgba_color_package.h"
#include "core_engine/gui/scripting/widget_script_api.h"
#include "core_engine/gui/widgets/bitmap_panel.h"
#include "core_engine/gui/widgets/box.h"
#include "core_engine/gui/widgets/fixed_panel.h"
#include "core_engine/gui/widgets/h_box.h"
#include "core_engine/gui/widgets/panel.h"
#include "core_engine/gui/widgets/v_box.h"
#include "tests/core_engine/gui/scripting/bitmap_probe.h"
#include "tests/core_engine/gui/scripting/gui_package_fixture.h"

namespace {

// Counts its destructions.
template <typename Base>
class Counted : public Base {
 public:
  // The counter belongs to the test and must outlive the object, because the destructor writes to
  // it.
  explicit Counted(int* destroyed) : destroyed(destroyed) {}
  // The override compiles only if Base has a virtual destructor, so a delete through a base
  // pointer is counted as well.
  ~Counted() override { ++*destroyed; }

 private:
  int* destroyed;
};

// Opens the colour and bitmap packages on top of the GUI package; the base SetUp has to run first
// because it creates L.
class GuiPanelsTest : public GuiPackageTest {
 protected:
  void SetUp() override {
    GuiPackageTest::SetUp();
    ASSERT_EQ(tolua_rgba_color_open(L), 1);
    ASSERT_EQ(tolua_bitmap_probe_open(L), 1);
  }
  // `widget` as the global `name` under `type`; Lua owns it when `owned`.
  template <typename T>
  void give(const char* name, T* widget, const char* type, bool owned = false) {
    // The pushed value stays on the stack top until it becomes a global, so registering that top
    // index hands this very object to the collector. Without owned, somebody else must delete the
    // widget: the test's scope, a parent or a script's delete.
    script_push_gui<T>(L, widget, type);
    if (owned) tolua_register_gc(L, lua_gettop(L));
    lua_setglobal(L, name);
  }
};

TEST_F(GuiPanelsTest, PackingPositionsAndNilChild) {
  // order sorts by y position because the packing order is what counts, not the child index.
  // Positions -1 and 99 both mean the end, while 0 puts the child first. Each case builds a new
  // box, and its named panels are made with set_parent_deletes, so box:delete() clears them too.
  // Packing nil adds nothing and raises no error.
  EXPECT_EQ(run(R"lua(
    -- The packing order, as the layout places the children top to bottom.
    local function order(box)
      local children = {}
      for i = 0, box:get_child_count() - 1 do children[#children + 1] = box:get_child(i) end
      table.sort(children, function(a, b) return a:get_pos_y() < b:get_pos_y() end)
      local names = {}
      for _, c in ipairs(children) do names[#names + 1] = c:get_description() end
      return table.concat(names, " ")
    end
    local function named(text)
      local p = Panel:new()
      p:set_description(text)
      p:set_default_min_size(5, 5)
      p:set_parent_deletes()
      return p
    end
    local cases = {
      {"no position", function(b, c) b:pack_expand(c) end, "a b c new"},
      {"-1", function(b, c) b:pack_expand(c, -1) end, "a b c new"},
      {"0", function(b, c) b:pack_expand(c, 0) end, "new a b c"},
      {"99", function(b, c) b:pack_expand(c, 99) end, "a b c new"},
      {"shrink at 1", function(b, c) b:pack_shrink(c, 1) end, "a new b c"},
      {"default at 0", function(b, c) b:pack_default(c, 0) end, "new a b c"},
      {"add_child", function(b, c) b:add_child(c) end, "a b c new"},
    }
    for _, case in ipairs(cases) do
      local box = VBox:new()
      box:set_size(10, 100)
      for _, n in ipairs({"a", "b", "c"}) do box:pack_expand(named(n)) end
      case[2](box, named("new"))
      eq(order(box), case[3], case[1])
      box:delete()
    end
    local box = VBox()
    box:set_size(10, 100)
    box:pack_expand(named("a"))
    box:pack_expand(nil)
    box:pack_shrink(nil, 0)
    box:pack_default(nil)
    eq(order(box), "a", "nil child")
    eq(rawequal(box:set_next(false), box), true, "set_next answers the box")
    eq(rawequal(box:set_next(true):set_default(false), box), true, "chained")
  )lua"),
            "");
}

TEST_F(GuiPanelsTest, SettingsReadBack) {
  // Both widgets live on the test's stack and Lua only borrows them; they are gone before TearDown
  // closes the state.
  HBox box;
  Panel panel;
  give("box", &box, "HBox");
  give("panel", &panel, "Panel");
  // The second separation is one above the largest accepted value, so the whole call is ignored,
  // including its false. set_borders(1, 2) fits neither overload; the reported argument is 4
  // because self is 1 and the two numbers are 2 and 3.
  ASSERT_EQ(run(R"lua(
    box:set_separation(4)
    box:set_separation(655350001, false)
    bb = BorderBox()
    bb:set_borders(1, 2, 3, 4)
    eq(string.format("%d %d %d %d", bb:get_border_left(), bb:get_border_top(),
                     bb:get_border_right(), bb:get_border_bottom()), "1 2 3 4", "four numbers")
    bb:set_borders(Border(5, 6, 7, 8))
    eq(string.format("%d %d %d %d", bb:get_border_left(), bb:get_border_top(),
                     bb:get_border_right(), bb:get_border_bottom()), "5 6 7 8", "a Border")
    bb:set_border_right(-2)
    eq(bb:get_border_right(), -2, "one side")
    local clip = ClipBox()
    eq(clip:get_max_alloc_width() + clip:get_max_alloc_height(), 0, "clip box")
    Arrow():set_type(3)
    -- The first overload's error.
    fails(function() bb:set_borders(1, 2) end, arg_error("set_borders", 4, "[no object]", "number"),
          "two numbers")
  )lua"),
            "");
  // Still 4 and true: the refused call changed neither the separation nor the cell spacing.
  EXPECT_EQ(box.get_separation(), 4);
  EXPECT_TRUE(box.get_cellspacing());
  struct Case {
    const char* chunk;
    int separation;
    bool cellspacing;
  };
  // The order of the cases matters, since they share one box. The last one is refused and must
  // leave the 655350000 and false of the case before it, although its missing second argument
  // would otherwise mean true.
  for (const Case& c :
       {Case{"box:set_separation(4, false)", 4, false}, Case{"box:set_separation(-7)", -7, true},
        Case{"box:set_separation(655350000, false)", 655350000, false},
        Case{"box:set_separation(655350001)", 655350000, false}}) {
    SCOPED_TRACE(c.chunk);
    ASSERT_EQ(run(c.chunk), "");
    EXPECT_EQ(box.get_separation(), c.separation);
    EXPECT_EQ(box.get_cellspacing(), c.cellspacing);
  }
  // Alpha is clamped to 0 to 255 and its fraction cut off: 300 becomes 255, -5 becomes 0 and 77.9
  // becomes 77.
  for (const auto& [chunk, alpha] :
       {std::pair{"set_background_alpha(300)", 255}, std::pair{"set_background_alpha(-5)", 0},
        std::pair{"set_background_alpha(77.9)", 77}}) {
    SCOPED_TRACE(chunk);
    ASSERT_EQ(run(std::string("box:") + chunk + " panel:" + chunk), "");
    EXPECT_EQ(box.get_background_alpha(), alpha);
    EXPECT_EQ(panel.get_background_alpha(), alpha);
  }
  // Only the first letter decides, in either case: 'horizontal' is horizontal, while 'xh' has its
  // h too late and falls back to vertical, as nil and the empty string do.
  for (const auto& [direction, mode] :
       {std::pair{"'H'", Panel::BG_HORIZONTAL}, std::pair{"'horizontal'", Panel::BG_HORIZONTAL},
        std::pair{"'v'", Panel::BG_VERTICAL}, std::pair{"''", Panel::BG_VERTICAL},
        std::pair{"nil", Panel::BG_VERTICAL}, std::pair{"'xh'", Panel::BG_VERTICAL}}) {
    SCOPED_TRACE(direction);
    const std::string call =
        std::string("set_background(RGBA_Color(1, 2, 3), RGBA_Color(4, 5, 6), ") + direction + ")";
    ASSERT_EQ(run("box:" + call + " panel:" + call), "");
    EXPECT_EQ(box.get_background_mode(), mode);
    EXPECT_EQ(panel.get_background_mode(), mode);
  }
  // With a single colour the mode becomes solid and the second colour follows the first: its red
  // reads 255, not the 4 passed in the cases above.
  ASSERT_EQ(
      run("box:set_background(RGBA_Color(255, 0, 0)) panel:set_background(RGBA_Color(255, 0, 0))"),
      "");
  EXPECT_EQ(box.get_background_mode(), Panel::BG_SOLID);
  EXPECT_EQ(panel.get_background_color2().red, 255);
}

// Box:set_style takes the style record only under its second type name.
TEST_F(GuiPanelsTest, BoxStyleNeedsTheDrawableTypeName) {
  VBox box;
  give("box", &box, "VBox");
  // The refused argument is number 2 because self is number 1. A style read from a panel carries
  // the plain name as well, so it needs the same cast, whereas Panel:set_style accepts the plain
  // name directly.
  EXPECT_EQ(run(R"lua(
    local style = StyleBox()
    style:set_mode(StyleBox.FLAT)
    style:set_flat_center_color(RGBA_Color(0, 90, 0))
    local refused = arg_error("set_style", 2, "StyleBox", "Drawable::StyleBox")
    fails(function() box:set_style(style) end, refused, "StyleBox")
    fails(function() box:set_style(Panel():get_style()) end, refused, "a panel's copy")
    fails(function() box:set_style(nil) end, nil, "nil")
    local p = Panel()
    p:set_style(style)
    eq(p:get_style():get_mode(), StyleBox.FLAT, "panel takes a StyleBox")
    box:set_style(tolua.cast(style, "Drawable::StyleBox"))
  )lua"),
            "");
  // Read from C++ to show that the cast record arrived with its contents, not just that the call
  // raised no error.
  EXPECT_EQ(box.get_style().get_mode(), StyleBox::FLAT);
  EXPECT_EQ(box.get_style().get_flat_center_color().green, 90);
}

// delete through a base's entry runs the derived destructor, and a Lua-owned
// child the box took goes with the box, once.
TEST_F(GuiPanelsTest, DeleteThroughBaseEntriesAndOwnedChildren) {
  int destroyed = 0;
  give("vbox", new Counted<VBox>(&destroyed), "VBox");
  give("fixed", new Counted<FixedPanel>(&destroyed), "FixedPanel");
  // The dot calls pick the base class's delete entry although the objects are a VBox and a
  // FixedPanel; both counts can rise only if the derived destructors run.
  ASSERT_EQ(run("Box.delete(vbox) Panel.delete(fixed)"), "");
  EXPECT_EQ(destroyed, 2);
  EXPECT_EQ(run(R"lua(fails(function() vbox:set_separation(1) end,
                            "invalid 'self' in function 'set_separation'", "deleted"))lua"),
            "");

  destroyed = 0;
  give("box", new HBox(), "HBox");
  // Both children start out owned by the collector, unlike the box, which the script deletes
  // itself.
  give("child", new Counted<Panel>(&destroyed), "Panel", true);
  give("shrunk", new Counted<Panel>(&destroyed), "Panel", true);
  ASSERT_EQ(run(R"lua(
    child:set_parent_deletes()
    shrunk:set_parent_deletes()
    box:pack_expand(child)
    box:pack_shrink(shrunk, 0)
    child, shrunk = nil, nil
    collectgarbage("collect")
  )lua"),
            "");
  // The globals are nil and a full collection has run, yet nothing died: packing a child marked
  // with set_parent_deletes moved it from the collector to the box.
  EXPECT_EQ(destroyed, 0);
  // The collection after the delete would expose a second deletion of a child, so the count must
  // be exactly 2.
  ASSERT_EQ(run("box:delete() collectgarbage('collect')"), "");
  EXPECT_EQ(destroyed, 2);
}

TEST_F(GuiPanelsTest, DestroyedChildrenAndHostilePacking) {
  auto* box = new VBox();
  auto* child = new Panel();
  // Needed for this test: it makes the box delete the panel, which is what empties the Lua values
  // below.
  child->set_parent_deletes();
  ASSERT_FALSE(box->pack_expand(child));
  give("box", box, "VBox");
  // The cast gives a second Lua value for the same panel under another type name, and both must go
  // empty when the box deletes it.
  ASSERT_EQ(run("kept = box:get_child(0) kept_panel = tolua.cast(kept, 'Panel') "
                "eq(kept:get_width() >= 0, true, 'alive')"),
            "");
  delete box;
  EXPECT_EQ(run(R"lua(
    fails(function() kept:get_width() end, "invalid 'self' in function 'get_width'", "child")
    fails(function() kept_panel:set_background_alpha(3) end,
          "invalid 'self' in function 'set_background_alpha'", "as a panel")
  )lua"),
            "");

  // outer is declared first, so inner is destroyed before its parent. Neither is marked for
  // deletion by a parent, as both live on the stack.
  HBox outer;
  VBox inner;
  ASSERT_FALSE(outer.pack_expand(&inner));
  give("outer", &outer, "HBox");
  give("inner", &inner, "VBox");
  // Wrong types raise an error, but packing a box into itself or into its own child is quietly
  // refused, since either would make a loop in the widget tree. The counts show that only the
  // original link remains.
  EXPECT_EQ(run(R"lua(
    for _, entry in ipairs({"pack_expand", "pack_shrink", "pack_default", "add_child"}) do
      fails(function() outer[entry](outer, Point(1, 2)) end, nil, entry .. " with a Point")
      fails(function() outer[entry](outer, "panel") end, nil, entry .. " with a string")
      outer[entry](outer, outer)
      inner[entry](inner, outer)
    end
    eq(outer:get_child_count(), 1, "outer")
    eq(inner:get_child_count(), 0, "inner")
  )lua"),
            "");
  // The box's packing records are checked apart from its children, so a refused child may not
  // leave a record behind either.
  EXPECT_EQ(outer.get_records().size(), 1u);
  EXPECT_EQ(inner.get_parent(), &outer);
  EXPECT_EQ(outer.get_parent(), nullptr);
}

TEST_F(GuiPanelsTest, BitmapPanelForgetsBitmapsLuaFrees) {
  BitmapPanel panel, other;
  give("panel", &panel, "BitmapPanel");
  give("other", &other, "BitmapPanel");
  // Lua gets back the very same value, not a new one for the same bitmap. Unsetting and passing
  // nil both clear the panel, while the bitmap itself stays alive for reuse.
  EXPECT_EQ(run(R"lua(
    eq(panel:get_bitmap_ptr(), nil, "new panel")
    eq(panel:get_texture_id(), 0, "no upload yet")
    local bitmap = BitMap()
    bitmap:create(7, 2, 2)
    panel:set_bitmap_ptr(bitmap)
    eq(rawequal(panel:get_bitmap_ptr(), bitmap), true, "the same bitmap")
    panel:unset_bitmap_ptr()
    eq(panel:get_bitmap_ptr(), nil, "unset")
    panel:set_bitmap_ptr(bitmap)
    panel:set_bitmap_ptr(nil)
    eq(panel:get_bitmap_ptr(), nil, "nil")
  )lua"),
            "");
  // Lua frees the bitmap both panels show: through the collector, then
  // through delete.
  ASSERT_EQ(run(R"lua(
    local bitmap = BitMap()
    bitmap:create(7, 4, 4)
    panel:set_bitmap_ptr(bitmap)
    other:set_bitmap_ptr(bitmap)
    bitmap = nil
    collectgarbage("collect")
  )lua"),
            "");
  // Neither panel kept the bitmap alive, and both forgot it, not just the one that was given it
  // last.
  EXPECT_EQ(panel.get_bitmap_ptr(), nullptr);
  EXPECT_EQ(other.get_bitmap_ptr(), nullptr);
  // kept comes from new and goes through an explicit delete, while the other panel gets a
  // Lua-owned bitmap that no variable holds.
  ASSERT_EQ(run(R"lua(
    kept = BitMap:new()
    kept:create(7, 1, 1)
    panel:set_bitmap_ptr(kept)
    other:set_bitmap_ptr(BitMap())
    kept:delete()
  )lua"),
            "");
  EXPECT_EQ(panel.get_bitmap_ptr(), nullptr);
  // Deleting kept must clear only the panels that show it; the other panel still points to its own
  // bitmap until the next collection.
  EXPECT_NE(other.get_bitmap_ptr(), nullptr);
  ASSERT_EQ(run("collectgarbage('collect')"), "");
  EXPECT_EQ(other.get_bitmap_ptr(), nullptr);
  // A panel destroyed while it showed a script's bitmap is forgotten.
  ASSERT_EQ(run(R"lua(
    bitmap = BitMap()
    local gone = BitmapPanel()
    gone:set_bitmap_ptr(bitmap)
    gone = nil
    collectgarbage("collect")
    bitmap = nil
    collectgarbage("collect")
  )lua"),
            "");
}

}  // namespace
