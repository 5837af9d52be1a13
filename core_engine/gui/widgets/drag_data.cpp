/*
 * Ties a drag record to its source widget through a destroy callback, which set_source moves along
 * whenever the source changes.
 */
#include "core_engine/gui/widgets/drag_data.h"

#include "core_engine/gui/widgets/widget.h"

DragData::DragData() = default;

DragData::DragData(const DragData& other)
    : DynamicDataStruct(other), type(other.type), kind(other.kind) {
  // Registers the copy under its own address, so each record is told separately when the widget
  // goes.
  set_source(other.source);
}

DragData& DragData::operator=(const DragData& other) {
  if (this != &other) {
    DynamicDataStruct::operator=(other);
    type = other.type;
    kind = other.kind;
    set_source(other.source);
  }
  return *this;
}

DragData::~DragData() {
  set_source(nullptr);
}

void DragData::set_source(Widget* widget) {
  if (widget == source) return;
  if (source != nullptr) source->remove_destroy_notify_callback(this);
  source = widget;
  if (source != nullptr) source->add_destroy_notify_callback(this, &DragData::forget_source);
}

void* DragData::forget_source(void* data) {
  // Clears the pointer directly, without unregistering from a widget that is already being
  // destroyed.
  static_cast<DragData*>(data)->source = nullptr;
  return nullptr;
}
