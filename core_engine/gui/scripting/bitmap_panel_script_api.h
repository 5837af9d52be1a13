#pragma once

#include <cstdint>

#include <lua.hpp>

#include "core_engine/graphics/types/bitmap.h"
#include "core_engine/gui/widgets/bitmap_panel.h"

// Bitmap panels for scripts. A panel does not own the bitmap it shows: when
// Lua frees a bitmap (delete or the collector), every panel a script gave
// it to shows none instead of pointing at freed pixels. A bitmap that
// native code frees is its owner's business. Main thread only.
void set_bitmap_ptr(BitmapPanel* self, BitMap* bitmap);
// The texture made from the bitmap; 0 before the first upload.
int32_t get_texture_id(const BitmapPanel* self);

// Lua is about to free `bitmap`.
void script_on_destroy(lua_State* L, BitMap* bitmap);
