/*
 * Keeps a value within min and max minus page, and tells listeners when it moves. Bound and page
 * setters fix the limits first, re-clamp the value, then emit value_changed if it moved and
 * changed last. Lifetime is counted by holders: an orphaned range deletes itself on its last
 * release.
 */
#include "core_engine/gui/widgets/range.h"

#include <algorithm>
#include <atomic>

#include "core_engine/gui/widgets/held_emission.h"

namespace {

std::atomic<Range::ScriptDestroyHook> script_destroy_hook{nullptr};

}  // namespace

// Order matters: max is raised to min, the page is cut to the span between them, and only then can
// the value be clamped.
Range::Range(int32_t v, int32_t mn, int32_t mx, int32_t step, int32_t page) {
  min = mn;
  max = std::max<double>(mx, min);
  page_size = std::max(0.0, std::min<double>(page, max - min));
  step_size = step;
  apply_value(v);
}

Range::~Range() {
  if (script_watched) {
    if (ScriptDestroyHook hook = script_destroy_hook.load()) hook(this);
  }
  emit_held(destroyed);
}

void Range::set_script_destroy_hook(ScriptDestroyHook hook) {
  script_destroy_hook.store(hook);
}

// May delete this object, so the caller must not touch the range afterwards.
void Range::release() {
  if (holders > 0) --holders;
  if (holders == 0 && orphaned) delete this;
}

void Range::release_when_unheld() {
  if (holders == 0) {
    delete this;
  } else {
    orphaned = true;
  }
}

// With bounds 0 to 100 and page 10, 95 becomes 90.
double Range::clamp_value(double v) const {
  return std::max(min, std::min(v, max - page_size));
}

bool Range::apply_value(double v) {
  const double n = clamp_value(v);
  if (n == value) return false;
  value = n;
  return true;
}

void Range::set_val(double v) {
  if (apply_value(v)) emit_held(value_changed);
}

void Range::set_val_without_signal(double v) {
  apply_value(v);
}

void Range::set_page_size(double p) {
  const double n = std::max(0.0, std::min(p, max - min));
  if (n == page_size) return;
  page_size = n;
  // A larger page lowers the highest allowed value, so the current one is clamped again.
  set_val(value);
  emit_held(changed);
}

void Range::set_max(double v) {
  const double m = std::max(v, min);
  if (m == max) return;
  const double old_value = value;
  const double old_max = max;
  const double old_page = page_size;
  max = m;
  set_page_size(page_size);
  // Taken after set_page_size, which emits for its own move, so that move is not announced twice.
  const double before = value;
  // A value at the old end sticks to the new one: with page 20, value 80 and max going from 100 to
  // 150, it becomes 130.
  if (follow && old_value == old_max - old_page) {
    value = std::max(min, max - page_size);
  } else {
    apply_value(value);
  }
  if (value != before) emit_held(value_changed);
  emit_held(changed);
}

void Range::set_min(double v) {
  const double m = std::min(v, max);
  if (m == min) return;
  min = m;
  set_page_size(page_size);
  set_val(value);
  emit_held(changed);
}
