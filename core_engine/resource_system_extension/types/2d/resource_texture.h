#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>

#include "core_engine/entity_system/entity.h"
#include "core_engine/graphics/types/texture.h"
#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct.h"
#include "core_engine/misc/codecs/dynamic_buffer.h"
#include "core_engine/resource_system/manager/resource_entity.h"
#include "core_engine/resource_system/resource.h"

// A TEXTURE resource ("resource_TEXTURE"): turns the packed resource into a
// texture once it has arrived and keeps it for the texture manager.
//
// Two storage types: a record whose variables hold PNG frames and the
// description, or raw data starting with a packed version. Versions 0 and 1
// hold PNG frames and a field list; 2 to 4 are the packer's forms, whose
// frames are raw pixels (2) or whole DDS images (3 and 4). The packer
// writes version 4.
//
// Versions 3 and 4 leave the frames in the resource's storage: the texture
// takes that storage over when the buffer owns it, and reads a copy of its
// own otherwise. Version 2 copies its levels, so the texture never depends
// on the resource's buffer.
//
// The build runs on the resource manager's thread; the texture is handed
// over through "resource_loaded".
class ResourceTexture : public ResourceEntity {
 public:
  ResourceTexture();
  ~ResourceTexture() override;

  // The entity factory of "resource_TEXTURE".
  static std::unique_ptr<Entity> create();

  // Builds the texture. On a failed build the entity takes the error
  // texture and the failure goes on to the resource system (a thrown
  // "Error", or the read error itself).
  bool initialize_resource(bool with_errors) override;
  // The 64 × 64 error texture, named "error texture".
  void initialize_dummy() override;
  // A texture that has given its pixels away is read again for a new parent.
  bool needs_reload() override { return is_empty(); }
  void on_resource_reloaded() override;

  // Builds the texture again from the resource; true when one came out. A
  // failed build leaves the error texture.
  bool reload();
  // No texture, or frame 0 has no pixels.
  bool is_empty() const;
  CSPTexture get_texture() const { return texture; }
  // With "debug" among the options, names on the standard error stream a
  // texture that says its levels are stored but whose frame 0 has none.
  void dump(std::ostream& out, const DynamicDataStruct& options) const;

  // ---- building and packing ----
  // The texture of a packed resource, or null.
  static CSPTexture create_texture(Resource& resource);
  // The packed form at the raw buffer's cursor, named after the resource's
  // description. Mesh blobs carry their textures this way.
  static CSPTexture unpack(Resource& resource);
  // The texture of the packed form (versions 2 to 4) at the buffer's
  // cursor; the cursor is back where it was afterwards, also when a read
  // runs past the end and throws. Another version gives a default texture;
  // a form that cannot make a whole texture gives null.
  static CSPTexture read_packed_texture(DynamicBuffer& buffer);
  // The texture as version 4: 0x10, the 64-byte header, the frame count and
  // each frame as a DDS image (a cube map as one image of six faces). Null
  // when a frame cannot be written as DDS.
  static std::unique_ptr<DynamicBuffer> pack_frames(const Texture& texture);
  // A raw-storage resource holding "filename" and the texture's packed form.
  static std::unique_ptr<Resource> pack(const Texture& texture);
  // The level-of-detail class of a resource's file name.
  static uint32_t lod_class_of(const std::string& filename);

 private:
  CSPTexture texture;
};
