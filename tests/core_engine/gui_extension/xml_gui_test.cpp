/*
 * Builds widget trees from XML text or files and checks the widgets, their keys in the resulting
 * Lua table and the messages logged on the way. The build helper stores the table as the Lua
 * global gui and collects the widgets made; get, keys and run then look into that table. A later
 * build replaces the table but not the collected widgets, which stay alive until the fixture frees
 * them. The remote fixture adds a loopback server and a manual clock, which the test has to
 * advance itself.
 */
#include "core_engine/gui_extension/xml_gui.h"

#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/graphics/readers/png_read.h"
#include "core_engine/gui/widgets/check_button.h"
#include "core_engine/gui/widgets/color_selector.h"
#include "core_engine/gui/widgets/label.h"
#include "core_engine/gui/widgets/please_wait.h"
#include "core_engine/gui/widgets/progress_bar.h"
#include "core_engine/gui/widgets/skin.h"
#include "core_engine/gui/widgets/splitter.h"
#include "core_engine/gui/widgets/text.h"
#include "core_engine/gui/widgets/text_area.h"
#include "core_engine/gui/widgets/toggle_button.h"
#include "core_engine/gui/widgets/v_box.h"
#include "core_engine/gui/widgets/window.h"
#include "core_engine/gui/widgets/wrap_label.h"
#include "core_engine/gui_extension/gui_from_xml.h"
#include "core_engine/gui_extension/remote_pix_map.h"
#include "core_engine/misc/timers/central_timer.h"
#include "core_engine/platform/manual_clock.h"
#include "tests/core_engine/gui/widgets/widget_fixture.h"
#include "tests/support/gui_lua_classes.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/lua_test_helpers.h"
#include "tests/support/temp_dir.h"

namespace {

// Builds real XML into a Lua state that knows the class names; every widget
// built is freed after the test, children first.
class XmlGuiTest : public WidgetTest {
 protected:
  void SetUp() override {
    WidgetTest::SetUp();
    L = luaL_newstate();
    luaL_openlibs(L);
    register_gui_test_classes(L);
    ASSERT_EQ(luaL_dostring(L, kLuaTestHelpers), 0);
  }
  void TearDown() override {
    // The widgets go while the Lua state and the base fixture's set-up still exist.
    free_widgets();
    lua_close(L);
    WidgetTest::TearDown();
  }
  void free_widgets() {
    // The list is in build order, with a parent ahead of its children, so walking it backwards
    // deletes the children first. Clearing it afterwards makes a second call do nothing, which the
    // remote fixture's TearDown relies on.
    for (auto it = widgets.rbegin(); it != widgets.rend(); ++it) delete *it;
    widgets.clear();
  }
  // Builds `text` and keeps the table as the global "gui".
  void build(const std::string& text, const std::string& name = "N", const Skin* skin = nullptr) {
    const int top = lua_gettop(L);
    std::vector<Widget*> built;
    gui_from_xml_text(L, text, name, skin, &built);
    // Exactly one value, the table, must be left on the stack, for a broken document too. The
    // lua_setglobal below takes it off again.
    ASSERT_EQ(lua_gettop(L), top + 1);
    lua_setglobal(L, "gui");
    // Appends, since a test may build several times and earlier widgets still have to be freed.
    widgets.insert(widgets.end(), built.begin(), built.end());
  }
  // A key that is not in the table gives null, as the test of registered tags expects for a
  // refused one. The cast itself checks no type.
  Widget* get(const std::string& key) {
    lua_getglobal(L, "gui");
    lua_getfield(L, -1, key.c_str());
    auto* widget = static_cast<Widget*>(tolua_tousertype(L, -1, nullptr));
    // Takes off both the field and the table.
    lua_pop(L, 2);
    return widget;
  }
  // The table's keys in ascending order.
  std::string keys() {
    // pairs() visits keys in no fixed order, so they are sorted before being joined.
    const char* script = R"lua(
      local k = {}
      for key in pairs(gui) do k[#k + 1] = key end
      table.sort(k)
      return table.concat(k, " "))lua";
    EXPECT_EQ(luaL_dostring(L, script), 0);
    // Copies the text before the pop, after which Lua may collect the string.
    std::string out = lua_tostring(L, -1);
    lua_pop(L, 1);
    return out;
  }
  void run(const char* script) {
    if (luaL_dostring(L, script) != 0) {
      ADD_FAILURE() << lua_tostring(L, -1);
      // Removes the error message so that a failed script leaves the stack balanced for the calls
      // that follow.
      lua_pop(L, 1);
    }
  }

  lua_State* L = nullptr;
  std::vector<Widget*> widgets;
};

TEST_F(XmlGuiTest, RepeatInBoxPacksKeyedButtonsInOrder) {
  // The # in an id is replaced by the repeat's counter, which gives b1, b2 and b3. The repeat
  // itself is no widget: its buttons become children of the box.
  build(R"(<vbox id="box"><repeat start="1" end="3"><button id="b#"/></repeat></vbox>)");
  Widget* box = get("box");
  ASSERT_NE(box, nullptr);
  ASSERT_EQ(box->get_child_count(), 3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(box->get_child(i), get("b" + std::to_string(i + 1)));
  EXPECT_EQ(keys(), "b1 b2 b3 box");
  run(R"(eq(tolua.type(gui.b1), "Button", "class"))");
}

TEST_F(XmlGuiTest, NestedRepeatsLettersAndGeneratedKeys) {
  build(R"(<vbox><repeat start="1" end="2"><repeat start="a" end="b">)"
        R"(<label id="l#_#"/></repeat></repeat><label id="x#"/><label/></vbox>)");
  // The first # takes the outer counter and the second the inner one, while a # outside a repeat
  // stays as written. Widgets without an id get numbered keys, here the box and the last label.
  EXPECT_EQ(keys(), "__wx1 __wx2 l1_a l1_b l2_a l2_b x#");
  auto* box = static_cast<VBox*>(get("__wx1"));
  // Two by two labels from the repeats, then the two that follow them.
  ASSERT_EQ(box->get_child_count(), 6);
  EXPECT_EQ(box->get_child(0), get("l1_a"));
  EXPECT_EQ(box->get_child(1), get("l1_b"));
  EXPECT_EQ(box->get_child(3), get("l2_b"));
  build("<label/>");
  // The numbering of generated keys starts again with each build.
  EXPECT_EQ(keys(), "__wx1");
}

TEST_F(XmlGuiTest, RepeatBoundsAndSteps) {
  struct Case {
    const char* attributes;
    const char* want;
  };
  // Bounds are held within 0 to 250, so 300 falls to 250 and -4 rises to 0. A negative step counts
  // down: 5, 3, 1, listed here in sorted order. A step of 0, a letter paired with a number, or an
  // end below the start with the default step gives nothing.
  const Case cases[] = {
      {R"(start="300" end="250")", "x250"},  {R"(start="-4" end="0")", "x0"},
      {R"(start="1" end="3" step="0")", ""}, {R"(start="5" end="1" step="-2")", "x1 x3 x5"},
      {R"(start="a" end="3")", ""},          {R"(start="3" end="1")", ""},
  };
  for (const Case& c : cases) {
    build(std::string("<repeat ") + c.attributes + R"(><label id="x#"/></repeat>)");
    EXPECT_EQ(keys(), c.want) << c.attributes;
  }
}

TEST_F(XmlGuiTest, UndefinedTagIsLoggedAndSkipped) {
  build(
      "<vbox>\n\n\n\n\n\n\n\n\n\n\n<x><label id=\"inner\"/></x>\n<label id=\"after\"/>"
      "<label id=\"outer\"><label id=\"nested\"/></label></vbox>");
  const auto calls = logger.take();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].message, " N:12: Undefined tag <x>");
  EXPECT_EQ(calls[0].level, 3);
  EXPECT_EQ(calls[0].module, "XMLGUI");
  EXPECT_EQ(calls[0].line, 12);
  EXPECT_EQ(calls[0].source, "");
  EXPECT_EQ(calls[0].context, "");
  // An undefined tag takes its content with it, so inner is missing, while the sibling after it is
  // still built. The label nested in another label is dropped too, but without a message.
  EXPECT_EQ(keys(), "__wx1 after outer");
}

TEST_F(XmlGuiTest, TooDeepDocumentBuildsNothing) {
  std::string text;
  for (int i = 0; i < 300; ++i) text += "<panel>";
  for (int i = 0; i < 300; ++i) text += "</panel>";
  build(text);
  // The document is refused as a whole: not even the outer panels, which are within the depth
  // limit, are built.
  EXPECT_EQ(keys(), "");
  const auto calls = logger.take();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].module, "XMLGUI");
  EXPECT_EQ(calls[0].level, 3);
}

TEST_F(XmlGuiTest, BrokenDocumentBuildsNothing) {
  // The first label is complete, yet it is not built either: an error anywhere in the text leaves
  // the table empty.
  build(R"(<label id="a"/><label id="b">)");
  EXPECT_EQ(keys(), "");
  const auto calls = logger.take();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].module, "XMLGUI");
  EXPECT_EQ(calls[0].level, 3);
  // Asking rfind for position 0 makes this a prefix test. Unlike the undefined-tag message, the
  // name is not followed by a line number.
  EXPECT_EQ(calls[0].message.rfind(" N: ", 0), 0u) << calls[0].message;
}

TEST_F(XmlGuiTest, FromFile) {
  TempDir temp;
  const std::string path = temp.file("gui.xml");
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before it is read.
  std::ofstream(path) << "<!-- a panel -->\n<panel id=\"p\"><label id=\"l\">Hi</label></panel>";
  std::vector<Widget*> built;
  gui_from_xml(L, path, nullptr, &built);
  lua_setglobal(L, "gui");
  // This test calls gui_from_xml directly, so it has to hand the widgets to the fixture to be
  // freed.
  widgets = built;
  EXPECT_EQ(keys(), "l p");
  EXPECT_EQ(get("l")->get_parent(), get("p"));
  // The list of built widgets may be null, and a missing file still leaves a table on the stack,
  // an empty one.
  gui_from_xml(L, temp.file("missing.xml"), nullptr, nullptr);
  lua_setglobal(L, "gui");
  EXPECT_EQ(keys(), "");
  const auto calls = logger.take();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_NE(calls[0].message.find("missing.xml"), std::string::npos);
}

TEST_F(XmlGuiTest, GroupsFollowSiblingLists) {
  build(R"(<panel><radiobutton id="r1"/><label/><radiobutton id="r2"/></panel>)"
        R"(<panel><radiobutton id="r3"/><togglebutton id="t1" group="none"/>)"
        R"(<radiobutton id="r4"/></panel>)");
  auto group = [this](const char* key) {
    return static_cast<ToggleButton*>(get(key))->get_group();
  };
  // Radio buttons in one sibling list share a group even with a label between them.
  EXPECT_EQ(group("r1"), group("r2"));
  EXPECT_NE(group("r1"), group("r3"));
  // The group attribute on t1 starts a new group in the middle of the list, and r4 after it joins
  // that one and not r3's.
  EXPECT_NE(group("r3"), group("t1"));
  EXPECT_EQ(group("t1"), group("r4"));
}

TEST_F(XmlGuiTest, SplitterPanesAndTextAndClass) {
  build(R"(<splitter id="s"><label id="a"/><label id="b"/><label id="c"/></splitter>)"
        R"(<label id="t" text="attribute" class="fancy">element</label>)");
  auto* splitter = static_cast<Splitter*>(get("s"));
  EXPECT_EQ(splitter->get_orientation(), 1);
  EXPECT_EQ(get("a")->get_parent(), splitter->get_first());
  EXPECT_EQ(get("b")->get_parent(), splitter->get_second());
  // A splitter has two panes; the third child joins the second in the latter pane.
  EXPECT_EQ(get("c")->get_parent(), splitter->get_second());
  // The text attribute wins over the text inside the element.
  EXPECT_EQ(static_cast<Label*>(get("t"))->get_text(), "attribute");
  EXPECT_EQ(get("t")->get_class(), "fancy");
}

TEST_F(XmlGuiTest, AutoscalingGoesToTheLastTopLevelWidget) {
  build(R"(<autoscaling resolution="800x600" reference=""><widget type="Label"/></autoscaling>)"
        R"(<autoscaling resolution="1x1"/><window id="w1"/><window id="w2"/>)");
  // The settings stand ahead of both windows but go to the last one only. The first element's 800
  // by 600 is kept; the second element's 1x1 does not replace it.
  EXPECT_EQ(get("w1")->get_autoscaling(), nullptr);
  Autoscaling* record = get("w2")->get_autoscaling();
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->ref_width, 800);
  EXPECT_EQ(record->ref_height, 600);
  EXPECT_EQ(record->disabled, 0);
  EXPECT_EQ(record->class_names, std::vector<std::string>{"Label"});
}

TEST_F(XmlGuiTest, EveryBuiltInTag) {
  // Tag, Lua class, the name the class gives config_widget.
  struct Case {
    const char* tag;
    const char* lua_class;
    const char* type;
  };
  // The last two columns differ for some classes: popup reports Window, while remotepixmap and
  // barchart report plain Widget. The tags pixmap, img and icon all make a PixMap.
  const Case cases[] = {
      {"window", "Window", "Window"},
      {"panel", "Panel", "Panel"},
      {"fixedpanel", "FixedPanel", "FixedPanel"},
      {"borderbox", "BorderBox", "BorderBox"},
      {"dragcontainer", "DragContainer", "DragContainer"},
      {"popup", "PopUpBase", "Window"},
      {"vbox", "VBox", "VerticalBox"},
      {"hbox", "HBox", "HorizontalBox"},
      {"viewport", "ViewPort", "ViewPort"},
      {"splitter", "Splitter", "Splitter"},
      {"clipbox", "ClipBox", "ClipBox"},
      {"separator", "Separator", "Separator"},
      {"label", "Label", "Label"},
      {"pleasewait", "PleaseWait", "PleaseWait"},
      {"text", "Text", "Text"},
      {"textarea", "TextArea", "TextArea"},
      {"wraplabel", "WrapLabel", "WrapLabel"},
      {"pixmap", "PixMap", "PixMap"},
      {"img", "PixMap", "PixMap"},
      {"icon", "PixMap", "PixMap"},
      {"remotepixmap", "RemotePixMap", "Widget"},
      {"button", "Button", "Button"},
      {"progressbar", "ProgressBar", "ProgressBar"},
      {"hslider", "HSlider", "HSlider"},
      {"vslider", "VSlider", "VSlider"},
      {"colorselector", "ColorSelector", "ColorSelector"},
      {"itemlist", "ItemList", "ItemList"},
      {"combobox", "ComboBox", "ComboBox"},
      {"dropdownlist", "OptionMenu", "OptionMenu"},
      {"barchart", "BarChart", "Widget"},
      {"stringlistcolor", "StringListColor", "StringListColor"},
      {"spinbutton", "SpinButton", "SpinButton"},
      {"togglebutton", "ToggleButton", "ToggleButton"},
      {"checkbox", "CheckButton", "CheckButton"},
      {"radiobutton", "RadioButton", "RadioButton"},
  };
  for (const Case& c : cases) {
    // Each pass replaces the global table, so the key w can be used again; the widgets themselves
    // are kept until TearDown.
    build(std::string("<") + c.tag + " id=\"w\"/>");
    Widget* widget = get("w");
    ASSERT_NE(widget, nullptr) << c.tag;
    EXPECT_EQ(widget->get_type(), c.type) << c.tag;
    run(("eq(tolua.type(gui.w), \"" + std::string(c.lua_class) + "\", \"" + c.tag + "\")").c_str());
  }
  // One attribute of a class reaching its configure.
  build(R"(<window id="window" title="Hello"/><vbox id="vbox" separation="7"/>)"
        R"(<colorselector id="colors" button-size="21"/><text id="text">typed</text>)"
        R"(<textarea id="area" text="lines"/><wraplabel id="wrap" text="wrapped"/>)"
        R"(<pleasewait id="wait" text="busy"/><progressbar id="bar" text="half"/>)");
  EXPECT_EQ(static_cast<Window*>(get("window"))->get_title(), "Hello");
  EXPECT_EQ(static_cast<Box*>(get("vbox"))->get_separation(), 7);
  EXPECT_EQ(static_cast<ColorSelector*>(get("colors"))->get_button_size(), 21);
  EXPECT_EQ(static_cast<Text*>(get("text"))->get_text(), "typed");
  // The text area hands its text back with a line break added at the end.
  EXPECT_EQ(static_cast<TextArea*>(get("area"))->get_text(), "lines\n");
  EXPECT_EQ(static_cast<WrapLabel*>(get("wrap"))->get_text(), "wrapped");
  EXPECT_EQ(static_cast<PleaseWait*>(get("wait"))->get_text(), "busy");
  EXPECT_EQ(static_cast<ProgressBar*>(get("bar"))->get_text(), "half");
}

TEST_F(XmlGuiTest, SizePacksAsNamed) {
  build(R"(<vbox id="box"><clipbox id="s" size="shrink" height="10"/>)"
        R"(<clipbox id="e" size="expand" height="10"/><clipbox id="d" size="other"/></vbox>)");
  auto* box = static_cast<Box*>(get("box"));
  const auto& records = box->get_records();
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].child, get("s"));
  EXPECT_FALSE(records[0].expand);
  EXPECT_EQ(records[1].child, get("e"));
  // Only expand marks the record as growing; shrink leaves it off. For the unknown word the test
  // asks just that the child is still packed, in document order.
  EXPECT_TRUE(records[1].expand);
  EXPECT_EQ(records[2].child, get("d"));
  screen->add_child(box);
  box->set_size(100, 200);
  box->resize_childs();
  // Both children ask for a height of 10; the expanding one takes up spare room in the 200-pixel
  // box.
  EXPECT_LT(get("s")->get_height(), get("e")->get_height());
  // The fixture deletes the box, so it is detached from the screen first.
  box->unparent();
}

TEST_F(XmlGuiTest, ConstructorAttributes) {
  build(R"(<splitter id="h" orientation="horizontal"/><splitter id="v" orientation="Horizontal"/>)"
        R"(<checkbox id="left" box-position="left"/><checkbox id="right"/>)");
  EXPECT_EQ(static_cast<Splitter*>(get("h"))->get_orientation(), 0);
  // The value is compared with its case: a capital H is not recognised and leaves the default
  // orientation of 1.
  EXPECT_EQ(static_cast<Splitter*>(get("v"))->get_orientation(), 1);
  EXPECT_TRUE(static_cast<CheckButton*>(get("left"))->is_mirror());
  EXPECT_FALSE(static_cast<CheckButton*>(get("right"))->is_mirror());
}

// Counts the skins it is given.
class SkinProbe : public Widget {
 public:
  // Counts calls instead of applying the skin, so a widget that is skinned twice shows up.
  void set_skin_internal(Skin* item) override { ++skinned; }
  int skinned = 0;
};

TEST_F(XmlGuiTest, SkinReachesEveryWidgetOnce) {
  // The registry is not part of the fixture, so a tag added here has to be removed at the end of
  // the test or later tests would see it.
  XMLGUI::register_tag("probe", "Widget", []() -> Widget* { return new SkinProbe(); });
  Skin skin;
  build(R"(<probe id="top"/><panel><probe id="a"/><vbox><probe id="b"/></vbox></panel>)", "N",
        &skin);
  for (const char* key : {"top", "a", "b"}) {
    // The probes sit at the top level, in a panel, and in a box within that panel. If a parent
    // passed on a skin that the builder also sets, the deeper ones would count more than 1.
    EXPECT_EQ(static_cast<SkinProbe*>(get(key))->skinned, 1) << key;
  }
  XMLGUI::unregister_tag("probe");
}

// A C++ type of its own, so that dynamic_cast can tell whether a registered maker or a built-in
// one made the widget.
class MapWidget : public Widget {};

TEST_F(XmlGuiTest, RegistryTags) {
  int made = 0;
  // The maker captures a local by reference, so the tag has to be unregistered before this test
  // returns.
  XMLGUI::register_tag("map", "Panel", [&made]() -> Widget* {
    ++made;
    return new MapWidget();
  });
  // A tag that is already built in: the lookup below still yields an ordinary button, so
  // registering does not override it, and it logs nothing.
  XMLGUI::register_tag("button", "Panel", []() -> Widget* { return new MapWidget(); });
  XMLGUI::register_tag("long", std::string(200, 'C'), []() -> Widget* { return new MapWidget(); });
  build(R"(<panel><map id="m"/><button id="b"/><long id="l"/></panel>)");
  EXPECT_EQ(made, 1);
  EXPECT_NE(dynamic_cast<MapWidget*>(get("m")), nullptr);
  EXPECT_EQ(dynamic_cast<MapWidget*>(get("b")), nullptr);
  // The class name of 200 characters is not known to Lua, so this widget gets no key in the table.
  EXPECT_EQ(get("l"), nullptr);
  EXPECT_EQ(keys(), "__wx1 b m");
  const auto calls = logger.take();
  ASSERT_EQ(calls.size(), 1u);
  // The name is cut to 127 characters in the message; the search for 128 in a row must therefore
  // fail.
  EXPECT_NE(calls[0].message.find("<" + std::string(127, 'C') + ">"), std::string::npos);
  EXPECT_EQ(calls[0].message.find(std::string(128, 'C')), std::string::npos);
  XMLGUI::unregister_tag("map");
  XMLGUI::unregister_tag("button");
  XMLGUI::unregister_tag("long");
}

TEST_F(XmlGuiTest, WidgetLimitStopsNestedRepeats) {
  // The three loops ask for 250 × 250 × 250 = 15,625,000 widgets.
  build(R"(<repeat start="1" end="250"><repeat start="1" end="250"><repeat start="1" end="250">)"
        R"(<clipbox/></repeat></repeat></repeat>)");
  // The build stops exactly at the limit, keeps what it has made so far and logs one message, not
  // one for each widget refused.
  EXPECT_EQ(widgets.size(), static_cast<size_t>(XMLGUI::kMaxWidgets));
  const auto calls = logger.take();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].module, "XMLGUI");
  EXPECT_EQ(calls[0].level, 3);
}

TEST_F(XmlGuiTest, NodeLimitStopsRepeatsThatBuildNothing) {
  // Text (or an unknown tag) builds no widget: repeated millions of times it
  // would still cost as much as millions of widgets.
  build(R"(<repeat start="1" end="250"><repeat start="1" end="250"><repeat start="1" end="250">)"
        R"(text</repeat></repeat></repeat>)");
  const auto calls = logger.take();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_NE(calls[0].message.find("More than " + std::to_string(XMLGUI::kMaxNodes) +
                                  " elements asked for"),
            std::string::npos);
  // With no widgets made, the widget limit would not have ended these loops; the count of elements
  // has to.
  EXPECT_TRUE(widgets.empty());
}

namespace remote {

// Kept at namespace level because the hook is a plain function that is given no fixture to read
// the folder from.
std::string sdb_folder;

bool sdb_hook(std::string& value) {
  value = sdb_folder;
  return true;
}

}  // namespace remote

// A remote pixmap's url attribute starts its transfer from a loopback
// server; frames on a manual clock, the web cache in a temporary folder.
class XmlGuiRemoteTest : public XmlGuiTest {
 protected:
  void SetUp() override {
    XmlGuiTest::SetUp();
    // The folder is stored before the hook that hands it out is installed.
    remote::sdb_folder = temp.path().string();
    RemoteFile::set_sdb_path_hook(&remote::sdb_hook);
    clock = std::make_unique<ManualClock>();
    timer = std::make_unique<CentralTimer>();
    std::vector<uint8_t> pixels(8 * 8 * 3, 200);
    auto png = png_write_raw(pixels.data(), 8, 3, 8);
    // Copied by length, since PNG data contains zero bytes that would end a C string.
    picture.assign(reinterpret_cast<const char*>(png->data), png->size);
    // The handler uses this fixture's members, so TearDown stops the server while they still
    // exist.
    server = std::make_unique<LoopbackHttpServer>([this](const HttpRequest& request) {
      HttpReply reply;
      if (request.target == "/picture.png") {
        ++requests;
        reply.body = picture;
      } else {
        reply.status = 404;
      }
      return reply;
    });
  }
  void TearDown() override {
    // Widgets go first, while the server, timer and clock are still there for a pixmap with an
    // unfinished transfer. The base TearDown calls this again on an empty list.
    free_widgets();
    server.reset();
    timer.reset();
    clock.reset();
    // The hook is removed before the temporary folder it names is destroyed along with the
    // fixture's members.
    RemoteFile::set_sdb_path_hook(nullptr);
    XmlGuiTest::TearDown();
  }

  TempDir temp;
  std::string picture;
  // Raised in the server's handler and read by the test, so it is atomic to allow for two threads.
  std::atomic<int> requests{0};
  std::unique_ptr<ManualClock> clock;
  std::unique_ptr<CentralTimer> timer;
  std::unique_ptr<LoopbackHttpServer> server;
};

TEST_F(XmlGuiRemoteTest, UrlAttributeStartsATransfer) {
  build("<remotepixmap id=\"r\" url=\"" + server->url("/picture.png") + "\"/>");
  auto* pix = static_cast<RemotePixMap*>(get("r"));
  ASSERT_NE(pix, nullptr);
  // The build only starts the transfer; it does not wait for the picture.
  EXPECT_TRUE(pix->is_waiting());
  // The limit is measured on the real clock, because the transfer takes real time however far the
  // manual clock is moved. Without it, a lost reply would hang the test.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (pix->is_waiting() && std::chrono::steady_clock::now() < deadline) {
    // One pass stands for a frame: 16 ms on the manual clock, then the timer update that acts on
    // it. The short real sleep gives the transfer time to proceed.
    clock->advance_milliseconds(16);
    timer->update();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // If the loop ended at the deadline the pixmap is still waiting, and the failure shows here.
  EXPECT_FALSE(pix->is_waiting());
  // Many frames have passed by now, yet the picture may be asked for only once.
  EXPECT_EQ(requests.load(), 1);
}

}  // namespace
