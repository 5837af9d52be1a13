#pragma once

#include <cstdint>
#include <vector>

#include <sigc++/sigc++.h>

#include "core_engine/gui/widgets/or_accumulator.h"
#include "core_engine/gui/widgets/widget.h"
#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct.h"

class DragData;
struct Event;

// A widget holding one data record that can be dragged onto other
// containers: the target takes a copy when it lists the record's
// "allow_id" and its `data_received` handlers agree. Main thread only.
class DragContainer : public Widget {
 public:
  // The type of the drag records containers make and accept.
  static constexpr const char* kDragType = "container_data";
  static constexpr int32_t kDragKind = 2;

  DragContainer();
  ~DragContainer() override;

  bool handle_event(Event* event) override;

  // Stores an independent copy of the record.
  void set_container_data(const DynamicDataStruct& record);
  DynamicDataStruct& get_container_data() { return container_data; }
  void clear_container_data() { container_data.clear(); }
  void add_allow_id(int32_t id) { allowed_ids.push_back(id); }
  // Every id from first to last inclusive; nothing when first > last.
  void add_allow_id(int32_t first, int32_t last);
  void clear_allow_ids() { allowed_ids.clear(); }
  const std::vector<int32_t>& get_allow_ids() const { return allowed_ids; }
  void set_allow_drag(bool on) { allow_drag = on; }
  bool get_allow_drag() const { return allow_drag; }
  void set_allow_drop(bool on) { allow_drop = on; }
  bool get_allow_drop() const { return allow_drop; }
  void set_drag_button_state(int32_t state) { drag_button_state = state; }
  int32_t get_drag_button_state() const { return drag_button_state; }

  // Asked before dropped data is taken; no handler means yes.
  sigc::signal<bool(DynamicDataStruct)>::accumulated<OrAccumulator> data_received;

 private:
  DragData* on_drag_request(int32_t px, int32_t py, int32_t button);
  bool on_drop_query(int32_t px, int32_t py, DragData* data);
  void on_drop(int32_t px, int32_t py, DragData* data);
  bool allows(int32_t id) const;

  DynamicDataStruct container_data;
  std::vector<int32_t> allowed_ids;
  bool allow_drag = true;
  bool allow_drop = true;
  int32_t drag_button_state = 1;
};
