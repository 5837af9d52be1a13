/*
 * Each call is noted before widgets are notified, so whatever they trigger in response is recorded
 * after it, in true order.
 */
#include "tests/support/recording_cursor_manager.h"

#include "core_engine/gui/widgets/event_import_base.h"

void RecordingCursorManager::change_cursor_over_widget(Widget* old_widget, Widget* new_widget) {
  calls.push_back("over");
  EventImportBase::notify_enter_leave(old_widget, new_widget);
}

void RecordingCursorManager::set_cursor_mode(int32_t mode) {
  calls.push_back("mode " + std::to_string(mode));
  modes.push_back(mode);
}
