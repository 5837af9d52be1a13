/*
 * Checks the complete set of classes that the GUI binding source registers with Lua against a
 * hand-kept table. Each row of the table gives a class's names, base, collector and member counts;
 * the test looks the class up among the records read from the source, compares them field by field
 * and then removes the record. What is left at the end must be the root module alone, so a class
 * missing from the source and a class missing from the table both fail. A change to the bindings
 * therefore needs a matching change to the table and, if classes come or go, to the expected row
 * count.
 */
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/test_paths.h"
#include "tests/support/tolua_registration.h"

namespace {

// The rows are filled by position, and the last four fields are all int, so two swapped counts
// still compile and show up only as a failed comparison.
struct ClassRow {
  // Key for the lookup, so it has to be unique: a second row with the same name would find its
  // record already erased.
  const char* lua_name;
  // Can differ from the Lua name: the nested class "Event.Key" has the type text "Event::Key", and
  // "Object" has "GUI::Object".
  const char* type;
  // An empty text stands for a class registered without a base, such as Range or Point.
  const char* base;
  bool collected;
  // Counts overloads, not registered names. Each overload adds new, new_local and .call to the
  // function count: Border has 2 overloads, so 6 of its 7 functions come from them.
  int constructors;
  // Overloads of a method count separately. Link has 6: three names from its constructor, delete,
  // get_url and set_url. ComboBox reaches 11 with remove_option counted twice.
  int functions;
  // Signals such as a button's push count here and not as functions. Button has 20 functions and 4
  // variables, which together make the 24 names listed for it in gui_buttons_labels_test.cpp.
  int variables;
  int constants;
};

// Every class of the package: its Lua name (nested ones as "Outer.Inner"),
// type text, base type text, collector, constructor overloads and how many
// functions (constructors and delete included), variables and constants its
// table holds.
const ClassRow kClasses[] = {
    {"ITextProvider", "ITextProvider", "IManagedObject", true, 0, 3, 2, 0},
    {"StringTextProvider", "StringTextProvider", "ITextProvider", false, 0, 2, 0, 0},
    // Registered under the widget base's type text, so every widget reaches its
    // members.
    {"Object", "GUI::Object", "eng3d::object", false, 0, 3, 1, 0},
    {"Range", "Range", "", true, 1, 19, 2, 0},
    {"Skin", "Skin", "DynamicDataStruct", true, 0, 1, 0, 0},
    {"Widget", "Widget", "GUI::Object", true, 0, 93, 15, 9},
    {"Arrow", "Arrow", "Widget", true, 1, 5, 0, 0},
    {"Panel", "Panel", "Widget", true, 1, 10, 0, 0},
    {"FixedPanel", "FixedPanel", "Panel", true, 1, 3, 0, 0},
    {"BitmapPanel", "BitmapPanel", "Widget", true, 1, 8, 0, 0},
    {"BorderBox", "BorderBox", "Panel", true, 1, 15, 0, 0},
    {"BorderBox3D", "BorderBox3D", "BorderBox", true, 1, 4, 0, 0},
    {"Box", "Box", "Widget", true, 0, 13, 0, 0},
    {"VBox", "VBox", "Box", true, 1, 4, 0, 0},
    {"HBox", "HBox", "Box", true, 1, 4, 0, 0},
    {"Button", "Button", "BorderBox", true, 1, 20, 4, 0},
    {"CenterBox", "CenterBox", "Widget", true, 1, 4, 0, 0},
    {"ClipBox", "ClipBox", "Widget", true, 1, 8, 0, 0},
    {"ColorSelector", "ColorSelector", "Widget", true, 1, 11, 1, 0},
    {"ComboBox", "ComboBox", "HBox", true, 1, 11, 0, 0},
    {"DragData", "DragData", "DynamicDataStruct", true, 1, 4, 3, 5},
    {"StyleBox", "StyleBox", "", true, 1, 24, 0, 6},
    {"ModifierStatus", "ModifierStatus", "", true, 0, 0, 4, 0},
    {"Event", "Event", "", true, 1, 7, 9, 10},
    {"Event.Key", "Event::Key", "", false, 0, 0, 5, 0},
    {"Event.Mouse_Motion", "Event::Mouse_Motion", "", false, 0, 1, 9, 0},
    {"Event.Mouse_Button", "Event::Mouse_Button", "", false, 0, 1, 11, 0},
    {"Event.Mouse_Wheel", "Event::Mouse_Wheel", "", false, 0, 0, 9, 0},
    {"Event.Joystick_Motion", "Event::Joystick_Motion", "", false, 0, 0, 2, 0},
    {"Event.Joystick_Button", "Event::Joystick_Button", "", false, 0, 0, 1, 0},
    {"Event.WindowResize", "Event::WindowResize", "", false, 0, 0, 2, 0},
    {"Event.FocusChange", "Event::FocusChange", "", false, 0, 0, 2, 0},
    {"CursorManagerBase", "CursorManagerBase", "", false, 0, 5, 0, 0},
    {"EventImportBase", "EventImportBase", "Engine3D::IInputManager", true, 0, 19, 0, 0},
    {"FoldBox", "FoldBox", "VBox", true, 1, 5, 2, 0},
    {"WidgetGroup", "WidgetGroup", "IManagedObject", true, 1, 9, 0, 0},
    {"GroupBox", "GroupBox", "BorderBox", true, 1, 7, 0, 0},
    {"Border", "Border", "", true, 2, 7, 4, 0},
    {"Point", "Point", "", true, 2, 6, 2, 0},
    {"Area", "Area", "", true, 1, 5, 4, 0},
    {"AreaCoord", "AreaCoord", "", true, 1, 4, 4, 0},
    {"Label", "Label", "Widget", true, 1, 29, 3, 0},
    {"Link", "Link", "Button", true, 1, 6, 0, 0},
    {"MenuBar", "MenuBar", "BorderBox3D", true, 1, 7, 0, 0},
    {"MenuOption", "MenuOption", "Button", true, 1, 4, 1, 0},
    {"MenuOptionIcon", "MenuOptionIcon", "MenuOption", true, 1, 4, 0, 0},
    {"Notebook", "Notebook", "Widget", true, 1, 21, 3, 2},
    {"OptionMenu", "OptionMenu", "Button", true, 1, 16, 1, 0},
    {"PixToggleButton", "PixToggleButton", "ToggleButton", true, 1, 4, 0, 0},
    {"PixMap", "PixMap", "Widget", true, 1, 19, 0, 0},
    {"PixPanel", "PixPanel", "PixMap", true, 2, 8, 0, 0},
    {"TimerIcon", "TimerIcon", "PixMap", true, 1, 18, 2, 6},
    {"PixmapSwitcher", "PixmapSwitcher", "Panel", true, 1, 6, 0, 0},
    {"PopUpList", "PopUpList", "BorderBox", true, 1, 6, 0, 0},
    {"PopUpMenu", "PopUpMenu", "BorderBox", true, 1, 11, 0, 0},
    {"ProgressBar", "ProgressBar", "Widget", true, 1, 23, 0, 4},
    {"Screen", "Screen", "Widget", true, 1, 10, 2, 0},
    {"ScrollBar", "ScrollBar", "Box", true, 0, 19, 2, 0},
    {"VScrollBar", "VScrollBar", "ScrollBar", true, 1, 4, 0, 0},
    {"HScrollBar", "HScrollBar", "ScrollBar", true, 1, 4, 0, 0},
    {"Separator", "Separator", "Panel", true, 1, 5, 0, 0},
    {"Slider", "Slider", "Widget", true, 0, 20, 2, 0},
    {"HSlider", "HSlider", "Slider", true, 1, 4, 0, 0},
    {"VSlider", "VSlider", "Slider", true, 1, 4, 0, 0},
    {"SnapPanel", "SnapPanel", "Widget", true, 1, 5, 0, 0},
    {"SpinButton", "SpinButton", "HBox", true, 1, 19, 1, 0},
    {"StringList", "StringList", "Widget", true, 1, 17, 2, 0},
    {"StyleBoxConfig", "StyleBoxConfig", "", false, 0, 3, 0, 0},
    {"Text", "Text", "Widget", true, 1, 28, 3, 0},
    {"TextArea", "TextArea", "Widget", true, 1, 30, 1, 0},
    {"ToggleButtonGroup", "ToggleButtonGroup", "WidgetGroup", true, 1, 4, 0, 0},
    {"ToggleButton", "ToggleButton", "Button", true, 2, 13, 1, 0},
    {"RadioButton", "RadioButton", "ToggleButton", true, 2, 7, 0, 0},
    {"CheckButton", "CheckButton", "ToggleButton", true, 1, 7, 0, 0},
    {"ValueSlider", "ValueSlider", "Box", true, 0, 5, 0, 0},
    {"HValueSlider", "HValueSlider", "ValueSlider", true, 1, 3, 0, 0},
    {"VValueSlider", "VValueSlider", "ValueSlider", true, 1, 3, 0, 0},
    {"ViewPort", "ViewPort", "VBox", true, 1, 10, 1, 0},
    {"TreeItem", "TreeItem", "VBox", true, 1, 5, 1, 0},
    {"Tree", "Tree", "ViewPort", true, 1, 5, 0, 0},
    {"DirectoryTree", "DirectoryTree", "Tree", true, 1, 8, 0, 0},
    {"DirectoryTreeItem", "DirectoryTreeItem", "TreeItem", true, 1, 9, 0, 0},
    {"Window", "Window", "Panel", true, 1, 48, 3, 10},
    {"WrapLabel", "WrapLabel", "Widget", true, 1, 38, 0, 0},
    {"PleaseWait", "PleaseWait", "Widget", true, 1, 26, 0, 0},
    {"StringListColor", "StringListColor", "WrapLabel", true, 1, 14, 0, 0},
    {"PopUpBase", "PopUpBase", "Window", true, 0, 3, 0, 0},
    {"MessageBox", "MessageBox", "PopUpBase", true, 2, 8, 0, 0},
    {"DialogOkCancel", "DialogOkCancel", "PopUpBase", true, 1, 7, 0, 2},
    {"ConfigItem", "ConfigItem", "", true, 2, 7, 8, 5},
    {"ConfigItem.ConfigRange", "ConfigItem::ConfigRange", "", true, 1, 3, 3, 0},
    {"Config", "Config", "", true, 1, 4, 2, 0},
    {"DragContainer", "DragContainer", "Widget", true, 1, 13, 1, 0},
    {"ItemList", "ItemList", "Widget", true, 1, 60, 3, 0},
    {"WidgetBar", "WidgetBar", "Widget", true, 1, 10, 0, 2},
    {"HWidgetBar", "HWidgetBar", "WidgetBar", true, 1, 4, 0, 0},
    {"VWidgetBar", "VWidgetBar", "WidgetBar", true, 1, 4, 0, 0},
    {"Splitter", "Splitter", "Widget", true, 1, 21, 2, 2},
    {"ShadingPanel", "ShadingPanel", "Widget", true, 1, 10, 1, 0},
    {"WidgetGrid", "WidgetGrid", "Widget", true, 1, 13, 0, 0},
    {"IconGrid", "IconGrid", "WidgetGrid", true, 1, 4, 0, 0},
    {"BarChart", "BarChart", "Widget", true, 1, 11, 0, 0},
    {"FileSelectionPopUp", "FileSelectionPopUp", "PopUpBase", true, 1, 11, 0, 5},
};

// The package is complete: each of its classes is registered as listed,
// with all its members, and nothing else is.
TEST(GuiPackageCompletion, EveryClassIsRegisteredWithAllItsMembers) {
  auto classes = tolua_registration::registered_classes(ORV_GUI_BINDINGS_SOURCE, "gui");
  // Stops here with the source path when nothing was read, instead of reporting each class as
  // missing.
  ASSERT_FALSE(classes.empty()) << ORV_GUI_BINDINGS_SOURCE;
  // A row dropped or added by accident is reported here directly, before the comparisons. The
  // number has to move with the table.
  ASSERT_EQ(std::size(kClasses), 103u);
  for (const ClassRow& want : kClasses) {
    // The checks below are the same lines for each row, so the class name has to be added to their
    // failure messages.
    SCOPED_TRACE(want.lua_name);
    auto found = classes.find(want.lua_name);
    // Has to end the test on a missing class, because the next line dereferences the iterator. The
    // comparisons after it use EXPECT, so one run reports all the differences of a class.
    ASSERT_NE(found, classes.end());
    // A reference into the container, good only until the erase at the end of this pass.
    const tolua_registration::ClassRecord& got = found->second;
    EXPECT_EQ(got.type, want.type);
    EXPECT_EQ(got.base, want.base);
    EXPECT_EQ(got.collected, want.collected);
    EXPECT_EQ(got.constructors, want.constructors);
    EXPECT_EQ(got.functions, want.functions);
    EXPECT_EQ(got.variables, want.variables);
    EXPECT_EQ(got.constants, want.constants);
    // Taking out each matched record leaves behind just what the table does not list, so no second
    // search for extra classes is needed.
    classes.erase(found);
  }
  // Left: the root module with its 283 constants and 5 functions.
  ASSERT_EQ(classes.size(), 1u) << classes.begin()->first;
  // The root module is stored under the empty name, and it has no row in the table because it has
  // no type, base or constructors to compare.
  const tolua_registration::ClassRecord& root = classes[""];
  EXPECT_EQ(root.functions, 5);
  EXPECT_EQ(root.variables, 0);
  EXPECT_EQ(root.constants, 283);
}

}  // namespace
