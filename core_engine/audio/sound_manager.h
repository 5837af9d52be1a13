#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "core_engine/entity_system/entity.h"
#include "core_engine/entity_system/message.h"
#include "core_engine/math/vector3d.h"
#include "core_engine/platform/mutex.h"
#include "core_engine/platform/thread.h"

class ALLoader;
class FrameTimerEvent;
class GlobalVars;
class SoundBank;
class SoundData;
class SoundRequest;
class SoundSource;
class SoundStream;

// The entity "sound_manager" and the process-wide audio singleton: owns the
// OpenAL device and context, the sources, the bank of loaded sounds, the
// play requests, the streams, the music queue and the listener. Game code
// calls its operations; plays are queued as requests that the sound thread
// turns into streams and keeps fed. Finished streams are announced
// (end_play) and deleted on the main thread by "sound_manager_timer".
//
// Locks, in this order: the entity lock (requests, stream lists, streams by
// id, music queue), "sound_manager_source_mutex" (source registries), a
// source's lock. "sound_manager_play_signal_mutex" is taken alone, around the
// started-playing signal. Fields the sound thread reads without a lock are
// atomics.
class SoundManager : public Entity {
 public:
  // Scales a channel volume times a request volume back to the volume range.
  static constexpr float kVolumeScale = 1.0f / 128.0f;
  // The listener's forward direction is multiplied by one of these.
  static constexpr float kForwardFactor = 1.0f;
  static constexpr float kSwappedForwardFactor = -1.0f;
  // Priority of the manager's resource requests.
  static constexpr int32_t kRequestPriority = -100;

  struct SoundConfig {
    bool debug = false;
    int32_t buffer_size = 65536;
  };
  struct MusicEntry {
    SoundStream* stream = nullptr;
    int32_t sound_id = 0;
  };

  SoundManager();
  ~SoundManager() override;

  static SoundManager* get_singleton_instance();

  // ---- Entity ----
  void register_message_handlers() override;
  void inner_creation_notify(Message* init_msg) override;
  void shutdown_entity(Message* msg) override;
  void inner_deletion_notify() override;

  void on_created(Message* record);
  // Stops the sound thread and answers "ready_to_shutdown".
  void on_shutdown_request(Message* msg);
  void on_destroy();
  void on_config_changed(const char* name);

  // ---- settings ----
  SoundConfig get_sound_config() const;
  void set_sound_volume(int32_t volume);
  void set_music_volume(int32_t volume);
  int32_t get_sound_volume() const { return sound_volume_.load(); }
  int32_t get_music_volume() const { return music_volume_.load(); }
  int32_t get_max_channels() const { return max_channels_.load(); }
  bool is_sound_on() const { return sound_on_.load(); }
  bool is_music_on() const { return music_on_.load(); }
  bool is_swap_stereo() const { return swap_stereo_.load(); }
  bool is_initialized() const { return initialized_.load(); }
  bool is_running() const { return running_.load(); }

  // ---- sources ----
  SoundSource* get_sound_source(const std::string& name);
  SoundSource* create_sound_source();
  SoundSource* get_source_by_id(int32_t id);
  void destroy_source(SoundSource* source);
  SoundSource* get_ambient_source() const { return ambient_source_; }
  SoundSource* get_music_source() const { return music_source_; }
  void set_source_motion(SoundSource* source, const Vector3D& position, const Vector3D& velocity);

  // ---- the bank ----
  SoundBank* get_sound_bank() const { return bank_.get(); }
  bool is_sound_loaded(int32_t id);
  void request_sound_load(int32_t id);
  void unload_sound(int32_t id);
  int32_t get_sound_id_by_name(const std::string& name);

  // ---- playing ----
  void play_sound(int32_t id, bool play_delayed, int32_t loops, int32_t vol, float pitch,
                  bool spatial);
  void play_sound(const std::string& name, bool play_delayed, int32_t loops, int32_t vol,
                  float pitch, bool spatial);
  void play_named_sound(const std::string& name, SoundSource* source, bool play_delayed,
                        int32_t loops, int32_t vol, float pitch, bool spatial, int32_t fadein_time,
                        int32_t fadeout_time);
  void play_sound_on_source(int32_t id, SoundSource* source, bool play_delayed, int32_t loops,
                            int32_t vol, float pitch, bool spatial, int32_t fadein_time,
                            int32_t fadeout_time);
  void play_music(int32_t id, int32_t loops, int32_t fadein_time, int32_t fadeout_time);
  void queue_music(int32_t id, SoundSource* source, int32_t loops, int32_t fadein_time,
                   int32_t fadeout_time);
  void stop_music(SoundSource* source);
  int32_t get_current_music();
  void stop_sound(int32_t id, SoundSource* source);
  void stop_stream(SoundSource* source);
  int32_t play_sound_stream(SoundData* data, SoundSource* source, int32_t loops, int32_t vol,
                            bool play_raw, float pitch, int32_t rate, int32_t channels);
  SoundStream* get_stream(int32_t stream_id);
  size_t get_active_stream_count();
  size_t get_pending_request_count();
  // Appends to the pending requests; the sound thread takes them.
  void queue_request(std::unique_ptr<SoundRequest> request);

  // ---- listener ----
  void update_listener(const Vector3D& position, const Vector3D& camera, float heading);

  // ---- device and thread ----
  void open_device();
  void close_device();
  void start_sound_thread();
  void stop_sound_thread();
  void sound_thread_main();
  void process_request(std::unique_ptr<SoundRequest> request);
  // Null when no decoder knows the data; otherwise the stream (valid or
  // not), registered by id.
  SoundStream* create_stream(SoundData* data, const SoundRequest& request);
  void on_frame();
  void on_music_finished(SoundStream* stream);

  // The shared decode scratch, reallocated whenever another size is asked.
  // Only the sound thread may use it.
  uint8_t* get_decode_buffer(size_t size);
  static bool is_sound_thread();
  // The sound thread's kernel id while it runs, 0 otherwise (CPU figures).
  pid_t get_sound_thread_id() const { return thread_ ? thread_->get_os_id() : 0; }
  // Bytes per fill of a stream buffer (also set by "snd_buffer_size").
  void set_buffer_size(int32_t bytes) { buffer_size_.store(bytes); }

 protected:
  // The decoder that knows the data (WAVE, then Ogg Vorbis, then raw when
  // the request asks for it), or null with a log line when none does.
  virtual std::unique_ptr<SoundStream> new_decoder(SoundData* data, const SoundRequest& request);

 private:
  void on_resource_loaded(Message* msg);
  void on_resource_load_failed(Message* msg);
  void on_resource_list_by_type(Message* msg);
  void on_setup(Message* msg);
  void apply_sound_volume(int32_t volume);
  // Opens or closes the device to follow the two flags.
  void follow_flags();
  // Under the entity lock: every active stream of the source.
  void stop_streams_of(SoundSource* source);
  void clear_music_queue();
  // Removes the stream from streams by id and deletes it.
  void delete_stream(SoundStream* stream);
  std::unique_ptr<SoundRequest> new_request(int32_t sound_id, SoundSource* source);

  GlobalVars* vars_ = nullptr;
  std::unique_ptr<ALLoader> binding_;
  std::unique_ptr<SoundBank> bank_;
  std::vector<uint8_t> decode_buffer_;

  // Every source made and not yet destroyed; the registries point into it.
  std::unordered_map<SoundSource*, std::unique_ptr<SoundSource>> sources_;
  std::map<std::string, SoundSource*> sources_by_name_;
  std::unordered_map<int32_t, SoundSource*> sources_by_id_;
  std::set<int32_t> source_ids_;
  SoundSource* ambient_source_ = nullptr;
  SoundSource* music_source_ = nullptr;

  std::vector<std::unique_ptr<SoundRequest>> pending_requests_;
  std::list<std::unique_ptr<SoundStream>> active_streams_;
  std::list<std::unique_ptr<SoundStream>> finished_streams_;
  std::unordered_map<int32_t, SoundStream*> streams_by_id_;
  std::deque<MusicEntry> music_queue_;
  std::unique_ptr<SoundRequest> pending_music_request_;

  std::atomic<int32_t> current_music_{-1};
  std::atomic<bool> sound_on_{false};
  std::atomic<bool> music_on_{false};
  std::atomic<bool> swap_stereo_{false};
  std::atomic<bool> initialized_{false};
  std::atomic<bool> running_{false};
  std::atomic<bool> debug_{false};
  std::atomic<int32_t> buffer_size_{65536};
  std::atomic<int32_t> sound_volume_{0};
  std::atomic<int32_t> music_volume_{0};
  std::atomic<int32_t> max_channels_{16};

  bool is_singleton_ = false;
  std::unique_ptr<Thread> thread_;
  std::unique_ptr<FrameTimerEvent> frame_timer_;
  Mutex source_mutex_{"sound_manager_source_mutex"};
  // Plays start on the main thread and on the sound thread, and a signal may
  // not be emitted on two threads at once. Taken with no other lock held.
  Mutex play_signal_mutex_{"sound_manager_play_signal_mutex"};
};
