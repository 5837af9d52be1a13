/*
 * Turns skin scripts into cached Skin records. load_skin resolves the name to a path, gets the
 * shared Lua state, compares the script's time with the cached one, runs the script if needed,
 * checks the size of the table it left, and converts that table to a record whose numeric tables
 * become arrays of doubles. The Lua state and the cache sit side by side in one static object, so
 * closing the state leaves the cached skins in place. The resolvers, which turn resource numbers,
 * names and font descriptions into ids, are connected once the state is prepared.
 */
#include "core_engine/gui_extension/bindings/resource_system_extension/skin_loader.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core_engine/gui/resources/font_manager.h"
#include "core_engine/gui/resources/gui_resource_manager.h"
#include "core_engine/gui_extension/bindings/resource_system_extension/gui_helpers.h"
#include "core_engine/misc/logging/logger.h"
#include "core_engine/misc/lua/lua_helpers.h"
#include "core_engine/misc/lua/lua_table.h"
#include "core_engine/misc/scripting/misc_package.h"
#include "core_engine/resource_system/manager/resource_list_manager.h"
#include "core_engine/resource_system_extension/bindings/script_manager/script_manager.h"
#include "core_engine/resource_system_extension/bindings/texture_manager.h"

namespace {

constexpr const char* kModule = "SkinLoader";

// The skin is given the address of `changed`, so an entry must stay where it was made; the cache
// holds entries by pointer and does not erase them.
struct CacheEntry {
  Skin skin;
  sigc::signal<void()> changed;
  int64_t time = 0;
};

struct LoaderState {
  lua_State* L = nullptr;
  std::map<std::string, std::unique_ptr<CacheEntry>> cache;
  Skin empty;

  ~LoaderState() {
    if (L) lua_close(L);
    L = nullptr;
  }
};

LoaderState& loader() {
  static LoaderState state;
  return state;
}

int32_t gui_texture(int32_t resource_id) {
  GUIResourceManager* manager = GUIResourceManager::get_instance();
  return manager ? static_cast<int32_t>(manager->get_texture(resource_id, SkinLoader::kPriority))
                 : 0;
}

int32_t manager_texture(int32_t resource_id) {
  TextureManager* textures = TextureManager::get_singleton_instance();
  return textures ? static_cast<int32_t>(textures->get_texture(resource_id, SkinLoader::kPriority))
                  : 0;
}

// The listed resource id of a name; -1 without a list or a match.
int32_t listed_id(const std::string& name) {
  ResourceListManager* list = ResourceListManager::get_instance();
  return list ? list->get_type_id(name) : -1;
}

int32_t gui_texture_by_name(const std::string& name) {
  const int32_t id = listed_id(name);
  return id < 0 ? 0 : gui_texture(id);
}

int32_t manager_texture_by_name(const std::string& name) {
  const int32_t id = listed_id(name);
  return id < 0 ? -1 : manager_texture(id);
}

uint32_t font_id(const FontDescription& description) {
  FontManager* fonts = FontManager::get_singleton_instance();
  return fonts ? fonts->get_font_id(description) : 0;
}

// Counts the values converting the table at the top of the stack would
// make, as the conversion makes them: a table reached twice counts twice.
// False as soon as the count passes the limit or the tables nest too deep.
bool within_skin_bounds(lua_State* L, int32_t depth, size_t& count) {
  // The table load_skin passes in is level 1, so 32 levels pass and a table at level 33 is
  // refused, which also ends the walk of a table that contains itself. The stack must grow first,
  // because a level keeps its key and value there while the next level runs.
  if (depth > SkinLoader::kMaxTableDepth || !lua_checkstack(L, 3)) return false;
  lua_pushnil(L);
  while (lua_next(L, -2) != 0) {
    // Shared tables add up fast: when each table holds the next one twice, the levels add 2, 4, 8
    // and so on, which makes 131070 values after 16 levels and 262142 after 17, past the limit
    // with fewer than twenty tables.
    if (++count > SkinLoader::kMaxValues) {
      lua_pop(L, 2);
      return false;
    }
    if (lua_istable(L, -1) && !within_skin_bounds(L, depth + 1, count)) {
      lua_pop(L, 2);
      return false;
    }
    lua_pop(L, 1);
  }
  return true;
}

}  // namespace

std::string SkinLoader::skin_path(const std::string& name) {
  // A name with a folder or an extension is a path already.
  if (name.find_first_of("/\\.") != std::string::npos) return name;
  // "dark" becomes "scripts/gui/skins/dark.lua", while "dark.lua" has a dot and is returned
  // without the folder.
  return kSkinFolder + name + kSkinExtension;
}

Skin& SkinLoader::get_empty_skin() {
  return loader().empty;
}

std::span<const LuaOpener> SkinLoader::state_openers() {
  static const LuaOpener kOpeners[] = {
      {"luaL_openlibs", &luaL_openlibs},
      {"tolua_misc_open", [](lua_State* L) { tolua_misc_open(L); }},
      {"register_gui_helpers", &register_gui_helpers},
      {"register_lua_helpers", &register_lua_helpers},
      {kHelpersScript,
       [](lua_State* L) {
         // This opener comes last, so the script can use what the ones above registered. A failure
         // is logged and the state is used without the helpers.
         if (ScriptManager::run_script(L, kHelpersScript) != 0) {
           log_message("Error loading helpers script", kModule, Logger::ERROR_MINOR, __FILE__,
                       __LINE__);
         }
       }},
  };
  return kOpeners;
}

lua_State* SkinLoader::get_state() {
  LoaderState& state = loader();
  if (state.L) return state.L;
  lua_State* L = luaL_newstate();
  if (!L) return nullptr;
  // Stored before the openers run, so one that asks for the state gets this one instead of making
  // a second.
  state.L = L;
  LuaOpener::run_all(L, state_openers());
  connect_resolvers();
  return L;
}

void SkinLoader::close_state() {
  LoaderState& state = loader();
  if (state.L) lua_close(state.L);
  state.L = nullptr;
}

void SkinLoader::connect_resolvers() {
  // The signals are static and outlive a closed Lua state, so preparing a new state must not
  // connect the handlers twice.
  if (!Skin::image_by_resource_number.empty()) return;
  Skin::image_by_resource_number.connect(sigc::ptr_fun(&gui_texture));
  Skin::texture_by_resource_number.connect(sigc::ptr_fun(&manager_texture));
  Skin::image_by_resource_name.connect(sigc::ptr_fun(&gui_texture_by_name));
  Skin::texture_by_resource_name.connect(sigc::ptr_fun(&manager_texture_by_name));
  Skin::font_by_description.connect(sigc::ptr_fun(&font_id));
}

void SkinLoader::convert_arrays(DynamicDataStruct& record) {
  // Changes are collected here and applied after the loop, so the record is not altered while it
  // is being iterated.
  DynamicDataStruct replacements;
  for (auto it = record.begin(); it != record.end(); ++it) {
    if (it->type() != DynamicDataStruct::T_DDS) continue;
    DynamicDataStruct& nested = DynamicDataStruct::get_dynamic_data_struct_var(it);
    if (nested.empty()) continue;
    const std::vector<DynamicDataStruct::VarKey> keys = nested.get_var_list();
    bool all_numbers = true;
    for (const auto& key : keys) all_numbers &= key.kind == DynamicDataStruct::VarKey::NUMBERED;
    // A mixed table such as {1, 2, name = 3} stays a record, and the arrays nested inside it are
    // converted instead.
    if (!all_numbers) {
      convert_arrays(nested);
      continue;
    }
    // Values follow the key list and gaps close up: keys 1, 2 and 4 give three doubles, not four.
    std::vector<double> values;
    values.reserve(keys.size());
    for (const auto& key : keys) {
      const DynamicDataStruct::Var* value = nested.lookup(key);
      values.push_back(value ? value->to_double() : 0.0);
    }
    const DynamicDataStruct::VarKey& key = it.key();
    const std::string name =
        key.kind == DynamicDataStruct::VarKey::NAMED ? key.to_string() : "<NULL>";
    replacements.set_double_array_var(name, &values);
  }
  for (const auto& key : replacements.get_var_list()) {
    record.delete_var(key);
    record.set_double_array_var(key, &replacements.get_double_array_var(key));
  }
}

Skin& SkinLoader::load_skin(const std::string& name) {
  LoaderState& state = loader();
  const std::string path = skin_path(name);
  lua_State* L = get_state();
  if (!L) return state.empty;
  const int64_t time = ScriptManager::get_script_time(path);
  const auto cached = state.cache.find(path);
  if (cached != state.cache.end() && cached->second->time >= time) return cached->second->skin;

  // A failed run returns the empty skin and leaves an older cache entry and its time as they were,
  // so the next load tries the script again.
  if (ScriptManager::run_script(L, path) != 0) {
    log_message("Error loading skin script", kModule, Logger::ERROR_MINOR, __FILE__, __LINE__);
    return state.empty;
  }
  lua_getglobal(L, "ui_theme");
  size_t count = 0;
  const bool bounded = !lua_istable(L, -1) || within_skin_bounds(L, 1, count);
  lua_pop(L, 1);
  if (!bounded) {
    lua_pushnil(L);
    lua_setglobal(L, "ui_theme");
    lua_gc(L, LUA_GCCOLLECT, 0);
    log_message("Skin " + path + " holds more than " + std::to_string(kMaxValues) +
                    " values or tables nested deeper than " + std::to_string(kMaxTableDepth) +
                    " levels; not loaded\n",
                kModule, Logger::ERROR_MINOR, __FILE__, __LINE__);
    return state.empty;
  }
  // Skins hold plain values: no script object reaches the record.
  DynamicDataStruct record = lua_table(L, "ui_theme").to_dds(false);
  lua_gc(L, LUA_GCCOLLECT, 0);
  convert_arrays(record);

  std::unique_ptr<CacheEntry>& entry = state.cache[path];
  if (!entry) entry = std::make_unique<CacheEntry>();
  static_cast<DynamicDataStruct&>(entry->skin) = record;
  entry->skin.set_associated(&entry->changed);
  entry->time = time;
  return entry->skin;
}
