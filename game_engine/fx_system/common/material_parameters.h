#pragma once

class IMaterial;
class MaterialParameter;

namespace Effect {

// Material parameters by name, as the effect kinds set them on their own
// materials.
class MaterialParameters {
 public:
  // The material's parameter of that name; null when its shader has none.
  static MaterialParameter* find(IMaterial& material, const char* name);
};

}  // namespace Effect
