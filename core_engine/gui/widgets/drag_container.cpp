/*
 * Lets widgets hand copies of a data record to each other by drag and drop. The constructor
 * connects the widget's drag signals to private handlers. On the source, a request packs a copy of
 * container_data into a new DragData; on the target, a query looks up the record's allow_id in
 * allowed_ids, and a drop stores a copy if the data_received handlers agree. Because each side
 * works on an unshared copy, later changes to one record do not reach the other.
 */
#include "core_engine/gui/widgets/drag_container.h"

#include <algorithm>
#include <memory>

#include "core_engine/gui/widgets/cursor_descriptor.h"
#include "core_engine/gui/widgets/cursor_manager_base.h"
#include "core_engine/gui/widgets/drag_data.h"
#include "core_engine/gui/widgets/event.h"
#include "core_engine/gui/widgets/event_import_base.h"
#include "core_engine/gui/widgets/gui_constants.h"
#include "core_engine/gui/widgets/held_emission.h"

namespace {

// An integer variable, or the fallback when the record lacks it or holds
// another type.
int32_t int_or(const DynamicDataStruct& record, const char* name, int32_t fallback) {
  const int32_t type = record.is_var(name) ? record.get_var_type(name) : -1;
  if (type == DynamicDataStruct::T_INT) return record.get_int_var(name);
  if (type == DynamicDataStruct::T_SHORT_INT) return record.get_short_int_var(name);
  return fallback;
}

bool has_int(const DynamicDataStruct& record, const char* name) {
  if (!record.is_var(name)) return false;
  const int32_t type = record.get_var_type(name);
  return type == DynamicDataStruct::T_INT || type == DynamicDataStruct::T_SHORT_INT;
}

// A copy that shares no storage with the source.
DynamicDataStruct independent_copy(const DynamicDataStruct& source) {
  DynamicDataStruct out;
  out.copy_from(&source);
  out.unshare();
  return out;
}

}  // namespace

DragContainer::DragContainer() {
  drag_request.connect(sigc::mem_fun(*this, &DragContainer::on_drag_request));
  drop_query.connect(sigc::mem_fun(*this, &DragContainer::on_drop_query));
  drop.connect(sigc::mem_fun(*this, &DragContainer::on_drop));
  config_widget("DragContainer");
}

DragContainer::~DragContainer() = default;

bool DragContainer::handle_event(Event* event) {
  // Only mouse motion during a running drag counts as handled; other events get false.
  return event->type == MOUSE_MOTION && event->mouse_motion.drag_mode &&
         event->mouse_motion.dragging;
}

void DragContainer::set_container_data(const DynamicDataStruct& record) {
  container_data = independent_copy(record);
}

// Ids are appended without a check for duplicates, which allows tolerates: 3 to 5 adds 3, 4 and 5
// even if 4 is already listed.
void DragContainer::add_allow_id(int32_t first, int32_t last) {
  if (first > last) return;
  // Counted in 64 bits so that last = INT32_MAX ends the loop.
  for (int64_t id = first; id <= last; ++id) allowed_ids.push_back(static_cast<int32_t>(id));
}

bool DragContainer::allows(int32_t id) const {
  return std::find(allowed_ids.begin(), allowed_ids.end(), id) != allowed_ids.end();
}

DragData* DragContainer::on_drag_request(int32_t, int32_t, int32_t button) {
  // No record is made when dragging is off, nothing is stored or another button than
  // drag_button_state is used.
  if (!allow_drag || container_data.empty() || button != drag_button_state) return nullptr;
  if (container_data.is_var("drag_icon")) {
    const int32_t icon = int_or(container_data, "drag_icon", 0);
    const int32_t hot_x = int_or(container_data, "hot_x", 0);
    const int32_t hot_y = int_or(container_data, "hot_y", 0);
    EventImportBase* dispatcher = EventImportBase::get_instance();
    CursorManagerBase* cursors = dispatcher != nullptr ? dispatcher->get_cursor_manager() : nullptr;
    if (cursors != nullptr) {
      // Both drag cursors get the same image and position values, but only the first has its hot
      // spot descriptor flagged as set. Missing hot_x or hot_y count as 0.
      cursors->set_graphic_cursor_default(icon, CURSOR_DRAG_DATA, hot_x, hot_y,
                                          CursorDescriptor{true, 0, 0});
      cursors->set_graphic_cursor_default(icon, CURSOR_DRAG_DROP, hot_x, hot_y,
                                          CursorDescriptor{false, 0, 0});
    }
  }
  auto data = std::make_unique<DragData>();
  data->kind = kDragKind;
  data->type = kDragType;
  const DynamicDataStruct nested = independent_copy(container_data);
  data->set_dynamic_data_struct_var("data", &nested);
  // The unique_ptr lets go here, and the caller takes over the record.
  return data.release();
}

bool DragContainer::on_drop_query(int32_t, int32_t, DragData* data) {
  // The type string keeps out drags of other kinds, and the variable's type is checked before it
  // is read as a nested record.
  if (data == nullptr || data->type != kDragType || !data->is_var("data") ||
      data->get_var_type("data") != DynamicDataStruct::T_DDS) {
    return false;
  }
  const DynamicDataStruct& nested = data->get_dynamic_data_struct_var("data");
  // has_int comes first so that a record without an integer allow_id is refused even when 0 is in
  // the list; the fallback of 0 is never looked up.
  return has_int(nested, "allow_id") && allows(int_or(nested, "allow_id", 0));
}

void DragContainer::on_drop(int32_t, int32_t, DragData* data) {
  if (!allow_drop || data == nullptr || !data->is_var("data") ||
      data->get_var_type("data") != DynamicDataStruct::T_DDS) {
    return;
  }
  DynamicDataStruct received = independent_copy(data->get_dynamic_data_struct_var("data"));
  if (data_received.empty()) {
    container_data = std::move(received);
    return;
  }
  // A handler may delete the container it drops on.
  const AliveToken alive = alive_token();
  const bool taken = emit_held(data_received, received);
  // alive is tested before container_data is touched, since the member is gone if a handler
  // deleted the container. A refusal leaves the old record in place.
  if (alive && taken) container_data = std::move(received);
}
