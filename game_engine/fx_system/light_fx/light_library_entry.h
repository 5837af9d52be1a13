#pragma once

#include <string>

#include "game_engine/fx_system/light_fx/light_descriptor.h"

namespace Effect {

// One named descriptor of the light library.
struct LightLibraryEntry {
  std::string key;
  LightDescriptor descriptor;
};

}  // namespace Effect
