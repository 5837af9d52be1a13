/*
 * Checks the order in which the generated GUI binding source registers its names. Each test has
 * registered_names read that source into lists, one per module, and compares them with lists
 * written out here: the type table, the root module, then chosen classes member by member. No Lua
 * state is opened, so nothing is shown about how the bindings behave when called. The expected
 * lists are joined from smaller groups, and some long ones have their size checked as well. Since
 * whole lists are compared, a missing, extra, repeated or moved name makes a test fail.
 */
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/test_paths.h"
#include "tests/support/tolua_registration.h"

namespace {

using Names = tolua_registration::Names;

// Concatenates in the order given and drops no repeats. Repeats matter, because each overload of a
// function is a registration of its own: join({kCtor, kCtor, {"delete"}}) has 3 + 3 + 1 = 7
// entries.
Names join(std::initializer_list<Names> parts) {
  Names out;
  for (const Names& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// "PREFIXfirst" to "PREFIXlast".
Names numbered(const std::string& prefix, int first, int last) {
  // Both ends are included, so numbered("KEY_F", 1, 15) gives 15 names from KEY_F1 to KEY_F15.
  // Numbers are not padded, and a last below first gives an empty list.
  Names out;
  for (int i = first; i <= last; ++i) out.push_back(prefix + std::to_string(i));
  return out;
}

// The group tolua++ registers for one constructor: new makes an object the script must delete,
// new_local one the garbage collector owns, and .call is the form Name(...). A class with two
// constructors shows the group twice in a row.
const Names kCtor = {"new", "new_local", ".call"};

// The type texts of the package's classes, in the order of its class table.
const Names kClassTypes = {"ITextProvider",
                           "StringTextProvider",
                           "Object",
                           "Range",
                           "Skin",
                           "Widget",
                           "Arrow",
                           "Panel",
                           "FixedPanel",
                           "BitmapPanel",
                           "BorderBox",
                           "BorderBox3D",
                           "Box",
                           "VBox",
                           "HBox",
                           "Button",
                           "CenterBox",
                           "ClipBox",
                           "ColorSelector",
                           "ComboBox",
                           "DragData",
                           "StyleBox",
                           "ModifierStatus",
                           "Event",
                           "Event::Key",
                           "Event::Mouse_Motion",
                           "Event::Mouse_Button",
                           "Event::Mouse_Wheel",
                           "Event::Joystick_Motion",
                           "Event::Joystick_Button",
                           "Event::WindowResize",
                           "Event::FocusChange",
                           "CursorManagerBase",
                           "EventImportBase",
                           "FoldBox",
                           "WidgetGroup",
                           "GroupBox",
                           "Border",
                           "Point",
                           "Area",
                           "AreaCoord",
                           "Label",
                           "Link",
                           "MenuBar",
                           "MenuOption",
                           "MenuOptionIcon",
                           "Notebook",
                           "OptionMenu",
                           "PixToggleButton",
                           "PixMap",
                           "PixPanel",
                           "TimerIcon",
                           "PixmapSwitcher",
                           "PopUpList",
                           "PopUpMenu",
                           "ProgressBar",
                           "Screen",
                           "ScrollBar",
                           "VScrollBar",
                           "HScrollBar",
                           "Separator",
                           "Slider",
                           "HSlider",
                           "VSlider",
                           "SnapPanel",
                           "SpinButton",
                           "StringList",
                           "StyleBoxConfig",
                           "Text",
                           "TextArea",
                           "ToggleButtonGroup",
                           "ToggleButton",
                           "RadioButton",
                           "CheckButton",
                           "ValueSlider",
                           "HValueSlider",
                           "VValueSlider",
                           "ViewPort",
                           "TreeItem",
                           "Tree",
                           "DirectoryTree",
                           "DirectoryTreeItem",
                           "Window",
                           "WrapLabel",
                           "PleaseWait",
                           "StringListColor",
                           "PopUpBase",
                           "MessageBox",
                           "DialogOkCancel",
                           "ConfigItem",
                           "ConfigItem::ConfigRange",
                           "Config",
                           "DragContainer",
                           "ItemList",
                           "WidgetBar",
                           "HWidgetBar",
                           "VWidgetBar",
                           "Splitter",
                           "ShadingPanel",
                           "WidgetGrid",
                           "IconGrid",
                           "BarChart",
                           "FileSelectionPopUp"};

// The types that only pass through, in the order of the type table.
const Names kPassThrough = {"sigc::signal0<void>",
                            "sigc::signal1<void,Drawable*>",
                            "sigc::signal1<bool,Event*,or_accumulator>",
                            "sigc::signal1<bool,Event::Key*,or_accumulator>",
                            "sigc::signal1<bool,Event::Mouse_Button*,or_accumulator>",
                            "sigc::signal1<bool,Event::Mouse_Motion*,or_accumulator>",
                            "sigc::signal3<DragData*,int,int,int>",
                            "sigc::signal1<void,int>",
                            "sigc::signal1<void,double>",
                            "sigc::signal1<void,bool>",
                            "sigc::signal1<void,Window*>",
                            "sigc::signal1<bool,string>",
                            "sigc::signal1<string,string>",
                            "sigc::signal1<bool,DynamicDataStruct,or_accumulator>",
                            "TooltipSignal",
                            "notebook_sort_signal_t",
                            "sigc::trackable",
                            "IManagedObject",
                            "eng3d::object",
                            "GUI::Object",
                            "Engine3D::IInputManager",
                            "DynamicDataStruct",
                            "RGBA_Color",
                            "Drawable",
                            "Drawable::StyleBox",
                            "BitMap",
                            "Texture::ID",
                            "BlendingMode",
                            "WindowDock",
                            "std::list<ConfigItem>"};

// Builds the list in the order of registration, not by kind. The steps add 23 names up to
// KEY_SLASH, 10 digits, 13 signs, 26 letters, KEY_DELETE, 96 KEY_WORLD_ names, 10 keypad digits,
// 16 keypad and movement keys, 15 function keys and 25 more: 235 in all, the count that
// RootModuleInRegistrationOrder asserts.
Names key_codes() {
  Names keys = {"KEY_UNKNOWN",   "KEY_FIRST",      "KEY_BACKSPACE", "KEY_TAB",       "KEY_CLEAR",
                "KEY_RETURN",    "KEY_PAUSE",      "KEY_ESCAPE",    "KEY_SPACE",     "KEY_EXCLAIM",
                "KEY_QUOTEDBL",  "KEY_HASH",       "KEY_DOLLAR",    "KEY_AMPERSAND", "KEY_QUOTE",
                "KEY_LEFTPAREN", "KEY_RIGHTPAREN", "KEY_ASTERISK",  "KEY_PLUS",      "KEY_COMMA",
                "KEY_MINUS",     "KEY_PERIOD",     "KEY_SLASH"};
  // The call copies keys into its argument list before the result is assigned, so keys can stand
  // on both sides.
  keys = join({keys,
               numbered("KEY_", 0, 9),
               {"KEY_COLON", "KEY_SEMICOLON", "KEY_LESS", "KEY_EQUALS", "KEY_GREATER",
                "KEY_QUESTION", "KEY_AT", "KEY_LEFTBRACKET", "KEY_BACKSLASH", "KEY_RIGHTBRACKET",
                "KEY_CARET", "KEY_UNDERSCORE", "KEY_BACKQUOTE"}});
  // Counts on the letters having consecutive character codes, as they do in ASCII, and gives KEY_a
  // to KEY_z in lower case.
  for (char c = 'a'; c <= 'z'; ++c) keys.push_back(std::string("KEY_") + c);
  keys.push_back("KEY_DELETE");
  // KEY_11 and KEY_12 stand near the end, apart from KEY_0 to KEY_9, because the list follows the
  // registration and not the numbers.
  return join({keys,
               numbered("KEY_WORLD_", 0, 95),
               numbered("KEY_KP", 0, 9),
               {"KEY_KP_PERIOD", "KEY_KP_DIVIDE", "KEY_KP_MULTIPLY", "KEY_KP_MINUS", "KEY_KP_PLUS",
                "KEY_KP_ENTER", "KEY_KP_EQUALS", "KEY_UP", "KEY_DOWN", "KEY_RIGHT", "KEY_LEFT",
                "KEY_INSERT", "KEY_HOME", "KEY_END", "KEY_PAGEUP", "KEY_PAGEDOWN"},
               numbered("KEY_F", 1, 15),
               {"KEY_NUMLOCK", "KEY_CAPSLOCK", "KEY_SCROLLOCK", "KEY_RSHIFT", "KEY_LSHIFT",
                "KEY_RCTRL",   "KEY_LCTRL",    "KEY_RALT",      "KEY_LALT",   "KEY_RMETA",
                "KEY_LMETA",   "KEY_LSUPER",   "KEY_RSUPER",    "KEY_MODE",   "KEY_COMPOSE",
                "KEY_HELP",    "KEY_PRINT",    "KEY_SYSREQ",    "KEY_BREAK",  "KEY_MENU",
                "KEY_POWER",   "KEY_EURO",     "KEY_11",        "KEY_12",     "KEY_LAST"}});
}

// These 19 names go into the root module between class Event and class CursorManagerBase. The
// eight resize names run clockwise from the top left corner, and CURSOR_MAX closes the group.
const Names kCursors = {"CURSOR_PARENT",
                        "CURSOR_NORMAL",
                        "CURSOR_BUSY",
                        "CURSOR_TEXT",
                        "CURSOR_SELECT",
                        "CURSOR_RESIZE_TOP_LEFT",
                        "CURSOR_RESIZE_TOP",
                        "CURSOR_RESIZE_TOP_RIGHT",
                        "CURSOR_RESIZE_RIGHT",
                        "CURSOR_RESIZE_BOTTOM_RIGHT",
                        "CURSOR_RESIZE_BOTTOM",
                        "CURSOR_RESIZE_BOTTOM_LEFT",
                        "CURSOR_RESIZE_LEFT",
                        "CURSOR_DRAG_TEXT",
                        "CURSOR_DRAG_IMAGE",
                        "CURSOR_DRAG_DATA",
                        "CURSOR_DRAG_DROP",
                        "CURSOR_NO_DROP",
                        "CURSOR_MAX"};

// Twenty-seven root constants, placed between class GroupBox and class Border. They are several
// small sets kept as one block, such as the four margins followed by MARGIN_MAX and the four
// corners followed by CORNER_MAX.
const Names kLayout = {"SHRINK",
                       "EXPAND",
                       "EMPTY",
                       "FILL",
                       "POS_TOP",
                       "POS_BOTTOM",
                       "POS_RIGHT",
                       "POS_LEFT",
                       "JST_LEFT",
                       "JST_CENTER",
                       "JST_RIGHT",
                       "MARGIN_LEFT",
                       "MARGIN_TOP",
                       "MARGIN_RIGHT",
                       "MARGIN_BOTTOM",
                       "MARGIN_MAX",
                       "CORNER_TOP_LEFT",
                       "CORNER_TOP_RIGHT",
                       "CORNER_BOTTOM_LEFT",
                       "CORNER_BOTTOM_RIGHT",
                       "CORNER_MAX",
                       "LEFT_BUTTON",
                       "MIDDLE_BUTTON",
                       "RIGHT_BUTTON",
                       "NORMAL",
                       "STRETCH",
                       "TILE"};

TEST(GuiPackageRegistration, TypeNamesComeFirstInTableOrder) {
  auto modules = tolua_registration::registered_names(ORV_GUI_BINDINGS_SOURCE, "gui");
  // An empty result means that nothing was read, and the comparisons would then report whole lists
  // as different. Stopping here prints the path that was tried instead.
  ASSERT_FALSE(modules.empty()) << ORV_GUI_BINDINGS_SOURCE;
  // The sizes test the expected tables themselves. Adjacent string literals without a comma
  // between them merge into one, so a slip while editing would lower the count, and these lines
  // would say so before the long comparison does.
  ASSERT_EQ(kClassTypes.size(), 103u);
  ASSERT_EQ(kPassThrough.size(), 30u);
  // One list of 103 + 30 = 133 entries. Joining the two also requires that no pass-through type
  // comes before the last class type, FileSelectionPopUp.
  EXPECT_EQ(modules["types"], join({kClassTypes, kPassThrough}));
}

// The root module in the order of the package's registration list.
TEST(GuiPackageRegistration, RootModuleInRegistrationOrder) {
  auto modules = tolua_registration::registered_names(ORV_GUI_BINDINGS_SOURCE, "gui");
  ASSERT_FALSE(modules.empty()) << ORV_GUI_BINDINGS_SOURCE;
  const Names keys = key_codes();
  // Checks the key list by itself, so that a wrong count here is not mistaken for a difference in
  // the bindings.
  ASSERT_EQ(keys.size(), 235u);
  // Classes, constants and free functions are mixed as the package registers them, so the groups
  // cannot be sorted by kind. A class has one entry here, and its members are in a module of its
  // own. Of the 103 class types, the eight Event:: records and ConfigItem::ConfigRange are nested
  // and do not appear, which leaves 94 class entries.
  const Names root = join(
      {{"FONT_OUTLINE", "FONT_BOLD"},
       {"class ITextProvider",
        "class StringTextProvider",
        "class Object",
        "class Range",
        "class Skin",
        "class Widget",
        "class Arrow",
        "class Panel",
        "class FixedPanel",
        "class BitmapPanel",
        "class BorderBox",
        "class BorderBox3D",
        "class Box",
        "class VBox",
        "class HBox",
        "class Button",
        "class CenterBox",
        "class ClipBox",
        "class ColorSelector",
        "class ComboBox",
        "class DragData",
        "class StyleBox",
        "class ModifierStatus",
        "class Event"},
       kCursors,
       {"class CursorManagerBase", "class EventImportBase"},
       keys,
       {"get_key_name", "get_key_code"},
       {"class FoldBox", "class WidgetGroup", "class GroupBox"},
       kLayout,
       {"class Border", "class Point", "class Area", "class AreaCoord"},
       {"class Label", "class Link"},
       {"class MenuBar", "class MenuOption", "class MenuOptionIcon", "class Notebook",
        "class OptionMenu"},
       {"class PixToggleButton", "class PixMap", "class PixPanel", "class TimerIcon",
        "class PixmapSwitcher"},
       {"class PopUpList", "class PopUpMenu", "class ProgressBar"},
       {"class Screen"},
       {"class ScrollBar", "class VScrollBar", "class HScrollBar", "class Separator",
        "class Slider", "class HSlider", "class VSlider", "class SnapPanel", "class SpinButton"},
       {"class StringList", "class StyleBoxConfig"},
       {"class Text", "class TextArea"},
       {"class ToggleButtonGroup", "class ToggleButton", "class RadioButton", "class CheckButton"},
       {"class ValueSlider", "class HValueSlider", "class VValueSlider", "class ViewPort",
        "class TreeItem", "class Tree", "class DirectoryTree", "class DirectoryTreeItem"},
       {"class Window", "register_tooltip_widget", "unregister_tooltip_widget",
        "get_tooltip_signal"},
       {"class WrapLabel", "class PleaseWait", "class StringListColor", "class PopUpBase",
        "class MessageBox", "class DialogOkCancel", "class ConfigItem", "class Config",
        "class DragContainer", "class ItemList", "class WidgetBar", "class HWidgetBar",
        "class VWidgetBar", "class Splitter", "class ShadingPanel", "class WidgetGrid",
        "class IconGrid", "class BarChart", "class FileSelectionPopUp"}});
  EXPECT_EQ(modules[""], root);
  // Counts the constants of the root module: 19 cursors, 235 keys and 27 layout names, and the 2
  // stands for FONT_OUTLINE and FONT_BOLD, which are written directly into the list above.
  EXPECT_EQ(2 + kCursors.size() + keys.size() + kLayout.size(), 283u);
}

TEST(GuiPackageRegistration, BaseTypesAndStyleRecords) {
  auto modules = tolua_registration::registered_names(ORV_GUI_BINDINGS_SOURCE, "gui");
  ASSERT_FALSE(modules.empty()) << ORV_GUI_BINDINGS_SOURCE;
  // __sigc__trackable__ is the accessor tolua++ adds for a further base class, through which that
  // part of the object is reached. It closes the list here and in Object.
  EXPECT_EQ(modules["ITextProvider"],
            (Names{"delete", "set_text", "get_text", "changed", "__sigc__trackable__"}));
  // Neither a constructor nor delete is registered for this class. A list holds just what is
  // registered under the class's own name, not what scripts reach through a base.
  EXPECT_EQ(modules["StringTextProvider"], (Names{"set_text", "get_text"}));
  EXPECT_EQ(modules["Object"],
            (Names{"get_type", "set_description", "get_description", "__sigc__trackable__"}));
  // The variables changed and value_changed lead, the functions follow, and the constructor group
  // comes after them, with delete last. The place of the group differs from class to class: Panel
  // and Text begin with it.
  EXPECT_EQ(modules["Range"],
            join({{"changed", "value_changed", "set_val", "set_val_without_signal", "get_val",
                   "set_int_val", "get_int_val", "set_max", "set_min", "get_max", "get_min",
                   "set_page_size", "set_step_size", "get_page_size", "get_step_size", "set_follow",
                   "get_follow"},
                  kCtor,
                  {"delete"}}));
  // Scripts can delete a Skin, but no constructor is registered for it.
  EXPECT_EQ(modules["Skin"], (Names{"delete"}));
  // Overloads need not be neighbours: get_border stands twice in a row, while the second
  // set_texture_ID comes only after three other functions. Grouping the overloads here would break
  // the comparison.
  EXPECT_EQ(modules["StyleBox"], join({{"NONE",
                                        "FLAT",
                                        "LINES",
                                        "GRADIENTS",
                                        "TEXTURE",
                                        "FLAT_GRADIENT",
                                        "set_border",
                                        "get_border",
                                        "get_border",
                                        "set_line_margin_color",
                                        "get_line_margin_color",
                                        "set_flat_center_color",
                                        "get_flat_center_color",
                                        "set_texture_ID",
                                        "set_texture_mode",
                                        "get_gradient_colors",
                                        "set_gradient_color",
                                        "set_texture_ID",
                                        "get_texture_ID",
                                        "set_draw_center",
                                        "is_center_drawable",
                                        "set_mode",
                                        "get_mode",
                                        "set_blending_mode",
                                        "get_blending_mode",
                                        "clear"},
                                       kCtor,
                                       {"delete"}}));
  // Four fields and nothing else, so scripts are offered no constructor for this record.
  EXPECT_EQ(modules["ModifierStatus"], (Names{"shift", "alt", "control", "mode"}));
  // The constants come first, closed by MAX_DRAG_TYPES, then three variables, then the constructor
  // group and delete.
  EXPECT_EQ(modules["DragData"],
            join({{"TEXT", "IMAGE", "DATA", "OTHER", "MAX_DRAG_TYPES", "name", "source", "type"},
                  kCtor,
                  {"delete"}}));
}

// Nested kind records and constants first, then the variables, then the
// functions; each kind record registers its fields in record order.
TEST(GuiPackageRegistration, EventAndItsKindRecords) {
  auto modules = tolua_registration::registered_names(ORV_GUI_BINDINGS_SOURCE, "gui");
  ASSERT_FALSE(modules.empty()) << ORV_GUI_BINDINGS_SOURCE;
  // The entries come in a fixed order: 8 nested classes, 10 constants, 9 variables and 3
  // functions, ahead of the constructor group. NONE and QUIT_PROGRAM have no record of their own,
  // which is why 10 constants go with 8 records. The ninth variable, type, stands ahead of the
  // eight named after the records.
  EXPECT_EQ(modules["Event"],
            join({{"class Key", "class Mouse_Motion", "class Mouse_Button", "class Mouse_Wheel",
                   "class Joystick_Motion", "class Joystick_Button", "class WindowResize",
                   "class FocusChange"},
                  {"NONE", "KEY", "MOUSE_MOTION", "MOUSE_BUTTON", "MOUSE_WHEEL", "JOYSTICK_MOTION",
                   "JOYSTICK_BUTTON", "QUIT_PROGRAM", "WINDOW_RESIZE", "FOCUS_CHANGE"},
                  {"type", "key", "mouse_motion", "mouse_button", "mouse_wheel", "joystick_motion",
                   "joystick_button", "resize", "focus_change"},
                  {"debug_data", "is_skip_to_parent", "set_skip_to_parent"},
                  kCtor,
                  {"delete"}}));
  // A nested module is looked up by its dotted path, Event.Key, whereas the type table writes the
  // same class as Event::Key. No record here has a constructor or delete. The map sorts the kinds
  // by name, so their registration order is checked by Event's own list above.
  const std::map<std::string, Names> kinds = {
      {"Event.Key", {"pressed", "code", "ascii", "mod", "echo"}},
      {"Event.Mouse_Motion",
       {"button_state", "x", "y", "x_global", "y_global", "x_relative", "y_relative", "drag_mode",
        "dragging", "invert_buttons"}},
      {"Event.Mouse_Button",
       {"button_index", "x", "y", "x_global", "y_global", "pressed", "click", "doubleclick",
        "drag_mode", "dragging", "mod", "invert_buttons"}},
      {"Event.Mouse_Wheel",
       {"up", "down", "left", "right", "x", "y", "x_global", "y_global", "mod"}},
      {"Event.Joystick_Motion", {"axis", "axis_value"}},
      {"Event.Joystick_Button", {"button_index"}},
      {"Event.WindowResize", {"new_width", "new_height"}},
      {"Event.FocusChange", {"focus_in", "focus_out"}},
  };
  // The eight kinds are compared even when one fails, since EXPECT_EQ does not stop the test; the
  // printed name tells which one differed.
  for (const auto& [name, fields] : kinds) EXPECT_EQ(modules[name], fields) << name;
}

// Constants first, then the functions up to is_enabled, the fifteen
// signals, and the functions from set_focus on.
TEST(GuiPackageRegistration, WidgetSignalsBetweenItsFunctions) {
  auto modules = tolua_registration::registered_names(ORV_GUI_BINDINGS_SOURCE, "gui");
  ASSERT_FALSE(modules.empty()) << ORV_GUI_BINDINGS_SOURCE;
  // Nine constants lead: two limits and seven priorities from lowest to highest.
  const Names constants = {"MAX_WIDGET_SIZE",   "MAX_WIDGET_POS",     "PRIORITY_LOWEST",
                           "PRIORITY_ULTRALOW", "PRIORITY_LOW",       "PRIORITY_NORMAL",
                           "PRIORITY_HIGH",     "PRIORITY_ULTRAHIGH", "PRIORITY_HIGHEST"};
  // The 56 functions registered ahead of the signals. get_min_width and get_min_height come as a
  // pair twice, so their overloads alternate instead of standing side by side.
  const Names before = {"poll_modal",
                        "get_modal",
                        "release_modal",
                        "set_auto_scale_parent",
                        "set_input_mode",
                        "set_skip_on_input",
                        "get_skip_on_input",
                        "grab_focus",
                        "release_focus",
                        "raise_child",
                        "get_min_width",
                        "get_min_height",
                        "get_min_width",
                        "get_min_height",
                        "get_per_width",
                        "get_per_height",
                        "lock_resize",
                        "unlock_resize",
                        "resize_childs",
                        "config_widget",
                        "create_config",
                        "set_draw_area",
                        "set_draw_area_internal",
                        "remove_draw_area_internal",
                        "get_draw_area",
                        "set_parent",
                        "get_parent",
                        "unparent",
                        "get_toplevel",
                        "set_alpha",
                        "set_parent_deletes",
                        "set_visual_debug_flag",
                        "set_scale",
                        "get_width",
                        "get_height",
                        "set_width",
                        "set_height",
                        "set_size",
                        "set_default_min_size",
                        "set_pos",
                        "get_pos_x",
                        "get_pos_y",
                        "get_scale",
                        "set_offset",
                        "get_offset_x",
                        "get_offset_y",
                        "get_global_x",
                        "get_global_y",
                        "set_order",
                        "get_order",
                        "hide",
                        "show",
                        "is_visible",
                        "disable",
                        "enable",
                        "is_enabled"};
  // The signals sit in the middle of the functions, between is_enabled and set_focus. Kept as a
  // list of their own, they let the functions around them be counted apart.
  const Names signals = {"draw",
                         "update",
                         "input",
                         "resize",
                         "mouse_enter",
                         "mouse_leave",
                         "focus_in",
                         "focus_out",
                         "shown",
                         "hidden",
                         "added_to_parent_signal",
                         "drag_request",
                         "click",
                         "mouse_motion",
                         "key_press"};
  // The second half of the functions, 37 names with delete at the end. set_tooltip_widget stands
  // twice in a row for its two overloads.
  const Names after = {"set_focus",
                       "cycle_focus",
                       "poll_focus",
                       "has_focus",
                       "can_focus",
                       "can_cycle_focus",
                       "set_allow_focus",
                       "set_can_cycle_focus",
                       "needs_redraw",
                       "queue_redraw",
                       "queue_redraw_childs",
                       "unqueue_redraw",
                       "add_child",
                       "is_container",
                       "raise",
                       "change_priority",
                       "get_priority",
                       "get_child_count",
                       "get_child",
                       "set_tooltip",
                       "clear_tooltip",
                       "get_tooltip",
                       "find_tooltip",
                       "are_tooltips_enabled",
                       "set_tooltips_enabled",
                       "get_tooltip_data",
                       "set_tooltip_widget",
                       "set_tooltip_widget",
                       "get_tooltip_widget",
                       "find_tooltip_widget",
                       "get_cursor_mode",
                       "set_cursor_mode",
                       "set_skin",
                       "set_skin_item",
                       "set_class",
                       "get_class",
                       "delete"};
  // 56 names before the signals and 37 after them, delete included. The 15 signals and 9 constants
  // are left out of this sum; with them the class has 117 entries.
  EXPECT_EQ(before.size() + after.size(), 93u);
  EXPECT_EQ(modules["Widget"], join({constants, before, signals, after}));
}

TEST(GuiPackageRegistration, PanelsAndBoxes) {
  auto modules = tolua_registration::registered_names(ORV_GUI_BINDINGS_SOURCE, "gui");
  ASSERT_FALSE(modules.empty()) << ORV_GUI_BINDINGS_SOURCE;
  // Shared by the classes that register one constructor group and then delete. Its place among the
  // other members differs, so it is joined in at the right spot each time.
  const Names with_delete = join({kCtor, {"delete"}});
  // Three patterns occur. Arrow, Panel and others have a constructor group and delete; FixedPanel,
  // VBox and HBox have the group but no delete; Box has delete but no constructor. The lists
  // record what is registered under each class's own name, so an absent delete must stay absent
  // here. The repeated set_background and set_borders entries are overloads.
  const std::map<std::string, Names> want = {
      {"Arrow", join({{"set_type"}, with_delete})},
      {"Panel", join({with_delete,
                      {"set_style", "get_style", "set_background", "set_background",
                       "set_background_alpha", "set_border"}})},
      {"FixedPanel", kCtor},
      {"BitmapPanel",
       join({{"set_bitmap_ptr", "unset_bitmap_ptr", "get_bitmap_ptr", "get_texture_id"},
             with_delete})},
      {"BorderBox",
       join({with_delete,
             {"get_border_left", "get_border_right", "get_border_top", "get_border_bottom",
              "set_border_left", "set_border_right", "set_border_top", "set_border_bottom",
              "set_borders", "set_borders", "enable_multi_layer"}})},
      {"BorderBox3D", with_delete},
      {"Box",
       {"delete", "set_separation", "set_expand_homogeneous", "set_style", "set_background",
        "set_background", "set_background_alpha", "add_child", "pack_expand", "pack_shrink",
        "pack_default", "set_next", "set_default"}},
      {"VBox", join({{"draw_over"}, kCtor})},
      {"HBox", join({{"draw_over"}, kCtor})},
      {"CenterBox", with_delete},
      {"ClipBox", join({{"set_clip_horizontal", "set_clip_vertical", "get_max_alloc_width",
                         "get_max_alloc_height"},
                        with_delete})},
  };
  // EXPECT_EQ lets the loop go on after a mismatch, so one run reports every class that differs,
  // each by name.
  for (const auto& [name, members] : want) EXPECT_EQ(modules[name], members) << name;
}

// The text entry's variables stand between clear_history and changed_signal.
TEST(GuiPackageRegistration, TextEntryAndTextAreaInTheirOrder) {
  auto modules = tolua_registration::registered_names(ORV_GUI_BINDINGS_SOURCE, "gui");
  ASSERT_FALSE(modules.empty()) << ORV_GUI_BINDINGS_SOURCE;
  // Constructor names and delete lead here, the reverse of Range, where they close the list. The
  // names changed and changed_signal are separate entries, and each needs its own place.
  const Names text = join({kCtor,
                           {"delete",
                            "set_color",
                            "set_max_length",
                            "set_draw_focus",
                            "set_password_mode",
                            "set_allow_selection",
                            "set_can_use_clipboard",
                            "set_cursor_blinking",
                            "set_justify",
                            "set_read_only",
                            "is_read_only",
                            "set_text",
                            "get_text",
                            "set_cursor_pos",
                            "get_cursor_pos",
                            "append_at_cursor",
                            "delete_char",
                            "clear",
                            "select_all",
                            "select_none",
                            "set_history_enabled",
                            "set_history_max_size",
                            "clear_history",
                            "changed",
                            "validate",
                            "return_pressed",
                            "changed_signal",
                            "changed_user"}});
  // Tests the expected list, not the bindings: 3 constructor names plus 28 others.
  EXPECT_EQ(text.size(), 31u);
  EXPECT_EQ(modules["Text"], text);
  // Close to Text in content but not in order: here changed comes last, after changed_signal and
  // changed_user, while Text has it ahead of both. Copying the tail of one list to the other would
  // therefore fail.
  const Names area = join({kCtor,
                           {"delete",
                            "get_text",
                            "get_line",
                            "get_line_spacing",
                            "get_col",
                            "get_row",
                            "get_char_count",
                            "get_row_count",
                            "get_chars_left",
                            "get_rows_left",
                            "set_text",
                            "set_line_spacing",
                            "set_justify",
                            "set_col",
                            "set_row",
                            "set_max_char_count",
                            "set_max_row_count",
                            "set_max_row_length",
                            "set_read_only",
                            "set_color",
                            "set_read_only_color",
                            "delete_char",
                            "delete_line",
                            "append_at_cursor",
                            "clear",
                            "changed_signal",
                            "changed_user",
                            "changed"}});
  // Also 3 + 28 = 31, though the two classes do not share the same members.
  EXPECT_EQ(area.size(), 31u);
  EXPECT_EQ(modules["TextArea"], area);
}

TEST(GuiPackageRegistration, GeometryRecordsFieldsFirst) {
  auto modules = tolua_registration::registered_names(ORV_GUI_BINDINGS_SOURCE, "gui");
  ASSERT_FALSE(modules.empty()) << ORV_GUI_BINDINGS_SOURCE;
  // The two constructor groups mean two constructors. The fields are registered as left, top,
  // right, bottom, not as left, right, top, bottom, the order BorderBox has for its functions.
  EXPECT_EQ(modules["Border"],
            join({{"left", "top", "right", "bottom"}, kCtor, kCtor, {"delete"}}));
  // Two constructors as in Border, but no delete is registered, so the list ends with the second
  // .call.
  EXPECT_EQ(modules["Point"], join({{"x", "y"}, kCtor, kCtor}));
  // contains follows delete, so delete is not the last entry here and the two are written as one
  // closing group.
  EXPECT_EQ(modules["Area"], join({{"x", "y", "width", "height"}, kCtor, {"delete", "contains"}}));
  // The fields are two points, x, y and x2, y2, where Area has a width and a height; there is no
  // contains.
  EXPECT_EQ(modules["AreaCoord"], join({{"x", "y", "x2", "y2"}, kCtor, {"delete"}}));
}

}  // namespace
