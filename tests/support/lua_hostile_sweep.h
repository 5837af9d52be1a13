#pragma once

// The hostile sweep of the script packages: Lua functions that call every
// bound function, constructor and variable of the classes named in the
// global array `sweep_paths` with hostile arguments (nothing, nil, a stale
// object, a table, 1e300 and the like), each through pcall. Run it in a
// state after the packages under test; before the sweep, the state needs
// the global function `sweep_make_stale`, which returns a stale object of
// the package (a box its object's end has emptied), and, for widgets to be
// laid out and drawn after their members ran, `sweep_screen` and
// `draw_screen`.
//
// Every call goes through pcall, so only a crash, a hang
// or a sanitizer report can stop it; `sweep_counts` adds up the calls that
// raised and those that returned. ORV_SWEEP_TRACE=1 in the environment
// writes each call and its outcome to stderr, to name the call a report
// comes from.
inline constexpr const char* kLuaHostileSweep = R"lua(
local unpack = unpack or table.unpack

local function class_at(path)
  local t = _G
  for part in string.gmatch(path, "[^.]+") do
    t = rawget(t, part)
    if type(t) ~= "table" then return nil end
  end
  return t
end

-- Bound entries: everything but tolua's own events and the collector,
-- which stands for __gc.
local function bound(name, value)
  return type(name) == "string" and type(value) == "function" and not string.find(name, "^__")
     and name ~= ".collector"
end

-- A stale object of the package under test, from the caller's
-- sweep_make_stale (a box its object's end has emptied).
local function dead_object()
  assert(type(sweep_make_stale) == "function", "sweep_make_stale missing")
  return sweep_make_stale()
end

sweep_counts = {raised = 0, returned = 0}
sweep_trace = os.getenv("ORV_SWEEP_TRACE") ~= nil

local function try(what, f, args)
  if sweep_trace then io.stderr:write(what, "\n"); io.stderr:flush() end
  local ok, err = pcall(f, unpack(args, 1, args.n))
  if sweep_trace then io.stderr:write(ok and "  returned\n" or ("  raised " .. tostring(err) .. "\n")) end
  if ok then
    sweep_counts.returned = sweep_counts.returned + 1
  else
    sweep_counts.raised = sweep_counts.raised + 1
  end
end

local function shallow_lists()
  return {{n = 0}, {n = 1, nil}, {n = 1, dead_object()}, {n = 1, {}}, {n = 1, 1e300}}
end

local function call_all(what, f)
  for i, args in ipairs(shallow_lists()) do try(what .. " #" .. i, f, args) end
end

-- Every function of the class table and of its variable tables.
function sweep_class(path)
  local class = class_at(path)
  assert(class, path .. " missing")
  local names = {}
  for name, value in pairs(class) do
    if type(name) == "string" and type(value) == "function" and not string.find(name, "^__") then
      names[#names + 1] = name
    end
  end
  table.sort(names)
  for _, name in ipairs(names) do call_all(path .. "." .. name, rawget(class, name)) end
  for _, table_name in ipairs({".get", ".set"}) do
    local variables = rawget(class, table_name)
    if type(variables) == "table" then
      local keys = {}
      for name in pairs(variables) do keys[#keys + 1] = name end
      table.sort(keys)
      for _, name in ipairs(keys) do
        call_all(path .. table_name .. "." .. name, variables[name])
      end
    end
  end
  collectgarbage("collect")
end

function sweep_root(names)
  for _, name in ipairs(names) do
    assert(type(rawget(_G, name)) == "function", name .. " missing")
    call_all(name, rawget(_G, name))
  end
  collectgarbage("collect")
end

-- The members of a class and its bases, nearest first, by name.
local function members(class)
  local found, getters, setters = {}, {}, {}
  local t = class
  while type(t) == "table" do
    for name, value in pairs(t) do
      if bound(name, value) and found[name] == nil then found[name] = value end
    end
    for name, value in pairs(rawget(t, ".get") or {}) do
      if getters[name] == nil then getters[name] = value end
    end
    for name, value in pairs(rawget(t, ".set") or {}) do
      if setters[name] == nil then setters[name] = value end
    end
    t = getmetatable(t)
  end
  return found, getters, setters
end

local function sorted_keys(t)
  local keys = {}
  for k in pairs(t) do keys[#keys + 1] = k end
  table.sort(keys)
  return keys
end

local registry = debug.getregistry()

-- Whether `object` passes as the type text `want` (bases and const forms
-- as tolua++ sees them).
local function is_a(object, want)
  local t = tolua.type(object)
  if t == want or "const " .. t == want then return true end
  local bases = registry.tolua_super[getmetatable(object)]
  return type(bases) == "table" and bases[want] == true
end

-- The classes scripts make without arguments, by type text.
local makers
local function find_makers(paths)
  makers = {}
  for _, path in ipairs(paths) do
    local class = class_at(path)
    local make = class and rawget(class, "new_local")
    if type(make) == "function" then
      local ok, sample = pcall(make, class)
      if ok and sample ~= nil then
        makers[#makers + 1] = {class = class, make = make, type = tolua.type(sample)}
        if sample.delete then pcall(sample.delete, sample) end
      end
    end
  end
  collectgarbage("collect")
end

-- A fresh object of a class that passes as `want`, or nil; each call takes
-- the next such class in turn, so entries meet many kinds of object.
local turn = 0
local function make_of(want)
  local matching = {}
  for _, maker in ipairs(makers) do
    local bases = registry.tolua_super[registry[maker.type]]
    if maker.type == want or "const " .. maker.type == want
       or (type(bases) == "table" and bases[want] == true) then
      matching[#matching + 1] = maker
    end
  end
  if #matching == 0 then return nil end
  turn = turn + 1
  local maker = matching[turn % #matching + 1]
  local ok, object = pcall(maker.make, maker.class)
  return ok and object or nil
end

-- How each hostile pass fills the positions an entry asks for.
local passes = {
  {number = 1e300, string = "x", boolean = true, object = "live"},
  {number = -1e300, string = nil, boolean = nil, object = "nil"},
  {number = 2147483647, string = "", boolean = false, object = "self"},
  {number = -1, string = "x", boolean = true, object = "live"},
  {number = 0 / 0, string = "x", boolean = true, object = "self"},
  {number = 1e9, string = string.rep("x", 4096), boolean = true, object = "live"},
  {number = -2147483648, string = "x", boolean = true, object = "dead"},
  {number = 0, string = "%s%n%s", boolean = true, object = "live"},
  {number = 0.5, string = "/", boolean = false, object = "self"},
}

local function fill(want, pass, self, dead)
  if want == "number" then return pass.number end
  if want == "string" then return pass.string end
  if want == "boolean" then return pass.boolean end
  if want == "table" then return {} end
  if want == "userdata" then return newproxy(false) end
  if want == "function" then return function() end end
  if pass.object == "nil" then return nil end
  if pass.object == "dead" then return dead end
  if pass.object == "self" and is_a(self, want) then return self end
  return make_of(want)
end

-- Calls `f` on `self` (nil for a root function), each time filling the
-- position the argument error names with the pass's value for the kind it
-- expects, until the call returns or raises something else. `returned`
-- gets what a call that returned gave back.
local function drive(what, f, self, dead, returned)
  local first = self == nil and 1 or 2
  for p, pass in ipairs(passes) do
    local args, n, seen = {self}, first - 1, {}
    for _ = 1, 12 do
      if sweep_trace then io.stderr:write(what, " pass ", p, " with ", n, "\n"); io.stderr:flush() end
      local result = {pcall(f, unpack(args, 1, n))}
      local ok, err = result[1], result[2]
      if sweep_trace then io.stderr:write(ok and "  returned\n" or ("  raised " .. tostring(err) .. "\n")) end
      if ok then
        sweep_counts.returned = sweep_counts.returned + 1
        if returned then returned(result[2]) end
        break
      end
      sweep_counts.raised = sweep_counts.raised + 1
      local k, want = string.match(tostring(err), "argument #(%d+) is '[^']*'; '([^']*)' expected")
      k = tonumber(k)
      if k == nil or k < first or seen[k .. want] then break end
      seen[k .. want] = true
      if want == "[no object]" then
        n = k - 1
      else
        args[k] = fill(want, pass, self, dead)
        if k > n then n = k end
      end
    end
  end
end

-- An object the program owns (the input dispatcher), driven through every
-- member but delete.
function sweep_object(object)
  if makers == nil then find_makers(sweep_paths) end
  local dead = dead_object()
  local functions, getters = members(getmetatable(object))
  for _, name in ipairs(sorted_keys(functions)) do
    if name ~= "delete" then drive("object:" .. name, functions[name], object, dead) end
  end
  for _, name in ipairs(sorted_keys(getters)) do
    try("object.get." .. name, getters[name], {n = 1, object})
  end
  collectgarbage("collect")
end

-- The root functions driven with hostile arguments.
function sweep_root_driven(names)
  if makers == nil then find_makers(sweep_paths) end
  local dead = dead_object()
  for _, name in ipairs(names) do drive(name, rawget(_G, name), nil, dead) end
  collectgarbage("collect")
end

-- The class's own entries called on the class table (constructors and
-- static members) with hostile arguments; what `new` makes is deleted.
function sweep_static(path)
  if makers == nil then find_makers(sweep_paths) end
  local class = class_at(path)
  local dead = dead_object()
  local names = {}
  for name, value in pairs(class) do
    if bound(name, value) and name ~= "delete" then names[#names + 1] = name end
  end
  table.sort(names)
  for _, name in ipairs(names) do
    -- Classes without `delete` (Point, ConfigItem.ConfigRange) leave what
    -- `new` made to the collector only when handed to Lua.
    local made = name == "new" and function(object)
      if object == nil then return end
      if object.delete then
        pcall(object.delete, object)
      else
        tolua.takeownership(object)
      end
    end or nil
    drive(path .. "." .. name, rawget(class, name), class, dead, made)
  end
  collectgarbage("collect")
end

-- A live object of the class, made by new_local without arguments, driven
-- through every member; false when the class cannot be made so.
function sweep_live(path)
  if makers == nil then find_makers(sweep_paths) end
  local class = class_at(path)
  local make = rawget(class, "new_local")
  if type(make) ~= "function" then return false end
  local ok, object = pcall(make, class)
  if not ok or object == nil then return false end
  local functions, getters, setters = members(class)
  local dead = dead_object()
  local lists = {
    {n = 1, object}, {n = 2, object, nil}, {n = 2, object, {}}, {n = 2, object, 1e300},
    {n = 2, object, -1e300}, {n = 5, object, 1e300, 1e300, 1e300, 1e300},
    {n = 3, object, "x", 1e300}, {n = 2, object, dead}, {n = 2, object, object},
    {n = 2, object, 2147483647}, {n = 2, object, -1}, {n = 2, object, 0 / 0},
  }
  for _, name in ipairs(sorted_keys(functions)) do
    if name ~= "delete" then
      for i, args in ipairs(lists) do try(path .. ":" .. name .. " #" .. i, functions[name], args) end
      drive(path .. ":" .. name, functions[name], object, dead)
      -- A record stored into itself doubles each time: start each entry
      -- from an empty one.
      if is_a(object, "DynamicDataStruct") then pcall(object.clear, object) end
      collectgarbage("step")
    end
  end
  for _, name in ipairs(sorted_keys(getters)) do
    try(path .. ".get." .. name, getters[name], {n = 1, object})
    -- Records read in place (an event's key or mouse fields) get the same.
    local got, value = pcall(getters[name], object)
    if got and type(value) == "userdata" and getmetatable(value) ~= nil then
      local inner_functions, _, inner_setters = members(getmetatable(value))
      local inner = {
        {n = 1, value}, {n = 2, value, nil}, {n = 2, value, 1e300}, {n = 2, value, -1},
        {n = 2, value, 0 / 0}, {n = 2, value, 2147483647}, {n = 2, value, "x"}, {n = 2, value, {}},
      }
      for _, key in ipairs(sorted_keys(inner_functions)) do
        if key ~= "delete" then
          for i, args in ipairs(inner) do
            try(path .. "." .. name .. ":" .. key .. " #" .. i, inner_functions[key], args)
          end
        end
      end
      for _, key in ipairs(sorted_keys(inner_setters)) do
        for i, args in ipairs(inner) do
          try(path .. "." .. name .. ".set." .. key .. " #" .. i, inner_setters[key], args)
        end
      end
    end
  end
  for _, name in ipairs(sorted_keys(setters)) do
    for i, args in ipairs(lists) do try(path .. ".set." .. name .. " #" .. i, setters[name], args) end
  end
  -- What the members left must still lay out and draw.
  if sweep_screen ~= nil and is_a(object, "Widget") and object ~= sweep_screen then
    pcall(object.unparent, object)
    pcall(object.show, object)
    pcall(sweep_screen.add_child, sweep_screen, object)
    if sweep_trace then io.stderr:write(path, " drawn\n"); io.stderr:flush() end
    draw_screen()
    pcall(object.set_size, object, 50, 40)
    draw_screen()
  end
  -- Deleted last, then every member once more on the emptied box.
  try(path .. ":delete", functions.delete or function() end, {n = 1, object})
  for _, name in ipairs(sorted_keys(functions)) do
    try(path .. ":" .. name .. " (deleted)", functions[name], {n = 1, object})
  end
  object = nil
  collectgarbage("collect")
  return true
end
)lua";
