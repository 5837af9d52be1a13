/*
 * Builds and edits a list of passes stored as copies, so later changes to a description leave them
 * alone.
 */
#include "core_engine/graphics/engine3d/renderer/render_pass_list.h"

#include <utility>

RenderPassList::RenderPassList(std::string list_name, size_t count)
    : passes(count), name(std::move(list_name)) {}

void RenderPassList::resize(size_t count) {
  passes.resize(count);
}

void RenderPassList::set_pass(size_t index, const RenderPassDescription& description) {
  // An index past the end throws std::out_of_range; the list does not grow.
  passes.at(index) = description;
}

void RenderPassList::add_pass(const RenderPassDescription& description) {
  passes.push_back(description);
}
