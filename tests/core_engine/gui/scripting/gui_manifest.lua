-- Test helper: walks the GUI package's root module in the order of a
-- table and answers one line per name, "NAME=value" for numbers,
-- "NAME:class" for class tables, "NAME:function", or "NAME:missing".

local function describe(name)
  local v = rawget(_G, name)
  if type(v) == "number" then
    return string.format("%s=%d", name, v)
  elseif type(v) == "table" then
    return name .. ":class"
  elseif type(v) == "function" then
    return name .. ":function"
  end
  return name .. ":missing"
end

-- The names of a list, or of the constants table's groups in order.
function gui_manifest(names)
  local lines = {}
  for _, name in ipairs(names) do lines[#lines + 1] = describe(name) end
  return table.concat(lines, "\n")
end

-- What the manifest of every constant of the data file must read.
function gui_constants_expected(constants)
  local names, lines = {}, {}
  for _, group in ipairs(constants.order) do
    for _, entry in ipairs(constants[group]) do
      names[#names + 1] = entry[1]
      lines[#lines + 1] = string.format("%s=%d", entry[1], entry[2])
    end
  end
  return names, table.concat(lines, "\n")
end
