#include "core_engine/gui/widgets/layout_walk.h"

#include <vector>

#include "core_engine/gui/widgets/held_emission.h"
#include "core_engine/gui/widgets/widget.h"

namespace {

struct PendingResize {
  Widget* widget;
  Widget::AliveToken alive;
};

thread_local int walk_depth = 0;
thread_local std::vector<PendingResize> pending;

}  // namespace

LayoutWalk::LayoutWalk() {
  ++walk_depth;
}

LayoutWalk::~LayoutWalk() {
  if (--walk_depth != 0) return;
  // A handler may lay out more widgets: their walks empty what they add, and
  // anything left after this batch goes with the next.
  while (!pending.empty()) {
    std::vector<PendingResize> batch;
    batch.swap(pending);
    for (const PendingResize& p : batch) {
      if (p.alive) emit_held(p.widget->resize);
    }
  }
}

bool LayoutWalk::defer_resize(Widget& widget) {
  if (walk_depth == 0) return false;
  if (!widget.resize.empty()) pending.push_back({&widget, widget.alive_token()});
  return true;
}
