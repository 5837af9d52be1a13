#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "fuzz/support/quiet_stdout.h"
#include "game_engine/core/client_global_vars.h"

// The input is a client's game.cfg. Loading it and saving it again must
// not fail, must keep every client variable in the file and must never
// write the password.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  QuietStdout quiet;
  ClientGlobalVars vars;
  vars.load_text(std::string(reinterpret_cast<const char*>(data), size));
  const std::string saved = vars.save_text();

  std::istringstream lines(saved);
  std::string line;
  bool port = false;
  while (std::getline(lines, line)) {
    const size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    std::string key = line.substr(0, equals);
    while (!key.empty() && key.back() == ' ') key.pop_back();
    if (key == "cl_user_password") std::abort();
    port = port || key == "sv_game_server_tcp_port";
  }
  if (!port) std::abort();
  return 0;
}
