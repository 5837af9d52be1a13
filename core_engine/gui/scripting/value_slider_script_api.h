#pragma once

#include <lua.hpp>

#include "core_engine/gui/widgets/value_slider.h"
#include "core_engine/gui/widgets/view_port.h"
#include "core_engine/gui/widgets/widget.h"

// Whole numbers 0 to 8 after truncation are taken; others, infinities and
// NaN change nothing (a plain integer conversion would make them 0).
void set_digits(ValueSlider* self, double digits);
// Through the view port's own packing, with Widget's ownership rule.
void add_child(ViewPort* self, Widget* child, lua_State* L);
void pack_default(ViewPort* self, Widget* child, int32_t position, lua_State* L);
