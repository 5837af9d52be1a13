/*
 * Gathers the frame's impostor records in entries keyed by the address of a mesh's first chunk,
 * then queues one ImpostorInstance per entry and hands the list to the Renderer. The draw of an
 * instance comes back here through find_mesh and fill_vertex_table, which writes into one table
 * shared by the process. Records therefore have to be added before render, and end_frame has to
 * come after the draws, because it drops the entries they look up.
 */
#include "core_engine/graphics/engine3d/custom_renderers/impostors_custom_renderer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "core_engine/graphics/engine3d/custom_renderers/impostor_instance.h"
#include "core_engine/graphics/engine3d/mesh/mesh.h"
#include "core_engine/graphics/engine3d/renderizer/render_list.h"
#include "core_engine/graphics/engine3d/renderizer/renderizer.h"
#include "core_engine/misc/logging/logger.h"

ImpostorsCustomRenderer* ImpostorsCustomRenderer::instance = nullptr;

namespace {

// The chunk of the mesh's first render list, building the lists when
// missing; null when there is still none.
const GeometryChunk* first_chunk(Mesh& mesh) {
  RenderList* list = mesh.get_renderable(0);
  if (!list) {
    mesh.create_renderable();
    list = mesh.get_renderable(0);
  }
  return list ? list->chunk.get() : nullptr;
}

// Scaled into a colour byte through a checked conversion.
uint32_t color_byte(float value) {
  const float scaled = value * kImpostorColorScale;
  // The negated test also catches NaN, which `scaled <= 0.0f` would let through to the cast, where
  // converting it to an integer is undefined.
  if (!(scaled > 0.0f)) return 0;
  if (scaled >= 255.0f) return 255;
  return static_cast<uint32_t>(scaled);
}

}  // namespace

ImpostorsCustomRenderer::ImpostorsCustomRenderer()
    : CustomRenderer(kName), list(CountedPtr<CustomRenderList>::adopt(new CustomRenderList())) {
  // Called for its side effect: the table is built here and not during the first draw.
  vertex_table();
  instance = this;
}

ImpostorsCustomRenderer::~ImpostorsCustomRenderer() {
  // A renderer that has been replaced by a newer one leaves the pointer alone, so the newer one
  // stays reachable.
  if (instance == this) instance = nullptr;
}

ImpostorVertex* ImpostorsCustomRenderer::vertex_table() {
  static const std::unique_ptr<ImpostorVertex[]> table = [] {
    auto vertices =
        std::make_unique<ImpostorVertex[]>(size_t{kImpostorQuads} * kImpostorQuadVertices);
    for (uint32_t q = 0; q < kImpostorQuads; ++q) {
      for (uint32_t c = 0; c < kImpostorQuadVertices; ++c) {
        ImpostorVertex& v = vertices[size_t{q} * kImpostorQuadVertices + c];
        v = ImpostorVertex{};
        // The corner depends only on the vertex's place in its quad, so it is set once here;
        // fill_vertex_table rewrites position, colour and size and must leave it alone.
        v.corner[0] = kImpostorCorners[c][0];
        v.corner[1] = kImpostorCorners[c][1];
      }
    }
    return vertices;
  }();
  return table.get();
}

void ImpostorsCustomRenderer::add_impostor(Mesh& mesh, const ImpostorRecord& record) {
  const GeometryChunk* chunk = first_chunk(mesh);
  if (!chunk) return;
  const auto key = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(chunk));
  // For a known chunk emplace changes nothing and gives back the stored index. For a new one the
  // index is the slot the push_back below fills: with two entries present it is 2. The first mesh
  // seen with a chunk stays the entry's mesh.
  auto [it, added] = mesh_index.emplace(key, static_cast<uint32_t>(entries.size()));
  if (added) entries.push_back(Entry{{}, &mesh});
  entries[it->second].records.push_back(record);
}

uint32_t ImpostorsCustomRenderer::find_mesh(const Mesh& mesh) const {
  // Unlike add_impostor this does not build missing render lists, so a mesh without them is simply
  // not found.
  const RenderList* list = mesh.get_renderable(0);
  if (!list || !list->chunk) return kNoEntry;
  auto it = mesh_index.find(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(list->chunk.get())));
  return it == mesh_index.end() ? kNoEntry : it->second;
}

uint16_t ImpostorsCustomRenderer::fill_vertex_table(const Entry& entry) {
  const size_t count = std::min<size_t>(entry.records.size(), kImpostorQuads);
  if (count < entry.records.size()) {
    // The subtraction yields an index only for an element of `entries`; passing a copy of an Entry
    // would make it undefined.
    const auto index = static_cast<uint32_t>(&entry - entries.data());
    if (std::find(reported_large.begin(), reported_large.end(), index) == reported_large.end()) {
      reported_large.push_back(index);
      const std::string name = entry.mesh ? entry.mesh->get_name() : std::string();
      log_message("Impostors of mesh " + name + ": " + std::to_string(entry.records.size()) +
                      " records, 10922 drawn\n",
                  kName, Logger::WARNING, __FILE__, __LINE__);
    }
  }
  ImpostorVertex* table = vertex_table();
  for (size_t q = 0; q < count; ++q) {
    const ImpostorRecord& r = entry.records[q];
    // Keeps the fraction of a whole turn, so a sum of 1.25 becomes 0.25.
    const double wrapped =
        std::fmod(static_cast<double>(r.turn / kImpostorTurnPeriod + kImpostorTurnOffset), 1.0);
    // Fade goes into the lowest byte and the turn into the highest, with zeros between: 0x80 and
    // 0x40 give 0x40000080. color_byte stops at 255, so neither spills into its neighbour.
    const uint32_t color = color_byte(r.fade) | (color_byte(static_cast<float>(wrapped)) << 24);
    for (uint32_t c = 0; c < kImpostorQuadVertices; ++c) {
      ImpostorVertex& v = table[q * kImpostorQuadVertices + c];
      std::memcpy(v.position, r.position, sizeof(v.position));
      v.color = color;
      v.size[0] = r.width;
      v.size[1] = r.height;
    }
  }
  return static_cast<uint16_t>(count);
}

void ImpostorsCustomRenderer::render(RenderPass* pass) {
  Renderizer* renderer = Renderizer::get_instance();
  list->context = renderer ? renderer->get_impostor_context() : CountedPtr<IManagedObject>();
  // The impostors are drawn without lights.
  CountedPtr<LightSet> lights = std::move(list->lights);
  // The map runs in order of chunk address, not in the order the impostors were added.
  for (const auto& [key, index] : mesh_index) {
    if (index >= entries.size()) continue;
    auto drawable = CountedPtr<ImpostorInstance>::adopt(new ImpostorInstance(entries[index].mesh));
    drawable->state = CountedPtr<InstanceRenderState>::adopt(new InstanceRenderState());
    // No matrix: every word all ones.
    std::memset(drawable->state->world_matrix.m, 0xFF, sizeof(drawable->state->world_matrix.m));
    list->add_geometry(CountedPtr<CustomRenderInstance>(drawable.get()));
  }
  // Put back only after the loop, so add_geometry sees the list without lights.
  list->lights = std::move(lights);
  if (renderer) renderer->draw_custom_instances(pass, *list);
}

void ImpostorsCustomRenderer::end_frame() {
  list->clear();
  for (Entry& entry : entries) entry.records.clear();
  // mesh_index and reported_large hold positions in `entries`, so all three are emptied together;
  // a position kept over would name some other mesh in the next frame.
  entries.clear();
  mesh_index.clear();
  reported_large.clear();
}
