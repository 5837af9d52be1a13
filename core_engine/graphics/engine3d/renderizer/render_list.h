#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

#include "core_engine/graphics/engine3d/renderizer/custom_render_instance.h"
#include "core_engine/graphics/engine3d/renderizer/geometry_chunk.h"
#include "core_engine/graphics/engine3d/renderizer/light_index_list.h"
#include "core_engine/graphics/engine3d/renderizer/render_list_component.h"
#include "core_engine/graphics/engine3d/renderizer/render_operation.h"
#include "core_engine/graphics/engine3d/renderizer/render_record_constants.h"
#include "core_engine/misc/basic_types/counted_ptr.h"
#include "core_engine/misc/basic_types/managed_object.h"

// The draw records of one level of detail of a mesh: its chunk, its
// operations and, per operation, a drawable for each pass slot.
class RenderList : public IManagedObject {
 public:
  // A list written to or read from a mesh blob.
  static constexpr uint32_t FLAG_BLOB = 0x80000;
  static constexpr uint32_t FLAG_BODY = 1;

  using ItemList = std::vector<CountedPtr<CustomRenderInstance>>;

  RenderList();
  ~RenderList() override;
  RenderList(const RenderList&) = delete;
  RenderList& operator=(const RenderList&) = delete;

  static int32_t get_live_count() { return live_count.load(); }

  // Fills item lists 0 and 1 with one drawable per operation; list 0's
  // states take the list's light indices.
  void set_operations(std::vector<CountedPtr<RenderOperation>> ops);
  // Fills the secondary item list.
  void set_secondary_operations(std::vector<CountedPtr<RenderOperation>> ops);
  // Nothing for null.
  void set_light_indices(const LightIndexList* list);

  // A locked list is neither released nor rebuilt.
  uint8_t locked = 0;
  uint32_t flags = 0;
  CountedPtr<GeometryChunk> chunk;
  LightIndexList light_indices;
  uint16_t operation_count = 0;
  std::vector<CountedPtr<RenderOperation>> operations;
  std::array<ItemList, kPrimaryItemListCount> items;
  uint16_t secondary_operation_count = 0;
  std::vector<CountedPtr<RenderOperation>> secondary_operations;
  ItemList secondary_items;
  std::vector<CountedPtr<RenderListComponent>> components;

 private:
  static std::atomic<int32_t> live_count;
};
