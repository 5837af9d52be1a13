/*
 * Runs scripts against the base records of the GUI package, namely style boxes, modifier flags,
 * drag records, ranges, text providers and skins, and checks that Lua and C++ see the same state.
 * A test typically lends a C++ object to Lua as a global, runs a script that checks values and
 * expected errors, and then reads the object back in C++. An empty result from run means the
 * script raised no error. Lifetime is the shared concern: a lent object must outlive the scripts
 * that use it, and an object pushed with ownership needs a reference, or a heap object, for Lua to
 * release.
 */
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <tolua++.h>
#include <lua.hpp>

#include "core_engine/application_system/lua/lua_signal_handler_app_entity.h"
#include "core_engine/gui/widgets/drag_data.h"
#include "core_engine/gui/widgets/label.h"
#include "core_engine/gui/widgets/modifier_status.h"
#include "core_engine/gui/widgets/skin.h"
#include "core_engine/gui/widgets/string_text_provider.h"
#include "core_engine/gui/widgets/style_box.h"
#include "core_engine/gui_extension/bindings/engine3d/drawable_gui_mesh.h"
#include "core_engine/misc/basic_types/counted_ptr.h"
#include "tests/core_engine/gui/scripting/gui_package_fixture.h"

namespace {

// The Lua state and run come from the base fixture; this class adds a way to hand C++ objects to
// scripts under a chosen type name.
class GuiBaseTypesTest : public GuiPackageTest {
 protected:
  // `object` as the global `name`, typed `type`; Lua owns it when `owned`.
  void lend(const char* name, void* object, const char* type, bool owned = false) {
    // With ownership, the collector or a delete in the script releases the object, so a stack
    // object must not take this path.
    if (owned) {
      tolua_pushusertype_and_takeownership(L, object, type);
    } else {
      // Without ownership, C++ keeps the lifetime. Lending again under the same name replaces the
      // global, which the tests use to move on to a fresh object.
      tolua_pushusertype(L, object, type);
    }
    lua_setglobal(L, name);
  }
};

// Colours pass through this package without a class of their own: the
// test lends them and reads the record back in C++.
TEST_F(GuiBaseTypesTest, StyleBoxRecord) {
  // Four different colours, so a setter that writes to the wrong slot shows up in the comparisons
  // at the end.
  RGBA_Color first(9, 8, 7, 6), third(50, 60, 70, 80), last(1, 1, 1, 1), centre(1, 2, 3, 4);
  lend("first", &first, "RGBA_Color");
  lend("third", &third, "RGBA_Color");
  lend("last", &last, "RGBA_Color");
  lend("centre", &centre, "RGBA_Color");
  // The script changes this record and clears it, and C++ then compares it with a new one.
  StyleBox cleared;
  lend("cleared", &cleared, "StyleBox");
  // The enumerators count from 0 in the listed order, which makes TEXTURE 4. get_border hands out
  // a reference into the record, so a write through one border shows in another fetched earlier;
  // get_blending_mode builds a new object for each call.
  EXPECT_EQ(run(R"(
    for i, name in ipairs({"NONE", "FLAT", "LINES", "GRADIENTS", "TEXTURE", "FLAT_GRADIENT"}) do
      eq(StyleBox[name], i - 1, name)
    end
    local s = StyleBox()
    local function defaults(what)
      eq(s:get_texture_ID(), 0, what .. " texture id")
      eq(s:is_center_drawable(), true, what .. " centre")
      eq(s:get_border().right, 5, what .. " right")
      eq(s:get_border().bottom, 5, what .. " bottom")
    end
    defaults("new")
    s:set_texture_ID(12)
    eq(s:get_texture_ID(), 12, "texture id")
    s:set_draw_center(false)
    s:set_border(Border(1, 2, 3, 4))
    s:set_mode(StyleBox.TEXTURE)
    eq(s:get_mode(), 4, "mode")
    s:clear()
    defaults("cleared")

    -- Changed, then cleared in C++'s view.
    cleared:set_flat_center_color(centre)
    cleared:set_draw_center(false)
    cleared:set_texture_ID(3)
    cleared:clear()

    -- The border aliases the record.
    local border = s:get_border()
    local again = s:get_border()
    border.left = 3
    eq(s:get_border().left, 3, "record")
    eq(again.left, 3, "earlier border")

    -- The blending mode comes as a new copy each time.
    local m1, m2 = s:get_blending_mode(), s:get_blending_mode()
    eq(rawequal(m1, m2), false, "new objects")
    eq(tolua.type(m1), "BlendingMode", "its type")
    s:set_blending_mode(m1)

    local cast = tolua.cast(StyleBox(), "Drawable::StyleBox")
    eq(tolua.type(cast), "Drawable::StyleBox", "cast")
    fails(function() s:set_border(nil) end, nil, "nil border")
    fails(function() s:set_gradient_color(1, nil) end, nil, "nil colour")
    fails(function() s:set_texture_ID("x") end, nil, "string id")
    fails(function() StyleBox.set_mode(nil, 1) end, "invalid 'self' in function 'set_mode'",
          "nil self")
  )"),
            "");
  // Comparing records reaches past the script's defaults function, which does not read the centre
  // colour that was set before the clear.
  EXPECT_EQ(cleared, StyleBox());

  // Indexes outside 0 to 3 store colour 0; the getters answer the record's own.
  for (int index : {7, -1}) {
    // A fresh record for each index; on a shared one, the colour 0 stored by the first pass would
    // let the second pass succeed without storing anything.
    StyleBox style;
    lend("s", &style, "StyleBox");
    EXPECT_EQ(run("s:set_gradient_color(" + std::to_string(index) + ", first)"), "");
    EXPECT_EQ(style.get_gradient_colors()[0], first) << index;
  }
  StyleBox style;
  lend("s", &style, "StyleBox");
  // Gradient and line margin colours share one array: indexes 2 and 3 are written through
  // different setters and both read back from get_gradient_colors. Index 9 falls back to slot 0
  // and must leave the other two alone.
  EXPECT_EQ(run(R"(
    s:set_gradient_color(2, third)
    s:set_line_margin_color(3, last)
    s:set_line_margin_color(9, first)
    s:set_flat_center_color(centre)
    eq(tolua.type(s:get_line_margin_color(2)), "const RGBA_Color", "colour 2")
    eq(tolua.type(s:get_gradient_colors()), "const RGBA_Color", "colour 0")
  )"),
            "");
  EXPECT_EQ(style.get_gradient_colors()[2], third);
  EXPECT_EQ(style.get_gradient_colors()[3], last);
  EXPECT_EQ(style.get_gradient_colors()[0], first);
  EXPECT_EQ(style.get_flat_center_color(), centre);
}

TEST_F(GuiBaseTypesTest, ModifierStatusVariables) {
  ModifierStatus status;
  // Starts as true so that the nil assignment in the script has something to change.
  status.shift = true;
  lend("status", &status, "ModifierStatus");
  EXPECT_EQ(run(R"(
    eq(status.shift, true, "read")
    status.shift = nil
    status.control = true
    fails(function() status.alt = "yes" end, value_error("string", "boolean"), "string")
  )"),
            "");
  // Assigning nil stores false. The string is refused with an error and not taken as true, so alt
  // keeps its false.
  EXPECT_FALSE(status.shift);
  EXPECT_TRUE(status.control);
  EXPECT_FALSE(status.alt);
}

// The field names cross over between the languages: Lua's `name` is the C++ member `type`, and
// Lua's `type` is the C++ member `kind`. A number given as name becomes text, 5 to "5". A kind
// loses its fraction, 3.9 to 3, and is read back unsigned, so -1 comes out as 4294967295.
TEST_F(GuiBaseTypesTest, DragDataFields) {
  // Held by pointer so that the widget can be destroyed in the middle of the test, while records
  // still name it.
  auto source = std::make_unique<Label>();
  lend("source", source.get(), "Widget");
  DragData held;
  held.type = "held";
  // The value of DragData.DATA, which the script compares against.
  held.kind = 2;
  lend("held", &held, "DragData");
  EXPECT_EQ(run(R"(
    for i, name in ipairs({"TEXT", "IMAGE", "DATA", "OTHER", "MAX_DRAG_TYPES"}) do
      eq(DragData[name], i - 1, name)
    end
    local d = DragData()
    eq(d.name, "", "new name")
    eq(d.source, nil, "new source")
    d.name = 5
    eq(d.name, "5", "number name")
    d.name = nil
    eq(d.name, "", "nil name")
    d.type = 3.9
    eq(d.type, 3, "truncated kind")
    d.type = -1
    eq(d.type, 4294967295, "kind read unsigned")
    fails(function() d.type = {} end, value_error("table", "number"), "table kind")
    fails(function() d.name = {} end, value_error("table", "string"), "table name")
    fails(function() d.source = d end, value_error("DragData", "Widget"), "record source")
    d:set_int_var("count", 7)
    eq(d:get_int_var("count"), 7, "inherited record members")
    d:delete()
    fails(function() return d.name end, nil, "deleted")

    eq(held.name, "held", "C++ type text")
    eq(held.type, DragData.DATA, "C++ kind")
    held.source = source
    held.name = "text"
    held.type = DragData.TEXT
    fails(function() return DragData.name end, nil, "class table self")
  )"),
            "");
  // The script's writes to name and type arrive here in type and kind.
  EXPECT_EQ(held.type, "text");
  EXPECT_EQ(held.kind, DragData::TEXT);
  EXPECT_EQ(held.get_source(), source.get());

  // A copy keeps the source; both forget it when the widget goes.
  DragData copy = held;
  EXPECT_EQ(copy.get_source(), source.get());
  // Destroying the widget must clear the source in both records, else they would keep a dangling
  // pointer. The Lua global `source` still names the dead widget, so the scripts below go through
  // `held` alone.
  source.reset();
  EXPECT_EQ(held.get_source(), nullptr);
  EXPECT_EQ(copy.get_source(), nullptr);
  EXPECT_EQ(run(R"(eq(held.source, nil, "destroyed source"))"), "");
  // Clearing a source that is already empty is accepted.
  EXPECT_EQ(run(R"(held.source = nil)"), "");
}

TEST_F(GuiBaseTypesTest, ObjectMembersReachWidgets) {
  Label label;
  // Lent under the base type, so the calls resolve through Object's members while get_type still
  // answers for the Label itself.
  lend("label", &label, "GUI::Object");
  EXPECT_EQ(run(R"(
    eq(label:get_type(), "Label", "type")
    label:set_description("the title")
    eq(label:get_description(), "the title", "description")
    eq(Object.get_type(label), "Label", "through the class table")
  )"),
            "");
  EXPECT_EQ(label.get_description(), "the title");
}

TEST_F(GuiBaseTypesTest, RangeConstructionAndValueSignal) {
  // Constructed on L before the script calls connect_signal, and in scope until that script has
  // ended.
  LuaSignalHandlerAppEntity bridge(L);
  // The arguments are value, minimum, maximum, step and page, so the last two are swapped against
  // the order of the expected columns. The value is limited to maximum minus page: 50 with maximum
  // 40 and page 10 gives 30. Constructor arguments truncate toward zero, -3.9 to -3, while set_val
  // keeps the fraction. The range for the fraction checks has minimum -10, so -2.7 is not clamped.
  // A set that changes the value fires once, and 500 is stored as 100.
  EXPECT_EQ(run(R"(
    -- {arguments}, value, minimum, maximum, page, step
    local cases = {
      {{}, 0, 0, 100, 0, 1},
      {{5}, 5, 0, 100, 0, 1},
      {{200}, 100, 0, 100, 0, 1},
      {{1.9, 0.5}, 1, 0, 100, 0, 1},
      {{50, 10, 40, 2, 10}, 30, 10, 40, 10, 2},
      {{-3.9, -10.2, 20.7, 3.5, 5.9}, -3, -10, 20, 5, 3},
    }
    for i, c in ipairs(cases) do
      for _, make in ipairs({function(...) return Range(...) end,
                             function(...) return Range:new_local(...) end}) do
        local r = make(unpack(c[1]))
        local what = "case " .. i
        eq(r:get_val(), c[2], what .. " value")
        eq(r:get_min(), c[3], what .. " minimum")
        eq(r:get_max(), c[4], what .. " maximum")
        eq(r:get_page_size(), c[5], what .. " page")
        eq(r:get_step_size(), c[6], what .. " step")
      end
    end

    local r = Range(0, -10)
    for _, c in ipairs({{2.7, 2}, {-2.7, -2}}) do
      r:set_val(c[1])
      eq(r:get_val(), c[1], "stored as given")
      eq(r:get_int_val(), c[2], "truncated " .. c[1])
    end
    r:set_int_val(7.9)
    eq(r:get_val(), 7, "set_int_val truncates")

    local fired = 0
    local connection = connect_signal(r.value_changed, function() fired = fired + 1 end)
    r:set_val(8)
    eq(fired, 1, "a change fires once")
    r:set_val(8)
    eq(fired, 1, "the same value is quiet")
    r:set_val_without_signal(9)
    eq(fired, 1, "without signal")
    eq(r:get_val(), 9, "set without signal")
    r:set_val(500)
    eq(fired, 2, "clamped change")
    eq(r:get_val(), 100, "clamped")
    disconnect_signal(connection)

    r:set_follow(true)
    eq(r:get_follow(), true, "follow")
    local owned = Range:new(1)
    owned:delete()
    fails(function() return owned:get_val() end, nil, "deleted box")

    -- A signal kept past its range's delete is empty, never freed memory.
    local doomed = Range(3)
    local kept = doomed.value_changed
    doomed:delete()
    local ok, err = pcall(connect_signal, kept, function() end)
    eq(ok, false, "kept signal")
    eq(string.find(err, "signal is nil", 1, true) ~= nil, true, err)
  )"),
            "");
}

// A provider that a C++ holder keeps, handed to Lua with ownership: the
// collector and delete each release one reference; the holder reads on.
TEST_F(GuiBaseTypesTest, CountedProviderReleasesOneReference) {
  // The new provider starts with one reference, as the counts further down show: 1, plus 2, less
  // one release leaves 2.
  auto* provider = new StringTextProvider();
  provider->set_text("held");
  // adopt takes over that first reference without adding another.
  CountedPtr<ITextProvider> holder = CountedPtr<ITextProvider>::adopt(provider);
  provider->ref_count += 2;  // one for each push with ownership below
  lend("p", provider, "ITextProvider", true);
  // The global is set to nil before the collection, because a value that is still reachable would
  // not be collected and its reference not released.
  EXPECT_EQ(run(R"(
    eq(p:set_text("changed"), "changed", "set_text answers the text")
    eq(p:get_text(), "changed", "get_text")
    local fired = 0
    p = nil
    collectgarbage("collect")
  )"),
            "");
  // The collector gave back one reference: the holder's and the one meant for the second push
  // remain.
  EXPECT_EQ(provider->ref_count, 2);
  EXPECT_EQ(holder->get_text(), "changed");

  // The same object is pushed again and uses up the second reference added at the start.
  lend("p", provider, "ITextProvider", true);
  EXPECT_EQ(run(R"(
    p:delete()
    fails(function() return p:get_text() end, nil, "deleted box")
    p = nil
    collectgarbage("collect")
  )"),
            "");
  // delete released one reference, and collecting the emptied value afterwards released no more.
  // The holder's is left.
  EXPECT_EQ(provider->ref_count, 1);
  EXPECT_EQ(holder->get_text(), "changed");

  // A label shares it; the last release frees it (ASan).
  Label label;
  // This reference is for the label, whose set_text_provider takes it over. When the holder lets
  // go, the count falls from 2 to 1 and the text must still be readable.
  ++provider->ref_count;
  label.set_text_provider(provider);
  holder.reset();
  EXPECT_EQ(label.get_text(), "changed");
}

// A skin that a label uses must refuse deletion from a script, and must still be usable after the
// refusal.
TEST_F(GuiBaseTypesTest, SkinInUseIsNotDeleted) {
  Skin skin;
  DynamicDataStruct item;
  item.set_str_var("text", "skinned");
  // The entry is stored under "label", and its text is what the label shows once it is skinned.
  skin.set_dynamic_data_struct_var("label", &item);
  Label label;
  label.set_draw_area(new Drawable_GUIMesh());
  label.set_size(80, 20);
  label.set_skin(skin);
  lend("skin", &skin, "Skin");
  EXPECT_EQ(run(R"(fails(function() skin:delete() end, "skin in use", "delete"))"), "");
  // The refused delete must not have emptied the skin: its entry is still there, and setting it
  // again and drawing gives the label the skin's text.
  EXPECT_TRUE(skin.is_var("label"));
  label.set_skin(skin);
  label.draw_tree();
  EXPECT_EQ(label.get_text(), "skinned");

  // One that Lua owns goes.
  lend("own", new Skin(), "Skin", true);
  // No widget uses this skin, so the first delete succeeds. The second must raise an error, since
  // the value no longer holds an object.
  EXPECT_EQ(run("own:delete() fails(function() own:delete() end, nil, 'twice')"), "");
}

}  // namespace
