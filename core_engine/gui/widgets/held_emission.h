#pragma once

#include <type_traits>
#include <utility>

// Emits `signal` from a copy that shares its slot list. A handler may
// destroy the signal's owner and the signal with it: the copy keeps the list
// until the emission ends and then frees it with every slot's node, which a
// signal destroyed in its own emission would leave behind. An empty signal
// is not copied (a copy would give it a list).
template <typename Signal, typename... Args>
auto emit_held(const Signal& signal, Args&&... args)
    -> decltype(signal.emit(std::forward<Args>(args)...)) {
  using Result = decltype(signal.emit(std::forward<Args>(args)...));
  if (signal.empty()) {
    if constexpr (std::is_void_v<Result>) {
      return;
    } else {
      return signal.emit(std::forward<Args>(args)...);
    }
  }
  const Signal held = signal;
  return held.emit(std::forward<Args>(args)...);
}
