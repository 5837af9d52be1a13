#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core_engine/gui/widgets/cursor_manager_base.h"

// A cursor manager that records its calls ("mode 15", "over", "hide",
// "show") and moves the enter and leave notifications as a platform one does.
class RecordingCursorManager : public CursorManagerBase {
 public:
  void change_cursor_over_widget(Widget* old_widget, Widget* new_widget) override;
  void hide_cursor() override { calls.push_back("hide"); }
  void show_cursor() override { calls.push_back("show"); }
  void set_cursor_mode(int32_t mode) override;

  // The modes set, in order.
  std::vector<int32_t> modes;
  std::vector<std::string> calls;
};
