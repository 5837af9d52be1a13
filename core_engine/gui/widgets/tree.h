#pragma once

#include "core_engine/gui/widgets/tree_item.h"
#include "core_engine/gui/widgets/view_port.h"

// A viewport scrolling both ways over one root tree item.
class Tree : public ViewPort {
 public:
  Tree();
  ~Tree() override;

  // Into the content panel, as the last child.
  virtual void set_root(TreeItem* item);
};
