#pragma once

#include <cstdint>

// The C interface between the client and a libsteam_api.so made for it: a
// library is used only when it exports kSteamLayerVersionSymbol answering
// kSteamLayerVersion. Every table below is this layer's own.

extern "C" {

// Callback ids the client registers for.
constexpr int32_t kSteamOverlayActivatedId = 331;
constexpr int32_t kSteamMicroTxnAuthorizationId = 152;
// A screenshot the layer was handed is ready: its record names the handle.
constexpr int32_t kSteamScreenshotReadyId = 2301;

// Record of callback 331.
struct SteamOverlayActivated {
  uint8_t active;
};

// Record of callback 152.
struct SteamMicroTxnAuthorization {
  uint32_t app_id;
  uint64_t order_id;
  uint8_t authorized;
};

// Record of callback 2301.
struct SteamScreenshotReady {
  uint32_t handle;
};

// A registered callback: `run` gets `context` and the record's bytes.
struct SteamCallbackSlot {
  void (*run)(void* context, const void* record, uint32_t size);
  void* context;
};

// "SteamUser020"
struct SteamUserTable {
  uint64_t (*get_steam_id)();
};

// "SteamUtils009"
struct SteamUtilsTable {
  void (*set_overlay_notification_position)(int32_t position);
};

// "STEAMSCREENSHOTS_INTERFACE_VERSION003"
struct SteamScreenshotsTable {
  void (*hook_screenshots)(bool hook);
  // The screenshot's handle; 0 for none.
  uint32_t (*write_screenshot)(const void* rgb, uint32_t size, int32_t width, int32_t height);
  bool (*tag_user)(uint32_t handle, uint64_t steam_id);
};

// "SteamFriends017"
struct SteamFriendsTable {
  void (*activate_game_overlay_to_web_page)(const char* url, int32_t mode);
};

// "STEAMAPPS_INTERFACE_VERSION008"
struct SteamAppsTable {
  // Never null from the library; the text lives as long as the library.
  const char* (*get_current_game_language)();
};

using SteamLayerVersionFn = uint32_t (*)();
using SteamInitFn = bool (*)();
using SteamIsRunningFn = bool (*)();
using SteamRunCallbacksFn = void (*)();
using SteamShutdownFn = void (*)();
using SteamRegisterCallbackFn = void (*)(SteamCallbackSlot* slot, int32_t id);
using SteamUnregisterCallbackFn = void (*)(SteamCallbackSlot* slot);
using SteamGetUserFn = int32_t (*)();
// The table of interface `version` for `user` (0: none needed), or null.
using SteamFindInterfaceFn = const void* (*)(int32_t user, const char* version);

}  // extern "C"

constexpr const char* kSteamLayerVersionSymbol = "orv_steam_layer_version";
constexpr uint32_t kSteamLayerVersion = 1;

constexpr const char* kSteamUserVersion = "SteamUser020";
constexpr const char* kSteamUtilsVersion = "SteamUtils009";
constexpr const char* kSteamScreenshotsVersion = "STEAMSCREENSHOTS_INTERFACE_VERSION003";
constexpr const char* kSteamFriendsVersion = "SteamFriends017";
constexpr const char* kSteamAppsVersion = "STEAMAPPS_INTERFACE_VERSION008";
