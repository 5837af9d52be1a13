#pragma once

// The modifier keys held when an input event happened.
struct ModifierStatus {
  bool shift = false;
  bool alt = false;
  bool control = false;
  bool mode = false;
};
