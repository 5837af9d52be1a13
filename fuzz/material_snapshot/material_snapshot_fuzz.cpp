#include <cstddef>
#include <cstdint>

#include "core_engine/graphics/engine3d/shader_system/material_snapshot.h"
#include "tests/support/memory_material.h"
#include "tests/support/memory_material_parameters.h"

// Input: a packed material snapshot block, as MATERIAL resources bring it
// from servers and caches. Whatever loads is applied to a material whose
// parameters cover every kind.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto snapshot = CountedPtr<MaterialSnapshot>::adopt(new MaterialSnapshot());
  if (!snapshot->load(size, data)) return 0;
  auto p = [](MaterialParameter* h) { return CountedPtr<MaterialParameter>::adopt(h); };
  auto material = MemoryMaterial::make(
      "m", {p(new MemoryIntParameter("i", 0)), p(new MemoryFloatParameter("f1", 0)),
            p(new MemoryBlockParameter("mat")), p(new MemoryByteParameter("b", 0)),
            p(new MemoryTextureParameter("t", 0)), p(new MemoryVectorParameter("v", {0, 0, 0, 0})),
            p(new MemoryFloatParameter("f2", 0))});
  material->update_from(snapshot);
  (void)snapshot->get_shader_name();
  return 0;
}
