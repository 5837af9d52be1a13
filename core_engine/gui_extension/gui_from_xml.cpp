/*
 * Parses XML text and lets XMLGUI build widgets from it into a fresh Lua table. The file variant
 * only reads the bytes and passes them on with the path as name, so parsing and refusal are
 * handled in one place. Each path leaves exactly one table on the stack.
 */
#include "core_engine/gui_extension/gui_from_xml.h"

#include <fstream>
#include <iterator>

#include <tinyxml.h>

#include "core_engine/gui_extension/lua_table_ref.h"
#include "core_engine/gui_extension/xml_gui.h"
#include "core_engine/misc/logging/logger.h"
#include "core_engine/misc/xml/xml_parser.h"

namespace {

void log_refusal(const std::string& name, const std::string& detail) {
  log_message(" " + (name.empty() ? std::string() : name + ":") + " " + detail, "XMLGUI",
              Logger::ERROR_SEVERE, "", 0);
}

}  // namespace

void gui_from_xml_text(lua_State* L, std::string_view text, const std::string& name,
                       const Skin* skin, std::vector<Widget*>* built) {
  TiXmlDocument document;
  const XmlParseResult parsed = parse_xml(text, document);
  // Pushed before the refusal check so a refused document still returns a table. It must be on top
  // when LuaTableRef takes index -1. On refusal `built` is left untouched.
  lua_newtable(L);
  if (parsed.refusal != XmlRefusal::NONE) {
    log_refusal(name, parsed.detail);
    return;
  }
  LuaTableRef table(L, -1);
  XMLGUI gui(document, skin, name);
  gui.load_into(table);
  if (built != nullptr) *built = gui.get_built();
}

void gui_from_xml(lua_State* L, const std::string& path, const Skin* skin,
                  std::vector<Widget*>* built) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    log_refusal(path, "cannot be read");
    lua_newtable(L);
    return;
  }
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  gui_from_xml_text(L, text, path, skin, built);
}
