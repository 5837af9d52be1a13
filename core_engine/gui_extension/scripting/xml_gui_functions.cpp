#include "core_engine/gui_extension/scripting/xml_gui_functions.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include <tinyxml.h>
#include <tolua++.h>

#include "core_engine/gui/scripting/widget_script_api.h"
#include "core_engine/gui/widgets/skin.h"
#include "core_engine/gui/widgets/widget.h"
#include "core_engine/gui_extension/lua_table_ref.h"
#include "core_engine/gui_extension/scripting/gui_extension_package.h"
#include "core_engine/gui_extension/xml_gui.h"
#include "core_engine/misc/logging/logger.h"
#include "core_engine/misc/logging/text_functions.h"
#include "core_engine/misc/lua/lua_helpers.h"
#include "core_engine/misc/xml/xml_parser.h"
#include "core_engine/resource_system_extension/bindings/script_manager/script_manager.h"

namespace {

// Names this long or longer leave no room in the path buffer.
constexpr size_t kPathBufferSize = 256;
constexpr size_t kPathReserve = 26;
constexpr const char* kDescriptionFolder = "scripts/interface/xml/";

std::string description_path(const std::string& name) {
  if (name.size() + kPathReserve >= kPathBufferSize) return std::string();
  std::string path;
  if (name.find_first_of("/\\") == std::string::npos) path = kDescriptionFolder;
  path += name;
  if (name.find('.') == std::string::npos) path += ".xml";
  return path;
}

// The skin argument at `index`: a name goes through the global load_skin
// first (unprotected, as scripts call it); anything but a Skin gives none.
const Skin* read_skin(lua_State* L, int index) {
  if (lua_gettop(L) < index) return nullptr;
  if (lua_isstring(L, index)) {
    lua_getglobal(L, "load_skin");
    lua_pushvalue(L, index);
    lua_call(L, 1, 1);
    lua_replace(L, index);
  }
  tolua_Error error;
  if (lua_isuserdata(L, index) && tolua_isusertype(L, index, "Skin", 0, &error)) {
    return static_cast<const Skin*>(tolua_tousertype(L, index, nullptr));
  }
  return nullptr;
}

enum class Parsed { OK, MISSING, BROKEN };

Parsed parse(std::string_view text, TiXmlDocument& document, std::string& message,
             const std::string& path) {
  const XmlParseResult result = parse_xml(text, document);
  if (result.refusal == XmlRefusal::NONE) return Parsed::OK;
  const int line = result.refusal == XmlRefusal::NOT_WELL_FORMED ? document.ErrorRow() : 1;
  const std::string text_of_error = result.refusal == XmlRefusal::NOT_WELL_FORMED
                                        ? std::string(document.ErrorDesc())
                                        : result.detail;
  message = " " + path + ":" + std::to_string(line) + ": " + text_of_error;
  return Parsed::BROKEN;
}

// The disk copy, when the text given did not parse.
Parsed parse_from_disk(const std::string& path, TiXmlDocument& document, std::string& message) {
  if (path.empty()) return Parsed::MISSING;
  std::ifstream in(path, std::ios::binary);
  if (!in) return Parsed::MISSING;
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return parse(text, document, message, path);
}

[[noreturn]] void raise_broken(lua_State* L, const std::string& message) {
  log_message(message, "XMLGUI", Logger::ERROR_SEVERE, __FILE__, __LINE__);
  lua_pushlstring(L, message.data(), message.size());
  lua_error(L);
  __builtin_unreachable();
}

// Builds into a new table on top. Every widget is watched, so a script's
// values empty when the engine destroys one; the table owns the widgets no
// parent will delete, the roots of the built trees.
void build(lua_State* L, const TiXmlDocument& document, const Skin* skin, const std::string& path) {
  lua_newtable(L);
  const int table_index = lua_gettop(L);
  std::vector<Widget*> roots;
  {
    LuaTableRef table(L, table_index);
    XMLGUI gui(document, skin, path);
    gui.load_into(table);
    // Each built tree goes with its root: a child the script kept empties
    // with it instead of living on alone.
    for (Widget* widget : gui.get_built()) {
      if (widget->get_parent() != nullptr) {
        widget->set_parent_deletes();
      } else {
        roots.push_back(widget);
      }
    }
  }
  std::unordered_set<Widget*> handed;
  lua_pushnil(L);
  while (lua_next(L, table_index) != 0) {
    if (lua_isuserdata(L, -1)) {
      auto* widget = static_cast<Widget*>(tolua_tousertype(L, -1, nullptr));
      if (widget != nullptr) {
        script_watch_widget(L, widget, tolua_typename(L, -1));
        lua_pop(L, 1);  // the type name
        if (widget->get_parent() == nullptr && handed.insert(widget).second) {
          tolua_register_gc(L, lua_gettop(L));
        }
      }
    }
    lua_pop(L, 1);
  }
  // A root the table lost (a later widget took its id, or its class is not
  // bound) has no owner left: it goes now with its tree.
  for (Widget* root : roots) {
    if (handed.count(root) != 0) continue;
    log_message(" " + path + ": top-level widget of class " + root->get_type() +
                    " has no entry in the table (duplicate id or unbound class); freed\n",
                "XMLGUI", Logger::WARNING, __FILE__, __LINE__);
    delete root;
  }
}

}  // namespace

int lua_gui_from_xml(lua_State* L) {
  if (lua_gettop(L) < 1 || lua_type(L, 1) != LUA_TSTRING) return 0;
  const std::string name = lua_tostring(L, 1);
  const Skin* skin = read_skin(L, 2);
  const std::string path = description_path(name);

  TiXmlDocument document(path.c_str());
  std::string message;
  Parsed parsed = Parsed::MISSING;
  if (!path.empty()) {
    if (std::unique_ptr<DynamicBuffer> data = ScriptManager::get_script_data(path)) {
      std::string text(reinterpret_cast<const char*>(data->data), data->size);
      if (!text.empty() && text.back() == '\0') text.pop_back();
      text += "\r\n";
      parsed = parse(text, document, message, path);
    }
  }
  if (parsed != Parsed::OK) {
    document.Clear();
    parsed = parse_from_disk(path, document, message);
  }
  if (parsed == Parsed::MISSING) return 0;
  if (parsed == Parsed::BROKEN) raise_broken(L, message);

  lua_settop(L, 0);
  build(L, document, skin, path);

  lua_newtable(L);
  const std::string global = get_file_base_name(name);
  lua_getglobal(L, global.c_str());
  if (lua_isnil(L, -1)) {
    lua_pop(L, 1);
    const std::string script = path.substr(0, path.rfind('.') + 1) + "lua";
    const int base = lua_gettop(L);
    lua_getglobal(L, "dofile");
    lua_pushlstring(L, script.data(), script.size());
    const bool handler = push_error_handler(L, base + 1);
    // A failing script is reported by the handler and otherwise dropped.
    lua_pcall(L, 1, 0, handler ? base + 1 : 0);
    lua_settop(L, base);
    lua_getglobal(L, global.c_str());
  }
  lua_setfield(L, -2, "__index");
  lua_setmetatable(L, -2);
  return 1;
}

int lua_gui_from_xml_buffer(lua_State* L) {
  if (lua_gettop(L) < 1 || lua_type(L, 1) != LUA_TSTRING) return 0;
  std::string_view text;
  if (lua_type(L, 2) == LUA_TSTRING) {
    size_t length = 0;
    const char* bytes = lua_tolstring(L, 2, &length);
    text = std::string_view(bytes, length);
  } else if (lua_type(L, 2) == LUA_TUSERDATA) {
    // Only the block itself: it need not hold a zero byte.
    text = std::string_view(static_cast<const char*>(lua_touserdata(L, 2)), lua_objlen(L, 2));
  } else {
    lua_pushstring(L, "invalid XML buffer");
    lua_error(L);
  }
  const size_t zero = text.find('\0');
  if (zero != std::string_view::npos) text = text.substr(0, zero);
  const std::string name = lua_tostring(L, 1);
  const Skin* skin = read_skin(L, 3);
  const std::string path = description_path(name);

  TiXmlDocument document(path.c_str());
  std::string message;
  Parsed parsed = parse(text, document, message, path);
  if (parsed != Parsed::OK) {
    document.Clear();
    parsed = parse_from_disk(path, document, message);
  }
  if (parsed == Parsed::MISSING) return 0;
  if (parsed == Parsed::BROKEN) raise_broken(L, message);
  build(L, document, skin, path);
  return 1;
}

void register_xml_gui_functions(lua_State* L) {
  tolua_gui_extension_open(L);
  lua_register(L, "gui_from_xml", lua_gui_from_xml);
  lua_register(L, "gui_from_xml_buffer", lua_gui_from_xml_buffer);
}

void unregister_xml_gui_functions(lua_State* L) {
  lua_pushnil(L);
  lua_setglobal(L, "gui_from_xml");
}
