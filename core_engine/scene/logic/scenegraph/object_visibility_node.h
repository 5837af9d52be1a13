#pragma once

#include <cstdint>

#include <sigc++/sigc++.h>

#include "core_engine/scene/logic/nodes/node.h"

namespace Scene {

// A node that records the last rendered frame in which it was seen, and
// says when it comes into view.
class ObjectVisibilityNode : public Node {
 public:
  ObjectVisibilityNode();

  // Stamps the node with its root's frame; runs the became-visible hook and
  // signal when it was not seen in the previous frame. False for a node in
  // no tree.
  bool mark_seen();
  // Seen in its root's current frame.
  bool is_visible() const;
  uint32_t get_last_seen() const { return last_seen_; }
  void set_tracking(bool on) { tracking_ = on; }
  bool get_tracking() const { return tracking_; }

  sigc::signal<void> became_visible;

 protected:
  virtual void on_became_visible();

 private:
  bool tracking_ = true;
  uint32_t last_seen_ = 0;
};

}  // namespace Scene
