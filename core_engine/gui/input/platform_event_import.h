#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "core_engine/gui/widgets/event.h"
#include "core_engine/gui/widgets/event_import_base.h"
#include "core_engine/gui/widgets/modifier_status.h"
#include "core_engine/gui/widgets/point.h"

// The input dispatcher of the desktop window layer: converts its raw input
// records into events, keeps the button and modifier states only the
// platform knows and moves or hides the system pointer. Its cursor manager
// is a PlatformCursorManager. Main thread only.
class PlatformEventImport : public EventImportBase {
 public:
  static constexpr int kKeyTableSize = 128;

  PlatformEventImport();
  ~PlatformEventImport() override;

  // Makes create_platform_instance build this dispatcher.
  static void register_platform_factory();

  // The renderer's per-frame call: every queued record of the window
  // layer, up to and including the empty one, goes through process_event.
  void process_events() override;
  Event convert(const void* platform_event) override;
  // Refused while a button is held: a drag is never disturbed.
  void set_mouse_pos(const Point& p) override;
  void lock_cursor() override;
  void unlock_cursor() override;
  ModifierStatus get_key_modifier_status() override;
  // 1 left, 2 middle, 4 right.
  bool is_button_pressed(int32_t button) override;

  // The key code of a platform virtual key code, -1 for none.
  int32_t key_code_of(int32_t virtual_code) const;
  int32_t get_held_buttons() const { return held_buttons; }
  bool is_locked() const { return locked; }

 private:
  void convert_key(const void* platform_event, Event& out);

  std::array<int32_t, kKeyTableSize> key_table{};
  bool left_down = false;
  bool middle_down = false;
  bool right_down = false;
  bool shift = false;
  bool alt = false;
  bool control = false;
  bool mode = false;
  int32_t held_buttons = 0;
  bool locked = false;
  int32_t lock_position_x = 0;
  int32_t lock_position_y = 0;
};
