#pragma once

#include <cstdint>
#include <memory>

#include "core_engine/entity_system/entity.h"
#include "core_engine/graphics/engine3d/animation/animation.h"
#include "core_engine/graphics/engine3d/animation/animation_constants.h"
#include "core_engine/misc/basic_types/counted_ptr.h"
#include "core_engine/misc/codecs/dynamic_buffer.h"
#include "core_engine/resource_system/manager/resource_entity.h"
#include "core_engine/resource_system/resource.h"

// An ANIMATION resource ("resource_ANIMATION"): reads the packed clip into
// an engine Animation and lets the packed resource go. The clip comes in
// one of three forms: record variables, a blob inside the record
// ("animation_blob", or "animation_compressed_blob" inflated with zlib;
// version 0), or the raw data (storage type 1: a packed version, then the
// blob). The writer produces the raw form at version 1.
//
// Blobs are outside input: every count is checked against the bytes left
// before anything is sized by it, and a short blob throws
// std::out_of_range("dynamic buffer out of range"), which fails the
// resource.
class ResourceAnimation : public ResourceEntity {
 public:
  // The version pack_animation writes.
  static constexpr uint32_t kVersion = 1;
  // Blend time of a record without "blend_time": 300 ms in clip time.
  static constexpr float kDefaultBlendTime = 300.0f * CLIP_TIME_PER_MS;

  ResourceAnimation();
  ~ResourceAnimation() override;

  // The factory registered for "resource_ANIMATION".
  static std::unique_ptr<Entity> create();

  // The clip built from the resource, null before initialisation and after
  // a failed one.
  CountedPtr<Animation> get_animation() const { return animation_; }

  // Fails (throws with the log line's text) with errors or for a type other
  // than "ANIMATION"; otherwise reads a new clip. The packed resource goes
  // in every case.
  bool initialize_resource(bool with_errors) override;
  // "error animation", holding an empty clip.
  void initialize_dummy() override;

  // Fills `target` from any of the three forms. The raw form's data is
  // taken out of `packed`. Throws on a short or lying blob; the target is
  // then partly filled.
  static void read_animation(Resource& packed, Animation& target);
  static void read_animation(Resource& packed, const CountedPtr<Animation>& target);
  // The clip in raw form at version 1 (storage type 1); null for no clip.
  static std::unique_ptr<Resource> pack_animation(const CountedPtr<Animation>& animation);

 private:
  static void read_record(const Resource& packed, Animation& target);
  static void read_blob(DynamicBuffer& blob, uint32_t version, Animation& target);

  CountedPtr<Animation> animation_;
};
