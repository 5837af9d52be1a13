-- The console's own commands, run as the console is created.

local log = info or print

log("Console: console_commands.lua loaded", "Console")
