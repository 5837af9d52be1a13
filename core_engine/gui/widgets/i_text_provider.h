#pragma once

#include <string>

#include <sigc++/sigc++.h>

#include "core_engine/misc/basic_types/managed_object.h"

// Where a label reads its text. Counted: a label holds one reference, and
// several labels may share a provider; `changed` refreshes every one of them.
class ITextProvider : public IManagedObject, public sigc::trackable {
 public:
  ITextProvider() = default;
  ~ITextProvider() override = default;

  virtual void set_text(const std::string& text) = 0;
  virtual std::string get_text() = 0;

  sigc::signal0<void> changed;
};
