#pragma once

// Lua functions the script tests share: eq, fails (with the calling script's
// position stripped from the error), the texts of the bindings' argument
// and assignment errors, and check_class_members for a bound class's table.
// Run in a state before the tests' scripts.
inline constexpr const char* kLuaTestHelpers = R"lua(
function eq(got, want, what)
  if got ~= want then
    error(string.format("%s: got %s, want %s", what or "?", tostring(got), tostring(want)), 2)
  end
end

function fails(f, want, what)
  local ok, err = pcall(f)
  if ok then error((what or "?") .. ": no error", 2) end
  -- Errors raised in a C function carry the calling script's position.
  err = string.gsub(tostring(err), '^%[string "[^"]*"%]:%d+: ', "")
  if want ~= nil and err ~= want then
    error(string.format("%s: error %q, want %q", what or "?", tostring(err), want), 2)
  end
end

function arg_error(name, n, got, want)
  return string.format("error in function '%s'.\n     argument #%d is '%s'; '%s' expected.\n",
                       name, n, got, want)
end

function value_error(got, want)
  return string.format("invalid type in variable assignment.\n     value is '%s'; '%s' expected.\n",
                       got, want)
end

-- The global class table `name` against want.functions (metamethods and the
-- collector aside), want.variables and want.constants with their values.
function check_class_members(name, want)
  local function sorted(list)
    local copy = {}
    for _, v in ipairs(list) do copy[#copy + 1] = v end
    table.sort(copy)
    return table.concat(copy, " ")
  end
  local class = _G[name]
  eq(type(class), "table", name)
  local functions, constants = {}, {}
  for k, v in pairs(class) do
    if type(k) == "string" and type(v) == "function" and not string.find(k, "^__")
       and k ~= ".collector" then
      functions[#functions + 1] = k
    elseif type(k) == "string" and type(v) == "number" then
      constants[k] = v
    end
  end
  eq(sorted(functions), sorted(want.functions), name .. " functions")
  local variables = {}
  for k in pairs(rawget(class, ".get") or {}) do variables[#variables + 1] = k end
  eq(sorted(variables), sorted(want.variables), name .. " variables")
  local count, want_count = 0, 0
  for k, v in pairs(constants) do
    count = count + 1
    eq(v, want.constants[k], name .. "." .. k)
  end
  for k, v in pairs(want.constants) do
    want_count = want_count + 1
    eq(constants[k], v, name .. "." .. k)
  end
  eq(count, want_count, name .. " constant count")
end
)lua";
