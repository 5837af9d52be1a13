#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <utility>
#include <vector>

#include <lua.hpp>

#include "core_engine/misc/lua/lua_helpers.h"
#include "core_engine/misc/xml/xml_parser.h"

namespace {

// Element depth of what TinyXML built, walked without recursion.
int tree_depth(const TiXmlDocument& doc) {
  int deepest = 0;
  std::vector<std::pair<const TiXmlNode*, int>> todo{{&doc, 0}};
  while (!todo.empty()) {
    auto [node, depth] = todo.back();
    todo.pop_back();
    if (depth > deepest) deepest = depth;
    for (const TiXmlElement* e = node->FirstChildElement(); e; e = e->NextSiblingElement()) {
      todo.push_back({e, depth + 1});
    }
  }
  return deepest;
}

}  // namespace

// Input: XML text, given to the XML entry point and to the script global
// xml_to_table. TinyXML must never build deeper than the entry point
// measured: that measure is what keeps its recursion off a deep text.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  TiXmlDocument doc;
  const XmlParseResult parsed = parse_xml(text, doc, 16);
  if (parsed.refusal != XmlRefusal::TOO_DEEP && tree_depth(doc) > parsed.depth) std::abort();

  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  register_lua_helpers(L);
  lua_getglobal(L, "xml_to_table");
  lua_pushlstring(L, text.data(), text.size());
  if (lua_pcall(L, 1, 1, 0) != 0) lua_pop(L, 1);
  lua_close(L);
  return 0;
}
