-- The GUI package's root constants: groups in registration order, each a
-- list of {name, value}. The package (through tolua_constant_table) and the
-- tests read this one table.
local function range(list, prefix, first_name, last_name, first_value)
  for i = first_name, last_name do
    list[#list + 1] = {prefix .. i, first_value + i - first_name}
  end
end

local keys = {
  {"KEY_UNKNOWN", 0}, {"KEY_FIRST", 0}, {"KEY_BACKSPACE", 8}, {"KEY_TAB", 9},
  {"KEY_CLEAR", 12}, {"KEY_RETURN", 13}, {"KEY_PAUSE", 19}, {"KEY_ESCAPE", 27},
  {"KEY_SPACE", 32}, {"KEY_EXCLAIM", 33}, {"KEY_QUOTEDBL", 34}, {"KEY_HASH", 35},
  {"KEY_DOLLAR", 36}, {"KEY_AMPERSAND", 38}, {"KEY_QUOTE", 39}, {"KEY_LEFTPAREN", 40},
  {"KEY_RIGHTPAREN", 41}, {"KEY_ASTERISK", 42}, {"KEY_PLUS", 43}, {"KEY_COMMA", 44},
  {"KEY_MINUS", 45}, {"KEY_PERIOD", 46}, {"KEY_SLASH", 47},
}
range(keys, "KEY_", 0, 9, 48)
for _, k in ipairs({
  {"KEY_COLON", 58}, {"KEY_SEMICOLON", 59}, {"KEY_LESS", 60}, {"KEY_EQUALS", 61},
  {"KEY_GREATER", 62}, {"KEY_QUESTION", 63}, {"KEY_AT", 64}, {"KEY_LEFTBRACKET", 91},
  {"KEY_BACKSLASH", 92}, {"KEY_RIGHTBRACKET", 93}, {"KEY_CARET", 94}, {"KEY_UNDERSCORE", 95},
  {"KEY_BACKQUOTE", 96},
}) do keys[#keys + 1] = k end
for c = string.byte("a"), string.byte("z") do keys[#keys + 1] = {"KEY_" .. string.char(c), c} end
keys[#keys + 1] = {"KEY_DELETE", 127}
range(keys, "KEY_WORLD_", 0, 95, 160)
range(keys, "KEY_KP", 0, 9, 256)
for _, k in ipairs({
  {"KEY_KP_PERIOD", 266}, {"KEY_KP_DIVIDE", 267}, {"KEY_KP_MULTIPLY", 268},
  {"KEY_KP_MINUS", 269}, {"KEY_KP_PLUS", 270}, {"KEY_KP_ENTER", 271}, {"KEY_KP_EQUALS", 272},
  {"KEY_UP", 273}, {"KEY_DOWN", 274}, {"KEY_RIGHT", 275}, {"KEY_LEFT", 276},
  {"KEY_INSERT", 277}, {"KEY_HOME", 278}, {"KEY_END", 279}, {"KEY_PAGEUP", 280},
  {"KEY_PAGEDOWN", 281},
}) do keys[#keys + 1] = k end
range(keys, "KEY_F", 1, 15, 282)
for _, k in ipairs({
  {"KEY_NUMLOCK", 300}, {"KEY_CAPSLOCK", 301}, {"KEY_SCROLLOCK", 302}, {"KEY_RSHIFT", 303},
  {"KEY_LSHIFT", 304}, {"KEY_RCTRL", 305}, {"KEY_LCTRL", 306}, {"KEY_RALT", 307},
  {"KEY_LALT", 308}, {"KEY_RMETA", 309}, {"KEY_LMETA", 310}, {"KEY_LSUPER", 311},
  {"KEY_RSUPER", 312}, {"KEY_MODE", 313}, {"KEY_COMPOSE", 314}, {"KEY_HELP", 315},
  {"KEY_PRINT", 316}, {"KEY_SYSREQ", 317}, {"KEY_BREAK", 318}, {"KEY_MENU", 319},
  {"KEY_POWER", 320}, {"KEY_EURO", 321}, {"KEY_11", 322}, {"KEY_12", 323},
  -- One past the last named code.
  {"KEY_LAST", 324},
}) do keys[#keys + 1] = k end

return {
  font = {{"FONT_OUTLINE", 1}, {"FONT_BOLD", 2}},
  cursors = {
    {"CURSOR_PARENT", -1}, {"CURSOR_NORMAL", 0}, {"CURSOR_BUSY", 1}, {"CURSOR_TEXT", 2},
    {"CURSOR_SELECT", 3}, {"CURSOR_RESIZE_TOP_LEFT", 4}, {"CURSOR_RESIZE_TOP", 5},
    {"CURSOR_RESIZE_TOP_RIGHT", 6}, {"CURSOR_RESIZE_RIGHT", 7},
    {"CURSOR_RESIZE_BOTTOM_RIGHT", 8}, {"CURSOR_RESIZE_BOTTOM", 9},
    {"CURSOR_RESIZE_BOTTOM_LEFT", 10}, {"CURSOR_RESIZE_LEFT", 11}, {"CURSOR_DRAG_TEXT", 12},
    {"CURSOR_DRAG_IMAGE", 13}, {"CURSOR_DRAG_DATA", 14}, {"CURSOR_DRAG_DROP", 15},
    {"CURSOR_NO_DROP", 16}, {"CURSOR_MAX", 17},
  },
  keys = keys,
  layout = {
    {"SHRINK", 0}, {"EXPAND", 1}, {"EMPTY", 0}, {"FILL", 1},
    {"POS_TOP", 0}, {"POS_BOTTOM", 1}, {"POS_RIGHT", 2}, {"POS_LEFT", 3},
    {"JST_LEFT", 0}, {"JST_CENTER", 1}, {"JST_RIGHT", 2},
    {"MARGIN_LEFT", 0}, {"MARGIN_TOP", 1}, {"MARGIN_RIGHT", 2}, {"MARGIN_BOTTOM", 3},
    {"MARGIN_MAX", 4},
    {"CORNER_TOP_LEFT", 0}, {"CORNER_TOP_RIGHT", 1}, {"CORNER_BOTTOM_LEFT", 2},
    {"CORNER_BOTTOM_RIGHT", 3}, {"CORNER_MAX", 4},
    {"LEFT_BUTTON", 1}, {"MIDDLE_BUTTON", 2}, {"RIGHT_BUTTON", 4},
    {"NORMAL", 0}, {"STRETCH", 1}, {"TILE", 2},
  },
  -- The groups in registration order.
  order = {"font", "cursors", "keys", "layout"},
}
