/*
 * Turns a mesh's surfaces into the render list that draws them. CreateRenderable checks and sorts
 * the surfaces, joins their streams through MergedStreams while noting each surface's range, then
 * builds the buffers and both operation lists. The mesh's lists are replaced only at the very end,
 * so an early return keeps the old ones. Mesh::update_renderable refills the vertex buffer of a
 * dynamic mesh and falls back to the full build when the vertex count has changed. Sorting has to
 * come before joining, because the merged draws rely on late materials standing last.
 */
#include "core_engine/graphics/engine3d/mesh/create_renderable.h"

#include <algorithm>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core_engine/graphics/engine3d/buffers/vertex_buffer_builder.h"
#include "core_engine/graphics/engine3d/mesh/mesh.h"
#include "core_engine/graphics/engine3d/mesh/vertex_stream_flags.h"
#include "core_engine/graphics/engine3d/renderizer/render_record_constants.h"
#include "core_engine/graphics/engine3d/renderizer/renderizer.h"
#include "core_engine/misc/logging/logger.h"

namespace {

constexpr const char* kBuildModule = "CreateRenderable";
constexpr const char* kUpdateModule = "Mesh::update_renderable";

// These are searched for as plain substrings anywhere in the material's name, with letter case
// counting.
const char* const kLateMaterialParts[] = {"_at",  "fronds",          "glass", "scissor",
                                          "hair", "character.armor", "meshfx"};

// A character body has all of these.
const char* const kBodySurfaces[] = {"face", "arms", "torso", "legs", "gauntlets"};

float body_part_value(const std::string& name) {
  // An unknown name gives -1, which is raised to 0, the torso's column.
  return static_cast<float>(std::max(body_part_index(name), 0));
}

// The chunk's primitive kind of a polyarray primitive type.
uint32_t primitive_kind(uint32_t type) {
  // The two numberings agree, so the value passes through unchanged.
  return type;
}

bool supported_type(uint32_t type) {
  return type == PolyArray::PRIM_POINTS || type == PolyArray::PRIM_LINES ||
         type == PolyArray::PRIM_LINE_STRIP || type == PolyArray::PRIM_TRIANGLES ||
         type == PolyArray::PRIM_TRIANGLE_STRIP;
}

// Here n is the index count of an indexed draw and the vertex count otherwise. Six of them make
// two primitives at n / 3 but four at n - 2, where neighbours share corners. The guards on the
// subtracting cases give 0 for a strip that is too short, where the unsigned result would
// otherwise wrap. Leftovers that fill no whole primitive are lost in the division.
uint32_t primitive_count(uint32_t kind, uint32_t n) {
  switch (kind) {
    case 0:
      return n;
    case 2:
      return n / 2;
    case 3:
      return n > 1 ? n - 1 : 0;
    case 5:
      return n / 3;
    case 6:
      return n > 2 ? n - 2 : 0;
    default:
      return 0xFFFFFFFFu;
  }
}

// The common primitive type, when every material is ready and every
// polyarray has the same supported type; logged otherwise (not for
// materials still loading).
std::optional<uint32_t> check_surfaces(const Mesh& mesh) {
  std::optional<uint32_t> type;
  for (uint32_t i = 0; i < mesh.get_surface_count(); ++i) {
    const Surface* s = mesh.get_surface(i);
    // Returning nothing leaves the mesh's lists alone; update_renderable tries the build again on
    // its next call while list 0 is missing.
    if (s->get_material() && !s->get_material()->is_ready()) return std::nullopt;
    const PolyArray* p = s->get_polyarray();
    // A surface without a polyarray has no say in the common type.
    if (!p) continue;
    if (type && *type != p->primitive_type) {
      log_message("Unsupported primitive type", kBuildModule, Logger::WARNING, __FILE__, __LINE__);
      return std::nullopt;
    }
    type = p->primitive_type;
  }
  // With no polyarray at all, points stand in, and CreateRenderable stops later on finding no
  // vertices.
  const uint32_t common = type.value_or(PolyArray::PRIM_POINTS);
  if (!supported_type(common)) {
    log_message("Unsupported primitive type", kBuildModule, Logger::WARNING, __FILE__, __LINE__);
    return std::nullopt;
  }
  return common;
}

// Indices per primitive of a list kind; 0 for strips, whose primitives
// share indices.
uint32_t list_stride(uint32_t kind) {
  switch (kind) {
    case PolyArray::PRIM_POINTS:
      return 1;
    case PolyArray::PRIM_LINES:
      return 2;
    case PolyArray::PRIM_TRIANGLES:
      return 3;
    default:
      return 0;
  }
}

// A surface's indices as they may reach the driver: at most `count` of
// them (a count past the stream would only add zeros), lists cut to whole
// primitives, and no index at or past `vertices`. A list drops each primitive that names one;
// a strip repeats its nearest good neighbour there, so that only the
// primitives naming it become degenerate and the rest keep their winding.
struct CheckedIndices {
  std::vector<uint16_t> kept;
  // The first index past the vertices, when there was one.
  std::optional<uint32_t> bad;
};

CheckedIndices check_indices(const IndexStream& stream, uint32_t count, uint32_t vertices,
                             uint32_t kind) {
  CheckedIndices out;
  std::vector<uint16_t> all(stream.data(), stream.data() + std::min<size_t>(stream.size(), count));
  auto good = [vertices](uint16_t index) { return index < vertices; };
  // Only the first offender is recorded, for the warning; the filtering below makes its own tests.
  for (uint16_t index : all) {
    if (!good(index)) {
      out.bad = index;
      break;
    }
  }
  const uint32_t stride = list_stride(kind);
  if (stride != 0) {
    // Eight indices at stride 3 give a whole of 6, and the last two are dropped. With 4 vertices,
    // the triangles 0 1 2 and 2 9 3 then leave just the first, so kept holds three indices.
    const size_t whole = all.size() - all.size() % stride;
    out.kept.reserve(whole);
    for (size_t first = 0; first < whole; first += stride) {
      const auto begin = all.begin() + static_cast<std::ptrdiff_t>(first);
      const auto end = begin + stride;
      if (std::all_of(begin, end, good)) out.kept.insert(out.kept.end(), begin, end);
    }
    return out;
  }
  // A strip keeps its length. With 4 vertices, 9 0 1 9 2 becomes 0 0 1 1 2: leading bad indices
  // take the first good one, later ones repeat the index before them. With no good index, nothing
  // is kept.
  const auto first_good = std::find_if(all.begin(), all.end(), good);
  if (first_good == all.end()) return out;
  uint16_t last = *first_good;
  out.kept.reserve(all.size());
  for (uint16_t index : all) {
    if (good(index)) last = index;
    out.kept.push_back(last);
  }
  return out;
}

template <typename S>
PolyArrayAccessor<S> new_stream(uint32_t flag) {
  return PolyArrayAccessor<S>(nullptr, flag, CountedPtr<S>::adopt(new S()));
}

// Only ever lengthens: a stream already at n elements or more is left as it is.
template <typename T>
void pad(TypedVertexStream<T>& to, size_t n, const T& value) {
  to.reserve(n);
  while (to.size() < n) to.push_back(value);
}

// The streams of every surface joined: each stream a surface has gives
// exactly that surface's vertex count of elements (cut, or padded with the
// stream's default), so later surfaces' elements stay at their vertices.
class MergedStreams {
 public:
  // Each stream starts as an empty object of its own, so that add and finish can dereference the
  // joined streams without testing for null.
  MergedStreams() {
    set.indices = new_stream<IndexStream>(STREAM_INDEX);
    set.positions = new_stream<Vector3Stream>(STREAM_POSITION);
    set.normals = new_stream<Vector3Stream>(STREAM_NORMAL);
    set.aux_a = new_stream<Vector3Stream>(STREAM_AUX0);
    set.aux_b = new_stream<Vector3Stream>(STREAM_AUX1);
    set.colors = new_stream<ColorStream>(STREAM_COLOR0);
    set.skin = new_stream<SkinWeightStream>(STREAM_SKIN);
    set.texcoords0 = new_stream<TexCoordStream>(STREAM_TEXCOORD0);
    set.texcoords1 = new_stream<TexCoordStream>(STREAM_TEXCOORD0 << 1);
    // This points into the object itself, so a copied or moved MergedStreams would still refer to
    // the old one's vector.
    set.body_parts = &body_parts;
  }

  // Joins a surface; its checked indices (see check_indices) are the ones
  // merged, and their count is returned.
  uint32_t add(PolyArray& p, const std::string& surface_name, uint32_t kind) {
    const uint32_t vertices = p.get_vertex_count();
    CheckedIndices checked =
        check_indices(*p.get_index_slot(), p.get_index_count(), vertices, kind);
    // Across the surfaces too, only the first bad index is kept, along with the vertex count it
    // went past.
    if (checked.bad && !first_bad) first_bad = BadIndex{*checked.bad, vertices};
    const auto index_count = static_cast<uint32_t>(checked.kept.size());
    join(*set.positions, *p.get_position_slot(), vertices, Vector3D());
    join(*set.normals, *p.get_normal_slot(), vertices, Vector3D());
    join(*set.colors, *p.get_color_slot(0), vertices, RGBA_Color(255, 255, 255, 255));
    join(*set.skin, *p.get_skin_slot(), vertices, SkinWeights{});
    const uint32_t sets = p.get_texcoord_set_count();
    // Texture coordinate sets past the second are not joined.
    if (sets >= 1) join(*set.texcoords0, *p.get_texcoord_slots()[0], vertices, Vector2D());
    if (sets >= 2) join(*set.texcoords1, *p.get_texcoord_slots()[1], vertices, Vector2D());
    if (p.get_skin_count() != 0) {
      // The first resize gives 0 to the vertices of earlier surfaces that had no skin, the second
      // gives this surface's column to its own vertices.
      body_parts.resize(v, 0.0f);
      body_parts.resize(size_t{v} + vertices, body_part_value(surface_name));
    }
    // Up to exactly I entries, then this surface's indices past V.
    IndexStream& merged = *set.indices;
    if (merged.size() > i) {
      // Cut: keep the first I.
      auto kept = CountedPtr<IndexStream>::adopt(new IndexStream());
      kept->append(merged.data(), i);
      set.indices.set_stream(kept);
    }
    pad(*set.indices, i, uint16_t{0});
    // Indices become positions among the joined vertices: with V at 4, a 2 is stored as 6. The
    // cast can wrap once V passes 16 bits, which CreateRenderable catches with its vertex limit
    // before an index buffer is made.
    for (uint16_t index : checked.kept) set.indices->push_back(static_cast<uint16_t>(index + v));
    // The totals move on last, because all the steps above take them as this surface's starting
    // point.
    i += index_count;
    v += vertices;
    return index_count;
  }

  // Every stream with elements reaches V.
  void finish() {
    // Padding in join happens only when a surface brings the stream, so a tail of surfaces without
    // it is filled here. A stream that no surface supplied stays empty.
    if (!set.positions->empty()) pad(*set.positions, v, Vector3D());
    if (!set.normals->empty()) pad(*set.normals, v, Vector3D());
    if (!set.colors->empty()) pad(*set.colors, v, RGBA_Color(255, 255, 255, 255));
    if (!set.skin->empty()) pad(*set.skin, v, SkinWeights{});
    if (!set.texcoords0->empty()) pad(*set.texcoords0, v, Vector2D());
    if (!set.texcoords1->empty()) pad(*set.texcoords1, v, Vector2D());
  }

  uint32_t index_total() const { return i; }
  uint32_t vertex_total() const { return v; }

  struct BadIndex {
    uint32_t index;
    uint32_t vertices;
  };

  VertexStreamSet set;
  std::vector<float> body_parts;
  // The first index past its surface's vertices, for the warning.
  std::optional<BadIndex> first_bad;

 private:
  template <typename T>
  void join(TypedVertexStream<T>& to, const TypedVertexStream<T>& from, uint32_t vertices,
            const T& value) {
    if (from.empty()) return;
    // Catches up for earlier surfaces without this stream. If the first surface has 4 vertices and
    // no normals and the second has 3 with normals, four defaults go in first and the second's
    // normals land at 4 to 6.
    pad(to, v, value);
    to.append(from.data(), std::min<size_t>(from.size(), vertices));
    pad(to, size_t{v} + vertices, value);
  }

  // Running totals of the indices and vertices joined so far; before a surface is added they are
  // its first index and base vertex.
  uint32_t i = 0;
  uint32_t v = 0;
};

// Used for refreshing vertices, where the ranges of the single surfaces are not needed and the
// counts from add are ignored.
void merge_surfaces(Mesh& mesh, uint32_t kind, MergedStreams& merged) {
  for (uint32_t k = 0; k < mesh.get_surface_count(); ++k) {
    Surface* s = mesh.get_surface(k);
    if (PolyArray* p = s->get_polyarray()) merged.add(*p, s->get_name(), kind);
  }
  merged.finish();
}

uint32_t body_flags(Mesh& mesh) {
  // One missing name is enough for 0, so a partly dressed body gets no flag.
  for (const char* name : kBodySurfaces) {
    if (!mesh.get_surface_by_name(name)) return 0;
  }
  return mesh.get_surface_by_name("pollera") ? 3 : 1;
}

CountedPtr<RenderOperation> clone_operation(const RenderOperation& op) {
  std::unique_ptr<IManagedObject> copy = op.clone();
  return CountedPtr<RenderOperation>::adopt(static_cast<RenderOperation*>(copy.release()));
}

// A merged draw over the first `indices` indices and `vertices` vertices,
// with operation 0's other fields.
CountedPtr<RenderOperation> merged_range(const RenderOperation& first, uint32_t kind, bool indexed,
                                         uint32_t indices, uint32_t vertices) {
  // Material, surface and skeleton all come from the cloned operation, so the whole merged range
  // is drawn with those of the first surface.
  CountedPtr<RenderOperation> op = clone_operation(first);
  op->start_index = 0;
  op->base_vertex_index = 0;
  op->index_count = indices;
  op->vertex_count = vertices;
  op->primitive_count = primitive_count(kind, indexed ? indices : vertices);
  return op;
}

}  // namespace

int32_t body_part_index(const std::string& name) {
  static const std::pair<const char*, int32_t> kIndices[] = {
      {"torso", 0}, {"arms", 1},    {"gauntlets", 2},  {"legs", 3},
      {"face", 4},  {"pollera", 5}, {"facial_hair", 5}};
  // Names have to match exactly, and two of them share column 5.
  for (const auto& [part, index] : kIndices) {
    if (name == part) return index;
  }
  return -1;
}

bool is_late_material(const IMaterial* material) {
  // A surface without a material counts as an ordinary one.
  if (!material) return false;
  const std::string name = material->get_name();
  for (const char* part : kLateMaterialParts) {
    if (name.find(part) != std::string::npos) return true;
  }
  return false;
}

void CreateRenderable(Mesh& mesh, uint32_t format, uint32_t, uint32_t) {
  // A locked first list blocks the rebuild altogether, even if the surfaces have changed since.
  if (RenderList* first = mesh.get_renderable(0); first && first->locked) return;
  if (mesh.get_surface_count() == 0) return;
  const std::optional<uint32_t> type = check_surfaces(mesh);
  if (!type) return;
  // Moves late materials to the back and renumbers the surfaces, so it has to run before the
  // ranges are laid out below.
  mesh.sort_surfaces();

  const uint32_t kind = primitive_kind(*type);
  auto list = CountedPtr<RenderList>::adopt(new RenderList());
  auto chunk = CountedPtr<GeometryChunk>::adopt(new GeometryChunk(kind, &mesh));

  MergedStreams merged;
  std::vector<CountedPtr<RenderOperation>> ops;
  bool indexed = false;
  for (uint32_t k = 0; k < mesh.get_surface_count(); ++k) {
    Surface* s = mesh.get_surface(k);
    PolyArray* p = s->get_polyarray();
    if (!p) continue;
    uint32_t vertex_count = p->get_vertex_count();
    // Both starts are read before add moves the totals past this surface.
    const uint32_t start_index = merged.index_total();
    const uint32_t base_vertex = merged.vertex_total();
    const uint32_t index_count = merged.add(*p, s->get_name(), kind);
    // One surface with indices is enough for the merged draws to count their primitives by
    // indices.
    indexed = indexed || p->has_indices();
    // Every index dropped: without a vertex count it is not drawn as plain
    // vertices either.
    if (p->has_indices() && index_count == 0) vertex_count = 0;
    auto op = CountedPtr<RenderOperation>::adopt(new RenderOperation(
        s->get_name(), primitive_count(kind, p->has_indices() ? index_count : vertex_count),
        index_count, start_index, vertex_count, base_vertex));
    op->material = s->get_material();
    op->surface = s;
    op->skeleton = mesh.get_skeleton();
    ops.push_back(std::move(op));
  }
  merged.finish();
  // Reported once per mesh; Mesh::clear resets the flag.
  if (merged.first_bad && !mesh.bad_indices_reported) {
    mesh.bad_indices_reported = true;
    // Such an index reads past the vertex buffer in the driver.
    log_message("Mesh " + mesh.get_name() + ": index " + std::to_string(merged.first_bad->index) +
                    " past its " + std::to_string(merged.first_bad->vertices) +
                    " vertices, primitive dropped",
                kBuildModule, Logger::WARNING, __FILE__, __LINE__);
  }
  const uint32_t v = merged.vertex_total();
  // Vertices counted but no surface with positions: the buffer would hold
  // none of the v vertices the chunk draws.
  if (v == 0 || merged.set.positions->empty()) return;
  // Indices are 16 bits: a base vertex past them would wrap.
  if (!merged.set.indices->empty() && v > PolyArray::MAX_INDEXED_VERTICES) {
    log_message("Mesh has more than 65536 vertices", kBuildModule, Logger::WARNING, __FILE__,
                __LINE__);
    return;
  }

  VertexBufferBuilder builder;
  const Skeleton* skeleton = mesh.get_skeleton();
  const Renderizer* renderer = Renderizer::get_instance();
  // Without a renderer the limit is 0, so a skinned skeleton with even one used bone takes the
  // processor path.
  const uint32_t hardware_bones = renderer ? renderer->max_hardware_bones : 0;
  // The count is tested for being negative before the cast, which would turn -1 into a huge
  // unsigned number and force the processor path.
  if (skeleton && skeleton->skinned && skeleton->used_bone_count >= 0 &&
      static_cast<uint32_t>(skeleton->used_bone_count) > hardware_bones) {
    // Skinned on the processor: the chunk keeps the interleaved vertices.
    uint32_t cpu_format = VertexBufferBuilder::get_vertex_format(merged.set);
    chunk->cpu_vertices = builder.interleave(merged.set, cpu_format);
    chunk->stream_kind = cpu_format;
  } else {
    chunk->vertex_buffer = builder.create_vertex_buffer(merged.set, mesh.dynamic != 0, format,
                                                        nullptr, mesh.vertex_buffer_flag);
    // A failed buffer gives kind 0, yet the list is still installed.
    chunk->stream_kind = chunk->vertex_buffer ? chunk->vertex_buffer->get_desc().kind : 0;
  }
  if (!merged.set.indices->empty())
    chunk->index_buffer = builder.create_index_buffer(merged.set.indices.get());
  chunk->index_count = merged.index_total();
  chunk->vertex_count = v;
  list->chunk = chunk;
  list->flags = body_flags(mesh) | mesh.render_flags;
  // The flags serve one build: they have passed into this list and do not carry over to the next.
  mesh.render_flags = 0;

  // The operations are handed over here, so the code below reaches them through the list and no
  // longer through ops.
  list->set_operations(std::move(ops));
  const auto& built = list->operations;
  for (size_t k = 0; k < built.size(); ++k) {
    RenderOperation& op = *built[k];
    const bool option = op.surface && op.surface->flag_one;
    // The late-material bit follows the same test that sort_surfaces orders by, so the operations
    // carrying it stand together at the end.
    op.mode = (option ? RenderOperation::MODE_SURFACE_OPTION : 0) |
              (is_late_material(op.material.get()) ? RenderOperation::MODE_SECONDARY_GROUP : 0);
    for (uint32_t entry = 0; entry < kPrimaryItemListCount; ++entry)
      list->items[get_pass_item_list(entry)][k]->state->transparent = option ? 1 : 0;
  }

  std::vector<CountedPtr<RenderOperation>> secondary;
  for (size_t k = 0; k < built.size(); ++k) {
    // This is the place the next secondary operation would take. It never exceeds k, so no earlier
    // round has written to position k before its state is read.
    const size_t j = secondary.size();
    for (uint32_t entry = 0; entry < kPrimaryItemListCount; ++entry) {
      auto& items = list->items[get_pass_item_list(entry)];
      items[j]->state->transparent = items[k]->state->transparent;
    }
    if (!is_late_material(built[k]->material.get())) continue;
    // At the first late surface, everything before it is folded into one draw. With two ordinary
    // surfaces of 6 and 9 indices, the late one starts at 15, so the merged draw covers indices 0
    // to 14. This holds only because sorting put the ordinary surfaces in front. When the very
    // first surface is late there is nothing to fold.
    if (k > 0 && secondary.empty()) {
      secondary.push_back(merged_range(*built[0], kind, indexed, built[k]->start_index,
                                       built[k]->base_vertex_index));
    }
    // Late surfaces are not folded together; each keeps its own range and material.
    secondary.push_back(clone_operation(*built[k]));
  }
  // Without a late surface a single draw spans the whole mesh: a last range starting at 6 with 9
  // indices gives 15.
  if (!built.empty() && secondary.empty()) {
    const RenderOperation& last = *built.back();
    secondary.push_back(merged_range(*built[0], kind, indexed, last.start_index + last.index_count,
                                     last.base_vertex_index + last.vertex_count));
  }
  list->set_secondary_operations(std::move(secondary));

  // All old lists go, not just the first.
  mesh.renderables.clear();
  mesh.renderables.push_back(std::move(list));
}

void Mesh::create_renderables(uint32_t format, uint32_t first, uint32_t second) {
  CreateRenderable(*this, format, first, second);
}

void Mesh::create_renderable() {
  CreateRenderable(*this, 0, 0, 0);
}

void Mesh::update_renderable() {
  if (!get_renderable(0)) {
    CreateRenderable(*this, 0, 0, 0);
    // Still no list, for instance because a material is loading: nothing can be refreshed yet.
    if (!get_renderable(0)) return;
  }
  // A mesh that is not dynamic keeps the buffer its build filled.
  if (!dynamic || surfaces.empty()) return;
  // Checked again because a surface or its material may have changed since the list was built.
  const std::optional<uint32_t> type = check_surfaces(*this);
  if (!type) return;
  MergedStreams merged;
  if (surfaces.size() == 1) {
    // The surface's own streams, without copies.
    PolyArray* p = surfaces[0]->get_polyarray();
    if (!p) return;
    merged.set.positions = p->positions();
    merged.set.normals = p->normals();
    merged.set.colors = p->colors(0);
    merged.set.skin = p->skin_weights();
    const uint32_t sets = p->get_texcoord_set_count();
    if (sets >= 1) merged.set.texcoords0 = p->texcoords(0);
    if (sets >= 2) merged.set.texcoords1 = p->texcoords(1);
  } else {
    merge_surfaces(*this, primitive_kind(*type), merged);
    if (merged.vertex_total() == 0) return;
  }
  merged.set.body_parts = nullptr;
  const CountedPtr<GeometryChunk>& chunk = get_renderable(0)->chunk;
  // A chunk skinned on the processor has no vertex buffer, so its refresh ends here.
  if (!chunk || !chunk->vertex_buffer) return;
  VertexBuffer& buffer = *chunk->vertex_buffer;
  // The refill needs a buffer of exactly this many vertices; any other count means a new build.
  if (buffer.get_desc().vertex_count != merged.set.positions->size()) {
    log_message("vertex buffer count != polyarray vertex count", kUpdateModule, Logger::WARNING,
                __FILE__, __LINE__);
    // The build may free the list that chunk and buffer refer to, so neither may be used after
    // this call.
    CreateRenderable(*this, 0, 0, 0);
    return;
  }
  // Only vertices are refreshed; the index buffer and the operations' ranges stay as the last full
  // build made them.
  VertexBufferBuilder().update_vertex_buffer(buffer, merged.set);
}

void Mesh::sort_surfaces() {
  surface_map.clear();
  // Stable, so surfaces keep their order within each group: body, hair, boots becomes body, boots,
  // hair if only hair is late.
  std::stable_partition(surfaces.begin(), surfaces.end(), [](const CountedPtr<Surface>& s) {
    return !is_late_material(s->get_material().get());
  });
  for (const auto& s : surfaces) {
    // Unnamed surfaces stay out of the map and cannot be looked up by name.
    if (!s->get_name().empty()) surface_map.insert(s->get_name()).value = s.get();
  }
  // The stored numbers must follow the new order, since copy_structure finds an operation's
  // surface by them.
  renumber_surfaces();
}
