#include "core_engine/gui_extension/bindings/resource_system_extension/gui_helpers.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include <sigc++/sigc++.h>
#include <tolua++.h>

#include "core_engine/graphics/types/rgba_color.h"
#include "core_engine/gui/resources/font_ref.h"
#include "core_engine/gui/scripting/draw_surface_stack.h"
#include "core_engine/gui/scripting/gui_package.h"
#include "core_engine/gui/widgets/border.h"
#include "core_engine/gui/widgets/drawable.h"
#include "core_engine/gui/widgets/event_import_base.h"
#include "core_engine/gui/widgets/skin.h"
#include "core_engine/gui/widgets/widget.h"
#include "core_engine/misc/logging/logger.h"
#include "core_engine/misc/lua/tolua_number.h"
#include "core_engine/misc/timers/progress_event.h"

namespace {

const char* const kModule = "gui_helpers";
const char* const kSource =
    "core_engine/gui_extension/bindings/resource_system_extension/gui_helpers";

// ---- Arguments, read without raising errors.

bool is_type(lua_State* L, int index, const char* type) {
  if (lua_type(L, index) != LUA_TUSERDATA) return false;
  tolua_Error error;
  return tolua_isusertype(L, index, type, 0, &error) != 0;
}

// A live widget of any class at `index`, else null.
Widget* widget_at(lua_State* L, int index) {
  if (!is_type(L, index, "Widget")) return nullptr;
  return static_cast<Widget*>(tolua_tousertype(L, index, nullptr));
}

// A number truncated toward zero to 32 bits; `def` when absent or not a number.
int32_t integer_at(lua_State* L, int index, int32_t def = 0) {
  if (lua_type(L, index) != LUA_TNUMBER) return def;
  return script_number_cast<int32_t>(lua_tonumber(L, index));
}

float float_at(lua_State* L, int index, float def) {
  if (lua_type(L, index) != LUA_TNUMBER) return def;
  return script_number_cast<float>(lua_tonumber(L, index));
}

bool flag_at(lua_State* L, int index) {
  return lua_toboolean(L, index) != 0;
}

std::string text_at(lua_State* L, int index) {
  if (lua_type(L, index) != LUA_TSTRING && lua_type(L, index) != LUA_TNUMBER) return "";
  size_t size = 0;
  const char* text = lua_tolstring(L, index, &size);
  return std::string(text, size);
}

// Absent or not a colour: opaque white.
RGBA_Color color_at(lua_State* L, int index) {
  if (is_type(L, index, "RGBA_Color")) {
    if (auto* color = static_cast<RGBA_Color*>(tolua_tousertype(L, index, nullptr))) return *color;
  }
  return RGBA_Color(255, 255, 255, 255);
}

Border border_at(lua_State* L, int index) {
  if (is_type(L, index, "Border")) {
    if (auto* border = static_cast<Border*>(tolua_tousertype(L, index, nullptr))) return *border;
  }
  return Border();
}

FontRef font_at(lua_State* L, int index) {
  FontRef font;
  font.id = static_cast<uint32_t>(integer_at(L, index));
  return font;
}

// ---- The drawing surface: the one of the running draw handler only.

char refused_surface_key;

Drawable* surface_at(lua_State* L) {
  Drawable* current = script_current_draw_surface(L);
  if (current != nullptr && lua_type(L, 1) == LUA_TLIGHTUSERDATA &&
      lua_touserdata(L, 1) == current) {
    return current;
  }
  // Logged once per state.
  lua_pushlightuserdata(L, &refused_surface_key);
  lua_rawget(L, LUA_REGISTRYINDEX);
  const bool logged = lua_toboolean(L, -1) != 0;
  lua_pop(L, 1);
  if (!logged) {
    lua_pushlightuserdata(L, &refused_surface_key);
    lua_pushboolean(L, 1);
    lua_rawset(L, LUA_REGISTRYINDEX);
    log_message("gui drawing outside a draw handler, or on another surface: nothing drawn", kModule,
                Logger::ERROR_MINOR, kSource, __LINE__);
  }
  return nullptr;
}

int draw_point(lua_State* L) {
  if (Drawable* area = surface_at(L)) {
    area->fill_rect(color_at(L, 2), integer_at(L, 3), integer_at(L, 4), 1, 1);
  }
  return 0;
}

int draw_line_solid(lua_State* L) {
  if (Drawable* area = surface_at(L)) {
    area->draw_line(color_at(L, 2), integer_at(L, 3), integer_at(L, 4), integer_at(L, 5),
                    integer_at(L, 6));
  }
  return 0;
}

// The surfaces have no gradient line: the line is drawn in segments of the
// colour between its ends.
int draw_line_gradient(lua_State* L) {
  Drawable* area = surface_at(L);
  if (area == nullptr) return 0;
  const RGBA_Color from = color_at(L, 2), to = color_at(L, 3);
  const int64_t x1 = integer_at(L, 4), y1 = integer_at(L, 5), x2 = integer_at(L, 6),
                y2 = integer_at(L, 7);
  constexpr int kSegments = 8;
  auto mix = [](uint8_t a, uint8_t b, int i) {
    return static_cast<uint8_t>(a + (static_cast<int>(b) - a) * i / kSegments);
  };
  for (int i = 0; i < kSegments; ++i) {
    const RGBA_Color color(mix(from.red, to.red, i), mix(from.green, to.green, i),
                           mix(from.blue, to.blue, i), mix(from.alpha, to.alpha, i));
    area->draw_line(color, static_cast<int32_t>(x1 + (x2 - x1) * i / kSegments),
                    static_cast<int32_t>(y1 + (y2 - y1) * i / kSegments),
                    static_cast<int32_t>(x1 + (x2 - x1) * (i + 1) / kSegments),
                    static_cast<int32_t>(y1 + (y2 - y1) * (i + 1) / kSegments));
  }
  return 0;
}

int draw_triangle_solid(lua_State* L) {
  if (Drawable* area = surface_at(L)) {
    area->draw_triangle(color_at(L, 2), integer_at(L, 3), integer_at(L, 4), integer_at(L, 5),
                        integer_at(L, 6), integer_at(L, 7), integer_at(L, 8));
  }
  return 0;
}

int draw_rectangle(lua_State* L) {
  if (Drawable* area = surface_at(L)) {
    area->draw_rect(color_at(L, 2), integer_at(L, 3), integer_at(L, 4), integer_at(L, 5),
                    integer_at(L, 6));
  }
  return 0;
}

int draw_rectangle_filled(lua_State* L) {
  if (Drawable* area = surface_at(L)) {
    area->fill_rect(color_at(L, 2), integer_at(L, 3), integer_at(L, 4), integer_at(L, 5),
                    integer_at(L, 6));
  }
  return 0;
}

int draw_rectangle_gradient(lua_State* L) {
  if (Drawable* area = surface_at(L)) {
    const std::array<RGBA_Color, 4> colors = {color_at(L, 2), color_at(L, 3), color_at(L, 4),
                                              color_at(L, 5)};
    area->fill_gradient(colors, integer_at(L, 6), integer_at(L, 7), integer_at(L, 8),
                        integer_at(L, 9));
  }
  return 0;
}

int draw_string(lua_State* L) {
  if (Drawable* area = surface_at(L)) {
    area->draw_text(integer_at(L, 2), integer_at(L, 3), text_at(L, 4), color_at(L, 5),
                    font_at(L, 6), flag_at(L, 7), flag_at(L, 8));
  }
  return 0;
}

// After the colour: the font id, the shadow and rich-text flags, then the
// clip width (default 1), as the labels hand them to the surface.
int draw_string_clipped(lua_State* L) {
  if (Drawable* area = surface_at(L)) {
    area->draw_text_cut(1.0f, integer_at(L, 2), integer_at(L, 3), text_at(L, 4), color_at(L, 5),
                        integer_at(L, 9, 1), font_at(L, 6), flag_at(L, 7), flag_at(L, 8));
  }
  return 0;
}

int get_string_width(lua_State* L) {
  Drawable* area = surface_at(L);
  const int32_t width = area ? area->get_text_width(text_at(L, 2), font_at(L, 3)) : 0;
  lua_pushnumber(L, static_cast<uint32_t>(width));
  return 1;
}

int get_font_height(lua_State* L) {
  Drawable* area = surface_at(L);
  const int32_t height = area ? area->get_font_height(font_at(L, 2), float_at(L, 3, 1.0f)) : 0;
  lua_pushnumber(L, static_cast<uint32_t>(height));
  return 1;
}

int get_font_char_width(lua_State* L) {
  Drawable* area = surface_at(L);
  const int32_t width = area ? area->get_char_width(integer_at(L, 2) & 0xFF, font_at(L, 3)) : 0;
  lua_pushnumber(L, static_cast<uint32_t>(width));
  return 1;
}

int get_font_name(lua_State* L) {
  Drawable* area = surface_at(L);
  const std::string name = area ? area->get_font_name(font_at(L, 2)) : std::string();
  lua_pushlstring(L, name.data(), name.size());
  return 1;
}

int set_shadow_color(lua_State* L) {
  if (Drawable* area = surface_at(L)) area->set_secondary_text_color(color_at(L, 2));
  return 0;
}

// The GUI's image widgets draw with blending mode 1.
constexpr int32_t kImageBlending = 1;

int draw_rectangle_textured(lua_State* L) {
  if (Drawable* area = surface_at(L)) {
    area->draw_texture(static_cast<uint32_t>(integer_at(L, 2)), integer_at(L, 3), integer_at(L, 4),
                       integer_at(L, 5), integer_at(L, 6), color_at(L, 7), integer_at(L, 8),
                       integer_at(L, 9), kImageBlending);
  }
  return 0;
}

int draw_rectangle_textured_with_border(lua_State* L) {
  if (Drawable* area = surface_at(L)) {
    area->draw_texture_border(static_cast<uint32_t>(integer_at(L, 2)), integer_at(L, 3),
                              integer_at(L, 4), integer_at(L, 5), integer_at(L, 6), border_at(L, 7),
                              color_at(L, 8), integer_at(L, 9), kImageBlending);
  }
  return 0;
}

int draw_rectangle_textured_with_scaled_border(lua_State* L) {
  if (Drawable* area = surface_at(L)) {
    area->draw_texture_border_ex(integer_at(L, 3), integer_at(L, 4), integer_at(L, 5),
                                 integer_at(L, 6), border_at(L, 7), border_at(L, 8), color_at(L, 9),
                                 static_cast<uint32_t>(integer_at(L, 2)), kImageBlending);
  }
  return 0;
}

int draw_nothing(lua_State*) {
  return 0;
}

// ---- Show, hide, fades and flashes.

int show_widget(lua_State* L) {
  if (Widget* w = widget_at(L, lua_gettop(L))) w->show(true);
  return 0;
}

int hide_widget(lua_State* L) {
  if (Widget* w = widget_at(L, lua_gettop(L))) w->hide();
  return 0;
}

// One running fade or flash: its progress event, the widget held weakly
// (forgotten when it is destroyed, which ends the event), and for a flash
// the state and global name called at the end. A pulse of a live state
// holds its guard (see below) through a registry reference.
struct Pulse {
  enum Kind { kFadeOut, kFadeIn, kFlash };
  Kind kind = kFadeOut;
  Widget* widget = nullptr;
  ProgressEvent* event = nullptr;
  sigc::connection widget_gone;
  lua_State* L = nullptr;
  std::string callback;
  uint8_t alpha = 127;
  Pulse** guard = nullptr;
  int guard_ref = LUA_NOREF;
};

// Main thread only, as the timers and the states are. A set: a widget with
// many pulses ends them all at once, each leaving in constant time.
std::unordered_set<Pulse*>& pulses() {
  static auto* all = new std::unordered_set<Pulse*>;
  return *all;
}

void step(Pulse* p, int value) {
  if (p->widget == nullptr) return;
  switch (p->kind) {
    case Pulse::kFadeOut:
      p->widget->set_alpha(static_cast<uint8_t>(255 - static_cast<uint8_t>(value * 255 / 100)));
      if (value == 100) p->widget->hide();
      break;
    case Pulse::kFadeIn:
      p->widget->set_alpha(static_cast<uint8_t>(value * 255 / 100));
      if (value == 0) p->widget->show(true);
      break;
    case Pulse::kFlash:
      p->widget->set_alpha(value % 2 != 0 ? p->alpha : 255);
      break;
  }
}

// The event ends: normally, with the widget, or with the state.
void finish(Pulse* p) {
  pulses().erase(p);
  p->widget_gone.disconnect();
  if (p->guard != nullptr) {
    // The guard outlives the pulse until it is collected: it acts no more.
    *p->guard = nullptr;
    if (p->L != nullptr) luaL_unref(p->L, LUA_REGISTRYINDEX, p->guard_ref);
  }
  if (p->kind == Pulse::kFlash) {
    if (p->widget != nullptr) p->widget->set_alpha(255);
    lua_State* L = p->L;
    if (L != nullptr && !p->callback.empty() && lua_checkstack(L, 2)) {
      const int top = lua_gettop(L);
      lua_getglobal(L, p->callback.c_str());
      if (lua_isfunction(L, -1)) {
        if (lua_pcall(L, 0, 0, 0) != 0) {
          log_message(std::string("flash_widget: ") + p->callback + ": " +
                          (lua_isstring(L, -1) ? lua_tostring(L, -1) : "error"),
                      kModule, Logger::ERROR_MINOR, kSource, __LINE__);
        }
      } else {
        log_message("flash_widget: no function " + p->callback, kModule, Logger::ERROR_MINOR,
                    kSource, __LINE__);
      }
      lua_settop(L, top);
    }
  }
  delete p;
}

// A state's pulses must not call into it once it closes, and Lua runs a
// closing state's finalizers newest first, while the state still works
// (those of widgets that end pulses among them). Two kinds of sentinel
// finalize in that run: the state's anchor, made with the helpers, and the
// guard each pulse makes as it starts, newer than the widget the pulse
// acts on. A guard whose pulse still runs, like the anchor, is only
// collected by a closing state. The first of them to go marks the state as
// closing and cancels its pulses; a pulse started after that (by a handler
// running in the closing state) calls nothing at its end.
char anchor_key;
char closing_key;
char guard_metatable_key;

bool is_closing(lua_State* L) {
  lua_pushlightuserdata(L, &closing_key);
  lua_rawget(L, LUA_REGISTRYINDEX);
  const bool closing = lua_toboolean(L, -1) != 0;
  lua_pop(L, 1);
  return closing;
}

void close_pulses(lua_State* L) {
  lua_pushlightuserdata(L, &closing_key);
  lua_pushboolean(L, 1);
  lua_rawset(L, LUA_REGISTRYINDEX);
  std::vector<Pulse*> cancelled;
  for (Pulse* p : pulses()) {
    if (p->L == L) cancelled.push_back(p);
  }
  for (Pulse* p : cancelled) {
    p->L = nullptr;
    delete p->event;  // finishes the pulse without a call
  }
}

int anchor_collected(lua_State* L) {
  close_pulses(L);
  return 0;
}

int guard_collected(lua_State* L) {
  auto* guarded = static_cast<Pulse**>(lua_touserdata(L, 1));
  if (guarded != nullptr && *guarded != nullptr) close_pulses(L);
  return 0;
}

// Once per state: a replaced anchor would be collected while the state
// lives.
void make_anchor(lua_State* L) {
  lua_pushlightuserdata(L, &anchor_key);
  lua_rawget(L, LUA_REGISTRYINDEX);
  const bool made = !lua_isnil(L, -1);
  lua_pop(L, 1);
  if (made) return;
  lua_pushlightuserdata(L, &anchor_key);
  lua_newuserdata(L, 1);
  lua_newtable(L);
  lua_pushcfunction(L, &anchor_collected);
  lua_setfield(L, -2, "__gc");
  lua_setmetatable(L, -2);
  lua_rawset(L, LUA_REGISTRYINDEX);
}

// Gives `p` its guard, held in the registry until the pulse ends.
void guard(lua_State* L, Pulse* p) {
  auto** slot = static_cast<Pulse**>(lua_newuserdata(L, sizeof(Pulse*)));
  *slot = p;
  lua_pushlightuserdata(L, &guard_metatable_key);
  lua_rawget(L, LUA_REGISTRYINDEX);
  if (!lua_istable(L, -1)) {
    lua_pop(L, 1);
    lua_newtable(L);
    lua_pushcfunction(L, &guard_collected);
    lua_setfield(L, -2, "__gc");
    lua_pushlightuserdata(L, &guard_metatable_key);
    lua_pushvalue(L, -2);
    lua_rawset(L, LUA_REGISTRYINDEX);
  }
  lua_setmetatable(L, -2);
  p->guard = slot;
  p->guard_ref = luaL_ref(L, LUA_REGISTRYINDEX);
}

// The main thread of L's state, anchored in the registry.
char main_thread_key;

lua_State* main_thread(lua_State* L) {
  lua_pushlightuserdata(L, &main_thread_key);
  lua_rawget(L, LUA_REGISTRYINDEX);
  lua_State* main = lua_tothread(L, -1);
  lua_pop(L, 1);
  if (main != nullptr) return main;
  // Registered from the main thread, as register_gui_helpers runs there.
  return L;
}

void start(lua_State* L, Widget* widget, Pulse::Kind kind, int32_t to, int32_t interval,
           uint8_t alpha = 255, std::string callback = {}) {
  auto* p = new Pulse;
  p->kind = kind;
  p->widget = widget;
  p->alpha = alpha;
  p->callback = std::move(callback);
  if (!is_closing(L)) {
    p->L = main_thread(L);
    guard(L, p);
  }
  p->event = new ProgressEvent(0, to, 1, interval);
  p->event->event.connect([p](int value) { step(p, value); });
  p->event->finished.connect([p] { finish(p); });
  p->widget_gone = widget->destroyed.connect([p](Widget*) {
    p->widget = nullptr;
    delete p->event;  // emits finished
  });
  pulses().insert(p);
}

int blend_out_widget(lua_State* L) {
  if (Widget* w = widget_at(L, 1)) start(L, w, Pulse::kFadeOut, 100, 10);
  return 0;
}

int blend_in_widget(lua_State* L) {
  if (Widget* w = widget_at(L, 1)) start(L, w, Pulse::kFadeIn, 100, 10);
  return 0;
}

int flash_widget(lua_State* L) {
  Widget* w = widget_at(L, 1);
  if (w == nullptr) return 0;
  const int32_t count = integer_at(L, 2, 6);
  const int32_t interval = integer_at(L, 3, 50);
  const auto alpha = static_cast<uint8_t>(integer_at(L, 4, 127));
  const std::string callback = lua_type(L, 5) == LUA_TSTRING ? lua_tostring(L, 5) : "";
  start(L, w, Pulse::kFlash, count, interval, alpha, callback);
  return 0;
}

// ---- Skins.

// Registry key of the tables the running apply_skin has entered.
char visited_key;

void skin_table(lua_State* L, int table, Skin* skin, bool log, bool children, int arg3) {
  // Skin items first.
  lua_pushnil(L);
  while (lua_next(L, table) != 0) {
    if (lua_type(L, -2) == LUA_TSTRING && lua_type(L, -1) == LUA_TSTRING) {
      const std::string key = lua_tostring(L, -2);
      const size_t at = key.find("_skin");
      if (at != std::string::npos) {
        const std::string field = key.substr(0, at);
        const std::string item = lua_tostring(L, -1);
        lua_getfield(L, table, field.c_str());
        if (Widget* w = widget_at(L, lua_gettop(L))) {
          if (log) {
            log_message(field + ":set_skin_item(" + item + ")", kModule, Logger::INFO, kSource,
                        __LINE__);
          }
          w->set_skin_item(item);
        }
        lua_pop(L, 1);
      }
    }
    lua_pop(L, 1);
  }
  // Then skins, and the nested tables through the global apply_skin.
  lua_pushnil(L);
  while (lua_next(L, table) != 0) {
    const int key_type = lua_type(L, -2);
    if (key_type == LUA_TSTRING && lua_type(L, -1) == LUA_TUSERDATA) {
      Widget* w = widget_at(L, lua_gettop(L));
      if (w != nullptr && skin != nullptr) w->set_skin(*skin, children);
    } else if ((key_type == LUA_TSTRING || key_type == LUA_TNUMBER) && lua_istable(L, -1)) {
      lua_getglobal(L, "apply_skin");
      lua_pushvalue(L, -2);
      lua_pushvalue(L, 2);
      lua_pushvalue(L, arg3);
      if (lua_pcall(L, 3, 0, 0) != 0) {
        log_message(
            std::string("apply_skin: ") + (lua_isstring(L, -1) ? lua_tostring(L, -1) : "error"),
            kModule, Logger::ERROR_MINOR, kSource, __LINE__);
        lua_pop(L, 1);
      }
    }
    lua_pop(L, 1);
  }
}

int apply_skin(lua_State* L) {
  if (!lua_istable(L, 1)) return 0;
  if (!lua_isnil(L, 2) && !is_type(L, 2, "Skin")) return 0;
  lua_settop(L, 4);
  Skin* skin = lua_isnil(L, 2) ? nullptr : static_cast<Skin*>(tolua_tousertype(L, 2, nullptr));
  const bool log = flag_at(L, 3);
  const bool children = flag_at(L, 4);
  // A table met again (a cycle) is skipped: each is skinned once per call.
  lua_pushlightuserdata(L, &visited_key);
  lua_rawget(L, LUA_REGISTRYINDEX);
  const bool outermost = !lua_istable(L, -1);
  if (outermost) {
    lua_pop(L, 1);
    lua_newtable(L);
    lua_pushlightuserdata(L, &visited_key);
    lua_pushvalue(L, -2);
    lua_rawset(L, LUA_REGISTRYINDEX);
  }
  const int visited = lua_gettop(L);
  lua_pushvalue(L, 1);
  lua_rawget(L, visited);
  const bool seen = !lua_isnil(L, -1);
  lua_pop(L, 1);
  if (!seen) {
    lua_pushvalue(L, 1);
    lua_pushboolean(L, 1);
    lua_rawset(L, visited);
    skin_table(L, 1, skin, log, children, 3);
  }
  if (outermost) {
    lua_pushlightuserdata(L, &visited_key);
    lua_pushnil(L);
    lua_rawset(L, LUA_REGISTRYINDEX);
  }
  return 0;
}

}  // namespace

void register_gui_helpers(lua_State* L) {
  tolua_gui_open(L);
  lua_pushlightuserdata(L, &main_thread_key);
  lua_pushthread(L);
  lua_rawset(L, LUA_REGISTRYINDEX);
  make_anchor(L);

  const luaL_Reg globals[] = {
      {"show_widget", &show_widget},           {"hide_widget", &hide_widget},
      {"blend_out_widget", &blend_out_widget}, {"blend_in_widget", &blend_in_widget},
      {"flash_widget", &flash_widget},         {"apply_skin", &apply_skin}};
  for (const luaL_Reg& r : globals) {
    lua_pushcfunction(L, r.func);
    lua_setglobal(L, r.name);
  }

  const luaL_Reg drawing[] = {
      {"draw_point", &draw_point},
      {"draw_line_solid", &draw_line_solid},
      {"draw_line_gradient", &draw_line_gradient},
      {"draw_triangle_solid", &draw_triangle_solid},
      {"draw_rectangle", &draw_rectangle},
      {"draw_rectangle_filled", &draw_rectangle_filled},
      {"draw_rectangle_gradient", &draw_rectangle_gradient},
      {"draw_string", &draw_string},
      {"draw_string_clipped", &draw_string_clipped},
      {"get_string_width", &get_string_width},
      {"get_font_height", &get_font_height},
      {"get_font_char_width", &get_font_char_width},
      {"get_font_name", &get_font_name},
      {"set_shadow_color", &set_shadow_color},
      {"draw_rectangle_textured", &draw_rectangle_textured},
      {"draw_rectangle_textured_with_border", &draw_rectangle_textured_with_border},
      {"draw_rectangle_textured_with_scaled_border", &draw_rectangle_textured_with_scaled_border},
      {"draw_quad_textured", &draw_nothing},
      {"blit_bitmap", &draw_nothing}};
  lua_newtable(L);
  for (const luaL_Reg& r : drawing) {
    lua_pushcfunction(L, r.func);
    lua_setfield(L, -2, r.name);
  }
  lua_setglobal(L, "gui");

  if (EventImportBase* dispatcher = EventImportBase::get_instance()) {
    tolua_pushusertype(L, dispatcher, "EventImportBase");
  } else {
    lua_pushnil(L);
  }
  lua_setglobal(L, "event_import");
}
