// Mesh data as a mesh resource would bring it (surfaces, primitive types,
// streams of independent lengths, indices, skin records, explicit counts)
// built into render lists and updated against the recording back end; then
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
#include "fuzz/support/quiet_stdout.h"
#include "tests/support/memory_material.h"
#include "tests/support/recording_renderizer.h"

namespace {

// Reads the input front to back; past the end every value is 0.
class Bytes {
 public:
  Bytes(const uint8_t* d, size_t n) : data(d), size(n) {}
  uint8_t u8() { return at < size ? data[at++] : 0; }
  uint16_t u16() { return static_cast<uint16_t>(u8() | (u8() << 8)); }
  float small_float() { return (static_cast<float>(u8()) - 128.0f) / 16.0f; }
  Vector3D vector() { return Vector3D(small_float(), small_float(), small_float()); }

 private:
  const uint8_t* data;
  size_t size;
  size_t at = 0;
};

void check(bool ok) {
  if (!ok) std::abort();
}

class NamedMaterial : public MemoryMaterial {
 public:
  NamedMaterial(const std::string& material_name, bool is_loaded)
      : MemoryMaterial({}, {}), loaded(is_loaded) {
    name = material_name;
  }
  bool is_ready() const override { return loaded; }
  bool loaded;
};

const char* const kSurfaceNames[] = {"torso",   "arms",        "gauntlets", "legs", "face",
                                     "pollera", "facial_hair", "cape",      ""};
const char* const kMaterialNames[] = {"stone",   "window_glass",    "hair",        "fronds",
                                      "wall_at", "character.armor", "meshfx_fire", "scissor"};

// Up to `limit` elements, the count from the input.
uint32_t length(Bytes& in, uint32_t limit) {
  return in.u16() % (limit + 1);
}

void fill_surface(Mesh& mesh, Bytes& in) {
  PolyArray* p = mesh.add_surface_with_polyarray();
  Surface* s = mesh.get_surface(mesh.get_surface_count() - 1);
  s->set_name(kSurfaceNames[in.u8() % std::size(kSurfaceNames)]);
  s->flag_one = in.u8() & 1;
  const uint8_t material = in.u8();
  if (material & 1) {
    auto m = CountedPtr<NamedMaterial>::adopt(new NamedMaterial(
        kMaterialNames[(material >> 1) % std::size(kMaterialNames)], (material & 0x80) == 0));
    s->set_material(CountedPtr<IMaterial>(m.get()));
  }
  const uint8_t type = in.u8();
  p->primitive_type = type < 200 ? 5 : type % 8;
  const uint8_t big = in.u8();
  auto positions = p->positions();
  if (big == 0xFF) {
    // Enough for two such surfaces to pass what 16-bit indices address.
    for (uint32_t i = 0; i < 40000; ++i) positions->push_back(Vector3D(float(i), 0, 0));
  } else {
    for (uint32_t i = length(in, 600); i > 0; --i) positions->push_back(in.vector());
  }
  auto normals = p->normals();
  for (uint32_t i = length(in, 700); i > 0; --i) normals->push_back(in.vector());
  auto colors = p->colors(in.u8() & 1);
  for (uint32_t i = length(in, 700); i > 0; --i)
    colors->push_back(RGBA_Color(in.u8(), in.u8(), in.u8(), in.u8()));
  p->set_texcoord_set_count(in.u8() % 3);
  for (uint32_t set = 0; set < p->get_texcoord_set_count(); ++set) {
    auto uv = p->texcoords(set);
    for (uint32_t i = length(in, 700); i > 0; --i)
      uv->push_back(Vector2D(in.small_float(), in.small_float()));
  }
  auto skin = p->skin_weights();
  for (uint32_t i = length(in, 700); i > 0; --i) {
    SkinWeights w{};
    for (uint32_t& b : w.bone) b = in.u16();
    for (float& f : w.weight) f = in.small_float();
    w.count = in.u8();
    skin->push_back(w);
  }
  auto indices = p->indices();
  for (uint32_t i = length(in, 900); i > 0; --i) indices->push_back(in.u16() % 1024);
  // Explicit counts that disagree with the streams.
  const uint8_t explicit_counts = in.u8();
  if (explicit_counts & 1) p->vertex_count = in.u16() % 2048;
  if (explicit_counts & 2) p->index_count = in.u16() % 2048;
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

// Bones named b0, b1, ..., each under the one at half its index.
void add_bones(Skeleton& skeleton, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    auto bone = std::make_unique<Bone>();
    bone->set_name("b" + std::to_string(i));
    skeleton.add_bone(std::move(bone));
    if (i > 0) skeleton.get_bone(i)->set_parent(skeleton.get_bone((i - 1) / 2));
  }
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
  recording->max_hardware_bones = in.u8() % 64;
  Mesh mesh;
  mesh.dynamic = in.u8() & 1;
  mesh.render_flags = in.u8();
  if (const uint8_t bones = in.u8()) add_bones(*mesh.create_skeleton(bones % 80), bones % 80);
  const uint32_t format = in.u8() % 8;
  for (uint32_t s = in.u8() % 6; s > 0; --s) fill_surface(mesh, in);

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
