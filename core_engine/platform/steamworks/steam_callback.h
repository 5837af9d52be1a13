#pragma once

#include <cstdint>
#include <functional>

#include "core_engine/platform/steamworks/steamworks_abi.h"

// One callback object of the Steam layer: a handler for the records of one
// callback id, delivered on the main thread inside run_callbacks while it
// is registered. Unregisters itself when it dies.
class SteamCallback {
 public:
  using Handler = std::function<void(const void* record, uint32_t size)>;

  SteamCallback(int32_t id, Handler handler);
  ~SteamCallback();
  SteamCallback(const SteamCallback&) = delete;
  SteamCallback& operator=(const SteamCallback&) = delete;

  // Nothing without the library.
  void register_callback();
  void unregister_callback();
  int32_t get_id() const { return id_; }

 private:
  static void run(void* context, const void* record, uint32_t size);

  int32_t id_;
  Handler handler_;
  SteamCallbackSlot slot_;
};
