#pragma once

#include <string>

class ConfigHandler;

// The configuration file start-up loads and saves back: "../game.cfg", or
// "../" and the value of [client] config_file in "../tklauncher.ini" when
// that file gives a safe one; "game.cfg" in the working folder when the
// chosen file does not exist.
std::string choose_config_path();

// The launcher file's choice: "../" and its [client] config_file, or empty
// when it has none. A value that could leave the parent folder (holding "/",
// "..", a NUL byte, or nothing) is logged and taken as none.
std::string launcher_config_path(const ConfigHandler& launcher);
