/*
 * Turns the bytes of a fuzzer input into a Lua chunk that compiles whatever the bytes are. Each
 * byte read picks from a table or sets a count, slot or flag, so small changes to the input give
 * small changes to the script. write strings statements together; statement chooses a form and
 * fills it through value and arguments, which draw on the same cursor into the data. Calls that
 * fuzzed values can make fail are wrapped in pcall, and results travel between statements through
 * the eight slots of V. The chunk takes the prelude's return values as its own arguments, so the
 * prelude must run first and its results be passed on in order.
 */
#include "fuzz/script_calls/script_writer.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <utility>

// The tables below are read by make_seeds.py, which names their entries:
// keep one entry per line, its first string first.
namespace {

// Compiled once per state and run before each input's statements, which
// take its helpers as locals (kHelpers), so the statements cannot lose one
// by assigning a global.
const char* const kPrelude = R"lua(
local V = {}
local made = {}
local function keep(slot, ok, ...)
  if ok then V[slot] = (...) end
end
local function invoke(o, name, ...) return o[name](o, ...) end
local function new_kept(class, ...)
  local o = class:new(...)
  made[#made + 1] = o
  return o
end
local function deleted(class, ...)
  local o = class:new(...)
  o:delete()
  return o
end
local function deep(n)
  local root = {}
  local t = root
  for i = 1, n do
    local u = {}
    t.x = u
    t = u
  end
  return root
end
local function wide(n)
  local t = {}
  for i = 1, n do
    t[i] = i
    t["k" .. i] = {}
  end
  return t
end
local function cycle()
  local t = {a = 1}
  t.self = t
  t[1] = {up = t}
  return t
end
local function filled()
  local r = DynamicDataStruct()
  r:set_int_var("i", 5)
  r:set_short_int_var("s", 7)
  r:set_float_var("f", 0.5)
  r:set_double_var("d", 1e300)
  r:set_bool_var("b", true)
  r:set_str_var("t", "text")
  r:set_data_var("data", nil, 24)
  r:set_pointer_var("p", nil)
  local ints = r:set_int_array_var("ia")
  ints:push_back(1)
  ints:push_back(2)
  r:set_float_array_var("fa"):push_back(0.25)
  r:set_double_array_var("da"):push_back(2.5)
  r:set_short_int_array_var("sa"):push_back(3)
  r:set_bool_array_var("ba"):push_back(true)
  r:set_string_array_var("ta"):push_back("s")
  r:set_pointer_array_var("pa")
  local list = r:set_dynamic_data_struct_array_var("list")
  list:resize(2)
  list[0]:set_int_var("n", 1)
  r:set_dynamic_data_struct_var("n"):set_str_var("t", "x")
  r:set_dynamic_data_struct_var("typed"):set_str_var(-12345, "vector_int")
  return r
end
-- Sizes up to 2^31 - 1 are valid, and only measure the machine's memory:
-- these calls allocate at most 2^16 elements or bytes here.
local function bounded(f, at)
  return function(...)
    local args = {...}
    local n = tonumber(args[at])
    if n and n > 65536 then args[at] = 65536 end
    return f(unpack(args, 1, select("#", ...)))
  end
end
for _, name in ipairs({"vector_int", "vector_uint", "vector_short_int", "vector_float",
                       "vector_double", "vector_bool", "vector_string", "vector_dds"}) do
  rawset(_G[name], "resize", bounded(_G[name].resize, 2))
end
rawset(DynamicDataStruct, "set_data_var", bounded(DynamicDataStruct.set_data_var, 4))
local function get(o, k) return o[k] end
local function put(o, k, v) o[k] = v end
local function len(o) return #o end
local function walk(o)
  local count, last = 0, nil
  for k, v in pairs(o) do
    last = v
    count = count + 1
    if count >= 64 then break end
  end
  return last
end
local function in_thread(f)
  local co = coroutine.create(f)
  local ok, result = coroutine.resume(co)
  if not ok then error(result, 0) end
  return result
end
hostile_gc = function(...) collectgarbage() return ... end
hostile_error = function() error("hostile") end
hostile_yield = function(...) return coroutine.yield(...) end
hostile_delete = function(o)
  if type(o) == "userdata" then pcall(invoke, o, "delete") end
  return o
end
hostile_slots = function()
  for i = 1, 8 do hostile_delete(V[i]) end
  collectgarbage()
end
-- Makes an owner, reads one of its signals and ends the owner: 0 by
-- `delete`, 1 by dropping it and collecting, 2 by killing the named timer,
-- 3 by running the clock (a progress event ends), 4 not at all.
local function orphan(make, field, ending)
  local o = make()
  local s = o[field]
  if ending == 0 then
    pcall(invoke, o, "delete")
  elseif ending == 1 then
    o = nil
    collectgarbage()
  elseif ending == 2 then
    timers:kill_timer("orphan")
  elseif ending == 3 then
    for i = 1, 8 do advance(40) end
  end
  return s
end
-- Makes a composite, takes one of its parts (`reach` gets it from the
-- owner), deletes it and uses both: the part stays with its owner.
local function part_of(class, reach, use)
  local owner = new_kept(class)
  local part = reach(owner)
  pcall(invoke, part, "delete")
  use(owner, part)
  return part
end
-- A handler scene: a widget of one of the makers inside two panels on the
-- screen, a handler on one of its signals that deletes the widget, its
-- parent or the top panel, or unparents the widget, and the input or call
-- that runs the handler; then a frame is drawn and what is left deleted.
local scene_makers = {
  function() return Panel:new() end,
  function() return Button:new() end,
  function() return ToggleButton:new() end,
  function() return CheckButton:new() end,
  function() return Label:new() end,
  function() local l = StringList:new() l:add_item("a") l:add_item("b") return l end,
  function() return Splitter:new() end,
  function() local s = HSlider:new() s:get_range():set_max(100) return s end,
  function() return ProgressBar:new() end,
  function() return Text:new() end,
  function() return Window:new() end,
  function() return MenuOption:new() end,
}
local function click() advance(600) gui_motion(80, 50) gui_button(80, 50, true)
  gui_button(80, 50, false) end
local scene_triggers = {
  click = click,
  enter = function() gui_motion(5, 400) gui_motion(80, 50) end,
  leave = function() gui_motion(80, 50) gui_motion(300, 400) end,
  key = function() gui_key(97, true) gui_key(97, false) end,
  enter_key = function() gui_key(13, true) gui_key(13, false) end,
  frame = function(w) w:queue_redraw() gui_frame() end,
  drag = function() gui_motion(35, 50) gui_button(35, 50, true) gui_motion(60, 50, true)
    gui_motion(100, 50, true) gui_button(100, 50, false) end,
}
local scene_signals = {
  {"click", "click"}, {"mouse_motion", "enter"}, {"mouse_enter", "enter"},
  {"mouse_leave", "leave"}, {"key_press", "key"}, {"input", "key"}, {"draw", "frame"},
  {"resize", function(w) w:set_size(90, 30) end},
  {"focus_in", function(w) w:release_focus() w:grab_focus() end},
  {"focus_out", function(w) w:release_focus() end},
  {"shown", function(w) w:hide() w:show() end}, {"hidden", function(w) w:hide() end},
  {"added_to_parent_signal", function(w, p) w:unparent() p:add_child(w) end},
  {"toggled", "click"}, {"push", "click"}, {"selected", "click"},
  {"user_mouse_enter", "enter"}, {"user_mouse_leave", "leave"},
  {"format", function(w) w:set_text("t") end}, {"select_row", function(w) w:select(1) end},
  {"first_toggled", function(w) w:toggle_first() end}, {"value_changed", "drag"},
  {"return_pressed", "enter_key"}, {"close", function(w) w:close_signal() end},
}
local scene_results = {false, true, "shown"}
local function handler_scene(m, s, a, r)
  local top = Panel:new()
  top:set_parent_deletes()
  screen:add_child(top)
  top:set_size(400, 300)
  local p = Panel:new()
  p:set_parent_deletes()
  top:add_child(p)
  p:set_pos(10, 10)
  p:set_size(300, 200)
  local w = scene_makers[m % #scene_makers + 1]()
  w:set_parent_deletes()
  p:add_child(w)
  w:set_pos(20, 20)
  w:set_size(100, 40)
  w:set_allow_focus(true)
  w:grab_focus()
  gui_frame()
  local signal = scene_signals[s % #scene_signals + 1]
  local result = scene_results[r % #scene_results + 1]
  local acted = false
  local function act()
    if acted then return result end
    acted = true
    local how = a % 5
    if how == 0 then pcall(w.delete, w)
    elseif how == 1 then pcall(p.delete, p)
    elseif how == 2 then pcall(top.delete, top)
    elseif how == 3 then pcall(w.unparent, w)
    else pcall(function() w:unparent() w:delete() end) end
    collectgarbage()
    return result
  end
  pcall(function() connect_signal(w[signal[1]], act) end)
  local trigger = signal[2]
  if type(trigger) == "string" then trigger = scene_triggers[trigger] end
  pcall(trigger, w, p)
  gui_frame()
  pcall(top.delete, top)
  pcall(w.delete, w)
  collectgarbage()
  return acted
end
return V, made, keep, invoke, new_kept, deleted, deep, wide, cycle, filled, bounded, get, put,
       len, walk, in_thread, orphan, part_of, handler_scene
)lua";

// What the prelude returns, in its order.
const char* const kHelpers =
    "local V, made, keep, invoke, new_kept, deleted, deep, wide, cycle, filled, bounded, get, put, "
    "len, walk, in_thread, orphan, part_of, handler_scene = ...\n";

// Deletes what `new` made and the script left alive: Lua would never free it.
const char* const kEpilogue = R"lua(
for i = #made, 1, -1 do pcall(invoke, made[i], "delete") end
)lua";

// Argument values. "$" entries are built from the input bytes.
// table: values
const char* const kValues[] = {
    "V[1]",
    "V[2]",
    "V[3]",
    "V[4]",
    "V[5]",
    "V[6]",
    "V[7]",
    "V[8]",
    "$text",
    "$number",
    "$table",
    "$keyed",
    "$int",
    "$short_int",
    "$float",
    "$marker",
    "nil",
    "true",
    "false",
    "0",
    "1",
    "-1",
    "2",
    "3",
    "7",
    "0.5",
    "-2.9",
    "2.9",
    "1e-300",
    "2^31",
    "-2^31",
    "2^31-1",
    "2^32",
    "2^32+7",
    "2^53",
    "2^63",
    "1e308",
    "-1e308",
    "1/0",
    "-1/0",
    "0/0",
    "-12345",
    "70000",
    "-70000",
    "''",
    "'a'",
    "'b'",
    "'x'",
    "'12'",
    "'-12345'",
    "'1.5'",
    "'0x10'",
    "'<NULL>'",
    "'a\\0b'",
    "'\\255\\254'",
    "'%s%d%n'",
    "string.rep('x', 300)",
    "string.rep('ab', 5000)",
    "'config_version'",
    "'log_path'",
    "'milliseconds'",
    "'days'",
    "'event'",
    "'started'",
    "'finished'",
    "'loaded'",
    "'pack_to_dds'",
    "'DynamicDataStruct'",
    "'vector_int'",
    "'OnlyHere'",
    "'hostile_gc'",
    "'<r a=\"1\"><b k=\"2\"/><!-- </r><x> --><![CDATA[</r><y>]]><c/></r>'",
    "'<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY e \"x\">]><r>&e;&amp;&#0;&#x110000;</r>'",
    "string.rep('<a>', 300) .. string.rep('</a>', 300)",
    "string.rep('<a v=\"/>\">', 300) .. string.rep('</a>', 300)",
    "'<!--' .. ('</a>'):rep(50) .. '-->' .. ('<a>'):rep(257) .. ('</a>'):rep(257)",
    "'<r><a k=\"1\"/><a k=\"2\"/></r>'",
    "'<r'",
    "'<a><b></a></b>'",
    "'<r><![CDATA['",
    "'<r><!--'",
    "'<r><n1.000000 I=\"1\" V=\"T\">x</n1.000000></r>'",
    "{}",
    "{1, 2, 3}",
    "{a = 1, b = {c = true}}",
    "{[0] = 4, [1] = 5}",
    "{[2.9] = 1, [-2.9] = 2, [true] = 3, [{}] = 4}",
    "{int(5), short_int(70000), float(0.1)}",
    "{x = 0, y = 5}",
    "deep(300)",
    "deep(20000)",
    "wide(1000)",
    "cycle()",
    "setmetatable({1}, {7})",
    "setmetatable({1}, {'x'})",
    "setmetatable({}, {__index = error, __newindex = error})",
    "setmetatable({}, {__eq = function() return true end})",
    "setmetatable({}, {__tostring = function() return {} end})",
    "newproxy()",
    "newproxy(true)",
    "io.stdout",
    "only_here",
    "packable",
    "block(0)",
    "block(24)",
    "block(64)",
    "light(block(8))",
    "timers",
    "logger",
    "GlobalVars:get_instance()",
    "global_vars",
    "print",
    "error",
    "function() end",
    "function(...) return ... end",
    "coroutine.create(print)",
    "hostile_gc",
    "hostile_error",
    "hostile_yield",
    "hostile_delete",
    "hostile_slots",
    "DynamicDataStruct()",
    "new_kept(DynamicDataStruct)",
    "deleted(DynamicDataStruct)",
    "filled()",
    "filled():get_dynamic_data_struct_var('n')",
    "filled():get_dynamic_data_struct_array_var('list')",
    "filled():get_int_array_var('ia')",
    "dds(DynamicDataStruct())",
    "dds(filled())",
    "dds(filled()).list",
    "dds(filled()).ia",
    "vec(vector_int())",
    "regex('a*')",
    "deleted(regex, 'a')",
    "MD5()",
    "vector_int()",
    "vector_uint()",
    "vector_short_int()",
    "vector_float()",
    "vector_double()",
    "vector_bool()",
    "vector_string()",
    "vector_dds()",
    "new_kept(vector_dds)",
    "deleted(vector_dds)",
    "TimeVal(5)",
    "TimerEvent()",
    "FrameTimerEvent()",
    "create_timer_event()",
    "ProgressEvent(0, 3)",
    "new_kept(ProgressEvent, 0, 2)",
    "deleted(ProgressEvent, 0, 1)",
    "RemoteFile()",
    "new_kept(RemoteFile)",
    "deleted(RemoteFile)",
    "timers:create('t', 1)",
    "timers:create('f', 0)",
    "named_classes",
    "entity",
    "'LuaEntity'",
    "'NoSuchClass'",
};

// Global functions and the most arguments each is given.
// table: globals
const struct {
  // Written as it stands in front of an opening bracket, so it has to be a plain Lua identifier.
  const char* name;
  // An upper limit, not a fixed count: arguments draws a count from 0 to this number, so calls
  // with too few arguments are made as well. With 3, a call gets none, one, two or three; with 0
  // it never gets one.
  size_t max_arguments;
} kGlobals[] = {
    {"table_to_dds", 3},
    {"dds_to_table", 2},
    {"table_from_dds", 1},
    {"dds_from_table", 2},
    {"int", 2},
    {"short_int", 1},
    {"float", 1},
    {"_ALERT", 1},
    {"print", 4},
    {"md5", 2},
    {"bit_and", 2},
    {"bit_or", 2},
    {"bit_extract", 2},
    {"uncompress", 1},
    {"info", 3},
    {"warn", 3},
    {"error_minor", 3},
    {"error_severe", 3},
    {"get_vars", 4},
    {"iterate", 0},
    {"dds", 1},
    {"undds", 1},
    {"dds_next", 2},
    {"vec_next", 2},
    {"vec", 1},
    {"pairs", 1},
    {"show_backtrace", 0},
    {"error_handler", 1},
    {"reload_function", 1},
    {"print_table", 2},
    {"copy_table", 2},
    {"table_to_xml", 2},
    {"xml_to_table", 1},
    {"isthread", 0},
    {"random", 1},
    {"frandom", 1},
    {"create_timer_event", 0},
    {"get_clock_count", 0},
    {"get_instant_time", 0},
    {"get_last_frame_time", 0},
    {"get_random_from_table", 1},
    {"vector_string_to_string", 1},
    {"timestamp", 0},
    {"format_number", 1},
    {"interrupt", 0},
    {"global_vars", 1},
    {"GV", 2},
    {"connect_signal", 3},
    {"disconnect_signal", 1},
    {"ENG3D_collect_connections", 0},
    {"read_in_other_state", 1},
    {"is_leap_year", 1},
    {"days_per_month", 2},
    {"days_in_year", 1},
    {"days_up_to_month", 2},
    {"hours_between_dates", 8},
    {"minutes_between_dates", 10},
    {"days_between_dates", 6},
    {"push_entity", 0},
};

// Class functions called with any value as self. No file call, `start` of a
// download or `new` here: those have statements of their own.
// table: methods
const struct {
  // Joined to the name with a dot and not a colon, so the function is fetched from the class table
  // and self can be a value of another type, nil included.
  const char* class_name;
  const char* name;
  // Counts only what follows self. An entry with 2 therefore produces calls with one to three
  // values in all.
  size_t max_arguments;
} kMethods[] = {
    {"DynamicDataStruct", "copy_var_from", 2},
    {"DynamicDataStruct", "copy_from", 1},
    {"DynamicDataStruct", "update_from", 1},
    {"DynamicDataStruct", "set_short_int_var", 2},
    {"DynamicDataStruct", "set_int_var", 2},
    {"DynamicDataStruct", "set_bool_var", 2},
    {"DynamicDataStruct", "set_float_var", 2},
    {"DynamicDataStruct", "set_double_var", 2},
    {"DynamicDataStruct", "set_str_var", 2},
    {"DynamicDataStruct", "set_pointer_var", 2},
    {"DynamicDataStruct", "set_data_var", 3},
    {"DynamicDataStruct", "set_dynamic_data_struct_var", 2},
    {"DynamicDataStruct", "set_short_int_array_var", 2},
    {"DynamicDataStruct", "set_int_array_var", 2},
    {"DynamicDataStruct", "set_float_array_var", 2},
    {"DynamicDataStruct", "set_double_array_var", 2},
    {"DynamicDataStruct", "set_bool_array_var", 2},
    {"DynamicDataStruct", "set_pointer_array_var", 2},
    {"DynamicDataStruct", "set_string_array_var", 2},
    {"DynamicDataStruct", "set_dynamic_data_struct_array_var", 2},
    {"DynamicDataStruct", "get_data_var_size", 1},
    {"DynamicDataStruct", "get_short_int_var", 1},
    {"DynamicDataStruct", "get_int_var", 1},
    {"DynamicDataStruct", "get_bool_var", 1},
    {"DynamicDataStruct", "get_float_var", 1},
    {"DynamicDataStruct", "get_double_var", 1},
    {"DynamicDataStruct", "get_str_var", 1},
    {"DynamicDataStruct", "get_pointer_var", 1},
    {"DynamicDataStruct", "get_data_var", 1},
    {"DynamicDataStruct", "get_dynamic_data_struct_var", 1},
    {"DynamicDataStruct", "get_dynamic_data_struct_array_var", 1},
    {"DynamicDataStruct", "get_short_int_array_var", 1},
    {"DynamicDataStruct", "get_int_array_var", 1},
    {"DynamicDataStruct", "get_string_array_var", 1},
    {"DynamicDataStruct", "get_float_array_var", 1},
    {"DynamicDataStruct", "get_double_array_var", 1},
    {"DynamicDataStruct", "get_bool_array_var", 1},
    {"DynamicDataStruct", "get_pointer_array_var", 1},
    {"DynamicDataStruct", "write_data_var", 2},
    {"DynamicDataStruct", "delete_var", 1},
    {"DynamicDataStruct", "is_var", 1},
    {"DynamicDataStruct", "get_var_type", 1},
    {"DynamicDataStruct", "push_back", 1},
    {"DynamicDataStruct", "get_var_count", 0},
    {"DynamicDataStruct", "get_var_name", 1},
    {"DynamicDataStruct", "empty", 0},
    {"DynamicDataStruct", "clear", 0},
    {"DynamicDataStruct", "unshare", 0},
    {"DynamicDataStruct", "diff", 1},
    {"DynamicDataStruct", "common", 1},
    {"DynamicDataStruct", "dump", 0},
    {"DynamicDataStruct", "delete", 0},
    {"regex", "match", 1},
    {"regex", "delete", 0},
    {"MD5", "crypt", 1},
    {"MD5", "delete", 0},
    {"GlobalVars", "block_signals", 0},
    {"GlobalVars", "unblock_signals", 0},
    {"GlobalVars", "are_signals_blocked", 0},
    {"GlobalVars", "emit_variable_changed", 1},
    {"GlobalVars", "reset_var", 1},
    {"GlobalVars", "get_dynamic_data_struct_var", 1},
    {"GlobalVars", "get_dynamic_data_struct_array_var", 1},
    {"GlobalVars", "get_int_var", 2},
    {"GlobalVars", "get_bool_var", 2},
    {"GlobalVars", "get_float_var", 2},
    {"GlobalVars", "get_str_var", 2},
    {"GlobalVars", "get_pointer_var", 1},
    {"GlobalVars", "get_var_as_str", 2},
    {"GlobalVars", "get_int_array_var", 1},
    {"GlobalVars", "get_string_array_var", 1},
    {"GlobalVars", "get_float_array_var", 1},
    {"GlobalVars", "get_data_var", 1},
    {"GlobalVars", "write_data_var", 2},
    {"GlobalVars", "get_data_var_size", 1},
    {"GlobalVars", "delete_var", 1},
    {"GlobalVars", "is_var", 2},
    {"GlobalVars", "get_var_count", 1},
    {"GlobalVars", "get_list", 1},
    {"GlobalVars", "get_var_type", 1},
    {"GlobalVars", "get_var_name", 1},
    {"GlobalVars", "detect_var_type", 1},
    {"GlobalVars", "set_var", 2},
    {"GlobalVars", "file_hide_var", 1},
    {"GlobalVars", "is_file_hidden_var", 1},
    {"GlobalVars", "set_invert_file_vars_hidden_active", 1},
    {"GlobalVars", "is_invert_file_vars_hidden_active", 0},
    {"GlobalVars", "clear", 0},
    {"GlobalVars", "dump", 0},
    {"Logger", "set_ready", 1},
    {"Logger", "is_ready", 0},
    {"Logger", "out_to_screen", 2},
    {"Logger", "set_output_to_file", 1},
    {"Logger", "set_output_to_screen", 1},
    {"RemoteFile", "clear_buffer", 0},
    {"RemoteFile", "set_url", 2},
    {"RemoteFile", "get_url", 0},
    {"RemoteFile", "is_done", 0},
    {"RemoteFile", "get_buffer", 0},
    {"RemoteFile", "get_size", 0},
    {"RemoteFile", "get_state", 0},
    {"RemoteFile", "get_http_status", 0},
    {"RemoteFile", "get_error", 0},
    {"RemoteFile", "delete", 0},
    {"lua_connection", "disconnect", 0},
    {"lua_connection", "delete", 0},
    {"TimeVal", "calculate_time", 0},
    {"TimerEventBase", "is_started", 0},
    {"TimerEventBase", "set_wait_time", 1},
    {"TimerEventBase", "get_wait_time", 0},
    {"TimerEventBase", "set_name", 1},
    {"TimerEventBase", "get_name", 0},
    {"TimerEventBase", "set_retrigger_interval", 1},
    {"TimerEventBase", "set_retrigger_count", 1},
    {"TimerEventBase", "set_trigger_time", 1},
    {"TimerEventBase", "get_trigger_time", 0},
    {"TimerEventBase", "start", 0},
    {"TimerEventBase", "stop", 0},
    {"TimerEventBase", "restart", 0},
    {"TimerEventBase", "get_current_time", 0},
    {"TimerEventBase", "get_retrigger_interval", 0},
    {"TimerEventBase", "get_retrigger_count", 0},
    {"TimerEventBase", "get_execute_count", 0},
    {"TimerEventBase", "time_reach_event", 0},
    {"TimerEventBase", "set_forced_events", 1},
    {"TimerEvent", "start", 0},
    {"TimerEvent", "stop", 0},
    {"FrameTimerEvent", "start", 0},
    {"FrameTimerEvent", "stop", 0},
    {"ProgressEvent", "delete", 0},
    {"TimerManager", "create", 2},
    {"TimerManager", "get_timer", 1},
    {"TimerManager", "kill_timer", 1},
    {"vector_int", "resize", 1},
    {"vector_int", "push_back", 1},
    {"vector_int", "clear", 0},
    {"vector_int", "delete", 0},
    {"vector_uint", "resize", 1},
    {"vector_uint", "push_back", 1},
    {"vector_short_int", "resize", 1},
    {"vector_short_int", "push_back", 1},
    {"vector_float", "resize", 1},
    {"vector_float", "push_back", 1},
    {"vector_double", "resize", 1},
    {"vector_double", "push_back", 1},
    {"vector_bool", "resize", 1},
    {"vector_bool", "push_back", 1},
    {"vector_string", "resize", 1},
    {"vector_string", "push_back", 1},
    {"vector_string", "back", 0},
    {"vector_dds", "resize", 1},
    {"vector_dds", "push_back", 1},
    {"vector_dds", "back", 0},
    {"vector_dds", "clear", 0},
    {"vector_dds", "size", 0},
    {"vector_dds", "empty", 0},
    {"vector_dds", "delete", 0},
    {"LuaEntity", "set_class_name", 1},
    {"LuaEntity", "get_class_name", 0},
};

// Names looked up on the object itself, so the object's own class answers.
// table: invoked
const char* const kInvoked[] = {
    "delete",
    "clear",
    "size",
    "empty",
    "resize",
    "push_back",
    "back",
    "copy_from",
    "update_from",
    "set_int_var",
    "set_str_var",
    "set_data_var",
    "set_dynamic_data_struct_var",
    "set_dynamic_data_struct_array_var",
    "set_int_array_var",
    "set_string_array_var",
    "get_int_var",
    "get_str_var",
    "get_data_var",
    "get_dynamic_data_struct_var",
    "get_dynamic_data_struct_array_var",
    "get_int_array_var",
    "get_var_count",
    "get_var_name",
    "delete_var",
    "unshare",
    "diff",
    "common",
    "dump",
    "match",
    "crypt",
    "calculate_time",
    "stop",
    "restart",
    "time_reach_event",
    "set_wait_time",
    "set_retrigger_interval",
    "set_name",
    "get_name",
    "disconnect",
    "set_url",
    "get_buffer",
    "kill_timer",
    "create",
    "new_local",
    ".geti",
    ".seti",
    "__gc",
    "__index",
    "__call",
};

// Classes made by scripts; `new` only where scripts can delete.
// table: classes
const struct {
  const char* name;
  // Allows the `new` form, whose objects Lua does not collect. They go on the prelude's `made`
  // list, and the epilogue calls `delete` on them; setting this for a class that scripts cannot
  // delete would leak an object for every such statement.
  bool has_delete;
  // The limit for the constructor's own arguments; the class that new_kept takes first is not
  // counted.
  size_t max_arguments;
} kClasses[] = {
    {"DynamicDataStruct", true, 0},
    {"regex", true, 1},
    {"MD5", true, 0},
    {"RemoteFile", true, 1},
    {"lua_connection", true, 2},
    {"TimeVal", false, 1},
    {"TimerEvent", false, 5},
    {"FrameTimerEvent", false, 5},
    {"ProgressEvent", true, 5},
    {"vector_int", true, 1},
    {"vector_uint", true, 1},
    {"vector_short_int", true, 1},
    {"vector_float", true, 1},
    {"vector_double", true, 1},
    {"vector_bool", true, 1},
    {"vector_string", true, 1},
    {"vector_dds", true, 1},
};

// File names, all inside the working folder.
// table: paths
const char* const kPaths[] = {
    "'f'", "'f.cfg'", "'d/f'", "''", "'game.cfg'", "'log.txt'", "'.'", "'f/'",
};

// File calls; PATH, SELF and TEXT are filled in.
// table: files
const char* const kFiles[] = {
    "DynamicDataStruct.save_to_file(SELF, PATH)",
    "DynamicDataStruct.load_from_file(SELF, PATH)",
    "GlobalVars:get_instance():save(PATH)",
    "GlobalVars:get_instance():save()",
    "GlobalVars:get_instance():load(PATH)",
    "GlobalVars:get_instance():load()",
    "save_global_vars(PATH)",
    "save_global_vars(SELF)",
    "logger:out_to_file(TEXT, PATH)",
    "logger:out_to_file(TEXT)",
    "logger:set_output_filename(PATH)",
};

// Signals read from an object's field for connect_signal.
// table: signals
const char* const kSignals[] = {
    "'event'", "'started'", "'finished'", "'loaded'", "'failed'",
};

// Owners whose signals a script keeps while the owner ends.
// table: owners
const char* const kOwners[] = {
    "function() local t = TimerEvent:new_local(nil, 1, 1) t:start() return t end",
    "function() return FrameTimerEvent(nil, 1) end",
    "function() return timers:create('orphan', 1) end",
    "function() local t = timers:create('orphan', 0) t:start() return t end",
    "function() return new_kept(ProgressEvent, 0, 2, 1, 10) end",
    "function() return ProgressEvent:new_local(0, 2) end",
    "function() return new_kept(RemoteFile) end",
    "function() return RemoteFile() end",
    "function() return V[1] end",
    "function() return V[2] end",
};

// What a script does with a value it kept, S.
// table: uses
const char* const kUses[] = {
    "connect_signal(S, hostile_gc)",
    "connect_signal(S, 'hostile_delete', S)",
    "disconnect_signal(connect_signal(S, print))",
    "(function() local t = TimerEvent:new_local() t.event = S return t end)()",
    "(function() local f = RemoteFile:new_local() f.loaded = S return f end)()",
    "(function() local p = ProgressEvent:new_local(0, 1) p.event = S return p end)()",
    "tolua.type(S)",
    "rawequal(S, S) and S",
};

// Composites whose parts a script tries to delete.
// table: part_owners
const char* const kPartOwners[] = {
    "Window",   "Button",         "ComboBox",  "VScrollBar",  "ViewPort",
    "TreeItem", "Splitter",       "ItemList",  "Notebook",    "SpinButton",
    "FoldBox",  "DialogOkCancel", "WidgetBar", "CheckButton", "Tree",
};

// How a part is reached from its owner O.
// table: part_reaches
const char* const kPartReaches[] = {
    "O:get_child(0)",
    "O:get_child(1)",
    "O:get_child(0):get_child(0)",
    "O:get_close_button()",
    "O:get_title_label()",
    "O.decrease",
    "O.clip_box",
    "O.label",
    "O:get_text()",
    "O:get_first()",
    "O:get_vscrollbar()",
    "O:get_notice_label()",
    "O:get_next_button()",
    "O:get_label()",
    "(O:add_page('p', new_kept(Panel)) and O:get_child(0):get_child(0))",
    "O:get_toplevel()",
    "screen",
    "screen:get_toplevel()",
};

// What the script does with the owner O and the part P afterwards.
// table: part_uses
const char* const kPartUses[] = {
    "O:set_size(60, 40)",
    "P:set_parent_deletes()",
    "P:unparent()",
    "screen:add_child(P)",
    "tolua.takeownership(P)",
    "tolua.cast(P, 'Widget')",
    "tolua.cast(P, 'Window')",
    "collectgarbage()",
    "O:delete()",
    "P:delete()",
};

// Class functions that misbehave, and globals the helpers call back.
// table: scenes
const char* const kScenes[] = {
    // vector_int packs into records and comes back out of them.
    R"lua(
      function vector_int.pack_to_dds(v)
        local r = DynamicDataStruct:new_local()
        for i = 0, v:size() - 1 do r:set_int_var(i, v[i]) end
        return r
      end
      function vector_int.unpack_from_dds(v, r)
        local i = 0
        while r:is_var(i) do v:push_back(r:get_int_var(i)) i = i + 1 end
      end)lua",
    // pack_to_dds lets go of every reference to the type name.
    R"lua(
      ScratchPackable = {pack_to_dds = function(object)
        debug.getregistry()[getmetatable(object)] = nil
        ScratchPackable = nil
        collectgarbage()
        local packed = DynamicDataStruct()
        packed:set_int_var("p", 7)
        return packed
      end})lua",
    // Class functions that are missing, raise or return the wrong thing.
    R"lua(
      Fake = {new_local = function() return {} end}
      Raising = {new_local = error, unpack_from_dds = error, pack_to_dds = error}
      function regex.pack_to_dds(o) return V and V[1] or o end
      function MD5.pack_to_dds(o) o:delete() return DynamicDataStruct() end
      function vector_dds.pack_to_dds(v) v:clear() collectgarbage() return v end)lua",
    // A record that names such classes.
    R"lua(
      local r = DynamicDataStruct()
      r:set_dynamic_data_struct_var("a"):set_str_var(-12345, "Fake")
      r:set_dynamic_data_struct_var("b"):set_str_var(-12345, "Raising")
      r:set_dynamic_data_struct_var("c"):set_str_var(-12345, "vector_int")
      r:set_dynamic_data_struct_var("d"):set_str_var(-12345, "DynamicDataStruct")
      named_classes = r)lua",
    // print and reload_function call back into these.
    R"lua(
      dump_object = function(o) hostile_delete(o) collectgarbage() return {o} end
      clear_function_cache = hostile_slots)lua",
    R"lua(
      tostring = function() return {} end)lua",
    R"lua(
      error_handler = hostile_error)lua",
};

// Writes raw bytes as a double-quoted Lua literal that reads back as the same bytes. Printable
// ASCII is copied, while quotes, backslashes, control characters and bytes from 0x7F up become
// decimal escapes. A newline turns into \010 and a quote into \034, so text from the input can
// neither end the literal early nor break the line it is on.
void escape_into(std::string& out, const std::string& raw) {
  out += '"';
  for (unsigned char c : raw) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
        (c != '"' && c != '\\' && c >= 0x20 && c < 0x7F)) {
      out += static_cast<char>(c);
    } else {
      char code[8];
      // Lua reads up to three decimal digits after a backslash, so the code is padded to three.
      // Byte 7 followed by the character 1 gives \0071, read back as those two; unpadded it would
      // be \71, the letter G. The longest result, \255, takes five bytes with its terminator.
      std::snprintf(code, sizeof(code), "\\%03u", c);
      out += code;
    }
  }
  out += '"';
}

// Maps a byte onto a table by remainder, so no value is out of range: in a table of 8 entries,
// byte 10 picks index 2. A single byte cannot reach an index above 255. Adding, removing or moving
// entries changes what existing inputs mean, because both the index and the divisor take part. The
// reference returned points into a table that lives for the whole program.
template <typename T, size_t N>
const T& pick(const T (&table)[N], uint8_t b) {
  return table[b % N];
}

}  // namespace

// Reads as 0 once the input is used up, without moving the cursor. A statement begun on the last
// byte can thus still be completed: the remaining choices all fall on the first entry of their
// table, the first slot or a count of zero. This is also what ends the recursion in value on short
// inputs, as entry 0 of the values is a plain slot.
uint8_t ScriptWriter::byte() {
  return at_ < size_ ? data_[at_++] : 0;
}

// Assembles four bytes with the lowest first, whatever the byte order of the machine: 01 02 00 00
// gives 0x0201, that is 513. Each byte is read in its own pass of the loop, which fixes the order.
// Bytes past the end count as zero.
uint32_t ScriptWriter::word() {
  uint32_t w = 0;
  for (int i = 0; i < 4; ++i) w |= static_cast<uint32_t>(byte()) << (8 * i);
  return w;
}

std::string ScriptWriter::text() {
  // The length byte allows 0 to 63 raw bytes; 66, for example, asks for two. The loop tests for
  // the end of the input itself, so a text cut short is simply shorter and is not filled up with
  // zero bytes.
  size_t n = byte() % 64;
  std::string raw;
  while (n-- > 0 && at_ < size_) raw += static_cast<char>(data_[at_++]);
  std::string out;
  escape_into(out, raw);
  return out;
}

// An integer, or an integer scaled by a power of two from tiny to beyond
// the largest double.
std::string ScriptWriter::number() {
  // The whole number, the scale and the flag are read in separate statements, so their order is
  // fixed. All six bytes are taken even when the flag then leaves the scale unused, which keeps
  // the bytes after a number in place when only the flag changes.
  const auto whole = static_cast<int32_t>(word());
  // Gives exponents from -1152 to 1116 in steps of 36. A scale byte of 32 gives 0 and leaves the
  // number as it is, and 33 gives 36, which turns 1 into 68719476736. At the low end even the
  // largest integers round to zero, and at the high end every integer but 0 overflows to infinity.
  const int scale = static_cast<int>(byte() % 64) * 36 - 1152;
  const double x = byte() & 1 ? std::ldexp(static_cast<double>(whole), scale) : whole;
  if (std::isnan(x)) return "(0/0)";
  // The C library would print an infinity as a word, which Lua would take for the name of a global
  // variable. A division by zero yields the real value.
  if (std::isinf(x)) return x > 0 ? "(1/0)" : "(-1/0)";
  char out[40];
  // Seventeen significant digits are enough for Lua to read back the same double. The brackets
  // make a negative number a complete operand wherever the text is placed. The longest form has a
  // sign, 17 digits, a point and a three-digit exponent, well within the 40 bytes.
  std::snprintf(out, sizeof(out), "(%.17g)", x);
  return out;
}

// Returns the source of one Lua expression. Plain table entries are copied, and those starting
// with a dollar sign are built from further bytes, some of them by calling this function again one
// level deeper. Bytes 12 and 20 pick "$int" and then "1", giving int(1). The text is only
// evaluated when the script runs, so an expression that raises does so inside the pcall of its
// statement.
std::string ScriptWriter::value(int depth) {
  const std::string chosen = pick(kValues, byte());
  if (chosen[0] != '$') return chosen;
  // Text and numbers hold no further values, so they are handled ahead of the depth test and stay
  // available at the deepest level.
  if (chosen == "$text") return text();
  if (chosen == "$number") return number();
  // Bounds the nesting: callers start at depth 0, so containers and wrappers can be built at
  // depths 0, 1 and 2, and one chosen at depth 3 becomes nil. Without this, a run of bytes that
  // all choose containers would nest as deep as the input is long.
  if (depth >= 3) return "nil";
  if (chosen == "$table" || chosen == "$keyed") {
    const bool keyed = chosen == "$keyed";
    std::string out = "{";
    // Up to three entries; the comma after the last one is valid in a Lua table constructor. Bytes
    // 10, 2, 20, 22 give {1, 2, }, and 11, 1, 20, 17 give {[1] = true, }. A key that turns out to
    // be nil or not a number raises when the table is built, which the statement's pcall catches.
    for (int n = byte() % 4; n > 0; --n) {
      // Key and value are added by separate statements, so the key's bytes always come before the
      // value's.
      if (keyed) out += "[" + value(depth + 1) + "] = ";
      out += value(depth + 1) + ", ";
    }
    return out + "}";
  }
  // One value per statement: the order of operands of + is unspecified.
  const std::string inner = value(depth + 1);
  // A marked table is a one-element table whose metatable holds a second value at index 1. Bytes
  // 15, 20, 24 give setmetatable({1}, {7}). Both parts are read one level deeper, the content
  // first.
  if (chosen == "$marker") {
    const std::string code = value(depth + 1);
    return "setmetatable({" + inner + "}, {" + code + "})";
  }
  // What is left is "$int", "$short_int" or "$float". Without its first character the entry is the
  // name of the Lua function that wraps the inner value, so a new entry of this kind must be named
  // after a global function.
  return chosen.substr(1) + "(" + inner + ")";
}

// Takes everything from one byte: the top bit asks for a coroutine and the low seven bits, reduced
// by max_count + 1, give the number of arguments. With a limit of 3, 0x86 means two arguments in a
// coroutine, as 6 % 4 is 2. Each argument is preceded by a comma, so the list can follow a self or
// a class directly; callers with nothing in front cut off the first two characters.
std::string ScriptWriter::arguments(size_t max_count, bool& in_thread) {
  const uint8_t b = byte();
  in_thread = (b & 0x80) != 0;
  std::string out;
  for (size_t n = (b & 0x7F) % (max_count + 1); n > 0; --n) {
    out += ", " + value(0);
  }
  return out;
}

std::string ScriptWriter::statement() {
  // A call whose results go to a slot, in a coroutine when asked.
  auto kept = [](int slot, const std::string& body, bool in_thread) {
    // Slot 2 with body "return 1" becomes keep(2, pcall(function() return 1 end)). The prelude's
    // keep stores the first result and only on success, so a failed call leaves the slot's earlier
    // value for later statements. With the flag set, pcall runs in_thread, which raises the
    // coroutine's error again so that it is still seen here; if the body yields instead, the first
    // yielded value is the result.
    return "keep(" + std::to_string(slot) + ", pcall(" + (in_thread ? "in_thread, " : "") +
           "function() " + body + " end))\n";
  };
  // The divisor must be one more than the highest case label. Kind 12 has no label and is the one
  // that reaches the default branch, so giving it a case would take connect_signal calls away.
  // Raising the divisor changes how existing inputs decode.
  const uint8_t kind = byte() % 17;
  switch (kind) {
    case 0: {
      // Slots run from 1 to 8, matching the V[1] to V[8] entries of the value table; a higher slot
      // would be written and never chosen as a value. The slot is read before the value, so bytes
      // 0, 2, 20 give keep(3, pcall(function() return 1 end)).
      const int slot = byte() % 8 + 1;
      return kept(slot, "return " + value(0), false);
    }
    case 1: {
      const int slot = byte() % 8 + 1;
      const auto& global = pick(kGlobals, byte());
      bool in_thread = false;
      // Built ahead of the call to kept because it also sets in_thread. C++ does not fix the order
      // in which function arguments are evaluated, so doing both in one call could read the flag
      // too early.
      const std::string args = arguments(global.max_arguments, in_thread);
      // No self comes first here, so the leading comma and space are dropped: ", 1, 2" gives
      // print(1, 2). The test for an empty list is needed, since substr(2) on an empty string
      // throws std::out_of_range.
      return kept(
          slot,
          std::string("return ") + global.name + "(" + (args.empty() ? "" : args.substr(2)) + ")",
          in_thread);
    }
    case 2: {
      const int slot = byte() % 8 + 1;
      const auto& method = pick(kMethods, byte());
      const std::string self = value(0);
      bool in_thread = false;
      const std::string args = arguments(method.max_arguments, in_thread);
      // The argument list keeps its leading comma because self is always present:
      // vector_int.resize(V[1], 2), or vector_int.resize(V[1]) when no argument was drawn.
      return kept(
          slot,
          std::string("return ") + method.class_name + "." + method.name + "(" + self + args + ")",
          in_thread);
    }
    case 3: {
      const int slot = byte() % 8 + 1;
      const std::string name = pick(kInvoked, byte());
      const std::string object = value(0);
      bool in_thread = false;
      const std::string args = arguments(3, in_thread);
      // The name is passed as a string and looked up by invoke, as some entries, such as ".geti",
      // could not be written after a dot or colon in Lua. It also means the receiver expression is
      // evaluated once, though it serves both as the object searched and as self.
      return kept(slot, "return invoke(" + object + ", '" + name + "'" + args + ")", in_thread);
    }
    case 4: {
      const int slot = byte() % 8 + 1;
      const auto& c = pick(kClasses, byte());
      // Mode 0 asks for an object the script must delete, mode 2 calls the class itself, and mode
      // 1 uses new_local. Mode 0 also ends up at new_local when the class has no `delete`. With
      // tolua++, the objects of the last two forms belong to the garbage collector.
      const int mode = byte() % 3;
      bool in_thread = false;
      std::string args = arguments(c.max_arguments, in_thread);
      std::string call;
      if (mode == 0 && c.has_delete) {
        // new_kept takes the class as its first parameter, so the argument list is appended with
        // its comma, as in new_kept(regex, 'a'). The other two forms have nothing in front and cut
        // it off.
        call = std::string("new_kept(") + c.name + args + ")";
      } else if (mode == 2) {
        call = std::string(c.name) + "(" + (args.empty() ? "" : args.substr(2)) + ")";
      } else {
        call = std::string(c.name) + ":new_local(" + (args.empty() ? "" : args.substr(2)) + ")";
      }
      return kept(slot, "return " + call, in_thread);
    }
    case 5: {
      const int slot = byte() % 8 + 1;
      // The object gets a statement of its own so that its bytes are read before the key's; within
      // one chain of + the two reads could happen in either order. The indexing is done by the
      // prelude's get, inside the protected function, so an __index that raises is caught.
      const std::string object = value(0);
      return kept(slot, "return get(" + object + ", " + value(0) + ")", false);
    }
    case 6: {
      const std::string object = value(0);
      const std::string key = value(0);
      // An assignment has no result, so this uses pcall alone and leaves the slots untouched. The
      // object and key are already read, which leaves a single read in the expression.
      return "pcall(function() put(" + object + ", " + key + ", " + value(0) + ") end)\n";
    }
    case 7: {
      const int slot = byte() % 8 + 1;
      // An odd byte takes the length, an even one walks the value with pairs. The walk stops after
      // 64 entries, so an iterator that never ends cannot hang the input, and it returns the last
      // value seen, which puts something reached by iteration into a slot.
      const bool length = byte() & 1;
      return kept(slot, std::string("return ") + (length ? "len(" : "walk(") + value(0) + ")",
                  false);
    }
    case 8:
      // An odd byte runs a full collection and an even one a single step, so finalizers can also
      // run while a collection cycle is only partly done.
      return byte() & 1 ? "pcall(collectgarbage)\n" : "pcall(collectgarbage, 'step')\n";
    case 9: {
      std::string call = pick(kFiles, byte());
      const std::string path = pick(kPaths, byte());
      // Both values are drawn even when the chosen template has no place for them. The bytes
      // consumed therefore do not depend on the template, and changing that one byte leaves the
      // statements after it as they were.
      const std::string self = value(0);
      const std::string text_value = value(0);
      for (auto [mark, with] : {std::pair<std::string, std::string>{"PATH", path},
                                {"SELF", self},
                                {"TEXT", text_value}}) {
        // Replaces the first occurrence of a mark only, so a template can use each mark once; a
        // mark that is absent is skipped. With the path 'f', save_global_vars(PATH) becomes
        // save_global_vars('f'), since the entries carry their own quotes.
        if (size_t at = call.find(mark); at != std::string::npos) {
          call.replace(at, mark.size(), with);
        }
      }
      return "pcall(function() " + call + " end)\n";
    }
    case 10:
      // Moves the clock by 0 to 1020 ms in steps of 4, followed by one update of the timer.
      return "pcall(advance, " + std::to_string(byte() * 4) + ")\n";
    case 11:
      // The functions and globals a scene sets stay in force for the statements after it, while
      // its locals end with the wrapping function. The line break before `end` closes the scene's
      // last line, so the function would still be closed properly if a scene finished with a Lua
      // comment.
      return "pcall(function() " + std::string(pick(kScenes, byte())) + "\nend)\n";
    case 13: {
      const int slot = byte() % 8 + 1;
      const std::string owner = pick(kOwners, byte());
      const std::string signal = pick(kSignals, byte());
      // One byte holds both choices: 0x83 means ending 3 inside a coroutine. Endings 0 to 4 are
      // those orphan knows, so a new ending there needs a larger divisor here. The slot receives
      // the signal and not its owner, which lets later statements use it after the owner has
      // ended.
      const uint8_t b = byte();
      return kept(
          slot,
          "return orphan(" + owner + ", " + signal + ", " + std::to_string((b & 0x7F) % 5) + ")",
          (b & 0x80) != 0);
    }
    case 15: {
      const int slot = byte() % 8 + 1;
      const std::string owner = pick(kPartOwners, byte());
      const std::string reach = pick(kPartReaches, byte());
      const std::string use = pick(kPartUses, byte());
      // A reach is an expression and a use is a statement, as their places in the text require.
      // The inner pcall contains a use that fails, so part_of still returns the part and the slot
      // gets it. A reach the owner does not support raises through part_of to the outer pcall
      // instead, and the slot keeps its old value.
      return kept(slot,
                  "return part_of(" + owner + ", function(O) return " + reach +
                      " end, function(O, P) pcall(function() " + use + " end) end)",
                  false);
    }
    case 14: {
      const int slot = byte() % 8 + 1;
      const int from = byte() % 8 + 1;
      const uint8_t b = byte();
      // The use follows `return`, so each entry of that table has to be an expression; those that
      // need statements wrap them in a function called on the spot. S is a local copy of the slot,
      // so the value stays referenced during the use even if a hostile handler clears or replaces
      // the slot.
      return kept(slot, "local S = V[" + std::to_string(from) + "] return " + pick(kUses, b & 0x7F),
                  (b & 0x80) != 0);
    }
    case 16: {
      const int slot = byte() % 8 + 1;
      std::string args;
      // The four bytes are passed unreduced, and handler_scene takes each one modulo the size of
      // its own table, so those tables can grow without a change here. They choose the widget, the
      // signal, the action and the handler's result. For example, 1, 0, 2, 0 makes a button whose
      // click handler deletes the top panel and returns false.
      for (int i = 0; i < 4; ++i) args += (i ? ", " : "") + std::to_string(byte());
      return kept(slot, "return handler_scene(" + args + ")", false);
    }
    default: {
      // Reached for kind 12. The field is read through get inside the protected function, so an
      // object without that signal only makes the statement fail. With no arguments drawn,
      // connect_signal is called without a handler. A connection that is made lands in the slot,
      // where a later disconnect_signal can pick it up.
      const int slot = byte() % 8 + 1;
      const std::string object = value(0);
      const std::string signal = pick(kSignals, byte());
      bool in_thread = false;
      const std::string args = arguments(2, in_thread);
      return kept(slot, "return connect_signal(get(" + object + ", " + signal + ")" + args + ")",
                  in_thread);
    }
  }
}

const char* ScriptWriter::prelude() {
  // The string is a constant that lives as long as the program, so the caller need not copy or
  // free it. Running the chunk creates new V and made tables, which is why it has to run again for
  // every input although it is compiled once. Its return list must match the names in kHelpers one
  // for one; a mismatch would still compile but bind the wrong helpers.
  return kPrelude;
}

std::string ScriptWriter::write() {
  // This line must come first, as its `...` stands for the arguments the whole chunk is called
  // with. The names it declares are locals of the chunk, and the functions inside the statements
  // reach them as upvalues.
  std::string out = kHelpers;
  // Stops at the statement limit or when the bytes run out, whichever comes first; bytes left over
  // are ignored. An empty input gives just the helper line and the epilogue, which is a valid
  // chunk. Every statement ends with a newline and starts with a name, never a bracket, so Lua
  // cannot read it as a continuation of the one before. None declares a local at the top level, so
  // the helpers cannot be shadowed.
  for (int n = 0; n < kMaxStatements && at_ < size_; ++n) out += statement();
  // The epilogue goes through the list backwards, deleting the newest object first. Each deletion
  // has its own pcall, so an object whose `delete` raises does not keep the rest from being
  // deleted.
  return out + kEpilogue;
}
