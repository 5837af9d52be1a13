#pragma once

#include <string>
#include <vector>

#include "core_engine/scene/logic/nodes/node.h"

// A node that writes each hook call into a shared journal as
// "<hook> <name>" (transform hooks add the change record as two digits).
class RecordingNode : public Scene::Node {
 public:
  RecordingNode(const char* name, std::vector<std::string>& journal) : journal_(journal) {
    set_name(name);
  }

  void entered_tree() override { note("entered"); }
  void leaving_tree() override { note("leaving"); }
  void visibility_changed(bool visible) override { note(visible ? "shown" : "hidden"); }
  void flags_changed(uint8_t old_flags, uint8_t new_flags) override {
    note("flags", " " + std::to_string(old_flags) + std::to_string(new_flags));
  }
  void own_transform_changed(const Scene::TransformChange& c) override { note("own", c); }
  void ancestor_transform_changed(const Scene::TransformChange& c) override { note("ancestor", c); }

 private:
  void note(const std::string& hook, const std::string& detail = "") {
    journal_.push_back(hook + " " + get_name() + detail);
  }
  void note(const std::string& hook, const Scene::TransformChange& c) {
    note(hook, " " + std::to_string(c.orientation_changed) + std::to_string(c.position_changed));
  }

  std::vector<std::string>& journal_;
};
