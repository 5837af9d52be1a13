#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core_engine/graphics/engine3d/mesh/poly_array.h"
#include "core_engine/graphics/engine3d/mesh/texture_slot.h"
#include "core_engine/graphics/engine3d/renderizer/i_material.h"
#include "core_engine/math/matrix4d.h"
#include "core_engine/misc/basic_types/counted_ptr.h"
#include "core_engine/misc/basic_types/managed_object.h"

class Mesh;
class Skeleton;

// One material part of a mesh: its geometry per level of detail, texture
// slots, render settings and a shared material. The mesh owns its surfaces
// and keeps a map from surface name to surface, which set_name keeps
// current.
class Surface : public IManagedObject {
 public:
  // The defaults: surface_index is the mesh's surface count, one empty level.
  explicit Surface(Mesh* owner_mesh);
  // Takes the source's material, then copy_from.
  Surface(Mesh* owner_mesh, const Surface& source);
  Surface(const Surface&) = delete;
  Surface& operator=(const Surface&) = delete;
  ~Surface() override;

  // Name, settings, slots, material, colour (when set) and, per level, a
  // polyarray sharing the source's data; the current level becomes 0.
  void copy_from(const Surface& source);

  // Null or "" leaves the surface unnamed and out of the mesh's map.
  void set_name(const char* text);
  void set_name(const std::string& text) { set_name(text.c_str()); }
  const std::string& get_name() const { return name; }

  // -1 is the current level. A level past the list is logged; null then.
  PolyArray* get_polyarray(int32_t level = -1) const;
  // A new empty polyarray at the current level in place of the old one.
  PolyArray* new_polyarray();
  // The current level becomes a copy sharing `source`'s data.
  void set_polyarray_copy(const PolyArray& source);
  void set_current_lod(int32_t level);
  void set_lod_count(uint32_t n);
  uint32_t get_lod_count() const { return static_cast<uint32_t>(polyarrays.size()); }

  // Slots take the scissor flag of a non-zero renderer texture.
  void add_texture_slot(uint32_t renderer_texture, int32_t slot_kind, int32_t texture_id);
  // A kind of -1 keeps the slot's kind.
  void set_texture(uint32_t slot, uint32_t renderer_texture, int32_t slot_kind);
  void load_texture(uint32_t slot, uint32_t renderer_texture);
  void set_texture_id(uint32_t slot, int32_t id);
  // 0, logged, for a slot that does not exist.
  int32_t get_texture_id(uint32_t slot) const;
  // The three below ignore a slot that does not exist; the getter gives 0.
  void set_texture_flag(uint32_t slot, int32_t slot_kind);
  int32_t get_texture_flag(uint32_t slot) const;
  void set_texture_matrix(uint32_t slot, const Matrix4D& matrix);
  void assign_texture_slots(const std::vector<TextureSlot>& slots);
  // No slot, and no texture-coordinate set on the current polyarray.
  void clear_textures();

  // Keeps the mesh's any-surface-hidden flag current.
  void set_visible(bool on);
  // Hands the material to the operations of the mesh's render lists that
  // draw this surface; when they do not match the surfaces, the unlocked
  // renderables are released to be built again (not those of a list read
  // from or written to a mesh blob).
  void set_material(const CountedPtr<IMaterial>& new_material);
  const CountedPtr<IMaterial>& get_material() const { return material; }

  // Same level count and every level empty on both sides or sharing data.
  bool equals(const Surface& other) const;
  bool differs(const Surface& other) const { return !equals(other); }
  // Settings, slots (narrow test) and the same material object.
  bool same_settings(const Surface& other) const;

  Mesh* get_mesh() const { return mesh; }
  // The mesh's skeleton; none without a mesh.
  bool has_skeleton() const;
  Skeleton* get_skeleton() const;

  bool flag_one = false;
  bool two_sided = false;
  uint32_t extra_word_one = 0;
  std::vector<TextureSlot> texture_slots;
  // Position in the mesh; operation i of the first render list draws
  // surface i.
  uint32_t surface_index;
  bool visible = true;
  bool flag_two = false;
  float value_one = 0.0f;
  float value_two = 0.0f;
  uint32_t extra_word_two = 0;
  int32_t current_lod = 0;
  // Alpha in the high byte.
  uint32_t colour = 0xFF000000u;
  bool has_colour = false;
  uint8_t extra_byte_one = 0;
  uint8_t extra_byte_two = 0;
  CountedPtr<IManagedObject> renderable;

 private:
  // The scissor flag of the renderer's texture, 0 without one.
  static uint8_t scissor_of(uint32_t renderer_texture);

  std::string name;
  std::vector<CountedPtr<PolyArray>> polyarrays;
  Mesh* mesh;
  CountedPtr<IMaterial> material;
};
