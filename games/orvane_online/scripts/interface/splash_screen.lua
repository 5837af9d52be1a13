-- The splash screen: the first screen, shown while the client connects to
-- the game server. Start-up launches it as the application "Splash Screen".

local log = info or print

function creation_notify(entity, init_msg)
  log("Splash screen: creation_notify", "Splash Screen")
end
