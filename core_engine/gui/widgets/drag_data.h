#pragma once

#include <cstdint>
#include <string>

#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct.h"

class Widget;

// The record a drag-and-drop gesture carries. The input dispatcher owns it
// from the drag request that made it until the gesture ends.
class DragData : public DynamicDataStruct {
 public:
  // The kinds; the drag cursor follows them.
  enum : int32_t { TEXT, IMAGE, DATA, OTHER, MAX_DRAG_TYPES };

  DragData();
  DragData(const DragData& other);
  DragData& operator=(const DragData& other);
  ~DragData();

  // The widget the drag started from. Not owned: the record forgets it
  // when the widget is destroyed, so a record that outlives its source
  // never answers a freed widget.
  Widget* get_source() const { return source; }
  void set_source(Widget* widget);

  // What the data is, for the widgets that may take it ("text", ...).
  std::string type;
  // Picks the drag cursor: 0 text, 1 image, anything else data.
  int32_t kind = 0;

 private:
  static void* forget_source(void* data);

  Widget* source = nullptr;
};
