// The meshes of the renderable_build input, each surface given texture
// slots from the bytes after it, packed and read back: the blob is refused
// exactly when a level's index is past its vertices, and otherwise reads
// back as the format keeps it.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core_engine/graphics/engine3d/mesh/mesh.h"
#include "core_engine/graphics/engine3d/mesh/poly_array.h"
#include "core_engine/graphics/engine3d/mesh/surface.h"
#include "core_engine/graphics/engine3d/renderizer/renderizer.h"
#include "core_engine/misc/config/global_vars.h"
#include "core_engine/resource_system/resource.h"
#include "core_engine/resource_system_extension/types/3d/resource_mesh_convert.h"
#include "fuzz/renderable_build/mesh_input.h"
#include "fuzz/support/fuzzer_flags.h"
#include "fuzz/support/quiet_stdout.h"
#include "tests/core_engine/resource_system_extension/types/3d/mesh_round_trip.h"
#include "tests/support/recording_renderizer.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

// Per surface one byte: 1 in 8 no slot; else one or two slots whose kinds
// and ids come from the next bytes (0 past the input: kind 1, id 500 + s).
void give_slots(Mesh& mesh, mesh_input::Bytes& in) {
  for (uint32_t s = 0; s < mesh.get_surface_count(); ++s) {
    Surface& surface = *mesh.get_surface(s);
    const uint8_t choice = in.u8();
    if ((choice & 7) == 7) continue;
    for (uint32_t n = (choice & 8) ? 2 : 1; n > 0; --n) {
      const uint8_t kind = in.u8();
      const uint8_t id = in.u8();
      const int32_t slot_kind = kind == 0 ? 1 : (kind & 1) ? -1 : kind % 4;
      const int32_t texture_id = id == 0 ? static_cast<int32_t>(500 + s) : id < 64 ? -1 : id % 3;
      surface.add_texture_slot(0, slot_kind, texture_id);
    }
    if (choice & 16 && surface.get_material()) {
      surface.get_material()->set_resource_id(choice & 32 ? 77 : 0);
    }
  }
}

// The reader refuses a level whose index is past its vertices.
bool breaks_reader(const Mesh& mesh) {
  for (uint32_t s = 0; s < mesh.get_surface_count(); ++s) {
    const Surface& surface = *mesh.get_surface(s);
    if (surface.current_lod < 0 ||
        static_cast<uint32_t>(surface.current_lod) >= surface.get_lod_count()) {
      continue;
    }
    const PolyArrayData& data = *surface.get_polyarray()->get_data();
    const size_t vertices = data.positions ? data.positions->size() : 0;
    if (!data.indices) continue;
    for (uint16_t index : *data.indices) {
      if (index >= vertices) return true;
    }
  }
  return false;
}

}  // namespace

// A big surface (32,769 vertices, for the 32-bit index path) packs and
// reads back some thirty times slower than the rest. With the energy of
// each input scaled by its run time the fuzzer still keeps and mutates
// such inputs, but spends most runs on the many small ones: at the plain
// schedule a tenth of the corpus was big and took three quarters of the time.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  add_fuzzer_flags(argc, argv, {"-entropic_scale_per_exec_time=1"});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  QuietStdout quiet;
  static std::unique_ptr<GlobalVars> vars = std::make_unique<GlobalVars>();
  static std::unique_ptr<Renderizer> renderer = [] {
    RecordingRenderizer::install_factory();
    return std::unique_ptr<Renderizer>(Renderizer::create_renderer("opengl", 0, nullptr));
  }();
  static_cast<RecordingRenderizer*>(renderer.get())->clear_calls();

  mesh_input::Bytes in(data, size);
  auto mesh = CountedPtr<Mesh>::adopt(new Mesh());
  mesh_input::read_mesh(in, *renderer, *mesh);
  give_slots(*mesh, in);
  mesh->lod_flags = in.u8();
  mesh->shared_value = mesh_input::Bytes(data, size).small_float();

  const std::unique_ptr<Resource> packed = ResourceMeshConvert::pack_meshes({mesh});
  check(packed && packed->get_storage_type() == Resource::STORAGE_RAW);
  std::vector<CountedPtr<Mesh>> out;
  bool refused = false;
  try {
    ResourceMeshConvert::convert_mesh_blob(out, *packed);
  } catch (const std::out_of_range&) {
    refused = true;
  }
  check(refused == breaks_reader(*mesh));
  if (refused) return 0;
  check(out.size() == 1);
  check(out[0]->shared_value == mesh->shared_value);
  const std::string difference = mesh_round_trip::difference(*mesh, *out[0]);
  if (!difference.empty()) {
    std::fprintf(stderr, "round trip: %s\n", difference.c_str());
    std::abort();
  }
  return 0;
}
