/*
 * Builds the drawables of a mesh level from its operations and keeps their light indices in step.
 * Both setters replace what they held before. The chunk is read while drawables are built, so it
 * has to be set before either setter runs.
 */
#include "core_engine/graphics/engine3d/renderizer/render_list.h"

#include <utility>

std::atomic<int32_t> RenderList::live_count{0};

namespace {

CountedPtr<CustomRenderInstance> make_item(RenderOperation* op, GeometryChunk* chunk) {
  auto item = CountedPtr<CustomRenderInstance>::adopt(
      new CustomRenderInstance(CustomRenderInstance::DRAW_ORDINARY, 0));
  item->operation = op;
  item->chunk = chunk;
  return item;
}

void copy_light_indices(LightIndexList& to, const LightIndexList& from) {
  to.value = from.value;
  to.indices = from.indices;
  to.extra_value = from.extra_value;
}

}  // namespace

RenderList::RenderList() {
  ++live_count;
}

RenderList::~RenderList() {
  --live_count;
}

void RenderList::set_operations(std::vector<CountedPtr<RenderOperation>> ops) {
  operations = std::move(ops);
  operation_count = static_cast<uint16_t>(operations.size());
  for (ItemList& list : items) list.clear();
  for (const auto& op : operations) {
    // A plain back pointer, not a counted one, so list and operations do not keep each other
    // alive.
    op->owner_list = this;
    for (int slot = 0; slot < 2; ++slot) {
      auto item = make_item(op.get(), chunk.get());
      // Only slot 0 takes the lights here; slot 1 gets them when set_light_indices runs.
      if (slot == 0) copy_light_indices(item->state->light_indices, light_indices);
      items[slot].push_back(std::move(item));
    }
  }
}

void RenderList::set_secondary_operations(std::vector<CountedPtr<RenderOperation>> ops) {
  secondary_operations = std::move(ops);
  secondary_operation_count = static_cast<uint16_t>(secondary_operations.size());
  secondary_items.clear();
  for (const auto& op : secondary_operations) {
    op->owner_list = this;
    secondary_items.push_back(make_item(op.get(), chunk.get()));
  }
}

void RenderList::set_light_indices(const LightIndexList* list) {
  if (!list) return;
  // Kept in the list as well, so drawables built later by set_operations start with the same
  // lights.
  copy_light_indices(light_indices, *list);
  // The slots of the first three pass modes (lists 0 and 1), each once.
  bool done[kPrimaryItemListCount] = {};
  for (uint32_t mode = 0; mode < 3; ++mode) {
    const int32_t slot = get_pass_item_list(mode);
    // Modes 0, 1 and 2 map to lists 0, 1 and 0, so the third is skipped.
    if (done[slot]) continue;
    done[slot] = true;
    for (const auto& item : items[slot]) copy_light_indices(item->state->light_indices, *list);
  }
}
