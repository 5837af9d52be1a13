#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "core_engine/platform/dynamic_library.h"
#include "core_engine/platform/steamworks/steamworks_abi.h"

// The Steam platform layer: opens libsteam_api.so from the program's own
// folder the first time anything asks, and only keeps it when it is a
// library made for this client (it exports the layer's version symbol).
// Without one every operation answers empty (no user, no handle, no
// callbacks) and the client runs without Steam.
//
// Main thread only: the client calls it at start-up, in its frame and from
// handlers that run there.
class SteamworksLibrary {
 public:
  static constexpr const char* kLibraryName = "libsteam_api.so";
  // ActivateGameOverlayToWebPage's default mode.
  static constexpr int32_t kWebPageModeDefault = 0;

  static SteamworksLibrary& get_instance();

  SteamworksLibrary() = default;
  ~SteamworksLibrary();
  SteamworksLibrary(const SteamworksLibrary&) = delete;
  SteamworksLibrary& operator=(const SteamworksLibrary&) = delete;

  // Tests only: the library's full path instead of the program's folder;
  // empty goes back to the folder. The open library, if any, is closed and
  // the next call looks again.
  void set_path_override(const std::string& path);
  // Tries to open the library once (later calls only answer); true when
  // it is in use. Every operation below loads first.
  bool load();
  bool is_loaded() { return load(); }
  // Unregisters every callback and closes the library.
  void unload();

  bool init();
  bool is_steam_running();
  void run_callbacks();
  void shutdown();
  // The slot stays the caller's; it must be unregistered before it dies.
  void register_callback(SteamCallbackSlot* slot, int32_t id);
  void unregister_callback(SteamCallbackSlot* slot);

  // Whether the user interface (SteamUser020) is there to ask.
  bool has_user_interface();
  // Whether the screenshots interface is there to ask.
  bool has_screenshots_interface();
  // The current user's 64-bit Steam id; 0 for none.
  uint64_t get_steam_id();
  // False when the utilities interface is absent.
  bool set_overlay_notification_position(int32_t position);
  bool hook_screenshots(bool hook);
  // The screenshot's handle; 0 for none.
  uint32_t write_screenshot(const void* rgb, uint32_t size, int32_t width, int32_t height);
  bool tag_user(uint32_t handle, uint64_t steam_id);
  bool activate_game_overlay_to_web_page(const std::string& url);
  // Empty without Steam.
  std::string get_current_game_language();

 private:
  struct Functions {
    SteamInitFn init = nullptr;
    SteamIsRunningFn is_running = nullptr;
    SteamRunCallbacksFn run_callbacks = nullptr;
    SteamShutdownFn shutdown = nullptr;
    SteamRegisterCallbackFn register_callback = nullptr;
    SteamUnregisterCallbackFn unregister_callback = nullptr;
    SteamGetUserFn get_user = nullptr;
    SteamFindInterfaceFn find_interface = nullptr;
  };

  std::string library_path() const;
  bool resolve();
  // The interface's table, looked up until a lookup finds one; null when
  // absent.
  const void* find_interface(const char* version, bool for_user);
  template <typename Table>
  const Table* table(const char* version, bool for_user) {
    return static_cast<const Table*>(find_interface(version, for_user));
  }

  std::string path_override_;
  bool attempted_ = false;
  DynamicLibrary library_;
  Functions functions_;
  std::unordered_map<std::string, const void*> interfaces_;
  std::unordered_set<SteamCallbackSlot*> slots_;
};
