// A libsteam_api.so of another interface: it lacks the client's version
// symbol, so the client must never call it. If it is called it says so on
// standard output, where the test looks.

#include <cstdio>

extern "C" __attribute__((visibility("default"))) bool SteamAPI_Init() {
  std::fputs("foreign SteamAPI_Init called\n", stdout);
  std::fflush(stdout);
  return true;
}
