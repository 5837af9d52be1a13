/*
 * Gives Lua the function get_stripped_text, which returns a text without its rich text markup.
 * Opening the package registers it; each call checks the arguments, strips the text and pushes the
 * result.
 */
#include "core_engine/gui_extension/scripting/stripped_text_package.h"

#include <string>
#include <string_view>

#include <tolua++.h>

#include "core_engine/gui/resources/rich_text.h"

namespace {

int get_stripped_text(lua_State* L) {
  tolua_Error error;
  if (!tolua_isstring(L, 1, 0, &error) || !tolua_isnoobj(L, 2, &error)) {
    tolua_error(L, "#ferror in function 'get_stripped_text'.", &error);
    return 0;
  }
  // The length travels with the text in both directions, so zero bytes inside a Lua string do not
  // cut it short.
  size_t length = 0;
  const char* text = lua_tolstring(L, 1, &length);
  const std::string stripped = strip_rich_text(std::string_view(text, length));
  lua_pushlstring(L, stripped.data(), stripped.size());
  return 1;
}

}  // namespace

int tolua_stripped_text_open(lua_State* tolua_S) {
  tolua_open(tolua_S);
  // A null name stands for the global table, so scripts call the function without a module prefix.
  tolua_module(tolua_S, nullptr, 0);
  tolua_beginmodule(tolua_S, nullptr);
  tolua_function(tolua_S, "get_stripped_text", get_stripped_text);
  tolua_endmodule(tolua_S);
  return 1;
}
