/*
 * Picks the configuration path for start-up from up to three candidates. choose_config_path starts
 * with the parent folder's file, lets the launcher file replace it, and leaves judging that value
 * to launcher_config_path, whose empty result keeps the default.
 */
#include "games/orvane_online/lib/client/choose_config_path.h"

#include "core_engine/misc/filereaders/config_handler.h"
#include "core_engine/misc/logging/logger.h"
#include "core_engine/platform/file_system.h"

namespace {
const char* const kModule = "GameClient";
const char* const kSource = "games/orvane_online/lib/client/choose_config_path";
const char* const kLauncherFile = "../tklauncher.ini";
const char* const kParentConfig = "../game.cfg";
const char* const kLocalConfig = "game.cfg";

// A plain file name: the launcher may pick a file of the parent folder, no
// other.
bool is_plain_file_name(const std::string& name) {
  // The ".." test matches anywhere, so "my..cfg" is refused as well.
  return !name.empty() && name.find('/') == std::string::npos &&
         name.find("..") == std::string::npos && name.find('\0') == std::string::npos;
}
}  // namespace

std::string launcher_config_path(const ConfigHandler& launcher) {
  if (!launcher.has_value("client", "config_file")) return std::string();
  const std::string value = launcher.get_value("client", "config_file");
  if (!is_plain_file_name(value)) {
    log_message(std::string(kLauncherFile) +
                    ": config_file ignored, it must name a file of the parent folder",
                kModule, Logger::WARNING, kSource, __LINE__);
    return std::string();
  }
  return "../" + value;
}

std::string choose_config_path() {
  std::string path = kParentConfig;
  if (file_exists(kLauncherFile)) {
    ConfigHandler launcher;
    if (launcher.read(kLauncherFile)) {
      const std::string chosen = launcher_config_path(launcher);
      if (!chosen.empty()) path = chosen;
    }
  }
  // A missing launcher choice goes straight to the local file: with config_file test.cfg and no
  // ../test.cfg the result is game.cfg, even when ../game.cfg exists.
  return file_exists(path) ? path : kLocalConfig;
}
