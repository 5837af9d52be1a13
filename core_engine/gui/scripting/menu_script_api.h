#pragma once

#include <cstdint>
#include <string>

#include <lua.hpp>

#include "core_engine/gui/widgets/border_box.h"
#include "core_engine/gui/widgets/button.h"
#include "core_engine/gui/widgets/menu_bar.h"
#include "core_engine/gui/widgets/menu_option_icon.h"
#include "core_engine/gui/widgets/notebook.h"
#include "core_engine/gui/widgets/option_menu.h"
#include "core_engine/gui/widgets/pop_up_menu.h"
#include "core_engine/gui/widgets/skin.h"

// Menus and the notebook for scripts.
//
// XPM images come from scripts as one string: it is split at line breaks
// and the reader gets the real line count, so an image that claims more
// rows or colours than it holds yields no image and a log line.

// An entry without an image.
void add_submenu(MenuBar* self, const std::string& text, PopUpMenu* menu);
// The entry with an image; answers the image string.
void add_submenu(MenuBar* self, const std::string& text, std::string& icon, PopUpMenu* menu);

// A position outside the options answers "".
std::string get_selected_option_text(const OptionMenu* self, int32_t index = -1);
// The skin is read; the option menu keeps its own copy.
void set_skin_internal(OptionMenu* self, const Skin* skin);
// The button becomes the menu's: Lua lets go of one it owned.
void add_option_widget(PopUpMenu* self, Button* button, lua_State* L);

// A position outside the pages answers nil.
BorderBox* get_page_panel(Notebook* self, int32_t position);

// MenuOptionIcon's constructors take the image string and answer it after
// the option.
#define TOLUA_DISABLE_tolua_gui_MenuOptionIcon_new00
#define TOLUA_DISABLE_tolua_gui_MenuOptionIcon_new00_local
int tolua_gui_MenuOptionIcon_new00(lua_State* tolua_S);
int tolua_gui_MenuOptionIcon_new00_local(lua_State* tolua_S);
