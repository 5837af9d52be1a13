-- The main menu, where the player picks a character. The application
-- "MainMenuV2" hands its whole init message to main and calls finalize as
-- it ends.

local log = info or print

function main(init_msg)
  log("Main menu: main", "MainMenuV2")
end

function finalize()
  log("Main menu: finalize", "MainMenuV2")
end
