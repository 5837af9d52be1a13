#pragma once

class GlobalVars;

// Registers the nine snd_ variables with their defaults; with `set_values`
// their current values are reset to the defaults first. The client's
// registration calls it.
void register_sound_variables(GlobalVars& vars, bool set_values);
