/*
 * Numbers objects from 1 upwards; the atomic counter lets several threads create them.
 */
#include "core_engine/gui/widgets/gui_object.h"

#include <atomic>

namespace {

std::atomic<int32_t> next_id{0};

}  // namespace

namespace GUI {

Object::Object() : id(++next_id) {}

}  // namespace GUI
