/*
 * Gives the client's scripts global functions for textures, colours, screen filter fades, the
 * display, the program and web pages. Each function takes its arguments from the Lua stack, finds
 * the renderer or entity it needs at call time, pushes its results and returns how many there are.
 * No engine pointer is kept between calls, so a missing renderer or entity shows up as no result,
 * nil or a neutral value instead of an error. The fades and progress events outlive the call that
 * makes them: they are timed events whose signal drives a step function or a script callback. The
 * table near the end pairs names with functions, and registration walks it once per Lua state.
 */
#include "games/orvane_online/lib/client/scripting/client_lua_functions.h"

#include <cstdint>
#include <cstdio>
#include <string>

#include <tolua++.h>

#include "core_engine/entity_system/entity_manager.h"
#include "core_engine/entity_system/entity_system.h"
#include "core_engine/graphics/engine3d/renderizer/renderizer.h"
#include "core_engine/graphics/engine3d/renderizer/texture_handle.h"
#include "core_engine/graphics/engine3d/shader_system/material_parameter.h"
#include "core_engine/graphics/engine3d/shader_system/vector_material_parameter.h"
#include "core_engine/graphics/types/rgba_color.h"
#include "core_engine/graphics/types/scripting/rgba_color_package.h"
#include "core_engine/graphics/types/texture.h"
#include "core_engine/math/vector4d.h"
#include "core_engine/misc/lua/tolua_number.h"
#include "core_engine/misc/scripting/misc_package.h"
#include "core_engine/misc/timers/progress_event.h"
#include "core_engine/resource_system/manager/resource_list_manager.h"
#include "game_engine/common_entities/display_constants.h"
#include "game_engine/common_entities/display_entity.h"
#include "game_engine/core/client_base.h"
#include "game_engine/core/program_entity.h"
#include "games/orvane_online/lib/client/scripting/client_lua_constants.h"
#include "games/orvane_online/lib/client/scripting/open_web_page.h"

namespace {

namespace k = client_lua_constants;

// The name of the renderer's global parameter that both fades write; without a parameter of this
// name no fade starts.
constexpr const char* kColorFilter = "ColorFilter";
// Used when set_color_filter gets no colour: opaque white, so the fade changes only the fourth
// component, up to 1.
const RGBA_Color kDefaultFilterColor(255, 255, 255, 255);

// Argument i as an integer of type T; a missing or non-number argument
// reads as 0.
template <typename T>
T int_arg(lua_State* L, int i) {
  return script_number_cast<T>(lua_tonumber(L, i));
}
// Argument i as an integer, or `fallback` when it is missing or nil.
int32_t int_arg_or(lua_State* L, int i, int32_t fallback) {
  // The fallback covers only a missing or nil argument: a text that is no number still reads as 0.
  return lua_isnoneornil(L, i) ? fallback : int_arg<int32_t>(L, i);
}

// Null when the entity system, its manager or the entity is missing. Callers pass the result
// straight to dynamic_cast, which turns null into null, so one test covers a missing entity and
// one of another class.
Entity* find_entity(const char* name) {
  EntitySystem* system = EntitySystem::get_instance();
  EntityManager* manager = system ? system->get_entity_manager() : nullptr;
  return manager ? manager->get_entity(name, 0) : nullptr;
}

// Expects the table on top of the stack. The pushed value moves it to -2, and lua_setfield pops
// the value, so the table is on top again for the next field.
void set_field(lua_State* L, const char* key, lua_Number value) {
  lua_pushnumber(L, value);
  lua_setfield(L, -2, key);
}

std::string size_text(uint32_t width, uint32_t height) {
  // Two ints of at most 11 characters each, the "x" and the final zero take 24 bytes, so the text
  // is never cut. 1920 and 1080 give "1920x1080".
  char text[32];
  std::snprintf(text, sizeof text, "%ix%i", static_cast<int>(width), static_cast<int>(height));
  return text;
}

// Takes 64 bits so that the test comes before the narrowing to uint32_t: 4294968320 would narrow
// to 1024 and pass, but is refused here.
bool side_in_bounds(int64_t side) {
  return side >= 1 && side <= display_constants::kMaxScreenSide;
}

// Answers in the same form as a failed mode change in change_resolution: false, a code and a text,
// so a script handles both alike.
int push_invalid_size(lua_State* L) {
  lua_pushboolean(L, 0);
  lua_pushinteger(L, k::kInvalidSizeCode);
  lua_pushstring(L, k::kInvalidSizeText);
  return 3;
}

// The four bytes of a colour component: the number truncated, low 8 bits.
int component(lua_State* L, int i) {
  // Values wrap instead of being clamped: 256 becomes 0, 300 becomes 44 and -1 becomes 255.
  return int_arg<int32_t>(L, i) & 0xff;
}

// ---- Resources and textures.

int get_resource_type(lua_State* L) {
  ResourceListManager* list = ResourceListManager::get_instance();
  const std::string type = list ? list->get_resource_type(int_arg<int32_t>(L, 1)) : std::string();
  if (type.empty()) {
    lua_pushnil(L);
  } else {
    lua_pushstring(L, type.c_str());
  }
  return 1;
}

int get_texture_info(lua_State* L) {
  const auto id = int_arg<uint32_t>(L, 1);
  Renderizer* r = Renderizer::get_instance();
  // An id of 0 stands for no texture and is not looked up. Returning no values reads as nil in a
  // script's assignment.
  if (id == 0 || !r) return 0;
  CSPTexture texture = r->get_texture(id);
  if (!texture) return 0;
  lua_newtable(L);
  lua_pushstring(L, texture->get_name().c_str());
  lua_setfield(L, -2, "name");
  lua_pushstring(L, texture->get_filename().c_str());
  lua_setfield(L, -2, "filename");
  set_field(L, "width", texture->get_width());
  set_field(L, "height", texture->get_height());
  set_field(L, "depth", texture->get_depth());
  set_field(L, "frame_count", texture->get_frame_count());
  set_field(L, "mipmaps", texture->get_mip_count(0));
  set_field(L, "mipmaps_mode", texture->get_mipmaps_mode());
  set_field(L, "compression", texture->get_compression_mode());
  // The size is asked for only when the texture has a frame; otherwise the field is 0, so the key
  // is present either way.
  set_field(L, "dds_size", texture->get_frame_count() > 0 ? texture->get_mip_size(-1, 0) : 0);
  return 1;
}

// ---- Colours.

int unpack_rgba_color(lua_State* L) {
  // Red is in the lowest byte: 0xFF804020 gives red 32, green 64, blue 128 and alpha 255. The
  // number form of color() has red in the highest byte, so the two do not undo each other.
  const auto v = int_arg<uint32_t>(L, 1);
  lua_newtable(L);
  set_field(L, "red", v & 0xff);
  set_field(L, "green", (v >> 8) & 0xff);
  set_field(L, "blue", (v >> 16) & 0xff);
  set_field(L, "alpha", v >> 24);
  return 1;
}

// One argument is a packed number, a text or a table; any other type leaves opaque black. Any
// other count is read as separate red, green and blue, with alpha taken only when there are
// exactly four arguments. A call without arguments also gives opaque black.
int color(lua_State* L) {
  const int count = lua_gettop(L);
  auto* made = new RGBA_Color(0, 0, 0, 255);
  if (count == 1) {
    switch (lua_type(L, 1)) {
      case LUA_TNUMBER: {
        const auto v = int_arg<uint32_t>(L, 1);
        // Red comes from the highest byte and alpha from the lowest: 0xFF8000C0 gives 255, 128, 0,
        // 192.
        made->set(static_cast<int>(v >> 24), static_cast<int>((v >> 16) & 0xff),
                  static_cast<int>((v >> 8) & 0xff), static_cast<int>(v & 0xff));
        break;
      }
      case LUA_TSTRING:
        made->set(lua_tostring(L, 1), 255);
        break;
      case LUA_TTABLE: {
        int parts[4];
        for (int i = 0; i < 4; ++i) {
          lua_rawgeti(L, 1, i + 1);
          // An absent entry counts as 255, so {10, 20} becomes 10, 20, 255, 255. Separate
          // arguments differ: there a missing component reads as 0. The pop below keeps the stack
          // level for the next entry.
          parts[i] = lua_isnil(L, -1) ? 255 : component(L, -1);
          lua_pop(L, 1);
        }
        made->set(parts[0], parts[1], parts[2], parts[3]);
        break;
      }
      default:
        break;
    }
  } else {
    int parts[3];
    for (int i = 0; i < 3; ++i) {
      // A nil argument is there; a missing one reads as 0.
      parts[i] = (i < count && lua_isnil(L, i + 1)) ? 255 : component(L, i + 1);
    }
    const int alpha = (count == 4 && !lua_isnil(L, 4)) ? component(L, 4) : 255;
    made->set(parts[0], parts[1], parts[2], alpha);
  }
  // Lua owns the object from here on, and its garbage collector deletes it.
  tolua_pushusertype_and_takeownership(L, made, "RGBA_Color");
  return 1;
}

// ---- Fades of the screen's colour filter.

// One step of a fade: the filter looked up again (it may be gone).
void set_filter(const Vector4D& value) {
  Renderizer* r = Renderizer::get_instance();
  if (!r) return;
  if (VectorMaterialParameter* filter =
          MaterialParameter::as_kind1(r->get_global_parameter(kColorFilter))) {
    filter->set_value(value);
  }
}

void grayscale_step(int v) {
  // The cast comes before the division, as whole numbers would give 0 for each step below 20. Step
  // 10 gives 0.5.
  set_filter(Vector4D(1.0f, 1.0f, 1.0f, static_cast<float>(v) / k::kFadeSteps));
}

void color_filter_step(RGBA_Color c, int v) {
  // The colour's own alpha is the fade's far end. It is scaled and cut to a whole byte before the
  // division: alpha 255 at step 5 is 63.75, stored as 63, and reaches the filter as about 0.247.
  const auto alpha = static_cast<uint8_t>(c.alpha * (static_cast<float>(v) / k::kFadeSteps));
  set_filter(Vector4D(c.red / k::kColorDivisor, c.green / k::kColorDivisor,
                      c.blue / k::kColorDivisor, alpha / k::kColorDivisor));
}

// A fade in or out of 21 steps; nothing without the filter parameter. The
// event frees itself after its last step.
ProgressEvent* start_fade(bool on) {
  Renderizer* r = Renderizer::get_instance();
  if (!r || !r->get_global_parameter(kColorFilter)) return nullptr;
  // Fading in counts 0 to 20 and fading out 20 to 0, so the first and last steps are 20 intervals
  // of 50 ms, one second, apart. The caller connects its step function to the returned event and
  // must not delete it.
  return on ? new ProgressEvent(0, k::kFadeSteps, 1, k::kFadeIntervalMs)
            : new ProgressEvent(k::kFadeSteps, 0, -1, k::kFadeIntervalMs);
}

int set_grayscale(lua_State* L) {
  // Only a real boolean counts; nil, a number or no argument does nothing, though Lua itself would
  // treat them as true or false.
  if (!lua_isboolean(L, 1)) return 0;
  if (ProgressEvent* fade = start_fade(lua_toboolean(L, 1) != 0)) {
    fade->event.connect(sigc::ptr_fun(&grayscale_step));
  }
  return 0;
}

int set_color_filter(lua_State* L) {
  if (!lua_isboolean(L, 1)) return 0;
  RGBA_Color c = kDefaultFilterColor;
  if (!lua_isnone(L, 2)) {
    tolua_Error error;
    if (!tolua_isusertype(L, 2, "const RGBA_Color", 0, &error)) {
      // This raises a Lua error and does not come back, so a wrong type starts no fade.
      tolua_error(L, "#ferror in function 'set_color_filter'.", &error);
      return 0;
    }
    // tolua++ accepts nil as a user type and then hands back a null pointer, so an explicit nil
    // keeps the default colour.
    if (const auto* given = static_cast<const RGBA_Color*>(tolua_tousertype(L, 2, nullptr))) {
      c = *given;
    }
  }
  if (ProgressEvent* fade = start_fade(lua_toboolean(L, 1) != 0)) {
    // The signal supplies only the step, so the colour is bound in front of it. The slot holds its
    // own copy, and Lua may collect the script's colour object while the fade runs.
    fade->event.connect(sigc::bind<0>(sigc::ptr_fun(&color_filter_step), c));
  }
  return 0;
}

// ---- Display and window.

int get_resolution_list(lua_State* L) {
  // Made before the renderer is looked for, so a script gets a table it can walk even when there
  // is no renderer.
  lua_newtable(L);
  Renderizer* r = Renderizer::get_instance();
  if (!r) return 1;
  int index = 1;
  for (const VideoMode& mode : r->get_video_mode_list()) {
    lua_pushstring(L, size_text(mode.width, mode.height).c_str());
    lua_rawseti(L, -2, index++);
  }
  return 1;
}

int get_current_resolution(lua_State* L) {
  Renderizer* r = Renderizer::get_instance();
  if (!r) return 0;
  lua_pushstring(L, size_text(r->current_mode.width, r->current_mode.height).c_str());
  return 1;
}

int get_current_video_mode(lua_State* L) {
  Renderizer* r = Renderizer::get_instance();
  if (!r) return 0;
  lua_newtable(L);
  set_field(L, "width", r->current_mode.width);
  set_field(L, "height", r->current_mode.height);
  lua_pushboolean(L, r->current_mode.fullscreen != 0);
  lua_setfield(L, -2, "fullscreen");
  return 1;
}

int change_resolution(lua_State* L) {
  const int count = lua_gettop(L);
  if (count < 2 || !lua_isnumber(L, 1) || !lua_isnumber(L, 2)) return 0;
  Renderizer* r = Renderizer::get_instance();
  auto* display = dynamic_cast<DisplayEntity*>(find_entity("display"));
  if (!r || !display) return 0;
  // The third argument is read as a number, where anything but 0 means full screen; a Lua boolean
  // reads as 0. Without it the current setting stays.
  const bool fullscreen = count >= 3 ? lua_tonumber(L, 3) != 0 : r->current_mode.fullscreen != 0;
  const auto width = int_arg<int64_t>(L, 1);
  const auto height = int_arg<int64_t>(L, 2);
  if (!side_in_bounds(width) || !side_in_bounds(height)) return push_invalid_size(L);
  if (display->set_video_mode(static_cast<uint32_t>(width), static_cast<uint32_t>(height),
                              r->current_mode.bits_per_pixel, fullscreen)) {
    lua_pushboolean(L, 1);
    return 1;
  }
  // Fetched only after a failed change, to tell the script why the display refused the mode.
  const Renderizer::VideoError error = r->take_video_error();
  lua_pushboolean(L, 0);
  lua_pushinteger(L, error.code);
  lua_pushstring(L, error.text.c_str());
  return 3;
}

int change_game_resolution(lua_State* L) {
  Renderizer* r = Renderizer::get_instance();
  if (!r) return 0;
  // Starts from a copy of the current mode, so a side left out or nil keeps its value, and so do
  // colour depth and full screen. The change goes straight to the renderer, not through the
  // display entity, and success returns nothing.
  VideoMode mode = r->current_mode;
  const int64_t width = lua_isnoneornil(L, 1) ? mode.width : int_arg<int64_t>(L, 1);
  const int64_t height = lua_isnoneornil(L, 2) ? mode.height : int_arg<int64_t>(L, 2);
  if (!side_in_bounds(width) || !side_in_bounds(height)) return push_invalid_size(L);
  mode.width = static_cast<uint32_t>(width);
  mode.height = static_cast<uint32_t>(height);
  r->change_video_mode(mode);
  return 0;
}

int center_window(lua_State*) {
  if (Renderizer* r = Renderizer::get_instance()) {
    // The window is hidden while it moves and shown afterwards, even if it was hidden before the
    // call.
    r->set_window_shown(false);
    r->center_window();
    r->set_window_shown(true);
  }
  return 0;
}

int set_window_title(lua_State* L) {
  Renderizer* r = Renderizer::get_instance();
  // Only a text (or a number, which Lua reads as one) names the window.
  if (r && lua_isstring(L, 1)) r->set_window_title(lua_tostring(L, 1));
  return 0;
}

int get_video_device(lua_State* L) {
  Renderizer* r = Renderizer::get_instance();
  lua_pushstring(L, r ? r->get_video_device_description().c_str() : "");
  return 1;
}

int get_last_frame_texture(lua_State* L) {
  Renderizer* r = Renderizer::get_instance();
  CSPTextureHandle handle = r ? r->get_last_frame_texture() : CSPTextureHandle();
  // The script gets a bare number that holds no reference to the texture; 0 means there is none,
  // which get_texture_info also answers with nothing.
  lua_pushnumber(L, handle ? handle->get_texture_id() : 0);
  return 1;
}

int capture_last_frame_texture(lua_State*) {
  if (Renderizer* r = Renderizer::get_instance()) r->capture_last_frame_texture();
  return 0;
}

int release_last_frame_texture(lua_State*) {
  if (Renderizer* r = Renderizer::get_instance()) r->release_last_frame_texture();
  return 0;
}

int set_flat_camera_parameters(lua_State*) {
  return 0;
}

// ---- Program.

int quit_requested(lua_State* L) {
  auto* program = dynamic_cast<ProgramEntity*>(find_entity("program"));
  lua_pushboolean(L, program && program->is_quit_requested());
  return 1;
}

int restart_client(lua_State*) {
  if (EntitySystem* system = EntitySystem::get_instance()) {
    // Nothing restarts within this call: it only posts a request to the program entity.
    system->post_message("request_restart", "program", 0);
  }
  return 0;
}

int get_client_build(lua_State* L) {
  lua_pushinteger(L, ClientBase::kBuildNumber);
  return 1;
}

int create_progress_event(lua_State* L) {
  const int count = lua_gettop(L);
  const auto begin = int_arg<int32_t>(L, 1);
  const int32_t end = int_arg_or(L, 2, k::kProgressDefaultEnd);
  const int32_t step = int_arg_or(L, 3, k::kProgressDefaultStep);
  const int32_t interval = int_arg_or(L, 4, k::kProgressDefaultIntervalMs);
  // connect_signal takes a function or the name of one.
  if (lua_type(L, 5) != LUA_TFUNCTION && lua_type(L, 5) != LUA_TSTRING) {
    // The checks come before the event is created, because luaL_error leaves the function at once
    // and would abandon an event already made.
    return luaL_error(L, "create_progress_event: a callback function expected");
  }
  lua_getglobal(L, "connect_signal");
  if (!lua_isfunction(L, -1)) {
    return luaL_error(L, "create_progress_event: connect_signal is missing");
  }
  auto* event = new ProgressEvent(begin, end, step, interval);
  // Pushed without ownership, like the event itself below, so Lua's collector does not delete
  // either. The signal is a member of the event and is valid only as long as the event is.
  tolua_pushusertype(L, &event->event, "sigc::signal1<void,int>");
  lua_pushvalue(L, 5);
  // The count taken on entry decides, not the stack: with five arguments, index 6 now holds
  // connect_signal itself. A sixth argument is passed on even when it is nil.
  if (count >= 6) lua_pushvalue(L, 6);
  lua_call(L, count >= 6 ? 3 : 2, 0);
  tolua_pushusertype(L, event, "ProgressEvent");
  return 1;
}

int launch_web_browser(lua_State* L) {
  if (lua_type(L, 1) == LUA_TSTRING) {
    size_t length = 0;
    const char* text = lua_tolstring(L, 1, &length);
    // Built with its length so that a zero byte inside the text is kept and open_web_page can
    // refuse it, instead of opening the part before it.
    open_web_page(std::string(text, length));
  }
  return 0;
}

struct Row {
  const char* name;
  lua_CFunction function;
};

// In registration order, which has no other effect; later shares add their
// rows where they belong.
constexpr Row kFunctions[] = {
    {"get_resource_type", get_resource_type},
    {"get_texture_info", get_texture_info},
    {"unpack_rgba_color", unpack_rgba_color},
    {"get_resolution_list", get_resolution_list},
    {"get_current_resolution", get_current_resolution},
    {"get_current_video_mode", get_current_video_mode},
    {"change_resolution", change_resolution},
    {"change_game_resolution", change_game_resolution},
    {"center_window", center_window},
    {"set_window_title", set_window_title},
    {"color", color},
    {"set_grayscale", set_grayscale},
    {"set_color_filter", set_color_filter},
    {"quit_requested", quit_requested},
    {"create_progress_event", create_progress_event},
    {"launch_web_browser", launch_web_browser},
    {"set_flat_camera_parameters", set_flat_camera_parameters},
    {"restart_client", restart_client},
    {"get_client_build", get_client_build},
    {"get_video_device", get_video_device},
    {"get_last_frame_texture", get_last_frame_texture},
    {"capture_last_frame_texture", capture_last_frame_texture},
    {"release_last_frame_texture", release_last_frame_texture},
};

// tolua++ keeps each type's metatable in the registry under the type's name, so nil there means
// its package has not been opened. The pop leaves the stack as it was.
bool has_type(lua_State* L, const char* name) {
  luaL_getmetatable(L, name);
  const bool known = !lua_isnil(L, -1);
  lua_pop(L, 1);
  return known;
}

}  // namespace

void register_client_lua_functions(lua_State* L) {
  // The types the functions push; a state prepared without their packages
  // gets them here.
  if (!has_type(L, "ProgressEvent")) tolua_misc_open(L);
  if (!has_type(L, "RGBA_Color")) tolua_rgba_color_open(L);
  // lua_register replaces a global of the same name, so of two definitions the later one counts.
  // connect_signal is not checked here; create_progress_event looks it up on each call.
  for (const Row& row : kFunctions) lua_register(L, row.name, row.function);
}
