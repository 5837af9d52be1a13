-- The splash screen: the first screen, shown while the client connects to
-- the game server. Start-up launches it as the application "Splash Screen".

local log = info or print

-- The colour that fills the whole window under the splash's texts.
local kBackground = {32, 96, 160}

-- Kept here: the screen does not own what a script made.
splash_panel = nil
local shot_taken = false

local function dev_mode()
  if GlobalVars == nil then
    log("splash: no configuration registry", "Splash Screen")
    return false
  end
  local vars = GlobalVars:get_instance()
  return vars ~= nil and vars:get_int_var("vg_dev_mode") == 1
end

local function show_background(entity)
  local screen = entity and entity.screen
  if not screen or splash_panel then return end
  splash_panel = Panel:new()
  splash_panel:set_background(RGBA_Color(kBackground[1], kBackground[2], kBackground[3], 255))
  screen:add_child(splash_panel)
  splash_panel:set_pos(0, 0)
  splash_panel:set_size(screen:get_width(), screen:get_height())
end

function creation_notify(entity, init_msg)
  log("Splash screen: creation_notify", "Splash Screen")
  show_background(entity)
end

-- Runs once, when the texts are loaded.
function set_gui_text()
  log("splash: texts set", "Splash Screen")
end

message_handlers = message_handlers or {}

-- The game connection's state records. In developer mode the first
-- connected one takes one shot of the splash, for the end-to-end check.
message_handlers.connection_update = function(self, msg)
  if msg:get_int_var("is_connected") == 1 then
    log("splash: connected", "Splash Screen")
    if dev_mode() and not shot_taken then
      shot_taken = true
      log("splash: screenshot requested", "Splash Screen")
      send_message(self, "take_screenshot", "screenshot", 0, {save_now = 1, filename = "splash"})
    end
  end
end
