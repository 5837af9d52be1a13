/*
 * Checks or forwards script calls for value sliders and view ports. Packing calls settle the
 * child's ownership only when the view port answers false.
 */
#include "core_engine/gui/scripting/value_slider_script_api.h"

#include <cmath>

#include "core_engine/gui/scripting/widget_script_api.h"

void set_digits(ValueSlider* self, double digits) {
  // NaN would pass the range test below, since both comparisons are false for it.
  if (!std::isfinite(digits)) return;
  const double whole = std::trunc(digits);
  if (whole < 0 || whole > 8) return;
  self->set_digits(static_cast<int32_t>(whole));
}

void add_child(ViewPort* self, Widget* child, lua_State* L) {
  if (!self->add_child(child)) settle_ownership(child, L);
}

void pack_default(ViewPort* self, Widget* child, int32_t position, lua_State* L) {
  if (!self->pack_default(child, position)) settle_ownership(child, L);
}
