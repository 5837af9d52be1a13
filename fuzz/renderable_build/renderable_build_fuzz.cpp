// Mesh data as a mesh resource would bring it (mesh_input.h) built into
// render lists and updated against the recording back end; then
// its skin records sorted and prepared, its body parts merged with
// operation ranges the data may have bent, its normals smoothed, drawn as
// lines and its triangles turned into a polygon volume and back.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core_engine/graphics/engine3d/mesh/mesh.h"
#include "core_engine/graphics/engine3d/mesh_utils/mesh_editor.h"
#include "core_engine/graphics/engine3d/mesh_utils/mesh_utils.h"
#include "core_engine/graphics/engine3d/renderizer/render_list.h"
#include "core_engine/graphics/engine3d/renderizer/renderizer.h"
#include "core_engine/math/volumes/polygon_volume.h"
#include "core_engine/misc/config/global_vars.h"
#include "fuzz/renderable_build/mesh_input.h"
#include "fuzz/support/fuzzer_flags.h"
#include "fuzz/support/quiet_stdout.h"
#include "tests/support/recording_renderizer.h"

namespace {

using mesh_input::Bytes;

void check(bool ok) {
  if (!ok) std::abort();
}

void check_list(Mesh& mesh) {
  RenderList* list = mesh.get_renderable(0);
  if (!list) return;
  check(list->chunk && list->chunk->owner == &mesh);
  check(list->items[0].size() == list->operations.size());
  check(list->secondary_items.size() == list->secondary_operations.size());
  if (list->chunk->vertex_buffer) {
    check(list->chunk->vertex_buffer->get_desc().vertex_count == list->chunk->vertex_count);
  }
  if (list->chunk->index_buffer) check(list->chunk->vertex_count <= 65536);
}

void prepare_skin(Mesh& mesh) {
  for (uint32_t s = 0; s < mesh.get_surface_count(); ++s) {
    PolyArray* p = mesh.get_surface(s)->get_polyarray();
    if (!p) continue;
    auto skin = p->skin_weights();
    for (SkinWeights& w : *skin) MeshUtils::sort_skin_influences(w);
  }
  MeshUtils::prepare_skinning(mesh);
  const Skeleton* skeleton = mesh.get_skeleton();
  if (!skeleton) return;
  check(skeleton->used_bone_count >= 0 &&
        static_cast<uint32_t>(skeleton->used_bone_count) <= skeleton->get_bone_count());
  // Used bones come first: an index that names a bone names a used one.
  for (uint32_t s = 0; s < mesh.get_surface_count(); ++s) {
    PolyArray* p = mesh.get_surface(s)->get_polyarray();
    if (!p || !p->get_skin_slot()) continue;
    for (const SkinWeights& w : *p->get_skin_slot()) {
      for (uint32_t k = 0; k < w.count && k < 4; ++k) {
        check(w.bone[k] >= skeleton->get_bone_count() ||
              w.bone[k] < static_cast<uint32_t>(skeleton->used_bone_count));
      }
    }
  }
}

void merge_body(Mesh& mesh, Bytes& in) {
  const CountedPtr<RenderList> list(mesh.get_renderable(0));
  if (!list) return;
  for (const auto& op : list->operations) {
    const uint8_t bend = in.u8();
    if (bend & 1) op->start_index = in.u16();
    if (bend & 2) op->index_count = in.u16();
    if (bend & 4) op->vertex_count = in.u16();
  }
  const uint32_t bytes_before = list->chunk && list->chunk->index_buffer
                                    ? list->chunk->index_buffer->get_descriptor().get_byte_size()
                                    : 0;
  MeshUtils::merge_body_part_items(list, in.u8() & 1);
  check(list->operations.size() == list->items[0].size());
  if (list->chunk && list->chunk->index_buffer) {
    check(list->chunk->index_buffer->get_descriptor().get_byte_size() == bytes_before);
  }
}

void derive_meshes(Mesh& mesh) {
  MeshEditor::compute_smooth_normals(mesh);

  size_t with_normals = 0;
  for (uint32_t s = 0; s < mesh.get_surface_count(); ++s) {
    PolyArray* p = mesh.get_surface(s)->get_polyarray();
    if (p) with_normals += std::min(p->positions()->size(), p->normals()->size());
  }
  Mesh lines;
  MeshUtils::make_normals_mesh(mesh, lines);
  check(lines.get_surface_count() == 1);
  PolyArray* drawn = lines.get_surface(0)->get_polyarray();
  check(drawn->positions()->size() == 2 * with_normals);
  check(drawn->colors(0)->size() == 2 * with_normals);

  PolygonVolume volume;
  MeshUtils::polygon_volume_from_mesh(mesh, volume);
  for (uint16_t i : volume.get_indices()) check(i < volume.get_num_points());
  check(volume.get_normal_count() == volume.get_index_count() / 3);

  // And back into a mesh: shared vertices, a normal per face corner.
  Mesh back;
  MeshUtils::mesh_from_polygon(volume, back);
  PolyArray* rebuilt = back.get_surface(0)->get_polyarray();
  check(rebuilt->positions()->size() == volume.get_num_points());
  check(rebuilt->indices()->size() == volume.get_index_count());
  check(rebuilt->normals()->size() == 3 * volume.get_normal_count());
}

}  // namespace

// A big surface (32,769 vertices, for the 32-bit index path) builds some
// thirty times slower than the rest. With the energy of each input scaled
// by its run time the fuzzer still keeps and mutates such inputs, but
// spends most runs on the many small ones.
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
  auto* recording = static_cast<RecordingRenderizer*>(renderer.get());
  recording->clear_calls();

  Bytes in(data, size);
  Mesh mesh;
  const uint32_t format = mesh_input::read_mesh(in, *recording, mesh);

  mesh.create_renderables(format);
  check_list(mesh);
  // Changed vertex data, then the in-place update (or a rebuild).
  if (mesh.get_surface_count() > 0) {
    PolyArray* p = mesh.get_surface(0)->get_polyarray();
    auto positions = p->positions();
    for (uint32_t i = in.u8() % 3; i > 0; --i) positions->push_back(in.vector());
    for (Vector3D& v : *positions) v = v + in.vector();
  }
  mesh.update_renderable();
  check_list(mesh);

  prepare_skin(mesh);
  merge_body(mesh, in);
  derive_meshes(mesh);
  return 0;
}
