/*
 * Turns packed mesh resources into meshes and back. convert_mesh_blob finds the blob in one of the
 * storage forms, and a MeshReader takes each mesh from it in a fixed order: surfaces, skeleton,
 * influence areas, bindings, embedded textures, render data. Weights read with the surfaces
 * collect the bone indices that the skeleton step needs. Stored render data is checked before use
 * and built again from the surfaces when it doesn't fit. MeshWriter writes the same order in the
 * newest version, so a layout change touches both classes and the version number.
 */
#include "core_engine/resource_system_extension/types/3d/resource_mesh_convert.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <variant>

#include "core_engine/graphics/engine3d/influences/influence_areas.h"
#include "core_engine/graphics/engine3d/influences/read_influence_areas.h"
#include "core_engine/graphics/engine3d/mesh/bone.h"
#include "core_engine/graphics/engine3d/mesh/poly_array.h"
#include "core_engine/graphics/engine3d/mesh/skeleton.h"
#include "core_engine/graphics/engine3d/mesh/surface.h"
#include "core_engine/graphics/engine3d/mesh/texture_slot.h"
#include "core_engine/graphics/engine3d/mesh_utils/mesh_utils.h"
#include "core_engine/graphics/engine3d/renderizer/geometry_chunk.h"
#include "core_engine/graphics/engine3d/renderizer/i_material.h"
#include "core_engine/graphics/engine3d/renderizer/render_list.h"
#include "core_engine/graphics/engine3d/renderizer/render_operation.h"
#include "core_engine/graphics/engine3d/renderizer/renderizer.h"
#include "core_engine/graphics/engine3d/resources/index_buffer.h"
#include "core_engine/graphics/engine3d/resources/stream_info.h"
#include "core_engine/graphics/engine3d/resources/vertex_buffer.h"
#include "core_engine/math/matrix4d.h"
#include "core_engine/math/quaternion.h"
#include "core_engine/math/vector2d.h"
#include "core_engine/math/vector3d.h"
#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct.h"
#include "core_engine/misc/codecs/decompressor.h"
#include "core_engine/misc/codecs/dynamic_buffer.h"
#include "core_engine/misc/logging/logger.h"
#include "core_engine/resource_system_extension/types/2d/resource_texture.h"

namespace {

const char* const kModule = "Resource mesh convert";
const char* const kBoneModule = "Resource_MESH";
const char* const kSource = "core_engine/resource_system_extension/types/3d/resource_mesh_convert";

// Positions, normals and texture coordinates are copied as whole arrays.
static_assert(std::endian::native == std::endian::little);
// The array copies below move 12 and 8 bytes per element; a vector type with padding would shift
// each element after the first.
static_assert(sizeof(Vector3D) == 12 && sizeof(Vector2D) == 8);

// Smallest encodings, so that a count is checked before anything is sized
// by it.
constexpr uint64_t kVectorBytes = 12;
constexpr uint64_t kTexCoordBytes = 8;
// Four colour channels, each a packed value of at least one byte.
constexpr uint64_t kColourBytes = 4;
// One byte each for vertex and bone, 4 for the weight and 24 that are passed over: 1 + 1 + 4 + 24
// = 30.
constexpr uint64_t kInfluenceBytes = 30;
// Rotation and translation, then at least one byte of name and 4 of parent. The update order entry
// that version 2 added is left out, so the bound holds for older blobs too.
constexpr uint64_t kBoneBytes = 28 + 5;
// A packed mode, five 32-bit draw values and at least one byte of name: 1 + 20 + 1 = 22.
constexpr uint64_t kOperationBytes = 22;
constexpr uint64_t kPackedBytes = 1;
// Flag, two floats, name, two flags, slot and level counts.
constexpr uint64_t kSurfaceBytes = 14;
// Two floats, then ten packed values.
constexpr uint64_t kLevelBytes = 20;
constexpr uint64_t kSlotBytes = 2;
constexpr uint64_t kAnimationBytes = 4;
// The legacy texture block's trailing pairs: a packed value and a u32.
constexpr uint64_t kLegacyTextureBytes = 5;

constexpr uint32_t kGeometryKind = 5;
// The stream kind for which install_render_data compares the skeleton's bone count with the
// hardware limit.
constexpr uint32_t kSkinnedStreamKind = 5;
// Bytes reserved per vertex in the copy kept for skinning on the CPU.
constexpr uint32_t kCpuVertexBlock = 64;
// A bone record's rotation and translation.
constexpr uint64_t kBoneMatrixBytes = 28;
constexpr size_t kLegacyColourBytes = 4;

void log_at(const std::string& text, const char* module, int level, int line) {
  log_message(text, module, level, kSource, line);
}

void to_lower_ascii(std::string& text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
}

// Read in separate statements because C++ leaves the order of constructor arguments open, and the
// stored order is red, green, blue, alpha. Values above 255 keep their low byte: 300 becomes 44.
RGBA_Color read_colour(DynamicBuffer& in) {
  RGBA_Color c;
  c.red = static_cast<uint8_t>(in.read_packed_uint());
  c.green = static_cast<uint8_t>(in.read_packed_uint());
  c.blue = static_cast<uint8_t>(in.read_packed_uint());
  c.alpha = static_cast<uint8_t>(in.read_packed_uint());
  return c;
}

// Bone indices met in the weights; small ones in a bit map, the rest (which
// a lying blob may give) in a set.
class UsedBones {
 public:
  // The map at least doubles when it grows. Bone 10 in an empty map makes 11 entries, and bone 11
  // then makes 22. Without the limit, one huge index from the blob would ask for a map of that
  // many bytes.
  void add(uint32_t bone) {
    if (bone < kMapped) {
      if (bone >= flags.size()) flags.resize(std::max<size_t>(bone + 1, flags.size() * 2), 0);
      flags[bone] = 1;
    } else {
      large.insert(bone);
    }
  }
  // In increasing order.
  std::vector<uint32_t> list() const {
    // The map comes first and the set holds only indices from 65536 up, in order, so the joined
    // list is sorted and free of duplicates.
    std::vector<uint32_t> out;
    for (uint32_t i = 0; i < flags.size(); ++i) {
      if (flags[i]) out.push_back(i);
    }
    out.insert(out.end(), large.begin(), large.end());
    return out;
  }
  void clear() {
    flags.clear();
    large.clear();
  }

 private:
  static constexpr uint32_t kMapped = 1u << 16;
  std::vector<uint8_t> flags;
  std::set<uint32_t> large;
};

// One draw call as stored. value[0] to value[4] are primitive count, index count, vertex count,
// first index and base vertex, already put in this order by read_operation.
struct StoredOperation {
  uint32_t mode = 0;
  uint32_t value[5] = {};
  std::string name;
};

// The render-data section as stored; the byte blocks point into the blob.
struct StoredRenderData {
  uint32_t flags = 0;
  uint32_t stream_kind = 0;
  uint32_t vertex_count = 0;
  // Not owned: this and the index block are valid only while the blob's storage lives and stays
  // unchanged, so they must be used before the blob goes.
  const uint8_t* vertex_bytes = nullptr;
  uint32_t vertex_size = 0;
  uint32_t index_count = 0;
  uint32_t index_format = 0;
  const uint8_t* index_bytes = nullptr;
  uint32_t index_size = 0;
  std::vector<StoredOperation> operations;
  // These carry no surface of their own; install_render_data works it out from the modes of the
  // first list.
  std::vector<StoredOperation> secondary;
};

// One reader serves all meshes of a blob and keeps the cursor between them. It holds references to
// the blob and the resource, so both must outlive it.
class MeshReader {
 public:
  MeshReader(DynamicBuffer& blob, uint32_t blob_version, float shared, const Resource& packed)
      : in(blob),
        version(blob_version),
        shared_value(shared),
        resource(packed),
        id(std::to_string(packed.get_id())) {}

  // False once a geometry kind other than 5 ended the blob.
  bool read_mesh(uint32_t position, std::vector<CountedPtr<Mesh>>& out);

 private:
  void read_surface(Mesh& mesh);
  void read_level(Surface& surface);
  void read_weights(PolyArray& level);
  void read_skeleton(Mesh& mesh);
  void finish_skeleton(Mesh& mesh);
  void read_embedded_textures(Mesh& mesh);
  CSPTexture read_embedded_texture();
  StoredRenderData read_render_data();
  static StoredOperation read_operation(DynamicBuffer& in);
  // Empty when the stored data can be used, else why not.
  std::string check_render_data(const StoredRenderData& data) const;
  void install_render_data(Mesh& mesh, const StoredRenderData& data);
  static void rebuild_renderables(Mesh& mesh);

  DynamicBuffer& in;
  const uint32_t version;
  const float shared_value;
  const Resource& resource;
  const std::string id;

  // Filled by read_weights while the surfaces are read, used by finish_skeleton.
  UsedBones used;
  // Parent index of each bone in stored order, -1 for a root.
  std::vector<int32_t> parents;
  // Set by read_surface when a surface has no texture slot; read_mesh then drops such surfaces.
  bool untextured = false;
};

bool MeshReader::read_mesh(uint32_t position, std::vector<CountedPtr<Mesh>>& out) {
  // The reader is used again for the next mesh, whose skeleton would otherwise be judged by the
  // bones and parents of this one.
  used.clear();
  parents.clear();
  untextured = false;

  // The mesh joins "out" only once it is read. A throw on the way frees it, and meshes read
  // earlier stay in the list.
  auto mesh = CountedPtr<Mesh>::adopt(new Mesh(resource.get_id()));
  mesh->shared_value = shared_value;
  if (version >= 9) {
    mesh->lod_flags = in.read_packed_uint();
  } else {
    // Older blobs don't store the flags, so the place in the list decides: meshes 0 to 2 get 0,
    // mesh 3 and later ones get 1.
    mesh->lod_flags = position <= 2 ? 0 : 1;
  }

  const uint32_t surface_count = in.read_packed_uint();
  in.require_elements(surface_count, kSurfaceBytes);
  for (uint32_t i = 0; i < surface_count; ++i) read_surface(*mesh);

  // Must follow the surfaces: the bones to mark as used are known only after all weights have been
  // read.
  read_skeleton(*mesh);

  if (version >= 8) {
    mesh->get_writable_influence_areas()->read(in);
  } else {
    read_influence_areas(in, *mesh->get_writable_influence_areas());
  }

  in.read_packed_uint();  // reserved
  if (version >= 5) {
    const uint32_t count = in.read_packed_uint();
    in.require_elements(count, kAnimationBytes);
    mesh->bindings.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
      // Only the number is stored; the object it belongs to stays empty here.
      mesh->bindings.emplace_back(CountedPtr<ITSManagedObject>(), in.read_int32());
    }
  }

  read_embedded_textures(*mesh);

  // Stored operation i draws surface i. Once a surface is removed the later ones move down, and
  // the stored operations would draw the wrong ones.
  const uint32_t kept_before = mesh->get_surface_count();
  if (untextured) mesh->remove_untextured_surfaces();
  const bool surfaces_dropped = mesh->get_surface_count() != kept_before;

  // The writer wrote the section for every surface it stored, textured or
  // not: the stored count decides whether it is there.
  if (version >= 7 && surface_count > 0 && in.remaining() > 0) {
    const uint32_t kind = in.read_packed_uint();
    if (kind != kGeometryKind) {
      // The layout after an unknown kind can't be told, so neither can the start of the next mesh.
      // This mesh is kept, and false stops read_meshes.
      out.push_back(std::move(mesh));
      return false;
    }
    // Reads the whole section before judging it, so the cursor stands behind it even when the data
    // is refused.
    const StoredRenderData data = read_render_data();
    std::string fault = check_render_data(data);
    if (fault.empty() && surfaces_dropped) {
      fault = "its operations drew surfaces that were dropped";
    }
    if (!fault.empty()) {
      log_at(
          "Render data of mesh resource " + id + " not used: " + fault + "; building it again.\n",
          kModule, Logger::WARNING, __LINE__);
      rebuild_renderables(*mesh);
    } else if (data.vertex_size == 0) {
      // A chunk without vertex buffer: nothing to draw from as stored.
      rebuild_renderables(*mesh);
    } else {
      install_render_data(*mesh, data);
    }
  }

  out.push_back(std::move(mesh));
  return true;
}

void MeshReader::read_surface(Mesh& mesh) {
  Surface* surface = mesh.add_surface();
  surface->flag_two = in.read_packed_uint() != 0;
  surface->value_two = in.read_float();
  surface->value_one = in.read_float();
  surface->set_name(in.read_string());
  // This and the other reads limited to version 6 pass over values that are no longer kept. They
  // have to stay, or the fields that follow would be read from the wrong place.
  if (version >= 1 && version <= 6) in.read_packed_uint();
  if (version <= 6) {
    for (int i = 0; i < 16; ++i) in.read_packed_uint();
    in.read_bytes(kLegacyColourBytes);
  }
  surface->two_sided = in.read_packed_uint() != 0;
  surface->flag_one = in.read_packed_uint() != 0;
  if (version <= 6) {
    in.read_packed_uint();
    in.read_packed_uint();
  }
  if (version >= 3) {
    // The colour is present from version 3 even when the flag is 0. Its bytes are swapped after
    // reading: 0x332211FF becomes 0xFF112233, with alpha on top.
    surface->has_colour = in.read_packed_uint() != 0;
    // Stored alpha first.
    surface->colour = __builtin_bswap32(in.read_uint32());
  }

  const uint32_t slot_count = in.read_packed_uint();
  in.require_elements(slot_count, kSlotBytes);
  for (uint32_t i = 0; i < slot_count; ++i) {
    const auto kind = static_cast<int32_t>(in.read_packed_uint());
    const auto texture_id = static_cast<int32_t>(in.read_packed_uint());
    // Texture id 0 marks an unused slot and turns the kind into -1. The writer stores a slot of
    // kind -1 as two zeros, so it survives a round trip.
    surface->add_texture_slot(0, texture_id == 0 ? -1 : kind, texture_id);
  }
  // Only a surface without any slot counts as untextured; one unused slot is enough to keep it.
  if (slot_count == 0) {
    log_at("Surface \"" + surface->get_name() + "\" of mesh resource " + id +
               " has no texture, setting default; check this.\n",
           kModule, Logger::ERROR_MINOR, __LINE__);
    untextured = true;
  }

  const uint32_t level_count = in.read_packed_uint();
  in.require_elements(level_count, kLevelBytes);
  for (uint32_t i = 0; i < level_count; ++i) read_level(*surface);
}

// Reads one level of detail. Each stream has a count of its own, checked against the bytes left
// before the stream is sized. Indices are also checked against the vertex count, which is why the
// positions have to come first.
void MeshReader::read_level(Surface& surface) {
  PolyArray& level = *surface.new_polyarray();
  // Passed over: the writer stores the level value twice, and the second one is used.
  in.read_float();
  level.level_value = in.read_float();
  level.colour_mode = in.read_packed_uint();
  level.primitive_type = in.read_packed_uint();
  // Read in each colour mode to keep the cursor right, but used only in modes 1 and 2; in others
  // the level gets opaque white.
  const RGBA_Color colour = read_colour(in);
  level.colour =
      level.colour_mode == 1 || level.colour_mode == 2 ? colour : RGBA_Color(255, 255, 255, 255);

  const uint32_t vertex_count = in.read_packed_uint();
  in.require_elements(vertex_count, kVectorBytes);
  {
    auto positions = level.positions();
    positions->resize(vertex_count);
    if (vertex_count > 0) {
      std::memcpy(static_cast<void*>(positions->data()), in.read_bytes(vertex_count * kVectorBytes),
                  vertex_count * kVectorBytes);
    }
  }
  const uint32_t normal_count = in.read_packed_uint();
  in.require_elements(normal_count, kVectorBytes);
  {
    auto normals = level.normals();
    normals->resize(normal_count);
    if (normal_count > 0) {
      std::memcpy(static_cast<void*>(normals->data()), in.read_bytes(normal_count * kVectorBytes),
                  normal_count * kVectorBytes);
    }
  }

  const uint32_t index_count = in.read_packed_uint();
  in.require_elements(index_count, kPackedBytes);
  {
    auto indices = level.indices();
    indices->reserve(index_count);
    for (uint32_t i = 0; i < index_count; ++i) {
      // With 100 vertices, 99 is the highest index accepted. With 70000 it is 65535, because the
      // stream holds 16 bits and a larger index would wrap to another vertex.
      const uint32_t index = in.read_packed_uint();
      // The renderable build and the skinner index the streams with it.
      if (index >= vertex_count || index > UINT16_MAX) {
        log_at("Index " + std::to_string(index) + " of surface \"" + surface.get_name() +
                   "\" of mesh resource " + id + " is past its " + std::to_string(vertex_count) +
                   " vertices\n",
               kModule, Logger::ERROR_MINOR, __LINE__);
        DynamicBuffer::throw_out_of_range();
      }
      indices->push_back(static_cast<uint16_t>(index));
    }
  }

  const uint32_t colour_count = in.read_packed_uint();
  in.require_elements(colour_count, kColourBytes);
  {
    auto colours = level.colors(0);
    colours->reserve(colour_count);
    // Read one by one: channels are packed values of varying length, so the array can't be copied
    // as a block like the positions.
    for (uint32_t i = 0; i < colour_count; ++i) colours->push_back(read_colour(in));
  }

  const uint32_t set_count = in.read_packed_uint();
  in.require_elements(set_count, kPackedBytes);
  // The sets must exist before texcoords(s) is asked for one. The check above allows one byte per
  // set, the least that its own count takes.
  level.set_texcoord_set_count(set_count);
  for (uint32_t s = 0; s < set_count; ++s) {
    const uint32_t count = in.read_packed_uint();
    in.require_elements(count, kTexCoordBytes);
    auto coords = level.texcoords(s);
    coords->resize(count);
    if (count > 0) {
      std::memcpy(static_cast<void*>(coords->data()), in.read_bytes(count * kTexCoordBytes),
                  count * kTexCoordBytes);
    }
  }

  read_weights(level);
}

// Reads the bone influences of each vertex into a record with room for four bones and three
// weights. The fourth weight isn't kept, as it is what the other three leave of 1.
void MeshReader::read_weights(PolyArray& level) {
  const uint32_t count = in.read_packed_uint();
  in.require_elements(count, kPackedBytes);
  auto weights = level.skin_weights();
  weights->resize(count);
  for (uint32_t v = 0; v < count; ++v) {
    SkinWeights& record = (*weights)[v];
    const uint32_t influences = in.read_packed_uint();
    in.require_elements(influences, kInfluenceBytes);
    // Runs over all stored influences, also those past the fourth, so that the cursor ends behind
    // them. Their bones are noted as used even though the record drops them.
    for (uint32_t k = 0; k < influences; ++k) {
      in.read_packed_uint();  // the vertex, which the record's place gives
      const uint32_t bone = in.read_packed_uint();
      const float weight = in.read_float();
      in.read_bytes(24);
      if (k < 4) record.bone[k] = bone;
      if (k < 3) record.weight[k] = weight;
      used.add(bone);
    }
    // Six stored influences give a count of 4. The sort below works on the finished record, so
    // count and weights have to be set before it.
    record.count = std::min<uint32_t>(influences, 4);
    // A lone bone moves the vertex fully, whatever weight was stored.
    if (influences == 1) record.weight[0] = 1.0f;
    MeshUtils::sort_skin_influences(record);
  }
}

// A leading 0 means no skeleton. Otherwise each bone is built from its rotation, translation, name
// and parent index, and finish_skeleton links them once they all exist.
void MeshReader::read_skeleton(Mesh& mesh) {
  if (in.read_packed_uint() == 0) return;
  const uint32_t bone_count = in.read_packed_uint();
  in.require_elements(bone_count, kBoneBytes);
  Skeleton* skeleton = mesh.create_skeleton(bone_count);
  std::vector<int32_t> update_order;
  for (uint32_t i = 0; i < bone_count; ++i) {
    const uint8_t* fixed = in.read_bytes(kBoneMatrixBytes);
    // Seven floats fill the 28 bytes: f[0] to f[3] are the rotation as x, y, z, w and f[4] to f[6]
    // the translation.
    float f[7];
    std::memcpy(f, fixed, sizeof(f));
    auto bone = std::make_unique<Bone>();
    bone->reset();
    Matrix4D translate;
    translate.load_translate(f[4], f[5], f[6]);
    Matrix4D rotate;
    rotate.load_rotate(Quaternion(f[0], f[1], f[2], f[3]));
    // Rotation first, the translation in elements 12 to 14.
    bone->set_local_matrix(translate * rotate);
    std::string name = in.read_string();
    to_lower_ascii(name);
    bone->set_name(name);
    // Kept aside as a number, because the parent may be a bone that comes later in the blob.
    parents.push_back(in.read_int32());
    skeleton->add_bone(std::move(bone));
    if (version >= 2) update_order.push_back(in.read_int32());
  }
  // Set once every bone is there: an entry may name a later bone.
  for (uint32_t i = 0; i < update_order.size(); ++i) {
    skeleton->set_update_order_entry(i, update_order[i]);
  }
  finish_skeleton(mesh);
}

// The order matters: parents are linked first, old blobs then get their bones renumbered, and only
// after that are the used bones marked and the transforms updated.
void MeshReader::finish_skeleton(Mesh& mesh) {
  Skeleton* skeleton = mesh.get_skeleton();
  const uint32_t bone_count = skeleton->get_bone_count();
  for (uint32_t i = 0; i < parents.size(); ++i) {
    if (parents[i] == -1) continue;
    Bone* parent = skeleton->get_bone(static_cast<uint32_t>(parents[i]));
    // An index that finds no bone leaves this one without a parent instead of failing the mesh.
    if (parent) skeleton->get_bone(i)->set_parent(parent);
  }
  std::vector<uint32_t> used_list = used.list();
  if (version < 2) {
    MeshUtils::prepare_skinning(mesh);
    // The bones were renumbered: the weights name them anew. Indices past
    // the skeleton are left as they were.
    std::vector<uint32_t> renamed;
    MeshUtils::collect_used_bones(mesh, renamed);
    // The invalid indices go along, so that the marking loop below still meets them and clears the
    // skeleton.
    for (uint32_t bone : used_list) {
      if (bone >= bone_count) renamed.push_back(bone);
    }
    std::sort(renamed.begin(), renamed.end());
    // The list must hold each bone once, since its length becomes used_bone_count.
    renamed.erase(std::unique(renamed.begin(), renamed.end()), renamed.end());
    used_list = std::move(renamed);
  }
  skeleton->update();

  for (uint32_t bone_index : used_list) {
    Bone* bone = skeleton->get_bone(bone_index);
    if (!bone) {
      log_at(std::string(log_color_codes[Logger::LIGHT_RED]) +
                 "Invalid bone attached. This mesh (id " + id + ") will NOT be animated.",
             kBoneModule, Logger::INFO, __LINE__);
      skeleton->clear();
      break;
    }
    // Stored parents may form a cycle.
    for (uint32_t steps = 0; bone && steps < bone_count; ++steps) {
      // Ancestors are marked as well, since a bone's place depends on theirs: weights on a hand
      // also mark the arm and the root above it. The step limit ends the walk after bone_count
      // bones.
      bone->used = 1;
      bone = bone->get_parent();
    }
  }

  // Counts the bones named by weights, without the ancestors marked above.
  const auto used_count = static_cast<int32_t>(used_list.size());
  skeleton->mark_attach_bones();
  skeleton->used_bone_count = used_count;
  skeleton->update_bone_transforms();
  if (used_count == 0 || (used_count == 1 && resource.is_var("static_skeleton"))) {
    // With no weights, or a single used bone and the "static_skeleton" variable, the mesh counts
    // as rigid, and install_render_data won't choose CPU skinning for it.
    skeleton->skinned = 0;
  }
}

void MeshReader::read_embedded_textures(Mesh& mesh) {
  // Before version 7 this place held another block, which is read only to get past it.
  if (version < 7) {
    in.read_packed_uint();
    const uint32_t count = in.read_packed_uint();
    in.read_packed_uint();
    in.read_packed_uint();
    in.read_bytes(20);
    in.require_elements(count, kLegacyTextureBytes);
    for (uint32_t i = 0; i < count; ++i) {
      in.read_packed_uint();
      in.read_uint32();
    }
    return;
  }
  if (in.read_packed_uint() == 0) return;
  const int32_t count = in.read_int32();
  if (count < 1) {
    mesh.first_texture.reset();
    mesh.second_texture.reset();
    return;
  }
  // Textures are stored in this order, so a second one is present only after a first.
  mesh.first_texture = read_embedded_texture();
  if (count >= 2) mesh.second_texture = read_embedded_texture();
}

// The texture gets its own copy of the bytes: it may take over the storage of the resource it is
// made from, which must not be the mesh blob. The stored size moves the cursor past the texture
// even if unpacking gives null.
CSPTexture MeshReader::read_embedded_texture() {
  const uint32_t size = in.read_packed_uint();
  const uint8_t* bytes = in.read_bytes(size);
  DynamicBuffer copy;
  copy.append_bytes(bytes, size);
  Resource packed;
  packed.set_raw_data(std::move(copy));
  return ResourceTexture::unpack(packed);
}

StoredOperation MeshReader::read_operation(DynamicBuffer& in) {
  StoredOperation op;
  op.mode = in.read_packed_uint();
  // Stored as draw values 1, 4, 2, 5, 3.
  static constexpr int kOrder[5] = {0, 3, 1, 4, 2};
  // The slot numbers undo the stored order: the second number read goes to value[3], the first
  // index, and the third to value[1], the index count. write_operation has to use the same order.
  for (int slot : kOrder) op.value[slot] = in.read_uint32();
  op.name = in.read_string();
  return op;
}

// Collects the section without judging it; only reads past the end and impossible counts throw.
// The vertex and index blocks are not copied, just pointed to.
StoredRenderData MeshReader::read_render_data() {
  StoredRenderData data;
  data.flags = in.read_packed_uint();
  data.stream_kind = in.read_packed_uint();
  data.vertex_count = in.read_uint32();
  data.vertex_size = in.read_packed_uint();
  data.vertex_bytes = in.read_bytes(data.vertex_size);
  data.index_count = in.read_uint32();
  data.index_format = in.read_packed_uint();
  data.index_size = in.read_packed_uint();
  data.index_bytes = in.read_bytes(data.index_size);
  for (auto* list : {&data.operations, &data.secondary}) {
    const uint32_t count = in.read_packed_uint();
    in.require_elements(count, kOperationBytes);
    list->reserve(count);
    for (uint32_t i = 0; i < count; ++i) list->push_back(read_operation(in));
  }
  return data;
}

// Checks everything that install_render_data and the later drawing rely on. Returns the reason as
// text for the log, so an empty string means that the data fits.
std::string MeshReader::check_render_data(const StoredRenderData& data) const {
  if (data.stream_kind < 1 || data.stream_kind > 5) {
    return "stream kind " + std::to_string(data.stream_kind) + " has no vertex layout";
  }
  // The stream kind is tested first because it indexes this table: kinds 1 to 5 use entries 0 to
  // 4.
  const uint64_t element = STREAM_ELEMENT_SIZES[data.stream_kind - 1];
  // Multiplied in 64 bits, as a large vertex count would wrap in 32 and pass. A size of 0 is let
  // through here; read_mesh then builds the renderables itself.
  if (data.vertex_size != 0 && data.vertex_size < uint64_t{data.vertex_count} * element) {
    return "vertex data shorter than its vertices";
  }
  // The index loop below reads two bytes per index, so only the default index format is accepted.
  if (data.index_format != IndexBufferDesc().index_size) {
    return "index format " + std::to_string(data.index_format);
  }
  if (data.index_size < uint64_t{data.index_count} * 2)
    return "index data shorter than its indices";
  for (uint32_t i = 0; i < data.index_count; ++i) {
    uint16_t index;
    // Copied because the block may start at an odd address inside the blob.
    std::memcpy(&index, data.index_bytes + uint64_t{i} * 2, 2);
    if (index >= data.vertex_count) return "an index past the vertices";
  }
  for (const auto* list : {&data.operations, &data.secondary}) {
    // With 60 indices in the chunk, an operation that starts at 30 and draws 36 would end at 66
    // and is refused. The sums are 64-bit so that they can't wrap.
    for (const StoredOperation& op : *list) {
      // Draw values 2 to 5: index count, vertex count, first index, base vertex.
      if (uint64_t{op.value[3]} + op.value[1] > data.index_count ||
          uint64_t{op.value[4]} + op.value[2] > data.vertex_count) {
        return "a draw range past the chunk";
      }
    }
  }
  return {};
}

// Expects data that has passed check_render_data and has vertex bytes. Builds a chunk with its
// buffers and the operations that draw from it, then makes the list the mesh's first renderable.
void MeshReader::install_render_data(Mesh& mesh, const StoredRenderData& data) {
  Renderizer* renderer = Renderizer::get_instance();
  Skeleton* skeleton = mesh.get_skeleton();
  const uint32_t hardware_bones = renderer ? renderer->max_hardware_bones : 0;
  // Without a renderer the limit is 0 and this may be true, but the function returns before acting
  // on it.
  const bool too_many_bones = data.stream_kind == kSkinnedStreamKind && skeleton &&
                              skeleton->get_bone_count() >= hardware_bones;

  auto list = CountedPtr<RenderList>::adopt(new RenderList());
  list->flags = data.flags;
  list->chunk = CountedPtr<GeometryChunk>::adopt(new GeometryChunk(kGeometryKind, &mesh));
  GeometryChunk& chunk = *list->chunk;
  chunk.stream_kind = data.stream_kind;
  chunk.vertex_count = data.vertex_count;
  chunk.index_count = data.index_count;

  if (renderer) {
    const bool cpu_skinned = skeleton && skeleton->skinned &&
                             skeleton->used_bone_count > static_cast<int32_t>(hardware_bones);
    if (cpu_skinned) {
      const uint64_t element = STREAM_ELEMENT_SIZES[data.stream_kind - 1];
      // Reserves 64 bytes per vertex but fills only the stored part, packed tightly from the
      // start. With elements of 32 bytes, 100 vertices would fill 3200 of 6400 bytes; the rest is
      // zero.
      chunk.cpu_vertices =
          std::make_unique<uint8_t[]>(uint64_t{data.vertex_count} * kCpuVertexBlock);
      std::memcpy(chunk.cpu_vertices.get(), data.vertex_bytes, data.vertex_count * element);
    } else if (!too_many_bones) {
      CountedPtr<VertexBuffer> buffer = renderer->create_vertex_buffer();
      const StreamInfo info(data.stream_kind, data.vertex_count, 0);
      // A buffer that can't be created or filled is dropped, and the chunk stays without one.
      if (buffer && buffer->init(info, data.vertex_bytes, mesh.vertex_buffer_flag)) {
        chunk.vertex_buffer = std::move(buffer);
      }
    }
    if (data.index_size != 0 && !too_many_bones) {
      CountedPtr<IndexBuffer> buffer = renderer->create_index_buffer();
      IndexBufferDesc desc;
      desc.index_count = data.index_count;
      desc.index_size = data.index_format;
      if (buffer && buffer->init(desc, data.index_bytes)) chunk.index_buffer = std::move(buffer);
    }
  }

  // Turns a stored operation into a live one. A surface index past the mesh's surfaces gives an
  // operation without surface.
  auto make = [&](const StoredOperation& stored, uint32_t surface_index) {
    auto op = CountedPtr<RenderOperation>::adopt(new RenderOperation());
    op->mode = stored.mode;
    op->primitive_count = stored.value[0];
    op->index_count = stored.value[1];
    op->vertex_count = stored.value[2];
    op->start_index = stored.value[3];
    op->base_vertex_index = stored.value[4];
    op->name = stored.name;
    op->surface =
        surface_index < mesh.get_surface_count() ? mesh.get_surface(surface_index) : nullptr;
    op->skeleton = skeleton;
    return op;
  };
  std::vector<CountedPtr<RenderOperation>> primary;
  primary.reserve(data.operations.size());
  for (size_t i = 0; i < data.operations.size(); ++i) {
    primary.push_back(make(data.operations[i], static_cast<uint32_t>(i)));
  }
  // Secondary operation j counts the operations 1 to j that open a group; operation 0 belongs to
  // surface 0 in any case. If 1 and 3 carry the flag, j = 2 gives surface 1 and j = 3 gives
  // surface 2. The upper bound keeps k inside the list when there are more secondary operations
  // than primary ones.
  const size_t n = data.operations.size();
  std::vector<CountedPtr<RenderOperation>> secondary;
  secondary.reserve(data.secondary.size());
  for (size_t j = 0; j < data.secondary.size(); ++j) {
    // The surface of a secondary operation: the groups opened before it.
    uint32_t s = 0;
    if (n >= 2) {
      for (size_t k = 1; k <= std::min(j, n - 1); ++k) {
        if (data.operations[k].mode & RenderOperation::MODE_SECONDARY_GROUP) ++s;
      }
    }
    secondary.push_back(make(data.secondary[j], s));
  }
  list->set_operations(std::move(primary));
  list->set_secondary_operations(std::move(secondary));

  // Without a renderer the mesh gets no renderable, and the list made above is freed on return.
  if (!renderer) return;
  if (too_many_bones) {
    // The stored stream can't be used with so many bones, so the mesh builds its renderables from
    // the surfaces and the list is dropped.
    mesh.create_renderables(0);
    return;
  }
  if (mesh.renderables.empty()) {
    mesh.renderables.push_back(std::move(list));
  } else {
    // Replaces only the first renderable; further ones stay.
    mesh.renderables[0] = std::move(list);
  }
}

// Does nothing without a renderer, so the mesh then keeps its surfaces but has nothing to draw.
void MeshReader::rebuild_renderables(Mesh& mesh) {
  if (Renderizer::get_instance()) mesh.create_renderables(0);
}

// Writes one mesh record at a time into the blob.
class MeshWriter {
 public:
  // Appends at the end of the given blob and keeps a reference to it, so the blob must outlive the
  // writer.
  explicit MeshWriter(DynamicBuffer& blob) : out(blob) {}

  void write_mesh(Mesh& mesh);

 private:
  void write_surface(const Surface& surface);
  void write_level(PolyArray& level);
  void write_skeleton(const Mesh& mesh);
  void write_embedded_textures(const Mesh& mesh);
  void write_render_data(RenderList& list);
  void write_colour(const RGBA_Color& colour);
  void write_operation(const RenderOperation& op);

  DynamicBuffer& out;
};

template <typename S>
const S* stream_of(const PolyArrayAccessor<S>& slot) {
  return slot.get();
}

// A missing stream counts as 0, so it is stored like an empty one and the reader needs no flag for
// it.
template <typename S>
uint32_t count_of(const S* stream) {
  return stream ? static_cast<uint32_t>(stream->size()) : 0;
}

void MeshWriter::write_colour(const RGBA_Color& colour) {
  out.write_packed_uint(colour.red);
  out.write_packed_uint(colour.green);
  out.write_packed_uint(colour.blue);
  out.write_packed_uint(colour.alpha);
}

// Takes the mesh by non-const reference because renderables may be released and made here: the
// render data is read back from renderable 0, which has to exist by then.
void MeshWriter::write_mesh(Mesh& mesh) {
  mesh.release_renderables();
  if (!mesh.get_renderable(0)) mesh.create_renderable();

  out.write_packed_uint(mesh.lod_flags);
  out.write_packed_uint(mesh.get_surface_count());
  for (uint32_t i = 0; i < mesh.get_surface_count(); ++i) write_surface(*mesh.get_surface(i));
  write_skeleton(mesh);

  const InfluenceAreas* areas = mesh.get_influence_areas();
  // The reader expects this block in each mesh, so a mesh without areas stores an empty set.
  const std::unique_ptr<DynamicBuffer> packed_areas =
      areas ? areas->write() : InfluenceAreas().write();
  out.append_bytes(packed_areas->data, packed_areas->size);

  out.write_packed_uint(0);  // reserved
  out.write_packed_uint(static_cast<uint32_t>(mesh.bindings.size()));
  for (const auto& binding : mesh.bindings) out.write_uint32(static_cast<uint32_t>(binding.second));

  write_embedded_textures(mesh);

  RenderList* list = mesh.get_renderable(0);
  if (list && list->chunk && list->operation_count > 0 && !list->operations.empty()) {
    write_render_data(*list);
  }
}

void MeshWriter::write_surface(const Surface& surface) {
  out.write_packed_uint(surface.flag_two ? 1 : 0);
  out.write_float(surface.value_two);
  out.write_float(surface.value_one);
  out.write_string(surface.get_name());
  out.write_packed_uint(surface.two_sided ? 1 : 0);
  out.write_packed_uint(surface.flag_one ? 1 : 0);
  out.write_packed_uint(surface.has_colour ? 1 : 0);
  // Alpha first.
  out.write_uint32(__builtin_bswap32(surface.colour));

  out.write_packed_uint(static_cast<uint32_t>(surface.texture_slots.size()));
  for (const TextureSlot& slot : surface.texture_slots) {
    // Two zeros keep the number of slots, and read_surface turns the pair back into kind -1.
    if (slot.kind == -1) {
      out.write_packed_uint(0);
      out.write_packed_uint(0);
      continue;
    }
    int32_t texture_id = slot.texture_id;
    // An id of -1 means that the slot names no texture itself, so the id of the surface's material
    // is stored. Without a valid one it becomes 0, which reads back as an unused slot.
    if (texture_id == -1) {
      const CountedPtr<IMaterial>& material = surface.get_material();
      if (material && material->get_resource_id() > 0) {
        texture_id = material->get_resource_id();
      } else {
        log_at("Surface " + surface.get_name() + " has invalid texture ! ", kModule,
               Logger::WARNING, __LINE__);
        texture_id = 0;
      }
    }
    out.write_packed_uint(static_cast<uint32_t>(slot.kind));
    out.write_packed_uint(static_cast<uint32_t>(texture_id));
  }

  // Only the current level is stored.
  const bool has_level = surface.current_lod >= 0 &&
                         static_cast<uint32_t>(surface.current_lod) < surface.get_lod_count();
  out.write_packed_uint(has_level ? 1 : 0);
  if (has_level) write_level(*surface.get_polyarray());
}

// Takes the streams from the level's data, where any of them may be missing, and writes each with
// its own count in the order read_level expects.
void MeshWriter::write_level(PolyArray& level) {
  out.write_float(level.level_value);
  out.write_float(level.level_value);
  out.write_packed_uint(level.colour_mode);
  out.write_packed_uint(level.primitive_type);
  write_colour(level.colour);

  const PolyArrayData* data = level.get_data();
  const Vector3Stream* positions = data ? stream_of(data->positions) : nullptr;
  const Vector3Stream* normals = data ? stream_of(data->normals) : nullptr;
  const IndexStream* indices = data ? stream_of(data->indices) : nullptr;
  const ColorStream* colours = data ? stream_of(data->colors[0]) : nullptr;
  const SkinWeightStream* weights = data ? stream_of(data->skin_weights) : nullptr;

  for (const Vector3Stream* stream : {positions, normals}) {
    const uint32_t count = count_of(stream);
    out.write_packed_uint(count);
    if (count > 0) out.append_bytes(stream->data(), uint64_t{count} * kVectorBytes);
  }
  out.write_packed_uint(count_of(indices));
  for (uint32_t i = 0; i < count_of(indices); ++i) out.write_packed_uint((*indices)[i]);
  out.write_packed_uint(count_of(colours));
  for (uint32_t i = 0; i < count_of(colours); ++i) write_colour((*colours)[i]);

  const uint32_t sets = data ? static_cast<uint32_t>(data->texcoords.size()) : 0;
  // An empty set is stored as a count of 0 instead of being left out, so the sets after it keep
  // their numbers.
  out.write_packed_uint(sets);
  for (uint32_t s = 0; s < sets; ++s) {
    const TexCoordStream* coords = stream_of(data->texcoords[s]);
    const uint32_t count = count_of(coords);
    out.write_packed_uint(count);
    if (count > 0) out.append_bytes(coords->data(), uint64_t{count} * kTexCoordBytes);
  }

  // Fills the 24 bytes per influence that read_weights passes over.
  static const uint8_t kZeros[24] = {};
  out.write_packed_uint(count_of(weights));
  for (uint32_t v = 0; v < count_of(weights); ++v) {
    const SkinWeights& record = (*weights)[v];
    // The record holds four bones and three weights.
    const uint32_t count = std::min<uint32_t>(record.count, 4);
    out.write_packed_uint(count);
    for (uint32_t k = 0; k < count; ++k) {
      out.write_packed_uint(v);
      out.write_packed_uint(record.bone[k]);
      // The fourth weight is what remains of 1: weights of 0.4, 0.3 and 0.2 leave 0.1.
      out.write_float(k < 3 ? record.weight[k]
                            : 1.0f - record.weight[0] - record.weight[1] - record.weight[2]);
      out.append_bytes(kZeros, sizeof(kZeros));
    }
  }
}

void MeshWriter::write_skeleton(const Mesh& mesh) {
  const Skeleton* skeleton = mesh.get_skeleton();
  // An empty skeleton is stored like none, so it reads back as a mesh without skeleton.
  if (!skeleton || skeleton->get_bone_count() == 0) {
    out.write_packed_uint(0);
    return;
  }
  const uint32_t count = skeleton->get_bone_count();
  out.write_packed_uint(1);
  out.write_packed_uint(count);
  const std::vector<int32_t>& update_order = skeleton->get_update_order();
  for (uint32_t i = 0; i < count; ++i) {
    const Bone& bone = *skeleton->get_bone(i);
    // Only rotation and translation of the local matrix are stored; a scale in it would not come
    // back.
    Quaternion rotation;
    rotation.set_from_matrix(bone.local_matrix);
    for (float f : {rotation.x, rotation.y, rotation.z, rotation.w}) out.write_float(f);
    // Rotation first, the translation in elements 12 to 14.
    for (int e = 12; e <= 14; ++e) out.write_float(bone.local_matrix.m[e]);
    out.write_string(bone.get_name());
    int32_t parent = -1;
    // Looks the parent up by address, since the blob needs its index. A root, or a parent outside
    // this skeleton, stays -1.
    for (uint32_t j = 0; bone.get_parent() && j < count; ++j) {
      if (skeleton->get_bone(j) == bone.get_parent()) {
        parent = static_cast<int32_t>(j);
        break;
      }
    }
    out.write_int32(parent);
    // Bones past the end of the update order get their own index, because the newest version needs
    // an entry for each bone.
    out.write_int32(i < update_order.size() ? update_order[i] : static_cast<int32_t>(i));
  }
}

void MeshWriter::write_embedded_textures(const Mesh& mesh) {
  if (!mesh.first_texture) {
    out.write_packed_uint(0);
    return;
  }
  // All textures are packed before anything is written: the count goes first, and a texture that
  // fails must not be in it.
  std::vector<std::unique_ptr<Resource>> packed;
  for (const CSPTexture* texture : {&mesh.first_texture, &mesh.second_texture}) {
    // Stops at the first gap, as the reader takes the textures by position.
    if (!*texture) break;
    std::unique_ptr<Resource> resource = ResourceTexture::pack(**texture);
    if (!resource) {
      // The reader would take what follows for a texture.
      log_at("Embedded texture of mesh " + std::to_string(mesh.get_resource_id()) +
                 " can't be packed, not stored\n",
             kModule, Logger::ERROR_MINOR, __LINE__);
      break;
    }
    packed.push_back(std::move(resource));
  }
  if (packed.empty()) {
    out.write_packed_uint(0);
    return;
  }
  out.write_packed_uint(1);
  out.write_int32(static_cast<int32_t>(packed.size()));
  for (const auto& resource : packed) {
    const DynamicBuffer& raw = resource->get_raw_buffer();
    // The size in front lets the reader cut out each texture without knowing its format.
    out.write_packed_uint(static_cast<uint32_t>(raw.size));
    out.append_bytes(raw.data, raw.size);
  }
}

void MeshWriter::write_operation(const RenderOperation& op) {
  out.write_packed_uint(op.mode);
  // Draw values 1, 4, 2, 5, 3.
  out.write_uint32(op.primitive_count);
  out.write_uint32(op.start_index);
  out.write_uint32(op.index_count);
  out.write_uint32(op.base_vertex_index);
  out.write_uint32(op.vertex_count);
  out.write_string(op.name);
}

void MeshWriter::write_render_data(RenderList& list) {
  // Changes the list in memory too, not only the flags that are stored.
  list.flags |= RenderList::FLAG_BLOB;
  GeometryChunk& chunk = *list.chunk;
  out.write_packed_uint(chunk.kind);
  out.write_packed_uint(list.flags);
  out.write_packed_uint(chunk.stream_kind);
  out.write_uint32(chunk.vertex_count);

  uint32_t size = 0;
  std::unique_ptr<uint8_t[]> bytes;
  if (chunk.vertex_buffer) bytes = chunk.vertex_buffer->read_back(size);
  // Without a vertex buffer, or when reading it back fails, a size of 0 is stored. read_mesh takes
  // that as the sign to build the renderables again.
  if (!bytes) size = 0;
  out.write_packed_uint(size);
  out.append_bytes(bytes.get(), size);

  out.write_uint32(chunk.index_count);
  // Starts with the default description, so that without an index buffer the stored format is
  // still one that check_render_data accepts.
  IndexBufferDesc desc;
  size = 0;
  bytes.reset();
  if (chunk.index_buffer) {
    desc = chunk.index_buffer->get_descriptor();
    bytes = chunk.index_buffer->read_back(size);
  }
  if (!bytes) size = 0;
  out.write_packed_uint(desc.index_size);
  out.write_packed_uint(size);
  out.append_bytes(bytes.get(), size);
  bytes.reset();

  const auto write_list = [&](uint16_t count, const std::vector<CountedPtr<RenderOperation>>& ops) {
    // The count and the vector are separate fields; the smaller one is used so that the loop can't
    // run past the vector.
    const uint32_t n = std::min<uint32_t>(count, static_cast<uint32_t>(ops.size()));
    out.write_packed_uint(n);
    for (uint32_t i = 0; i < n; ++i) write_operation(*ops[i]);
  };
  write_list(list.operation_count, list.operations);
  write_list(list.secondary_operation_count, list.secondary_operations);
}

const DynamicDataStruct::Var* data_var(const Resource& resource, const char* key) {
  const DynamicDataStruct::Var* var = resource.lookup(key);
  return var && var->type() == DynamicDataStruct::T_DATA ? var : nullptr;
}

// Writes the blob header and then each mesh; the pointers must not be null. One shared value
// stands for the whole blob, taken from the first mesh, and each mesh gets it when read back.
std::unique_ptr<Resource> pack_list(const std::vector<Mesh*>& meshes) {
  DynamicBuffer blob;
  blob.write_packed_uint(ResourceMeshConvert::kNewestVersion);
  blob.write_packed_uint(static_cast<uint32_t>(meshes.size()));
  blob.write_float(meshes.empty() ? 1.0f : meshes[0]->shared_value);
  MeshWriter writer(blob);
  for (Mesh* mesh : meshes) writer.write_mesh(*mesh);
  auto resource = std::make_unique<Resource>();
  resource->set_storage_type(Resource::STORAGE_RAW);
  resource->set_raw_data(std::move(blob));
  return resource;
}

// Reads up to "count" meshes and stops early when a mesh ends the blob. Those already read stay in
// "out".
void read_meshes(std::vector<CountedPtr<Mesh>>& out, DynamicBuffer& blob, uint32_t version,
                 uint32_t count, float shared_value, const Resource& resource) {
  MeshReader reader(blob, version, shared_value, resource);
  for (uint32_t p = 0; p < count; ++p) {
    if (!reader.read_mesh(p, out)) return;
  }
}

}  // namespace

// Appends to "out" without clearing it. A storage type, variable set or version it doesn't know
// adds nothing and doesn't throw, while a damaged blob throws.
void ResourceMeshConvert::convert_mesh_blob(std::vector<CountedPtr<Mesh>>& out,
                                            Resource& resource) {
  const int32_t storage = resource.get_storage_type();
  if (storage == Resource::STORAGE_RAW) {
    // Moves the bytes out of the resource, so a second conversion of the same resource won't find
    // them.
    DynamicBuffer raw = std::move(resource.get_raw_buffer());
    const uint32_t version = raw.read_packed_uint();
    if (version > kNewestVersion) {
      log_at("Mesh resource " + std::to_string(resource.get_id()) + " has version " +
                 std::to_string(version) + "; this reader knows 0 to " +
                 std::to_string(kNewestVersion) + ".\n",
             kModule, Logger::ERROR_MINOR, __LINE__);
      return;
    }
    // Before version 4 a blob holds exactly one mesh and no count; before version 10 it has no
    // shared value either, and 1.0 is used.
    const uint32_t count = version >= 4 ? raw.read_packed_uint() : 1;
    if (count == 0) return;
    const float shared_value = version >= 10 ? raw.read_float() : 1.0f;
    read_meshes(out, raw, version, count, shared_value, resource);
    return;
  }
  if (storage != Resource::STORAGE_RECORD) return;

  const bool compressed = resource.is_var("mesh_compressed_blob");
  if (!compressed && !resource.is_var("mesh_blob")) return;
  // A blob variable of another type holds no bytes: the read fails as for
  // an empty blob.
  const DynamicDataStruct::Var* var =
      data_var(resource, compressed ? "mesh_compressed_blob" : "mesh_blob");
  const uint8_t* bytes = nullptr;
  uint64_t size = 0;
  if (var) {
    const auto& block = std::get<DynamicDataStruct::T_DATA>(var->value);
    bytes = block.bytes.get();
    size = block.bytes ? static_cast<uint64_t>(block.size) : 0;
  }
  if (!compressed) {
    DynamicBuffer blob(bytes, size);
    // Blobs inside a record have no header of their own: they are read as version 0 with a single
    // mesh.
    read_meshes(out, blob, 0, 1, 1.0f, resource);
    return;
  }
  Decompressor inflate(0);
  if (!bytes || !inflate.decompress(bytes, size, false)) {
    log_at("Compressed mesh blob of resource " + std::to_string(resource.get_id()) +
               " doesn't inflate\n",
           kModule, Logger::ERROR_MINOR, __LINE__);
    DynamicBuffer::throw_out_of_range();
  }
  // The inflated bytes belong to "inflate", which lives until the function returns, so the
  // reader's pointers into them hold throughout.
  read_meshes(out, inflate.output, 0, 1, 1.0f, resource);
}

std::unique_ptr<Resource> ResourceMeshConvert::pack_meshes(
    const std::vector<CountedPtr<Mesh>>& meshes) {
  std::vector<Mesh*> list;
  list.reserve(meshes.size());
  for (const CountedPtr<Mesh>& mesh : meshes) {
    // Null entries are skipped before the count is written, so the stored count matches the meshes
    // that follow.
    if (mesh) list.push_back(mesh.get());
  }
  return pack_list(list);
}

std::unique_ptr<Resource> ResourceMeshConvert::pack_mesh(Mesh& mesh) {
  // Not through a counted list: the caller may hold the mesh uncounted.
  return pack_list({&mesh});
}
