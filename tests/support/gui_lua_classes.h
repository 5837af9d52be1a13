#pragma once

#include <tolua++.h>
#include <lua.hpp>

// Makes the toolkit's widget class names known to a Lua state with tolua++'s
// own registration, for tests of code that pushes widgets without the full
// GUI package. Header-only: the shared test support links no Lua.
inline constexpr const char* kGuiTestClassNames[] = {
    "Widget",        "Window",       "Panel",       "FixedPanel",  "BorderBox", "DragContainer",
    "PopUpBase",     "VBox",         "HBox",        "ViewPort",    "Splitter",  "ClipBox",
    "Separator",     "Label",        "PleaseWait",  "Text",        "TextArea",  "WrapLabel",
    "PixMap",        "RemotePixMap", "Button",      "ProgressBar", "HSlider",   "VSlider",
    "ColorSelector", "ItemList",     "ComboBox",    "OptionMenu",  "BarChart",  "StringListColor",
    "SpinButton",    "ToggleButton", "CheckButton", "RadioButton",
};

inline void register_gui_test_classes(lua_State* L) {
  tolua_open(L);
  for (const char* name : kGuiTestClassNames) tolua_usertype(L, name);
  tolua_module(L, nullptr, 0);
  tolua_beginmodule(L, nullptr);
  for (const char* name : kGuiTestClassNames) tolua_cclass(L, name, name, "", nullptr);
  tolua_endmodule(L);
}
