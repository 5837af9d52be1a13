#pragma once

#include "tests/support/memory_material.h"
#include "tests/support/memory_material_loader.h"
#include "tests/support/recording_renderer_fixture.h"

// A loader that makes any material by name, on a shader of the same name.
class NamedMaterialLoader : public MemoryMaterialLoader {
 public:
  CountedPtr<IMaterial> create_material(const char* name) override {
    CountedPtr<MemoryMaterial> material = MemoryMaterial::make(name ? name : "", {});
    material->initialize(name ? name : "", {});
    return CountedPtr<IMaterial>(material.get());
  }
};

// The recording back end with the loader above, and a logger.
using MeshUtilsFixture = RecordingRendererFixture<NamedMaterialLoader>;
