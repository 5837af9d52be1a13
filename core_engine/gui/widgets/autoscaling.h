#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <sigc++/sigc++.h>

// How a subtree scales with its parent's size: the parent size it was
// designed for and the widget classes that take the scale. Owned by the
// widget it is attached to.
struct Autoscaling {
  Autoscaling() = default;
  // A copy takes the data, not the connection: that one belongs to the
  // widget the original is attached to.
  Autoscaling(const Autoscaling& other)
      : ref_width(other.ref_width),
        ref_height(other.ref_height),
        disabled(other.disabled),
        class_names(other.class_names) {}
  Autoscaling& operator=(const Autoscaling&) = delete;
  ~Autoscaling() { parent_connection.disconnect(); }

  int32_t ref_width = 0;
  int32_t ref_height = 0;
  // Applied only while 0.
  int32_t disabled = 0;
  std::vector<std::string> class_names;
  sigc::connection parent_connection;
};
