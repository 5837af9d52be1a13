/*
 * Lets a test steer and inspect the fake Steam library through typed methods, each of which looks
 * up an exported function by name and calls it at once. The state lives in the library, not in
 * this object, so what the client does through the same handle shows up here. Construct it before
 * the client registers callbacks, because the reset in the constructor drops registrations too.
 */
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core_engine/platform/dynamic_library.h"

// The switches of the fake Steam library (liborv_fake_steamworks): opens the
// library at `path` (the same handle the client's layer gets) and resets it.
class FakeSteamworks {
 public:
  explicit FakeSteamworks(const std::string& path) : library_(path.c_str()) {
    call<void (*)()>("fake_steam_reset")();
  }

  bool is_loaded() const { return library_.is_loaded(); }
  void set_running(bool on) { call<void (*)(bool)>("fake_steam_set_running")(on); }
  void set_user_id(uint64_t id) { call<void (*)(uint64_t)>("fake_steam_set_user_id")(id); }
  void set_language(const char* text) {
    call<void (*)(const char*)>("fake_steam_set_language")(text);
  }
  void set_interface(const char* version, bool present) {
    call<void (*)(const char*, bool)>("fake_steam_set_interface")(version, present);
  }
  void queue_callback(int32_t id, const void* record, uint32_t size) {
    call<void (*)(int32_t, const void*, uint32_t)>("fake_steam_queue_callback")(id, record, size);
  }
  int32_t overlay_position() { return call<int32_t (*)()>("fake_steam_overlay_position")(); }
  int init_calls() { return call<int (*)()>("fake_steam_init_calls")(); }
  int shutdown_calls() { return call<int (*)()>("fake_steam_shutdown_calls")(); }
  int registered(int32_t id) { return call<int (*)(int32_t)>("fake_steam_registered")(id); }
  bool hooked() { return call<bool (*)()>("fake_steam_hooked")(); }
  uint64_t tagged_user() { return call<uint64_t (*)()>("fake_steam_tagged_user")(); }
  // The returned std::string is a copy, so it outlives later changes to the library's own text.
  std::string web_page() { return call<const char* (*)()>("fake_steam_web_page")(); }

  // What the last write_screenshot call passed.
  struct Screenshot {
    int calls = 0;
    // The size the caller announced; it differs from pixels.size() when the caller passed a null
    // buffer.
    uint32_t size = 0;
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> pixels;
  };
  Screenshot last_screenshot() {
    Screenshot shot;
    shot.calls = call<int (*)()>("fake_steam_screenshot_calls")();
    shot.size = call<uint32_t (*)()>("fake_steam_screenshot_size")();
    shot.width = call<int32_t (*)()>("fake_steam_screenshot_width")();
    shot.height = call<int32_t (*)()>("fake_steam_screenshot_height")();
    const uint8_t* bytes = call<const uint8_t* (*)()>("fake_steam_screenshot_pixels")();
    const uint32_t count = call<uint32_t (*)()>("fake_steam_screenshot_pixel_count")();
    // Copies the bytes out, so the result stays intact when another screenshot is written.
    shot.pixels.assign(bytes, bytes + count);
    return shot;
  }

 private:
  // Fn must repeat the exported function's exact signature: the cast hides a mismatch from the
  // compiler.
  template <typename Fn>
  Fn call(const char* name) {
    return reinterpret_cast<Fn>(library_.get_symbol(name));
  }

  DynamicLibrary library_;
};
