/*
 * Runs choose_config_path once per table row, each in a fresh folder tree with its own launcher
 * file and config files, and compares the path returned and the number of warnings logged. A plain
 * name from the launcher decides the result, while a missing key or a refused name falls back to
 * game.cfg in the parent folder.
 */
#include "games/orvane_online/lib/client/choose_config_path.h"

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/misc/logging/logger.h"
#include "tests/support/recording_logger.h"
#include "tests/support/temp_dir.h"
#include "tests/support/working_folder_guard.h"

namespace {

namespace fs = std::filesystem;

// The working folder is "parent/work" in a temporary folder, so "../" is
// "parent".
TEST(ChooseConfigPath, LauncherFileAndFallbacks) {
  struct Case {
    const char* what;
    // nullopt means that no launcher file is written at all.
    std::optional<std::string> launcher;  // the text of ../tklauncher.ini
    std::vector<std::string> files;       // made below the parent folder
    const char* path;
    bool warned;
  };
  // A launcher name whose file is absent gives "game.cfg" in the working folder, even though
  // "../game.cfg" exists. The files a/b.cfg and ..x.cfg do exist, so those rows show a refusal by
  // name, not by absence.
  const Case cases[] = {
      {"no launcher file", std::nullopt, {"game.cfg"}, "../game.cfg", false},
      {"nothing at all", std::nullopt, {}, "game.cfg", false},
      {"launcher names a present file",
       "[client]\nconfig_file=x.cfg\n",
       {"game.cfg", "x.cfg"},
       "../x.cfg",
       false},
      {"launcher names an absent file",
       "[client]\nconfig_file = x.cfg\n",
       {"game.cfg"},
       "game.cfg",
       false},
      {"no config_file key",
       "[client]\nother=1\n[misc]\nconfig_file=x.cfg\n",
       {"game.cfg", "x.cfg"},
       "../game.cfg",
       false},
      {"a path out of the folder",
       "[client]\nconfig_file=../../etc/passwd\n",
       {"game.cfg"},
       "../game.cfg",
       true},
      {"a path into a subfolder",
       "[client]\nconfig_file=a/b.cfg\n",
       {"game.cfg", "a/b.cfg"},
       "../game.cfg",
       true},
      {"an empty value", "[client]\nconfig_file=\n", {"game.cfg"}, "../game.cfg", true},
      {"dots in the name",
       "[client]\nconfig_file=..x.cfg\n",
       {"game.cfg", "..x.cfg"},
       "../game.cfg",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir temp;
    const fs::path parent = temp.path() / "parent";
    fs::create_directories(parent / "work");
    for (const std::string& file : c.files) {
      // An output stream creates no folders, so "a/b.cfg" needs "a" made first.
      fs::create_directories((parent / file).parent_path());
      std::ofstream(parent / file) << "[client]\n";
    }
    if (c.launcher) std::ofstream(parent / "tklauncher.ini") << *c.launcher;
    RecordingLogger logger;
    // Declared after temp, so the old working folder is restored before the temporary one is
    // destroyed.
    WorkingFolderGuard folder(parent / "work");
    EXPECT_EQ(choose_config_path(), c.path);
    int warnings = 0;
    for (const RecordingLogger::Call& call : logger.take()) {
      // Adds one for a warning that mentions config_file; other log calls add zero.
      warnings +=
          call.level == Logger::WARNING && call.message.find("config_file") != std::string::npos;
    }
    EXPECT_EQ(warnings, c.warned ? 1 : 0);
  }
}

}  // namespace
