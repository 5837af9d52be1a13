/*
 * Copies a render list so that its operations can be changed apart from the source's, while both
 * lists keep using one geometry chunk.
 */
#include "core_engine/graphics/engine3d/mesh/clone_render_list.h"

#include <memory>
#include <utility>
#include <vector>

namespace {

std::vector<CountedPtr<RenderOperation>> clone_operations(
    const std::vector<CountedPtr<RenderOperation>>& from) {
  std::vector<CountedPtr<RenderOperation>> to;
  to.reserve(from.size());
  for (const auto& op : from) {
    // Empty entries are dropped, so later clones move down a place.
    if (!op) continue;
    std::unique_ptr<IManagedObject> copy = op->clone();
    // The unique_ptr gives up ownership and the counted pointer takes it over.
    to.push_back(CountedPtr<RenderOperation>::adopt(static_cast<RenderOperation*>(copy.release())));
  }
  return to;
}

}  // namespace

CountedPtr<RenderList> clone_render_list(const RenderList& source) {
  auto list = CountedPtr<RenderList>::adopt(new RenderList());
  list->flags = source.flags;
  list->chunk = source.chunk;
  list->set_operations(clone_operations(source.operations));
  list->set_secondary_operations(clone_operations(source.secondary_operations));
  return list;
}
