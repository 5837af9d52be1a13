#pragma once

#include "core_engine/gui/widgets/h_box.h"

class Widget;

// The box shown over a character's head: one depth for its own draw area
// and every descendant's.
class DepthBox : public HBox {
 public:
  DepthBox();
  ~DepthBox() override;

  // Writes the depth of every GUI-mesh draw area in the subtree, in child
  // order; widgets without a draw area are skipped.
  void set_depth(float depth);

 private:
  static void write_depth(Widget& widget, float depth);
};
