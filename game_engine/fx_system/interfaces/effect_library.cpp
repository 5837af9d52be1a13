/*
 * Stores a library's identity and answers name lookups from the index that derived libraries fill.
 */
#include "game_engine/fx_system/interfaces/effect_library.h"

#include <utility>

namespace Effect {

EffectLibrary::EffectLibrary(std::string name, int32_t number)
    : file_name(std::move(name)), library_number(number) {
  names.max_load_factor(1.0f);
}

EffectLibrary::~EffectLibrary() = default;

// The signed result leaves room for -1; test for it before indexing entries.
int64_t EffectLibrary::find_position(const std::string& name) const {
  auto found = names.find(name);
  return found == names.end() ? -1 : static_cast<int64_t>(found->second);
}

}  // namespace Effect
