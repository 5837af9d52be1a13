-- The game core's script, run once the game's Lua state is ready.

local log = info or print

log("core: ready", "GameCore")

-- The game ends for the local player: the game core goes away.
function kill_player(player)
  log("core: kill_player", "GameCore")
end

-- The game core's state is about to close.
function deinitialize_core()
  log("core: deinitialize", "GameCore")
end
