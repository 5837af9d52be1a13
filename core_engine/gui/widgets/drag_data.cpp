#include "core_engine/gui/widgets/drag_data.h"

DragData::DragData() = default;

DragData::~DragData() = default;
