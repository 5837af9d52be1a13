/*
 * Opens the Steam library on first use and forwards each operation to it through function
 * pointers. Operations go through load, which tries once and remembers the outcome, so without a
 * library they fall through to an empty answer. Calls on an interface take a further step:
 * find_interface fetches a table by version string and caches it, and the wrapper checks the
 * table's entry before calling it. The function pointers, cached tables and registered slots are
 * valid only while the library is open, so unload clears them together.
 */
#include "core_engine/platform/steamworks/steamworks_library.h"

#include "core_engine/misc/logging/logger.h"
#include "core_engine/platform/file_system.h"

namespace {
const char* const kModule = "Steamworks";
const char* const kSource = "core_engine/platform/steamworks/steamworks_library";

void log_info(const std::string& text, int line) {
  log_message(text, kModule, Logger::INFO, kSource, line);
}

template <typename Fn>
bool resolve_one(DynamicLibrary& library, const char* name, Fn& out) {
  // A missing symbol comes back as null, which the result reports as false.
  out = reinterpret_cast<Fn>(library.get_symbol(name));
  return out != nullptr;
}
}  // namespace

SteamworksLibrary& SteamworksLibrary::get_instance() {
  static SteamworksLibrary instance;
  return instance;
}

SteamworksLibrary::~SteamworksLibrary() {
  unload();
}

void SteamworksLibrary::set_path_override(const std::string& path) {
  unload();
  path_override_ = path;
  attempted_ = false;
}

std::string SteamworksLibrary::library_path() const {
  if (!path_override_.empty()) return path_override_;
  const std::string folder = get_executable_directory();
  // Without this check a failed folder lookup would turn into a path in the root folder.
  if (folder.empty()) return std::string();
  return folder + "/" + kLibraryName;
}

bool SteamworksLibrary::load() {
  if (attempted_) return library_.is_loaded();
  // Set before any early return, so a failure is remembered too and the file is not probed again
  // on each call; unload resets it.
  attempted_ = true;
  // Never a bare name: the system's search path could give any library.
  const std::string path = library_path();
  if (path.empty() || !file_exists(path)) {
    log_info("No Steam library beside the program: running without Steam\n", __LINE__);
    return false;
  }
  if (!library_.load(path.c_str())) return false;
  if (!resolve()) {
    // A library of another interface: calling it through our tables would
    // crash the client.
    log_info(path + " is not a Steam library made for this client: running without Steam\n",
             __LINE__);
    functions_ = Functions();
    library_.unload();
    return false;
  }
  return true;
}

bool SteamworksLibrary::resolve() {
  SteamLayerVersionFn version = nullptr;
  if (!resolve_one(library_, kSteamLayerVersionSymbol, version)) return false;
  // The version is checked before any other symbol is looked up, since matching names alone do not
  // prove matching signatures.
  if (version() != kSteamLayerVersion) return false;
  // Filled locally, so a library lacking one symbol never leaves functions_ half set.
  Functions f;
  const bool all =
      resolve_one(library_, "SteamAPI_Init", f.init) &&
      resolve_one(library_, "SteamAPI_IsSteamRunning", f.is_running) &&
      resolve_one(library_, "SteamAPI_RunCallbacks", f.run_callbacks) &&
      resolve_one(library_, "SteamAPI_Shutdown", f.shutdown) &&
      resolve_one(library_, "SteamAPI_RegisterCallback", f.register_callback) &&
      resolve_one(library_, "SteamAPI_UnregisterCallback", f.unregister_callback) &&
      resolve_one(library_, "SteamAPI_GetHSteamUser", f.get_user) &&
      resolve_one(library_, "SteamInternal_FindOrCreateUserInterface", f.find_interface);
  if (!all) return false;
  functions_ = f;
  return true;
}

void SteamworksLibrary::unload() {
  if (library_.is_loaded()) {
    // This must come before the library is closed, because the function pointer leads into its
    // code.
    for (SteamCallbackSlot* slot : slots_) functions_.unregister_callback(slot);
    library_.unload();
  }
  slots_.clear();
  // The cached tables belong to the library and would dangle once it is closed.
  interfaces_.clear();
  functions_ = Functions();
  attempted_ = false;
}

bool SteamworksLibrary::init() {
  // When load fails the pointers are null; && stops before the call.
  return load() && functions_.init();
}

bool SteamworksLibrary::is_steam_running() {
  return load() && functions_.is_running();
}

void SteamworksLibrary::run_callbacks() {
  if (load()) functions_.run_callbacks();
}

void SteamworksLibrary::shutdown() {
  if (!load()) return;
  functions_.shutdown();
  // The library stays open and the slots stay registered; only the tables are dropped, so the next
  // use looks them up again.
  interfaces_.clear();
}

void SteamworksLibrary::register_callback(SteamCallbackSlot* slot, int32_t id) {
  // load is tested before the insert, so slots_ holds only slots that were passed to the library.
  // A slot already present is ignored, even with a different id.
  if (!slot || !load() || slots_.count(slot)) return;
  slots_.insert(slot);
  functions_.register_callback(slot, id);
}

void SteamworksLibrary::unregister_callback(SteamCallbackSlot* slot) {
  // erase gives 0 for a slot never registered or already dropped by unload, so repeated calls do
  // nothing. load is not called here, so destroying a callback does not open the library.
  if (!slot || !slots_.erase(slot) || !library_.is_loaded()) return;
  functions_.unregister_callback(slot);
}

const void* SteamworksLibrary::find_interface(const char* version, bool for_user) {
  if (!load()) return nullptr;
  auto it = interfaces_.find(version);
  if (it != interfaces_.end()) return it->second;
  // The user handle is asked for at each lookup that misses the cache, and 0 is passed for
  // interfaces that need no user.
  const void* found = functions_.find_interface(for_user ? functions_.get_user() : 0, version);
  // Only hits are cached: an interface that is absent now, perhaps because init has not run yet,
  // is asked for again next time. The key is the version alone, so one version must not be used
  // with both values of for_user.
  if (found) interfaces_.emplace(version, found);
  return found;
}

bool SteamworksLibrary::has_user_interface() {
  return table<SteamUserTable>(kSteamUserVersion, true) != nullptr;
}

bool SteamworksLibrary::has_screenshots_interface() {
  return table<SteamScreenshotsTable>(kSteamScreenshotsVersion, true) != nullptr;
}

uint64_t SteamworksLibrary::get_steam_id() {
  const auto* user = table<SteamUserTable>(kSteamUserVersion, true);
  // The entry is tested as well as the table, since a table may leave a function null.
  return user && user->get_steam_id ? user->get_steam_id() : 0;
}

bool SteamworksLibrary::set_overlay_notification_position(int32_t position) {
  const auto* utils = table<SteamUtilsTable>(kSteamUtilsVersion, false);
  if (!utils || !utils->set_overlay_notification_position) return false;
  utils->set_overlay_notification_position(position);
  return true;
}

bool SteamworksLibrary::hook_screenshots(bool hook) {
  const auto* shots = table<SteamScreenshotsTable>(kSteamScreenshotsVersion, true);
  if (!shots || !shots->hook_screenshots) return false;
  shots->hook_screenshots(hook);
  return true;
}

uint32_t SteamworksLibrary::write_screenshot(const void* rgb, uint32_t size, int32_t width,
                                             int32_t height) {
  const auto* shots = table<SteamScreenshotsTable>(kSteamScreenshotsVersion, true);
  // Missing pixels give the same 0 as a missing interface, without reaching the library.
  if (!shots || !shots->write_screenshot || !rgb) return 0;
  return shots->write_screenshot(rgb, size, width, height);
}

bool SteamworksLibrary::tag_user(uint32_t handle, uint64_t steam_id) {
  const auto* shots = table<SteamScreenshotsTable>(kSteamScreenshotsVersion, true);
  return shots && shots->tag_user && shots->tag_user(handle, steam_id);
}

bool SteamworksLibrary::activate_game_overlay_to_web_page(const std::string& url) {
  const auto* friends = table<SteamFriendsTable>(kSteamFriendsVersion, true);
  if (!friends || !friends->activate_game_overlay_to_web_page) return false;
  friends->activate_game_overlay_to_web_page(url.c_str(), kWebPageModeDefault);
  return true;
}

std::string SteamworksLibrary::get_current_game_language() {
  const auto* apps = table<SteamAppsTable>(kSteamAppsVersion, true);
  if (!apps || !apps->get_current_game_language) return std::string();
  const char* language = apps->get_current_game_language();
  // Building a std::string from null is undefined, hence the test; the copy stays valid after the
  // library is closed.
  return language ? std::string(language) : std::string();
}
