#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core_engine/graphics/api/opengl/shaders/material_gl.h"
#include "core_engine/graphics/api/opengl/shaders/shader_gl.h"
#include "core_engine/misc/basic_types/counted_ptr.h"
#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct.h"

namespace {

// A property of every kind; the pass has no programs, so nothing needs a
// context.
const char kShader[] =
    "property float Gloss\n{\n}\n"
    "property vec4 MaterialColor\n{\n}\n"
    "property float[] Weights\n{\nsize = 4\n}\n"
    "property matrix Bend\n{\n}\n"
    "property int Mode\n{\n}\n"
    "property texture DiffuseMap\n{\n}\n"
    "technique main\n{\npass\n{\n}\n}\n";

ShaderGL& shader() {
  static CountedPtr<ShaderGL> made = [] {
    auto s = CountedPtr<ShaderGL>::adopt(new ShaderGL());
    s->load_from_memory("fuzz", static_cast<uint32_t>(std::strlen(kShader)), kShader);
    return s;
  }();
  return *made;
}

}  // namespace

// Input: a packed material record from a server, whose "properties" array
// names the shader's parameters. Any record must apply and commit cleanly.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > UINT32_MAX) return 0;
  DynamicDataStruct record;
  record.unpack(data, static_cast<uint32_t>(size));
  auto material = CountedPtr<MaterialGL>::adopt(new MaterialGL());
  material->initialize("fuzz", CountedPtr<IShader>(&shader()));
  // Without its parameters the run would test nothing.
  if (material->get_parameter_count() != 6) std::abort();
  material->load(record);
  material->update();
  return 0;
}
