#pragma once

#include <array>
#include <atomic>
#include <climits>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <sigc++/sigc++.h>

#include "core_engine/gui/input/connection_holder.h"
#include "core_engine/gui/input/key_shortcut_handler.h"
#include "core_engine/platform/steamworks/steam_callback.h"
#include "game_engine/core/client_base.h"

class ConnectionManager;
class DiskRetriever;
class EntityManager;
class EventImportBase;
class GUILogger;
class GlobalVars;
class LighttpdRetriever;
class MemoryRetriever;
class Message;
class Renderizer;
class ResourceManager;
class Retriever;
class SQLiteRetriever;
class Screen;

// The game's client application: brings the logger, the configuration, the
// renderer, the input, the entity types, the display, the scripts archive,
// the retrievers, the managers, the applications and the game connection up
// in a fixed order, launches the splash screen (or the benchmark) and
// connects to the game server; then runs the frame until the program is
// asked to quit, and shuts everything down in reverse. Main thread only.
class GameClient : public ClientBase {
 public:
  // Steam's screenshot callbacks: the ready one hands the tagging its
  // handle; the requested one stays unregistered.
  static constexpr int32_t kScreenshotReadyId = kSteamScreenshotReadyId;
  static constexpr int32_t kScreenshotRequestedId = 2302;
  // The hot keys' places in the list.
  enum HotKey : size_t { kInfoKey, kLagKey, kScreenshotKey, kFullscreenKey, kHotKeyCount };
  // The disk retriever's resource types with their storage groups.
  struct TypeGroup {
    const char* type;
    int32_t group;
  };
  static const std::vector<TypeGroup>& disk_types();

  // The idle sleep of the frame; tests count calls through their own.
  using SleepFunction = void (*)(int64_t microseconds);
  // Ends the process where start-up cannot go on.
  using ExitFunction = void (*)(int status);

  explicit GameClient(const char* expected_digest);
  ~GameClient() override;
  GameClient(const GameClient&) = delete;
  GameClient& operator=(const GameClient&) = delete;

  bool init(int count, char** list) override;
  std::unique_ptr<GlobalVars> create_global_vars() override;
  void frame() override;
  void shutdown() override;

  // The entity types, the display, the scripts, the retrievers, the
  // managers, the applications and the game connection. True.
  bool create_entities();
  // Gives the disk retriever its types and chains the stores into the
  // resource manager: SQLite, disk, test, HTTP, as far as they exist.
  void setup_retrievers();
  // The resource list could not be loaded: a message box, then quit. Main
  // thread; the manager's report reaches it through the next frame.
  void on_resource_list_failed(int32_t code);
  // vg_wireframe_mode goes back to 0 whenever it changes.
  void on_config_changed(const char* name);
  // Steam's wallet answer to a purchase; handled with the web shop.
  void on_micro_txn_authorization(const void* record, uint32_t size);

  // The hot keys' handlers: "toggle_visibility" to "Info" and to "Lag", a
  // screenshot of the screen (recorded for tagging when Steam takes it and
  // vg_screenshot_autotag is 1 in a game), and windowed / full screen.
  void toggle_info_applet();
  void toggle_lag_applet();
  void take_screenshot();
  void toggle_fullscreen();
  // An entity "game_core":0 exists; the console's F11 asks it.
  bool is_game_running() const;
  // The record's signal to the handler, the connection kept in the record.
  void connect_hotkey(ConnectionHolder& record, void (GameClient::*handler)());
  // Tags a ready screenshot with the users recorded for it, then forgets it.
  void on_screenshot_ready(uint32_t handle);
  const ConnectionHolder& get_hot_key(HotKey key) const { return hot_keys[key]; }
  const KeyShortcutHandler& get_shortcut_handler() const { return shortcut_handler; }
  // Screenshot handle to the Steam users to tag it with.
  const std::unordered_map<uint32_t, std::vector<uint64_t>>& get_tagging_table() const {
    return tagging_table;
  }

  void set_sleep_function(SleepFunction sleep) { sleep_function = sleep; }
  void set_exit_function(ExitFunction exit) { exit_function = exit; }

  // The display's screen; null before the display.
  virtual Screen* get_screen() const;
  // What start-up made, for the frame and for tests.
  GUILogger* get_logger() const { return logger.get(); }
  ResourceManager* get_resource_manager() const { return resource_manager; }
  DiskRetriever* get_disk_retriever() const { return disk_retriever.get(); }
  SQLiteRetriever* get_sqlite_retriever() const { return sqlite_retriever.get(); }
  Retriever* get_test_retriever() const { return test_retriever.get(); }
  LighttpdRetriever* get_http_retriever() const { return http_retriever.get(); }
  MemoryRetriever* get_memory_retriever() const { return memory_retriever.get(); }
  int32_t get_game_connection_instance() const { return game_connection_instance; }
  const std::string& get_expected_digest() const { return expected_digest; }

 protected:
  // Start-up's first steps up to the input: the base, the logger, the
  // configuration, the local database, the log file and the clipboard. The
  // renderer and input are left to init.
  void init_base(int count, char** list);
  // The renderer named by vg_renderizer (or the process ends with status
  // 1), the input dispatcher, the loop's holder and the "default" wire
  // dictionary. False when there is no renderer.
  bool create_renderer_and_input(int count, char** list);
  // The input dispatcher on the renderer, the loop's holder and the
  // "default" wire dictionary.
  void create_input();
  // The entity types of the classes that exist.
  void register_entity_types();
  // "list_manager", the retrievers, "resource_manager", the chain and the
  // first list request.
  void create_resource_system();
  // vg_wireframe_mode's change signal to on_config_changed.
  void watch_wireframe();
  // The client's renderer, made elsewhere.
  void set_renderer(std::unique_ptr<Renderizer> made);
  EntityManager* entity_manager() const;
  // Delivers `msg` (freed when not taken) as `type` to name:instance at
  // once, from the given sender.
  bool send_now(const char* name, int32_t instance, const char* type, Message* msg,
                const char* sender_name = "no_sender", int32_t sender_instance = -1);

 private:
  void create_retrievers(Message& resource_manager_init);
  void launch_splash(int count, char** list);
  void launch_benchmark();
  void kill_if_present(const char* name, int32_t instance);
  std::string config_str(const char* name) const;
  int config_int(const char* name) const;

  std::unique_ptr<GUILogger> logger;
  std::unique_ptr<EventImportBase> event_import;
  std::unique_ptr<Renderizer> renderer;
  bool loop_holder_made = false;
  bool worker_pool_held = false;
  bool entity_system_down = false;
  ResourceManager* resource_manager = nullptr;
  std::unique_ptr<LighttpdRetriever> http_retriever;
  std::unique_ptr<SQLiteRetriever> sqlite_retriever;
  std::unique_ptr<DiskRetriever> disk_retriever;
  std::unique_ptr<Retriever> test_retriever;
  // A store slot that stays empty.
  std::unique_ptr<Retriever> further_retriever;
  std::unique_ptr<MemoryRetriever> memory_retriever;
  std::string expected_digest;
  std::unique_ptr<ConnectionManager> connection_manager;
  int32_t game_connection_instance = 0;
  SleepFunction sleep_function = nullptr;
  ExitFunction exit_function = nullptr;
  sigc::connection list_failed_connection;
  sigc::connection wireframe_connection;
  bool resetting_wireframe = false;
  static constexpr int32_t kNoListFailure = INT32_MIN;
  // A resource-list failure the manager's thread reported, for the frame.
  std::atomic<int32_t> pending_list_failure{kNoListFailure};
  std::array<ConnectionHolder, kHotKeyCount> hot_keys;
  KeyShortcutHandler shortcut_handler;
  std::unordered_map<uint32_t, std::vector<uint64_t>> tagging_table;
  sigc::connection game_running_connection;
  SteamCallback micro_txn_callback;
  SteamCallback screenshot_ready_callback;
  SteamCallback screenshot_requested_callback;
};

// The program's client factory.
std::unique_ptr<ClientBase> make_game_client(const char* expected_digest);
