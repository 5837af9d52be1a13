// A libsteam_api.so of our own for tests: it speaks the client's Steam
// layer interface and answers from switches the tests set through the
// fake_steam_* functions.

#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core_engine/platform/steamworks/steamworks_abi.h"

namespace {
// One callback waiting for delivery. It owns a copy of the record, so the test's buffer may go
// away before SteamAPI_RunCallbacks runs.
struct Queued {
  int32_t id;
  std::vector<uint8_t> bytes;
};

// Everything the fake remembers between calls: the switches set by tests and the traces left by
// the client's calls. The defaults below are also what fake_steam_reset goes back to.
struct State {
  bool running = true;
  uint64_t user_id = 0;
  std::string language = "english";
  // Version strings for which the interface lookup answers null. Empty means that no known
  // interface is withheld.
  std::set<std::string> absent;
  // One entry per registration, in the order they were made. The slots belong to the caller and
  // are dereferenced on delivery, so each must stay alive while it is listed here.
  std::vector<std::pair<SteamCallbackSlot*, int32_t>> slots;
  std::vector<Queued> queue;
  int32_t overlay_position = -1;
  int init_calls = 0;
  int shutdown_calls = 0;
  bool hooked = false;
  // Handles count up from 1, so the first screenshot after a reset returns 1 and the second 2.
  uint32_t next_handle = 1;
  uint32_t tagged_handle = 0;
  uint64_t tagged_user = 0;
  std::string web_page;
  // The last write_screenshot call.
  std::vector<uint8_t> shot_pixels;
  uint32_t shot_size = 0;
  int32_t shot_width = 0;
  int32_t shot_height = 0;
  int shot_calls = 0;
};

// The function-local static is built on first use, so the exported functions don't depend on
// initialization order when the library is loaded.
State& state() {
  static State s;
  return s;
}

uint64_t get_steam_id() {
  return state().user_id;
}
void set_overlay_notification_position(int32_t position) {
  state().overlay_position = position;
}
void hook_screenshots(bool hook) {
  state().hooked = hook;
}
uint32_t write_screenshot(const void* rgb, uint32_t size, int32_t width, int32_t height) {
  State& s = state();
  const auto* bytes = static_cast<const uint8_t*>(rgb);
  // A null buffer stores no pixels, while the announced size is still kept: null with size 12
  // leaves shot_size at 12 and the stored byte count at 0.
  s.shot_pixels.assign(bytes, bytes + (bytes ? size : 0));
  s.shot_size = size;
  s.shot_width = width;
  s.shot_height = height;
  ++s.shot_calls;
  return s.next_handle++;
}
bool tag_user(uint32_t handle, uint64_t steam_id) {
  state().tagged_handle = handle;
  state().tagged_user = steam_id;
  return true;
}
void activate_game_overlay_to_web_page(const char* url, int32_t) {
  state().web_page = url ? url : "";
}
const char* get_current_game_language() {
  return state().language.c_str();
}

// The tables are filled by position, so the functions must follow the member order in
// steamworks_abi.h. They are static constants, so a pointer handed out by the interface lookup
// stays valid while the library is loaded.
const SteamUserTable user_table{&get_steam_id};
const SteamUtilsTable utils_table{&set_overlay_notification_position};
const SteamScreenshotsTable screenshots_table{&hook_screenshots, &write_screenshot, &tag_user};
const SteamFriendsTable friends_table{&activate_game_overlay_to_web_page};
const SteamAppsTable apps_table{&get_current_game_language};
}  // namespace

extern "C" {

__attribute__((visibility("default"))) uint32_t orv_steam_layer_version() {
  return kSteamLayerVersion;
}

__attribute__((visibility("default"))) bool SteamAPI_Init() {
  // Counted before the answer, so a refused attempt counts too.
  ++state().init_calls;
  return state().running;
}

__attribute__((visibility("default"))) bool SteamAPI_IsSteamRunning() {
  return state().running;
}

__attribute__((visibility("default"))) void SteamAPI_RunCallbacks() {
  // Takes the whole queue first: a callback queued by a handler waits for the next call instead of
  // growing the vector being walked.
  std::vector<Queued> queue = std::exchange(state().queue, {});
  for (const Queued& record : queue) {
    // A handler may unregister slots: walk a copy, check each again.
    const auto slots = state().slots;
    for (const auto& [slot, id] : slots) {
      if (id != record.id) continue;
      bool still = false;
      // Looks the slot up by address in the live list. If two slots listen for one id and the
      // first handler unregisters the second, the second is still in the copy but is skipped here
      // without being dereferenced. A slot registered by a handler is missing from the copy and
      // can first hear the next record.
      for (const auto& entry : state().slots) still = still || entry.first == slot;
      if (still) slot->run(slot->context, record.bytes.data(), record.bytes.size());
    }
  }
}

__attribute__((visibility("default"))) void SteamAPI_Shutdown() {
  // Only counted: registrations and queued callbacks stay until they are unregistered, delivered
  // or reset.
  ++state().shutdown_calls;
}

__attribute__((visibility("default"))) void SteamAPI_RegisterCallback(SteamCallbackSlot* slot,
                                                                      int32_t id) {
  state().slots.emplace_back(slot, id);
}

__attribute__((visibility("default"))) void SteamAPI_UnregisterCallback(SteamCallbackSlot* slot) {
  auto& slots = state().slots;
  for (auto it = slots.begin(); it != slots.end();) {
    // Erasing yields the next entry, so the loop goes on without a skip and removes every
    // registration of the slot, whatever its id.
    it = it->first == slot ? slots.erase(it) : it + 1;
  }
}

__attribute__((visibility("default"))) int32_t SteamAPI_GetHSteamUser() {
  return state().running ? 1 : 0;
}

__attribute__((visibility("default"))) const void* SteamInternal_FindOrCreateUserInterface(
    int32_t, const char* version) {
  // The null test must come first, because the set lookup builds a std::string from the pointer.
  if (!version || state().absent.count(version)) return nullptr;
  const std::string v = version;
  // Versions are compared by content and must match exactly; an unknown one ends in null, just
  // like a withheld one.
  if (v == kSteamUserVersion) return &user_table;
  if (v == kSteamUtilsVersion) return &utils_table;
  if (v == kSteamScreenshotsVersion) return &screenshots_table;
  if (v == kSteamFriendsVersion) return &friends_table;
  if (v == kSteamAppsVersion) return &apps_table;
  return nullptr;
}

// ---- switches for the tests ----

__attribute__((visibility("default"))) void fake_steam_reset() {
  // Registrations and queued callbacks go as well, and handles restart at 1. Text and pixel
  // pointers fetched earlier must not be used after this.
  state() = State();
}
__attribute__((visibility("default"))) void fake_steam_set_running(bool running) {
  state().running = running;
}
__attribute__((visibility("default"))) void fake_steam_set_user_id(uint64_t id) {
  state().user_id = id;
}
__attribute__((visibility("default"))) void fake_steam_set_language(const char* language) {
  state().language = language ? language : "";
}
__attribute__((visibility("default"))) void fake_steam_set_interface(const char* version,
                                                                     bool present) {
  // Presence only lifts an earlier withdrawal; it can't add a version that the lookup doesn't
  // know.
  if (present) {
    state().absent.erase(version);
  } else {
    state().absent.insert(version);
  }
}
__attribute__((visibility("default"))) void fake_steam_queue_callback(int32_t id,
                                                                      const void* record,
                                                                      uint32_t size) {
  const auto* bytes = static_cast<const uint8_t*>(record);
  // Nothing is delivered here: the record waits for SteamAPI_RunCallbacks, which goes through the
  // queue in this order.
  state().queue.push_back({id, std::vector<uint8_t>(bytes, bytes + size)});
}
__attribute__((visibility("default"))) int32_t fake_steam_overlay_position() {
  return state().overlay_position;
}
__attribute__((visibility("default"))) int fake_steam_init_calls() {
  return state().init_calls;
}
__attribute__((visibility("default"))) int fake_steam_shutdown_calls() {
  return state().shutdown_calls;
}
__attribute__((visibility("default"))) int fake_steam_registered(int32_t id) {
  int count = 0;
  // Counts registrations, not distinct slots: one slot registered twice for the same id gives 2.
  for (const auto& entry : state().slots) count += entry.second == id ? 1 : 0;
  return count;
}
__attribute__((visibility("default"))) bool fake_steam_hooked() {
  return state().hooked;
}
__attribute__((visibility("default"))) uint64_t fake_steam_tagged_user() {
  return state().tagged_user;
}
__attribute__((visibility("default"))) const char* fake_steam_web_page() {
  // Points into the state, so it holds only until the next page is opened or the fake is reset.
  return state().web_page.c_str();
}

__attribute__((visibility("default"))) int fake_steam_screenshot_calls() {
  return state().shot_calls;
}
__attribute__((visibility("default"))) uint32_t fake_steam_screenshot_size() {
  return state().shot_size;
}
__attribute__((visibility("default"))) int32_t fake_steam_screenshot_width() {
  return state().shot_width;
}
__attribute__((visibility("default"))) int32_t fake_steam_screenshot_height() {
  return state().shot_height;
}
__attribute__((visibility("default"))) const uint8_t* fake_steam_screenshot_pixels() {
  return state().shot_pixels.data();
}
__attribute__((visibility("default"))) uint32_t fake_steam_screenshot_pixel_count() {
  // Counts stored bytes, not pixels: a 2 x 2 image passed as 12 bytes gives 12.
  return static_cast<uint32_t>(state().shot_pixels.size());
}

}  // extern "C"
