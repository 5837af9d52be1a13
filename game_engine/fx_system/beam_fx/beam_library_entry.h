#pragma once

#include <string>

#include "core_engine/graphics/engine3d/renderizer/i_material.h"
#include "core_engine/misc/basic_types/counted_ptr.h"
#include "game_engine/fx_system/beam_fx/beam_descriptor.h"

namespace Effect {

// One named descriptor of the beam library and the material made for it.
struct BeamLibraryEntry {
  std::string key;
  BeamDescriptor descriptor;
  CountedPtr<IMaterial> material;
};

}  // namespace Effect
