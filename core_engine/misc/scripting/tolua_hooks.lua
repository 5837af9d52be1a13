-- Generator hooks for every binding package (tolua++ -L). They run inside
-- the generator, before it reads the package.

-- Type names in the order the package first names them, so that
-- tolua_reg_types lists them in package order instead of hash order.
local type_order = {}
setmetatable(_usertype, {
  __newindex = function(t, k, v)
    type_order[#type_order + 1] = k
    rawset(t, k, v)
  end,
})

local plain_foreach = foreach
function foreach(t, f)
  if t ~= _usertype then
    return plain_foreach(t, f)
  end
  local seen = {}
  for _, k in ipairs(type_order) do
    local v = rawget(t, k)
    if v ~= nil and not seen[k] then
      seen[k] = true
      f(k, v)
    end
  end
end

-- "tolua_usertype NAME;" declares a type name (and its const form) that has
-- no class table in this package: values of it only pass through.
--
-- 'tolua_constant_table "FILE" GROUP;' registers, in its place, the
-- constants of one group of a Lua data file (read from the package's
-- folder; it returns a table of groups, each a list of {name, value}) with
-- their values written out, so a package and its tests share one table.
local function constant_table(file, group)
  local groups = dofile(file)
  local list = groups[group]
  if type(list) ~= "table" then
    error("no constant group " .. group .. " in " .. file)
  end
  local entries = {}
  for _, entry in ipairs(list) do
    entries[#entries + 1] = string.format("%d @ %s", entry[2], entry[1])
  end
  return "enum {\n" .. table.concat(entries, ",\n") .. "\n};\n"
end

--
-- "tolua_flat_namespace NAME;" registers the classes of namespace NAME in
-- the enclosing module: their type texts keep the namespace ("GUI::Object")
-- while scripts name them without it.
--
-- "tolua_cpp_type TYPE CPP;" reads arguments of the type text TYPE as the
-- C++ type CPP: for a type name of the scripts that has no C++ type of that
-- name (the argument checks keep TYPE).
--
-- "tolua_push_function NAME;" pushes every object of a class of the
-- package through the template NAME<C++ type> (same arguments as
-- tolua_pushusertype), for packages whose objects are watched as pushed.
--
-- "tolua_open_hook NAME;" makes the package's open function call
-- NAME(tolua_S) once it has registered everything.
local flat_namespaces = {}
local cpp_types = {}
local class_push_function = nil
local open_hook = nil

function parser_hook(s)
  local b, e, name = string.find(s, "^%s*tolua_usertype%s+([^;]-)%s*;")
  if b then
    _usertype[name] = name
    return string.sub(s, e + 1)
  end
  b, e, name = string.find(s, "^%s*tolua_flat_namespace%s+([%w_]+)%s*;")
  if b then
    flat_namespaces[name] = true
    return string.sub(s, e + 1)
  end
  local cpp
  b, e, name, cpp = string.find(s, "^%s*tolua_cpp_type%s+([^%s;]+)%s+([^%s;]+)%s*;")
  if b then
    cpp_types[name] = cpp
    return string.sub(s, e + 1)
  end
  b, e, name = string.find(s, "^%s*tolua_open_hook%s+([%w_:]+)%s*;")
  if b then
    open_hook = name
    return string.sub(s, e + 1)
  end
  b, e, name = string.find(s, "^%s*tolua_push_function%s+([%w_:]+)%s*;")
  if b then
    class_push_function = name
    return string.sub(s, e + 1)
  end
  local file, group
  b, e, file, group = string.find(s, '^%s*tolua_constant_table%s+"([^"]+)"%s+([%w_]+)%s*;')
  if b then
    return constant_table(file, group) .. string.sub(s, e + 1)
  end
  return nil
end

-- Objects of a type without a class table get a collector of their own the
-- first time one is pushed, so a copy returned by value is freed with the
-- allocator that made it (tolua++'s default collector calls free()).
local plain_get_push_function = get_push_function
function get_push_function(t)
  local f = plain_get_push_function(t)
  if f ~= "tolua_pushusertype" then
    return f
  end
  local base = string.gsub(t, "^const%s+", "")
  if _global_classes[base] == nil and not isbasic(base) then
    return "script_push_classless<" .. base .. ">"
  end
  if class_push_function and not isbasic(base) then
    return class_push_function .. "<" .. base .. ">"
  end
  return f
end

-- Checks before the engine call: indices, back() and resize() of containers
-- are checked against the size (a Lua error instead of a stray access), a
-- value stored through an index may be replaced by a safe copy
-- (script_guard_store), and C++ exceptions of the call become Lua errors.
local function first_arg(f)
  local a = f.args and f.args[1]
  if a and a.type ~= "void" and a.type ~= "" then
    return a
  end
  return nil
end

function pre_call_hook(f)
  -- (members named like these are never static in our packages)
  local has_self = f:inclass() and f.name ~= "new"
  output("  try {")
  if not has_self then
    return
  end
  local a = first_arg(f)
  if (f.name == "operator[]" or f.name == "operator&[]") and a then
    output("  script_check_index(tolua_S, *self, " .. a.name .. ");")
    if f.name == "operator&[]" and f.args[2] then
      output("  script_guard_store(*self, " .. f.args[2].name .. ");")
    end
  elseif f.name == "back" and not a then
    output("  script_check_back(tolua_S, *self);")
  elseif f.name == "resize" and a and not f.args[2] then
    output("  script_check_resize(tolua_S, *self, " .. a.name .. ");")
  end
end

function post_call_hook(f)
  output("  } catch (const std::exception& script_exception) {")
  output("   script_raise_exception(tolua_S, script_exception);")
  output("  }")
end

-- Object parameters (by reference, pointer or value) and object fields are
-- checked with script_is_live_usertype: an object deleted while a script
-- still held it fails the argument check instead of reaching the engine as
-- a null reference. The object a member is called on keeps tolua++'s own
-- check and its "invalid 'self'" error.
--
-- Type checks of objects go through script_is_usertype, which answers at
-- once for a box of exactly the named class (or its const form).
local count_check = nil
local plain_get_is_function = get_is_function
function get_is_function(t)
  local f = plain_get_is_function(t)
  if f == "tolua_isusertype" then
    f = "script_is_usertype"
  end
  -- The check of the object a member is called on comes first: an
  -- argument count that cannot match goes ahead of it.
  if count_check and not count_check.used then
    count_check.used = true
    return "(" .. count_check.ok .. ") || !" .. f
  end
  return f
end

-- An overload that falls back to the previous one when its checks fail
-- first compares the argument count with the counts it accepts: a call
-- meant for another overload then skips its type checks.
local plain_supcode = classFunction.supcode
function classFunction:supcode(local_constructor)
  local overload = tonumber(string.sub(self.cname, -2, -1)) - 1
  count_check = nil
  if overload >= 0 and self.args[1] and self.args[1].type ~= "void" then
    local class = self:inclass()
    local on_self = class and self.name ~= "new" and not string.find(self.mod or "", "^%s*static")
    local narg = class and 2 or 1
    local least = class and 1 or 0
    local first = nil
    for _, a in ipairs(self.args) do
      local btype = isbasic(a.type)
      if btype ~= "value" and btype ~= "state" then
        first = first or narg
        if a.def == nil or a.def == "" then
          least = narg
        end
      end
      if btype ~= "state" then
        narg = narg + 1
      end
    end
    if first then
      count_check = {
        narg = first,
        text = "(lua_gettop(tolua_S) < " .. least .. " || lua_gettop(tolua_S) >= " .. narg .. ") || ",
        ok = "lua_gettop(tolua_S) >= " .. least .. " && lua_gettop(tolua_S) < " .. narg,
        -- A member called on an object carries it on that object's check;
        -- the others on their first argument.
        used = not on_self,
        emitted_on_self = on_self,
      }
    end
  end
  local result = plain_supcode(self, local_constructor)
  count_check = nil
  return result
end

local plain_outchecktype = classDeclaration.outchecktype
function classDeclaration:outchecktype(narg)
  local check = plain_outchecktype(self, narg)
  if (self.dim == nil or self.dim == "") and not isbasic(self.type) then
    check = string.gsub(check, "tolua_isusertype%(", "script_is_live_usertype(")
    check = string.gsub(check, "script_is_usertype%(", "script_is_live_usertype(")
  end
  if count_check and narg == count_check.narg then
    if not count_check.emitted_on_self then
      check = count_check.text .. check
    end
    count_check = nil
  end
  return check
end

-- tolua++ looks for ".seti" only in the object's own metatable: an index
-- write on an object under the const type name would be kept in the box's
-- peer table and shadow the element. Each class therefore also gives its
-- ".seti" to its const form, where the type check refuses the object.
local plain_class_register = classClass.register
function classClass:register(pre)
  plain_class_register(self, pre)
  if self:check_public_access() then
    output((pre or "") .. 'script_share_index_write(tolua_S, "' .. self.type .. '");')
  end
end

-- A number field is read as the type the package declares for it: a signed
-- engine field declared unsigned reads back unsigned (-1 as 4294967295).
-- An object field held by value (a signal, a record) lives inside its
-- owner: the value a script reads is tied to the owner, and its box is
-- emptied when the owner goes (script_tied).
local plain_getvalue = classVariable.getvalue
function classVariable:getvalue(class, static, prop_get)
  local value = plain_getvalue(self, class, static, prop_get)
  if self.ptr ~= "" or (self.dim ~= nil and self.dim ~= "") then
    return value
  end
  if isbasic(self.type) == "number" then
    local unsigned = string.find(" " .. self.mod .. " ", "[^%w_]unsigned[^%w_]")
    return "(" .. (unsigned and "unsigned " or "") .. self.type .. ")" .. value
  end
  if class and not static and not prop_get and not isbasic(self.type) then
    return "script_tied(tolua_S, self, " .. value .. ', "' .. self.type .. '")'
  end
  return value
end

-- Flat namespaces: their contents register in the enclosing module.
local plain_namespace_register = classNamespace.register
function classNamespace:register(pre)
  if not flat_namespaces[self.name] then
    return plain_namespace_register(self, pre)
  end
  push(self)
  local i = 1
  while self[i] do
    self[i]:register(pre)
    i = i + 1
  end
  pop()
end

-- Arguments of a type text with a C++ type of another name.
local plain_builddeclaration = classDeclaration.builddeclaration
function classDeclaration:builddeclaration(narg, cplusplus)
  local plain_type = string.gsub(self.type, "^const%s+", "")
  local cpp = cpp_types[plain_type]
  if not cpp then
    return plain_builddeclaration(self, narg, cplusplus)
  end
  local kept = self.type
  self.type = self.type == plain_type and cpp or ("const " .. cpp)
  local line = plain_builddeclaration(self, narg, cplusplus)
  self.type = kept
  return line
end

-- Constants of a class whose values are written out or named from the
-- global scope ("0 @ NONE", "::NONE @ NONE") keep them as written instead
-- of taking the class's scope.
local plain_enumerate_register = classEnumerate.register
function classEnumerate:register(pre)
  local absolute = true
  local i = 1
  while self[i] do
    if not (string.find(self[i], "^%-?%d+$") or string.find(self[i], "^::")) then
      absolute = false
    end
    i = i + 1
  end
  if not absolute or not self:check_public_access() then
    return plain_enumerate_register(self, pre)
  end
  pre = pre or ""
  i = 1
  while self[i] do
    if self.lnames[i] and self.lnames[i] ~= "" then
      output(pre .. 'tolua_constant(tolua_S,"' .. self.lnames[i] .. '",' .. self[i] .. ");")
    end
    i = i + 1
  end
end

-- A signal member may be a class derived from the signal type its type text
-- names (an accumulated signal): assigning a script's signal to it goes
-- through that base, which holds all of its state.
local plain_variable_supcode = classVariable.supcode
function classVariable:supcode()
  if not string.find(self.type, "^sigc::signal") or self.ptr ~= "" or not self:inclass() then
    return plain_variable_supcode(self)
  end
  local plain_output = output
  local target = "self->" .. self.name
  -- A signal whose C++ type differs from its type text (tolua_cpp_type).
  local cpp = cpp_types[self.type] or self.type
  output = function(...)
    local n = select("#", ...)
    local args = {...}
    for i = 1, n do
      if args[i] == target then
        args[i] = "static_cast<" .. cpp .. "&>(" .. target .. ")"
      elseif args[i] == self.type and cpp ~= self.type then
        -- The C++ type, never the type text written between quotes.
        local before, after = args[i - 1], args[i + 1]
        local quoted = type(before) == "string" and string.find(before, '"$') ~= nil and
          type(after) == "string" and string.find(after, '^"') ~= nil
        if not quoted then
          args[i] = cpp
        end
      end
    end
    return plain_output(unpack(args, 1, n))
  end
  local ok, err = pcall(plain_variable_supcode, self)
  output = plain_output
  if not ok then
    error(err, 0)
  end
end

-- Error texts name the Lua member. tolua++ writes the C++ name into the
-- "invalid 'self'" texts, which for a name renamed with "@" (a field, or an
-- outside function) is not what scripts call. Operators keep theirs
-- ("operator[]"), as does the trackable base ("__sigc").
local error_entry = nil
local plain_output_error_hook = output_error_hook
function output_error_hook(format_text, name, ...)
  local entry = error_entry
  if entry and name == entry.name and entry.lname and entry.lname ~= name and
     not string.find(entry.lname, "^%.") and not string.find(entry.lname, "^__") and
     not string.find(name, "^operator") then
    name = entry.lname
  end
  -- (the generator's loader rewrites every "...)": no return of it)
  local text = plain_output_error_hook(format_text, name, ...)
  return text
end

local function naming_errors(plain)
  return function(self, ...)
    local kept = error_entry
    error_entry = self
    local ok, result = pcall(plain, self, ...)
    error_entry = kept
    if not ok then
      error(result, 0)
    end
    return result
  end
end
classFunction.supcode = naming_errors(classFunction.supcode)
classVariable.supcode = naming_errors(classVariable.supcode)

-- The open hook, called just before the open function returns.
local plain_package_register = classPackage.register
function classPackage:register(pre)
  if not open_hook then
    return plain_package_register(self, pre)
  end
  local plain_output = output
  local last = (pre or "") .. " return 1;"
  local placed = false
  output = function(...)
    local line = select(1, ...)
    if not placed and line == last then
      placed = true
      plain_output((pre or "") .. " " .. open_hook .. "(tolua_S);")
    end
    plain_output(...)
  end
  local ok, err = pcall(plain_package_register, self, pre)
  output = plain_output
  if not ok then
    error(err, 0)
  end
end
