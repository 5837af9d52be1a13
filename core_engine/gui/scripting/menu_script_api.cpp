/*
 * Adapts menus, option icons and notebook pages for scripts. An image string is split into lines
 * that exist only while the menu entry or icon is being built. The icon constructors share one
 * routine, which pushes the option and then the image string, and differ only in whether Lua
 * collects the option.
 */
#include "core_engine/gui/scripting/menu_script_api.h"

#include <exception>
#include <vector>

#include <tolua++.h>

#include "core_engine/gui/scripting/widget_script_api.h"
#include "core_engine/misc/lua/script_checks.h"
#include "core_engine/misc/lua/script_ownership.h"

namespace {

// The lines of a one-string XPM image, and their pointers for the reader.
class XpmLines {
 public:
  explicit XpmLines(const std::string& text) {
    size_t start = 0;
    while (true) {
      const size_t end = text.find('\n', start);
      lines.push_back(
          text.substr(start, end == std::string::npos ? std::string::npos : end - start));
      // The text after the last break is a line too: "a\nb\n" gives "a", "b" and "", and an empty
      // text gives one empty line.
      if (end == std::string::npos) break;
      start = end + 1;
    }
    // Done only once all lines are stored, because growth of the vector moves the strings and
    // could leave earlier pointers dangling.
    for (const std::string& line : lines) pointers.push_back(line.c_str());
  }
  const char* const* data() const { return pointers.data(); }
  size_t count() const { return pointers.size(); }

 private:
  std::vector<std::string> lines;
  std::vector<const char*> pointers;
};

int new_icon(lua_State* L, bool owned) {
  tolua_Error err;
  if (!tolua_isusertable(L, 1, "MenuOptionIcon", 0, &err) || !tolua_iscppstring(L, 2, 0, &err) ||
      !tolua_isnoobj(L, 3, &err)) {
    tolua_error(L, "#ferror in function 'new'.", &err);
    return 0;
  }
  const std::string icon = tolua_tocppstring(L, 2, nullptr);
  MenuOptionIcon* option = nullptr;
  try {
    const XpmLines lines(icon);
    option = script_new(L, new MenuOptionIcon("", lines.data(), lines.count()));
  } catch (const std::exception& e) {
    script_raise_exception(L, e);
  }
  script_push_gui<MenuOptionIcon>(L, option, "MenuOptionIcon");
  // Must come before the image string is pushed, while the option is still at the top of the
  // stack.
  if (owned) tolua_register_gc(L, lua_gettop(L));
  tolua_pushcppstring(L, icon);
  return 2;
}

}  // namespace

void add_submenu(MenuBar* self, const std::string& text, PopUpMenu* menu) {
  self->add_submenu(text, menu);
}

void add_submenu(MenuBar* self, const std::string& text, std::string& icon, PopUpMenu* menu) {
  const XpmLines lines(icon);
  self->add_submenu(text, lines.data(), lines.count(), menu);
}

std::string get_selected_option_text(const OptionMenu* self, int32_t index) {
  return self->get_selected_option_text(index);
}

void set_skin_internal(OptionMenu* self, const Skin* skin) {
  // The option menu only reads the skin.
  self->set_skin_internal(const_cast<Skin*>(skin));
}

void add_option_widget(PopUpMenu* self, Button* button, lua_State* L) {
  self->add_option_widget(button);
  // A parent after the call shows that the button was taken; without one, Lua's ownership stays as
  // it was.
  if (button != nullptr && button->get_parent() != nullptr) settle_ownership(button, L);
}

BorderBox* get_page_panel(Notebook* self, int32_t position) {
  RadioButton* tab = self->get_tab_button(position);
  if (tab == nullptr) return nullptr;
  // The cast relies on each button the notebook returns being a Notebook::Tab.
  return &static_cast<Notebook::Tab*>(tab)->container;
}

int tolua_gui_MenuOptionIcon_new00(lua_State* tolua_S) {
  return new_icon(tolua_S, false);
}

int tolua_gui_MenuOptionIcon_new00_local(lua_State* tolua_S) {
  return new_icon(tolua_S, true);
}
