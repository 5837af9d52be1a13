#pragma once

#include "core_engine/graphics/engine3d/renderizer/render_list.h"
#include "core_engine/misc/basic_types/counted_ptr.h"

// A new render list sharing the source's chunk, with clones of both of its
// operation lists (owned by the new list) and its flags; components are
// not cloned. The source is left as it was.
CountedPtr<RenderList> clone_render_list(const RenderList& source);
