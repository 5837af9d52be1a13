#pragma once

#include <cstdint>
#include <string>

#include <sigc++/sigc++.h>

#include "core_engine/misc/basic_types/managed_object.h"

namespace GUI {

// The counted root of the widgets: a class name, a free description and an
// id from a process-wide counter.
class Object : public IManagedObject, public sigc::trackable {
 public:
  Object();
  ~Object() override = default;

  const std::string& get_type() const { return type; }
  void set_description(const std::string& text) { description = text; }
  const std::string& get_description() const { return description; }
  int32_t get_id() const { return id; }

 protected:
  std::string type;
  std::string description;
  int32_t id;
};

}  // namespace GUI
