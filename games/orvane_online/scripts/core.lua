-- The game core's script, run once the game's Lua state is ready.

local log = info or print

log("Game core: core.lua loaded", "GameCore")
