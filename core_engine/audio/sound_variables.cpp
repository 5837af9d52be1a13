/*
 * Writes one table of sound settings into GlobalVars. The same table serves both kinds of entry,
 * so a setting added to it is registered as either kind with the same number.
 */
#include "core_engine/audio/sound_variables.h"

#include "core_engine/misc/config/global_vars.h"

namespace {

void register_body(GlobalVars& vars, int which) {
  vars.set_int_var("snd_sound_volume", 128, which);
  vars.set_int_var("snd_music_volume", 64, which);
  vars.set_int_var("snd_music_combat_enabled", 1, which);
  vars.set_int_var("snd_buffer_size", 65536, which);
  vars.set_int_var("snd_debug", 0, which);
  vars.set_int_var("snd_max_channels", 16, which);
  vars.set_int_var("snd_output_frequency", 22050, which);
  vars.set_int_var("snd_swap_stereo", 0, which);
  vars.set_int_var("snd_safe_mode", 0, which);
}

}  // namespace

void register_sound_variables(GlobalVars& vars, bool set_values) {
  // This pass comes before the VAR pass and is skipped when set_values is false.
  if (set_values) register_body(vars, GlobalVars::DEFAULT_VAR);
  register_body(vars, GlobalVars::VAR);
}
