/*
 * Packs a child and settles its ownership only when the box's packing answers false; another
 * answer means a refusal and leaves ownership as it was.
 */
#include "core_engine/gui/scripting/box_script_api.h"

#include "core_engine/gui/scripting/widget_script_api.h"

void pack_expand(Box* self, Widget* child, int32_t position, lua_State* L) {
  if (!self->pack_expand(child, position)) settle_ownership(child, L);
}

void pack_shrink(Box* self, Widget* child, int32_t position, lua_State* L) {
  if (!self->pack_shrink(child, position)) settle_ownership(child, L);
}

void pack_default(Box* self, Widget* child, int32_t position, lua_State* L) {
  if (!self->pack_default(child, position)) settle_ownership(child, L);
}
