#pragma once

#include <cstdint>
#include <string>

#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct.h"

// The record a drag-and-drop gesture carries. The input dispatcher owns it
// from the drag request that made it until the gesture ends.
class DragData : public DynamicDataStruct {
 public:
  DragData();
  ~DragData();

  // What the data is, for the widgets that may take it ("text", ...).
  std::string type;
  // Picks the drag cursor: 0 text, 1 image, anything else data.
  int32_t kind = 0;
};
