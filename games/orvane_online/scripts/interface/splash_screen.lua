-- The splash screen: the first screen, shown while the client connects to
-- the game server. Start-up launches it as the application "Splash Screen".

local log = info or print

function creation_notify(entity, init_msg)
  log("Splash screen: creation_notify", "Splash Screen")
end

-- Runs once, when the texts are loaded.
function set_gui_text()
  log("splash: texts set", "Splash Screen")
end

message_handlers = message_handlers or {}

-- The game connection's state records.
message_handlers.connection_update = function(self, msg)
  if msg:get_int_var("is_connected") == 1 then
    log("splash: connected", "Splash Screen")
  end
end
