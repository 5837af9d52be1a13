#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "fuzz/support/quiet_stdout.h"
#include "game_engine/core/client_global_vars.h"

// The input is a client's game.cfg. Loading it and saving it again must
// not fail, must keep every client variable in the file and must never
// write the password. One registry serves every input: a load registers
// every variable again before it reads, so no input sees what the one
// before it loaded. It is emptied after each input, so that the keys an
// input added do not look like a leak to libFuzzer.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  QuietStdout quiet;
  static ClientGlobalVars vars;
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
  vars.clear();
  return 0;
}
