#pragma once

#include <functional>

#include <sigc++/sigc++.h>

#include "core_engine/gui/widgets/range.h"

// A widget's use of the Range it shows: holds it (a range that a script lets
// go of lives on while shown), follows both of its signals, and falls back
// to the widget's own range when the one in use is destroyed, so the widget
// never reads a freed range.
class RangeLink {
 public:
  // `on_change` runs on either range signal and after a fall back.
  RangeLink(Range& own, std::function<void()> on_change);
  ~RangeLink();
  RangeLink(const RangeLink&) = delete;
  RangeLink& operator=(const RangeLink&) = delete;

  Range* get() const { return range; }
  // Null is ignored. The caller refreshes what it shows.
  void set(Range* r);

 private:
  void attach(Range* r);
  void detach();
  void range_destroyed();

  Range& own;
  Range* range = nullptr;
  std::function<void()> on_change;
  sigc::connection changed_connection;
  sigc::connection value_connection;
  sigc::connection destroyed_connection;
};
