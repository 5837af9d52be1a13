/*
 * Defines the probe counters and a factory returning a fresh token.
 */
#include "tests/core_engine/misc/scripting/script_probe.h"

int ScriptProbe::created = 0;
int ScriptProbe::destroyed = 0;
int ScriptToken::destroyed = 0;

ScriptToken make_token(ScriptProbe*) {
  return ScriptToken();
}
