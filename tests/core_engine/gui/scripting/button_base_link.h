#pragma once

// Until Button's own class table is registered, toggle buttons would not
// pass as widgets: this chunk gives the Button type the base chain (method
// lookup and type checks) that its registration as a BorderBox sets up, and
// hands it on to the toggle buttons. Nothing when Button is registered.
inline constexpr const char* kLinkButtonBase = R"lua(
local reg = debug.getregistry()
local super = reg.tolua_super
for _, prefix in ipairs({"", "const "}) do
  local button, base = reg[prefix .. "Button"], reg[prefix .. "BorderBox"]
  if getmetatable(button) == nil then
    setmetatable(button, base)
    super[button] = super[button] or {}
    super[button][prefix .. "BorderBox"] = true
    for k, v in pairs(super[base]) do super[button][k] = v end
    for _, derived in ipairs({"ToggleButton", "RadioButton", "CheckButton", "PixToggleButton"}) do
      local t = super[reg[prefix .. derived]]
      for k, v in pairs(super[button]) do t[k] = v end
    end
  end
end
)lua";
