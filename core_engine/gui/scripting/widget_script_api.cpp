#include "core_engine/gui/scripting/widget_script_api.h"

#include <mutex>

#include <lauxlib.h>

#include "core_engine/misc/lua/script_ownership.h"
#include "core_engine/misc/scripting/script_object_watch.h"

namespace {

void widget_destroyed(Widget* widget) {
  script_object_destroyed(widget);
}

}  // namespace

void settle_ownership(Widget* widget, lua_State* L) {
  if (widget != nullptr && widget->get_parent() != nullptr && widget->get_parent_deletes()) {
    script_drop_ownership(L, widget);
  }
}

void script_watch_widget(lua_State* L, Widget* widget, const char* type) {
  static std::once_flag installed;
  std::call_once(installed, [] { Widget::set_script_destroy_hook(&widget_destroyed); });
  widget->set_script_watched(true);
  script_watch_object(L, widget, type);
}

void add_child(Widget* self, Widget* child, lua_State* L) {
  // An added_to_parent_signal handler may delete the child.
  const Widget::AliveToken alive = child != nullptr ? child->alive_token() : Widget::AliveToken();
  if (!self->add_child(child) && alive) settle_ownership(child, L);
}

void set_parent(Widget* self, Widget* new_parent, lua_State* L) {
  // A parent that does not list the widget among its children would neither
  // draw it nor let it go when destroyed: from a script the link is made
  // whole, as add_child makes it.
  if (new_parent != nullptr && self->get_parent() == nullptr) {
    add_child(new_parent, self, L);
    return;
  }
  const Widget::AliveToken alive = self->alive_token();
  self->set_parent(new_parent);
  if (alive) settle_ownership(self, L);
}

void set_parent_deletes(Widget* self, lua_State* L) {
  // A part's owner frees it (or holds it by value): a parent deleting it too
  // would free it twice.
  if (self->is_part() && !self->get_parent_deletes()) {
    luaL_error(L, "set_parent_deletes: cannot hand a part of another widget to its parent");
    return;
  }
  self->set_parent_deletes();
  settle_ownership(self, L);
}

Drawable* get_draw_area(Widget* self, lua_State* L) {
  Drawable* area = self->get_draw_area();
  if (area != nullptr) script_tie_member(L, self, area, "Drawable");
  return area;
}

DynamicDataStruct* get_tooltip_data(Widget* self, lua_State* L) {
  return &script_tied(L, self, self->get_tooltip_data(), "DynamicDataStruct");
}

void set_draw_area(Widget* self, Drawable* area, lua_State* L) {
  if (area != nullptr && area != self->get_draw_area()) {
    luaL_error(L, "draw area owned by another widget");
    return;
  }
  if (area == nullptr) self->set_draw_area(nullptr);
}
