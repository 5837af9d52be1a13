#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "tools/internal/test_servers/config_file_edit.h"

// Input: a game.cfg as the local test servers edit it. The edit names each
// variable on one line of its own, and editing the result again changes
// nothing.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::vector<ConfigFileEdit::Setting> settings = {{"sv_game_server_host", "127.0.0.1"},
                                                         {"sv_game_server_tcp_port", "4000"}};
  const std::string once = ConfigFileEdit::apply(text, settings);
  for (const auto& [name, value] : settings) {
    const std::string line = "\n" + name + " = " + value + "\n";
    const size_t at = ("\n" + once).find(line);
    if (at == std::string::npos || ("\n" + once).find(line, at + 1) != std::string::npos)
      std::abort();
  }
  if (ConfigFileEdit::apply(once, settings) != once) std::abort();
  return 0;
}
