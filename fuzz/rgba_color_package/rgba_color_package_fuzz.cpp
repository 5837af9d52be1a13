#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include <lua.hpp>

#include "core_engine/graphics/types/rgba_color.h"
#include "core_engine/graphics/types/scripting/rgba_color_package.h"

namespace {

// Every text form of the package, with the text a script passes; each
// colour comes back as its packed value, each form's second result (if
// any) after it.
constexpr const char* kScript = R"lua(
local text = ...
local made, made_text = RGBA_Color:new_local(text)
local with_alpha, alpha_text = RGBA_Color:new_local(text, 77)
local owned, owned_text = RGBA_Color:new(text)
local owned_value = owned:get_color_as_int_gl()
owned:delete()
local changed = RGBA_Color(1, 2, 3, 4)
changed:set(text)
local changed_alpha = RGBA_Color(1, 2, 3, 4)
changed_alpha:set(text, 200)
return made:get_color_as_int_gl(), made_text, with_alpha:get_color_as_int_gl(), alpha_text,
       owned_value, owned_text, changed:get_color_as_int_gl(),
       changed_alpha:get_color_as_int_gl()
)lua";

uint32_t packed(const RGBA_Color& c) {
  return static_cast<uint32_t>(c.toInt());
}

uint32_t number_at(lua_State* L, int index) {
  if (lua_type(L, index) != LUA_TNUMBER) std::abort();
  return static_cast<uint32_t>(lua_tonumber(L, index));
}

void expect_text(lua_State* L, int index, const std::string& want) {
  size_t length = 0;
  const char* got = lua_tolstring(L, index, &length);
  if (!got || std::string(got, length) != want) std::abort();
}

}  // namespace

// Input: a colour text, as scripts take it from XML libraries, skins and
// their own data. The binding must choose the text forms, hand the text
// back and keep a refused text's colour, exactly as the native calls do.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  tolua_rgba_color_open(L);
  if (luaL_loadstring(L, kScript) != 0) std::abort();
  const char* bytes = size ? reinterpret_cast<const char*>(data) : "";
  lua_pushlstring(L, bytes, size);
  if (lua_pcall(L, 1, 8, 0) != 0) std::abort();

  // The binding reads the text as a C string: it ends at the first zero byte.
  const std::string text(bytes, strnlen(bytes, size));
  RGBA_Color changed(1, 2, 3, 4);
  changed.set(text);
  RGBA_Color changed_alpha(1, 2, 3, 4);
  changed_alpha.set(text, 200);
  if (number_at(L, 1) != packed(RGBA_Color(text))) std::abort();
  expect_text(L, 2, text);
  if (number_at(L, 3) != packed(RGBA_Color(text, 77))) std::abort();
  expect_text(L, 4, text);
  if (number_at(L, 5) != packed(RGBA_Color(text))) std::abort();
  expect_text(L, 6, text);
  if (number_at(L, 7) != packed(changed)) std::abort();
  if (number_at(L, 8) != packed(changed_alpha)) std::abort();
  lua_close(L);
  return 0;
}
