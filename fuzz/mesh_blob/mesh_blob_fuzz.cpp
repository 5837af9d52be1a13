#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <vector>

#include "core_engine/graphics/engine3d/mesh/mesh.h"
#include "core_engine/graphics/engine3d/renderizer/renderizer.h"
#include "core_engine/misc/codecs/compressor.h"
#include "core_engine/misc/config/global_vars.h"
#include "core_engine/resource_system/resource.h"
#include "core_engine/resource_system_extension/types/3d/resource_mesh_convert.h"
#include "fuzz/support/quiet_stdout.h"
#include "tests/support/recording_renderizer.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

// Whatever the reader builds must hold together: indices inside their
// level's vertices, an installed list's operations inside its chunk.
void check_mesh(const Mesh& mesh) {
  for (uint32_t s = 0; s < mesh.get_surface_count(); ++s) {
    const Surface& surface = *mesh.get_surface(s);
    check(!surface.texture_slots.empty());
    PolyArray* level = surface.get_polyarray();
    if (!level) continue;
    const size_t vertices = level->positions()->size();
    for (uint16_t index : *level->indices()) check(index < vertices);
  }
  if (const RenderList* list = mesh.get_renderable(0)) {
    if (list->flags & RenderList::FLAG_BLOB) {
      const GeometryChunk& chunk = *list->chunk;
      for (const auto* ops : {&list->operations, &list->secondary_operations}) {
        for (const auto& op : *ops) {
          check(uint64_t{op->start_index} + op->index_count <= chunk.index_count);
          check(uint64_t{op->base_vertex_index} + op->vertex_count <= chunk.vertex_count);
        }
      }
    }
  }
}

// Inputs read without a renderer withdraw the one renderer instead of
// deleting it: making it again for the next input would cost time and end
// that input with more allocations than frees, which makes libFuzzer run a
// leak check after it.
class RendererSwitch : public RecordingRenderizer {
 public:
  using Renderizer::publish_instance;
};

}  // namespace

// Input: a form byte, then a mesh blob in that form: bit 0-1 choose 0 the
// raw data (version, count, meshes), 1 "mesh_blob", 2 "mesh_compressed_blob"
// holding the payload deflated, 3 "mesh_compressed_blob" holding the payload
// as it is; bit 2 reads without renderer; bit 3 sets "static_skeleton";
// bits 4-7 give the renderer's hardware bone count in steps of 4. The read
// either throws out_of_range or gives meshes that hold together.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 20)) return 0;
  QuietStdout quiet;
  static std::unique_ptr<GlobalVars> vars = std::make_unique<GlobalVars>();
  static std::unique_ptr<Renderizer> renderer = [] {
    RecordingRenderizer::install_factory();
    return std::unique_ptr<Renderizer>(Renderizer::create_renderer("opengl", 0, nullptr));
  }();
  auto* recording = static_cast<RecordingRenderizer*>(renderer.get());
  const uint8_t form = data[0];
  const uint8_t* payload = data + 1;
  const size_t length = size - 1;
  RendererSwitch::publish_instance((form & 4) ? nullptr : renderer.get());
  renderer->max_hardware_bones = 4u * (form >> 4);

  Resource packed;
  packed.set_id(7);
  packed.set_name("MESH");
  if (form & 8) packed.set_int_var("static_skeleton", 1);
  switch (form & 3) {
    case 0:
      packed.set_storage_type(Resource::STORAGE_RAW);
      packed.get_raw_buffer().append_bytes(payload, length);
      break;
    case 1:
      packed.set_data_var("mesh_blob", payload, static_cast<int32_t>(length));
      break;
    case 2: {
      Compressor deflate(0);
      if (!deflate.compress(payload, length, false)) std::abort();
      packed.set_data_var("mesh_compressed_blob", deflate.output.data,
                          static_cast<int32_t>(deflate.output.size));
      break;
    }
    default:
      packed.set_data_var("mesh_compressed_blob", payload, static_cast<int32_t>(length));
      break;
  }

  std::vector<CountedPtr<Mesh>> meshes;
  try {
    ResourceMeshConvert::convert_mesh_blob(meshes, packed);
  } catch (const std::out_of_range&) {
  }
  for (const auto& mesh : meshes) {
    check(mesh && mesh->get_resource_id() == 7);
    check_mesh(*mesh);
  }
  check(packed.get_raw_buffer().size == 0);
  meshes.clear();
  recording->clear_calls();
  return 0;
}
