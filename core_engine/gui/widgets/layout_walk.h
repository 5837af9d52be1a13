#pragma once

class Widget;

// Holds back the resize signals raised while a layout walk runs (a box
// placing its children, scaling, a skin or redraw pass down a tree,
// unlocking) until the outermost walk ends: a handler may delete what the
// walk still holds as plain pointers (its widget, a sibling, an ancestor),
// and every container's layout loop is such a walk. A widget waiting for
// its signal is held by its alive token; the hooks run at once as before.
// Scope a walk over anything that lays children out; nothing of the walker
// may be touched after the walk ends.
class LayoutWalk {
 public:
  LayoutWalk();
  ~LayoutWalk();
  LayoutWalk(const LayoutWalk&) = delete;
  LayoutWalk& operator=(const LayoutWalk&) = delete;

  // True when a walk runs on this thread: the widget's resize signal is then
  // emitted when the outermost one ends.
  static bool defer_resize(Widget& widget);
};
