/*
 * Feeds the dispatcher from plain test data: null converts to a default Event, and pointer moves
 * reach the base before being recorded.
 */
#include "tests/support/test_event_import.h"

#include <algorithm>

Event TestEventImport::convert(const void* platform_event) {
  return platform_event != nullptr ? *static_cast<const Event*>(platform_event) : Event();
}

void TestEventImport::set_mouse_pos(const Point& p) {
  EventImportBase::set_mouse_pos(p);
  warps.push_back(p);
}

bool TestEventImport::is_button_pressed(int32_t button) {
  return std::find(buttons_down.begin(), buttons_down.end(), button) != buttons_down.end();
}
