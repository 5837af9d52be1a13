-- The loading screen, drawn over the interface while the world loads. The
-- entity "loading_screen" calls lua_interface with the name of each event
-- and ticks lua_tick every 20 ms while shown.

local log = info or print

function lua_interface(entity, msg, name)
  log("Loading screen: lua_interface " .. tostring(name), "Loading Screen")
  if name == "show" then log("loading: shown", "Loading Screen") end
end

function lua_tick()
end

log("Loading screen: script loaded", "Loading Screen")
