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

-- What start-up handed over, for the game application.
local session = {username = "", game_connection_instance = 0}
local handed_over = false
local connected = false
local texts_set = false

function creation_notify(entity, init_msg)
  log("Splash screen: creation_notify", "Splash Screen")
  if init_msg then
    if init_msg:is_var("username") then session.username = init_msg:get_str_var("username") end
    if init_msg:is_var("game_connection_instance") then
      session.game_connection_instance = init_msg:get_int_var("game_connection_instance")
    end
  end
  show_background(entity)
end

-- Once connected and with its texts set, the splash hands over to the game
-- application (its loading screen and main menu) and ends.
local function hand_over(self)
  if handed_over or not connected or not texts_set then return end
  handed_over = true
  local launch = new_msg(self)
  launch:set_str_var("app_name", "Orvane Online")
  launch:set_str_var("entity_name", "game_app")
  launch:set_int_var("entity_instance", 0)
  local init = launch:set_dynamic_data_struct_var("init_msg")
  init:set_str_var("core_entity_name", "orvane_game_core")
  init:set_str_var("username", session.username)
  init:set_int_var("game_connection_instance", session.game_connection_instance)
  init:set_int_var("player_connection_instance", 0)
  send_message(self, "launch_application", "application_manager", 0, launch)
  send_message(self, "unregister_for_connection_updates", "game_connection",
               session.game_connection_instance)
  log("splash: handed over", "Splash Screen")
  suicide(self)
end

-- The panel is the script's: it goes with the splash.
function deletion_notify(self)
  if splash_panel then
    splash_panel:delete()
    splash_panel = nil
  end
end

-- Runs once, when the texts are loaded.
function set_gui_text(self)
  log("splash: texts set", "Splash Screen")
  texts_set = true
  hand_over(self)
end

message_handlers = message_handlers or {}

-- The game connection's state records. In developer mode the first
-- connected one takes one shot of the splash, for the end-to-end check.
message_handlers.connection_update = function(self, msg)
  if msg:get_int_var("is_connected") == 1 then
    log("splash: connected", "Splash Screen")
    connected = true
    if dev_mode() and not shot_taken then
      shot_taken = true
      log("splash: screenshot requested", "Splash Screen")
      send_message(self, "take_screenshot", "screenshot", 0, {save_now = 1, filename = "splash"})
    end
    hand_over(self)
  end
end
