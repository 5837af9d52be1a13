#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include <lua.hpp>

#include "core_engine/application_system/lua/lua_signal_handler_app_entity.h"
#include "core_engine/entity_system/entity_manager.h"
#include "core_engine/entity_system/entity_system.h"
#include "core_engine/entity_system/message.h"
#include "core_engine/graphics/engine3d/renderizer/renderizer.h"
#include "core_engine/graphics/types/scripting/rgba_color_package.h"
#include "core_engine/misc/config/global_vars.h"
#include "core_engine/misc/logging/logger.h"
#include "core_engine/misc/lua/lua_helpers.h"
#include "core_engine/misc/scripting/misc_package.h"
#include "core_engine/misc/timers/central_timer.h"
#include "core_engine/platform/desktop/system_services.h"
#include "core_engine/platform/manual_clock.h"
#include "core_engine/platform/steamworks/steamworks_library.h"
#include "game_engine/common_entities/display_entity.h"
#include "game_engine/core/program_entity.h"
#include "games/orvane_online/lib/client/scripting/client_lua_functions.h"
#include "tests/support/quiet_global_vars.h"
#include "tests/support/recording_renderizer.h"

namespace {

// Every function of the client's first share, by input byte.
constexpr const char* kFunctions[] = {
    "get_resource_type",
    "get_texture_info",
    "unpack_rgba_color",
    "get_resolution_list",
    "get_current_resolution",
    "get_current_video_mode",
    "change_resolution",
    "change_game_resolution",
    "center_window",
    "set_window_title",
    "color",
    "set_grayscale",
    "set_color_filter",
    "quit_requested",
    "create_progress_event",
    "launch_web_browser",
    "set_flat_camera_parameters",
    "restart_client",
    "get_client_build",
    "get_video_device",
    "get_last_frame_texture",
    "capture_last_frame_texture",
    "release_last_frame_texture",
};

// Argument values by input byte: R is the last call's first result, F a
// callback that calls back into the functions, O a userdata of a type none
// of them takes.
constexpr const char* kValues[] = {
    "nil",
    "true",
    "false",
    "0",
    "1",
    "-1",
    "3",
    "20",
    "255",
    "300",
    "640",
    "480",
    "16384",
    "16385",
    "0x11223344",
    "4294967295",
    "-2147483649",
    "1e300",
    "0/0",
    "1/0",
    "0.5",
    "-0.5",
    "''",
    "'#FF000080'",
    "'#00FF00'",
    "'not a colour'",
    "'https://example.org/x'",
    "'http://example.org/y'",
    "'file:///etc/passwd'",
    "'javascript:x'",
    "'640'",
    "'x\\0y'",
    "string.rep('a', 5000)",
    "{}",
    "{1, 2}",
    "{300, nil, 3.7, 256}",
    "{'a'}",
    "R",
    "F",
    "print",
    "'F'",
    "O",
    "color(1, 2, 3)",
    "coroutine.create(function() end)",
};

constexpr const char* kPrelude = R"lua(
R = nil
O = io.stdout
function F(...) R = select("#", ...) get_current_resolution() color(...) end
function call(name, ...)
  local ok, first = pcall(_G[name], ...)
  if ok and first ~= nil then R = first end
end
)lua";

// What lives for the whole run: the configuration, the clock, the logger
// and the recording back end taking every mode.
struct World {
  World() {
    logger.set_output_to_file(false);
    logger.set_output_to_screen(false);
    for (const char* name : {"vg_screen_width", "vg_screen_height"}) vars.set_int_var(name, 320);
    vars.set_int_var("vg_screen_bpp", 32);
    RecordingRenderizer::install_factory();
    renderer.reset(Renderizer::create_renderer("opengl", 0, nullptr));
    static_cast<RecordingRenderizer*>(renderer.get())->accept_display_mode = true;
    // No browser starts, and no Steam library is looked for.
    set_url_opener("true");
    SteamworksLibrary::get_instance().set_path_override("/nonexistent/libsteam_api.so");
  }

  QuietGlobalVars vars;
  ManualClock clock;
  Logger logger;
  std::unique_ptr<Renderizer> renderer;
  LuaSignalHandlerAppEntity signals;
};

// What one input gets afresh: the default timer, and the entity system with
// "program":0 and the display on it. What an input left running (fades,
// progress events) dies with its timer.
struct Session {
  Session() {
    EntityManager* manager = system->get_entity_manager();
    manager->create_entity("program", 0, make_program_entity().release());
    auto* init = new Message;
    init->set_int_var("use_config", 1);
    manager->create_entity("display", 0, make_display_entity().release(), init);
    system->update();
  }

  CentralTimer timer;
  std::unique_ptr<EntitySystem> system = std::make_unique<EntitySystem>();
};

Session* current = nullptr;

World& world() {
  static World w;
  return w;
}

// Bytes past the end read as 0.
struct Reader {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  uint8_t byte() { return at < size ? data[at++] : 0; }
  bool done() const { return at >= size; }
};

// Input: statements of a kind byte and its bytes. Kinds 0 to 2: a call, a
// function byte, an argument count byte (0 to 6) and one value byte per
// argument; 3: the clock moves on by 10 ms times the next byte, and one
// frame runs; 4: a full collection.
std::string write_chunk(Reader& in) {
  constexpr size_t kFunctionCount = sizeof kFunctions / sizeof kFunctions[0];
  constexpr size_t kValueCount = sizeof kValues / sizeof kValues[0];
  std::string chunk;
  for (int statements = 0; statements < 64 && !in.done(); ++statements) {
    const uint8_t kind = in.byte() % 5;
    if (kind <= 2) {
      chunk += "call('";
      chunk += kFunctions[in.byte() % kFunctionCount];
      chunk += "'";
      const int count = in.byte() % 7;
      for (int i = 0; i < count; ++i) {
        chunk += ", ";
        chunk += kValues[in.byte() % kValueCount];
      }
      chunk += ")\n";
    } else if (kind == 3) {
      chunk += "pcall(advance, " + std::to_string(10 * in.byte()) + ")\n";
    } else {
      chunk += "collectgarbage('collect')\n";
    }
  }
  return chunk;
}

void run_frame(int64_t ms) {
  world().clock.advance_milliseconds(ms);
  current->timer.update();
  current->system->update();
}

int advance(lua_State* L) {
  run_frame(luaL_optinteger(L, 1, 0));
  return 0;
}

}  // namespace

// Random argument counts and types for every function of the share, in a
// state prepared as the client's screens prepare theirs. Each input gets a
// fresh state and a fresh session.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  World& w = world();
  Session session;
  current = &session;
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  tolua_misc_open(L);
  tolua_rgba_color_open(L);
  register_lua_helpers(L);
  w.signals.register_lua_functions(L);
  register_client_lua_functions(L);
  lua_register(L, "advance", advance);
  if (luaL_dostring(L, kPrelude) != 0) std::abort();
  Reader in{data, size};
  const std::string chunk = write_chunk(in);
  if (luaL_loadstring(L, chunk.c_str()) != 0) std::abort();
  // Statements are protected one by one; the chunk itself never fails.
  if (lua_pcall(L, 0, 0, 0) != 0) {
    std::fprintf(stderr, "%s\n--- script ---\n%s\n", lua_tostring(L, -1), chunk.c_str());
    std::abort();
  }
  run_frame(1000);
  lua_close(L);
  current = nullptr;
  return 0;
}
