-- The main menu, where the player picks a character. The application
-- "MainMenuV2" hands its whole init message to main and calls finalize as
-- it ends.

local log = info or print

local selected = false

local function dev_mode()
  if GlobalVars == nil then return false end
  local vars = GlobalVars:get_instance()
  return vars ~= nil and vars:get_int_var("vg_dev_mode") == 1
end

-- In developer mode the first character is picked as soon as the game
-- connection is up, for the end-to-end check.
local function select_first_character(self)
  if selected or not dev_mode() then return end
  selected = true
  local msg = new_msg(self)
  msg:set_int_var("character_id", 1)
  send_message(self, "player_character_selected", "player_connection", 0, msg)
  log("menu: character 1 selected", "MainMenuV2")
end

function main(self, init_msg)
  log("menu: main", "MainMenuV2")
  -- The connection may be up already: its state is asked for.
  send_message(self, "get_status", "game_connection", 0)
end

function finalize(self)
  log("menu: finalize", "MainMenuV2")
end

message_handlers = message_handlers or {}

message_handlers.connection_update = function(self, msg)
  if msg:get_int_var("is_connected") == 1 then select_first_character(self) end
end

message_handlers.connection_status = function(self, msg)
  if msg:get_int_var("is_connected") == 1 then select_first_character(self) end
end
