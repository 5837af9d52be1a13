#pragma once

#include "core_engine/gui/widgets/event.h"
#include "core_engine/gui/widgets/widget.h"

// The top widget of a widget node: no screen dispatches to it, so it hands
// a pointer event on to the deepest visible descendant under the point.
class WidgetNodeTopWidget : public Widget {
 public:
  WidgetNodeTopWidget();

  // The descendant's handler gets the event in its coordinates, then each
  // ancestor below this widget until one takes it; false when the point
  // hits this widget alone, and for calls made from inside a handler.
  bool handle_event(Event* event) override;

  // The deepest visible descendant containing (px, py), given in this
  // widget's coordinates, the first child in order at each level, under the
  // input policies; the point comes back in its coordinates. Null when a
  // policy discards the event.
  Widget* find_target(int32_t& px, int32_t& py);

 private:
  bool delivering = false;
};
