#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core_engine/misc/filereaders/config_handler.h"
#include "games/orvane_online/lib/client/choose_config_path.h"

// Input: a launcher file, "tklauncher.ini". The configuration path it
// gives is none or a plain file of the parent folder: "../" and a name
// without "/", ".." or NUL.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ConfigHandler launcher;
  launcher.read_text(std::string_view(reinterpret_cast<const char*>(data), size));
  const std::string path = launcher_config_path(launcher);
  if (path.empty()) return 0;
  if (path.rfind("../", 0) != 0) std::abort();
  const std::string name = path.substr(3);
  if (name.empty() || name.find('/') != std::string::npos || name.find("..") != std::string::npos ||
      name.find('\0') != std::string::npos) {
    std::abort();
  }
  return 0;
}
