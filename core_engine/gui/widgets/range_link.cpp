#include "core_engine/gui/widgets/range_link.h"

#include <utility>

RangeLink::RangeLink(Range& own_range, std::function<void()> change)
    : own(own_range), on_change(std::move(change)) {
  own.hold();
  attach(&own);
}

RangeLink::~RangeLink() {
  Range* old = range;
  detach();
  // May free a range its script let go of.
  if (old != nullptr) old->release();
}

void RangeLink::set(Range* r) {
  if (r == nullptr) return;
  Range* old = range;
  r->hold();
  detach();
  attach(r);
  if (old != nullptr) old->release();
}

// The caller has taken the hold.
void RangeLink::attach(Range* r) {
  range = r;
  changed_connection = r->changed.connect([this] {
    if (on_change) on_change();
  });
  value_connection = r->value_changed.connect([this] {
    if (on_change) on_change();
  });
  destroyed_connection = r->destroyed.connect([this] { range_destroyed(); });
}

void RangeLink::detach() {
  changed_connection.disconnect();
  value_connection.disconnect();
  destroyed_connection.disconnect();
  range = nullptr;
}

void RangeLink::range_destroyed() {
  // The range is going: forget it without releasing, show the own one.
  detach();
  own.hold();
  attach(&own);
  if (on_change) on_change();
}
