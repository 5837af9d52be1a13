#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include <sigc++/sigc++.h>
#include <lua.hpp>

#include "core_engine/gui/widgets/skin.h"
#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct.h"
#include "core_engine/misc/lua/lua_opener.h"

// Skins are Lua scripts that leave a table `ui_theme`. The loader runs them
// in one Lua state of its own, keeps each result by script path and runs a
// script again only when its file is newer. The first load connects the
// skin's resolvers to the GUI resource manager, the texture manager, the
// resource list and the font registry. Main thread only.
class SkinLoader {
 public:
  static constexpr const char* kSkinFolder = "scripts/gui/skins/";
  static constexpr const char* kSkinExtension = ".lua";
  static constexpr const char* kHelpersScript = "common_scripts/helpers.lua";
  // The priority textures are asked for with.
  static constexpr int32_t kPriority = 100;
  // A skin whose `ui_theme` would convert to more values than this, or
  // nests tables deeper, is refused: a few lines of script can make tables
  // that share tables, and the conversion copies each share.
  static constexpr size_t kMaxValues = 200000;
  static constexpr int32_t kMaxTableDepth = 32;

  // The cached skin of the name's script, or the empty skin. Entries live
  // until the process ends, so the reference stays valid and shows later
  // reloads.
  static Skin& load_skin(const std::string& name);
  // A bare name (no folder, no extension) gets the skins folder and the
  // extension; any other name is a path as it stands.
  static std::string skin_path(const std::string& name);
  // The skin returned when none can be made.
  static Skin& get_empty_skin();
  // Lua arrays (tables whose keys are all numbers) in `record`, at any
  // depth, become arrays of doubles.
  static void convert_arrays(DynamicDataStruct& record);
  // Connects the five resolvers unless the first one has a handler.
  static void connect_resolvers();

  // How the skin state is prepared, in order.
  static std::span<const LuaOpener> state_openers();
  // The skin state, made when there is none; null when it cannot be made.
  static lua_State* get_state();
  // Closes the skin state; the next load makes a new one (cached skins
  // stay).
  static void close_state();
};

// The Lua global and engine entry of the same name.
inline Skin& load_skin(const std::string& name) {
  return SkinLoader::load_skin(name);
}
