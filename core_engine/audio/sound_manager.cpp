/*
 * Turns play calls into OpenAL streams that a dedicated thread keeps filled. A request waits in
 * pending_requests_ until the sound thread finds its source and data; when the data is missing, a
 * delayed request travels with the load message and is queued again once the resource arrives. A
 * playing stream sits in active_streams_, moves to finished_streams_ when it ends, and is
 * announced and deleted on a frame. lock() guards these lists and source_mutex_ the source maps.
 * The device follows the sound and music flags, and closing it takes the streams and named sources
 * along.
 */
#include "core_engine/audio/sound_manager.h"

#include <AL/al.h>
#include <AL/alc.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <utility>

#include "core_engine/audio/al_entry_points.h"
#include "core_engine/audio/al_loader.h"
#include "core_engine/audio/buffer_pool.h"
#include "core_engine/audio/ogg_stream.h"
#include "core_engine/audio/raw_memory_stream.h"
#include "core_engine/audio/sound_bank.h"
#include "core_engine/audio/sound_data_holder.h"
#include "core_engine/audio/sound_request.h"
#include "core_engine/audio/sound_source.h"
#include "core_engine/audio/sound_stream.h"
#include "core_engine/audio/wav_stream.h"
#include "core_engine/math/matrix4d.h"
#include "core_engine/misc/config/global_vars.h"
#include "core_engine/misc/logging/logger.h"
#include "core_engine/misc/timers/chronometer.h"
#include "core_engine/misc/timers/frame_timer_event.h"
#include "core_engine/network/system_utilities.h"
#include "core_engine/resource_system/manager/resource_entity.h"
#include "core_engine/resource_system/manager/resource_manager.h"

namespace {

constexpr const char* kModule = "Sound Manager";
constexpr const char* kThreadModule = "SoundManager";

// Claimed by the first constructor to get here and cleared by that instance's destructor.
std::atomic<SoundManager*> singleton{nullptr};
// Set on the sound thread: its fills may use the shared decode scratch.
thread_local bool on_sound_thread = false;

// The listener at heading 0: looking down -z, y up.
constexpr Vector3D kForward(0.0f, 0.0f, -1.0f);
constexpr Vector3D kUp(0.0f, 1.0f, 0.0f);

void log_line(const std::string& text, const char* module, int level, int line) {
  log_message(text, module, level, __FILE__, line);
}

// Tests the type along with the presence, so a getter called afterwards finds the kind of value it
// expects.
bool has(const DynamicDataStruct& record, const char* key, int32_t type) {
  return record.is_var(key) && record.get_var_type(key) == type;
}

// The channel volume (read unsigned: a negative one, which turns a channel
// on at creation, is very large) times the request's, scaled back to the
// volume range. Clamped: the product can pass what an int holds.
int32_t scaled_volume(int32_t channel, int32_t vol) {
  // A channel volume of -1 is read as 4294967295 here.
  const float v = static_cast<float>(static_cast<uint32_t>(channel)) * SoundManager::kVolumeScale *
                  static_cast<float>(vol);
  // INT32_MAX has no exact float, so the test uses 2147483648, the first value too large. The
  // lower bound is exact and still fits, hence the strict comparison below.
  if (v >= 2147483648.0f) return INT32_MAX;
  if (v < -2147483648.0f) return INT32_MIN;
  return static_cast<int32_t>(v);
}

bool named(const char* name, const char* wanted) {
  return name && std::strcmp(name, wanted) == 0;
}

}  // namespace

SoundManager::SoundManager() {
  SoundManager* expected = nullptr;
  if (!singleton.compare_exchange_strong(expected, this)) {
    log_line("instance already initialized\n", kModule, Logger::ERROR_SEVERE, __LINE__);
    return;
  }
  // Set only by the instance that won the exchange; the destructor checks it, so that a second
  // instance leaves the first one's thread and pointer alone.
  is_singleton_ = true;
}

SoundManager::~SoundManager() {
  if (!is_singleton_) return;
  // The thread walks the lists and streams torn down below, so it is joined first.
  stop_sound_thread();
  if (initialized_.load()) close_device();
  clear_music_queue();
  finished_streams_.clear();
  active_streams_.clear();
  singleton.store(nullptr);
}

SoundManager* SoundManager::get_singleton_instance() {
  return singleton.load();
}

// ---- entity ----

void SoundManager::register_message_handlers() {
  Entity::register_message_handlers();
  add_message_handler("resource_loaded", &SoundManager::on_resource_loaded);
  add_message_handler("resource_load_failed", &SoundManager::on_resource_load_failed);
  add_message_handler("resource_list_by_type", &SoundManager::on_resource_list_by_type);
  add_message_handler("setup", &SoundManager::on_setup);
}

void SoundManager::inner_creation_notify(Message* init_msg) {
  Entity::inner_creation_notify(init_msg);
  on_created(init_msg);
}

void SoundManager::shutdown_entity(Message* msg) {
  if (refused_from_network(msg)) return;
  on_shutdown_request(msg);
}

void SoundManager::inner_deletion_notify() {
  Entity::inner_deletion_notify();
  on_destroy();
}

void SoundManager::on_created(Message* record) {
  vars_ = GlobalVars::get_instance();
  if (record && has(*record, "mumble_game_name", DynamicDataStruct::T_STRING)) {
    open_voice_link(record->get_str_var("mumble_game_name").c_str());
  } else {
    open_voice_link(nullptr);
  }
  bank_ = std::make_unique<SoundBank>();
  initialized_.store(false);

  // Without the variables the members keep their initial values, and the flags below are derived
  // from those.
  if (vars_) {
    debug_.store(vars_->get_int_var("snd_debug") == 1);
    buffer_size_.store(vars_->get_int_var("snd_buffer_size"));
    sound_volume_.store(vars_->get_int_var("snd_sound_volume"));
    music_volume_.store(vars_->get_int_var("snd_music_volume"));
    max_channels_.store(vars_->get_int_var("snd_max_channels"));
    swap_stereo_.store(vars_->get_int_var("snd_swap_stereo") == 1);
    for (const char* name : {"snd_buffer_size", "snd_sound_volume", "snd_music_volume",
                             "snd_max_channels", "snd_swap_stereo"}) {
      // Later changes of these five arrive in on_config_changed; snd_debug is read once, here.
      vars_->get_variable_signal(name).connect(
          sigc::mem_fun(*this, &SoundManager::on_config_changed));
    }
  }
  // Any volume other than 0, a negative one included, turns a channel on here, while later changes
  // need a volume above 0.
  sound_on_.store(sound_volume_.load() != 0);
  music_on_.store(music_volume_.load() != 0);

  // Made before open_device runs, since start_sound_thread starts the timer only if it exists.
  frame_timer_ = std::make_unique<FrameTimerEvent>("sound_manager_timer", 1, 1);
  frame_timer_->event.connect(sigc::mem_fun(*this, &SoundManager::on_frame));

  if (sound_on_.load() || music_on_.load()) {
    if (!binding_) binding_ = std::make_unique<ALLoader>();
    if (binding_->is_loaded()) {
      open_device();
    } else {
      // With both flags off, follow_flags makes no attempt to open a device until a volume turns
      // one on again.
      sound_on_.store(false);
      music_on_.store(false);
    }
  }
}

void SoundManager::on_shutdown_request(Message* msg) {
  // Joined before the base class handles the shutdown, so no refill or request is being worked on
  // while the entity goes down.
  stop_sound_thread();
  Entity::shutdown_entity(msg);
}

void SoundManager::on_destroy() {
  // Needed even with no device open, because it also destroys the named sources and drops the
  // library binding. The bank goes after it, once the sound thread that reads it has ended.
  close_device();
  clear_music_queue();
  bank_.reset();
}

// ---- settings ----

SoundManager::SoundConfig SoundManager::get_sound_config() const {
  return SoundConfig{debug_.load(), buffer_size_.load()};
}

void SoundManager::apply_sound_volume(int32_t volume) {
  sound_volume_.store(volume);
  sound_on_.store(volume > 0);
  lock();
  // Streams already playing get the new volume at once; requests still waiting pick it up when
  // process_request scales them.
  if (running_.load()) {
    for (auto& stream : active_streams_) {
      if (stream->get_source() != music_source_) stream->set_volume(volume);
    }
  }
  unlock();
}

void SoundManager::set_sound_volume(int32_t volume) {
  apply_sound_volume(volume);
}

void SoundManager::set_music_volume(int32_t volume) {
  music_volume_.store(volume);
  music_on_.store(volume > 0);
  lock();
  if (running_.load()) {
    for (auto& stream : active_streams_) {
      if (stream->get_source() == music_source_) stream->set_volume(volume);
    }
  }
  std::unique_ptr<SoundRequest> pending;
  // queue_music parks a request here while music is off. Moving it out under the lock makes sure
  // that it is queued once.
  if (music_on_.load() && pending_music_request_) pending = std::move(pending_music_request_);
  unlock();
  if (pending) queue_request(std::move(pending));
}

void SoundManager::on_config_changed(const char* name) {
  if (!vars_) return;
  if (named(name, "snd_sound_volume")) {
    apply_sound_volume(vars_->get_int_var("snd_sound_volume"));
  } else if (named(name, "snd_music_volume")) {
    set_music_volume(vars_->get_int_var("snd_music_volume"));
  } else if (named(name, "snd_swap_stereo")) {
    swap_stereo_.store(vars_->get_int_var("snd_swap_stereo") == 1);
  } else if (named(name, "snd_max_channels")) {
    max_channels_.store(vars_->get_int_var("snd_max_channels"));
  } else if (named(name, "snd_buffer_size")) {
    buffer_size_.store(vars_->get_int_var("snd_buffer_size"));
  }
  // If sound is still on, the device stays open and follow_flags does nothing, so the music has to
  // be stopped here.
  if (!music_on_.load() && music_source_ && initialized_.load()) stop_streams_of(music_source_);
  follow_flags();
}

void SoundManager::on_setup(Message* msg) {
  if (has(*msg, "sound_volume", DynamicDataStruct::T_INT)) {
    apply_sound_volume(msg->get_int_var("sound_volume"));
  }
  if (has(*msg, "music_volume", DynamicDataStruct::T_INT)) {
    set_music_volume(msg->get_int_var("music_volume"));
  }
  follow_flags();
}

// Acts only when the flags and the device state disagree, so it can follow any settings change
// without restarting a device that is already right.
void SoundManager::follow_flags() {
  const bool wanted = sound_on_.load() || music_on_.load();
  if (initialized_.load() && !wanted) {
    close_device();
  } else if (!initialized_.load() && wanted) {
    open_device();
  }
}

// ---- sources ----

SoundSource* SoundManager::get_sound_source(const std::string& name) {
  // Held over both lookup and insertion, so two callers asking for the same new name get one
  // source.
  MutexLock hold(source_mutex_);
  auto found = sources_by_name_.find(name);
  if (found != sources_by_name_.end()) return found->second;
  auto source = std::make_unique<SoundSource>();
  SoundSource* raw = source.get();
  // sources_ owns the object. The name and id maps hold plain pointers, which must be erased
  // before the owner is, as destroy_source does.
  sources_.emplace(raw, std::move(source));
  sources_by_name_[name] = raw;
  sources_by_id_[raw->get_id()] = raw;
  source_ids_.insert(raw->get_id());
  return raw;
}

SoundSource* SoundManager::create_sound_source() {
  // Callers must expect null while sound is off. The source gets no name, so it can be found again
  // only by its id.
  if (!sound_on_.load()) return nullptr;
  MutexLock hold(source_mutex_);
  auto source = std::make_unique<SoundSource>();
  SoundSource* raw = source.get();
  sources_.emplace(raw, std::move(source));
  sources_by_id_[raw->get_id()] = raw;
  source_ids_.insert(raw->get_id());
  return raw;
}

SoundSource* SoundManager::get_source_by_id(int32_t id) {
  MutexLock hold(source_mutex_);
  auto found = sources_by_id_.find(id);
  return found == sources_by_id_.end() ? nullptr : found->second;
}

void SoundManager::destroy_source(SoundSource* source) {
  if (!source) return;
  // lock() is taken before source_mutex_, as in on_frame; the opposite order elsewhere could leave
  // two threads waiting for each other.
  lock();
  // A source is never deleted under a stream, device open or not.
  if (!source->has_streams()) {
    source->release_al_sources();
    MutexLock hold(source_mutex_);
    source_ids_.erase(source->get_id());
    sources_by_id_.erase(source->get_id());
    // A named source destroyed directly must not stay findable by name.
    for (auto it = sources_by_name_.begin(); it != sources_by_name_.end();) {
      it = it->second == source ? sources_by_name_.erase(it) : std::next(it);
    }
    if (ambient_source_ == source) ambient_source_ = nullptr;
    if (music_source_ == source) music_source_ = nullptr;
    // This deletes the source, so the maps and the two cached pointers have been cleaned up above.
    sources_.erase(source);
  } else {
    // Streams still refer to the source, so the object and its map entries stay for now.
    source->release_when_done();
  }
  unlock();
}

void SoundManager::set_source_motion(SoundSource* source, const Vector3D& position,
                                     const Vector3D& velocity) {
  if (!source) return;
  source->set_position(position);
  source->set_velocity(velocity);
}

// ---- the bank ----

bool SoundManager::is_sound_loaded(int32_t id) {
  // The bank exists from on_created to on_destroy; outside that span the answer is the same as for
  // a sound not loaded.
  return bank_ && bank_->has_sound(id);
}

void SoundManager::request_sound_load(int32_t id) {
  request_resource(this, id, nullptr, kRequestPriority);
}

void SoundManager::unload_sound(int32_t id) {
  if (!bank_ || !bank_->has_sound(id)) {
    log_line("Sound resource " + std::to_string(id) + " is not loaded\n", kThreadModule,
             Logger::WARNING, __LINE__);
    return;
  }
  // Taken out of the bank before the resource is released, so no new lookup can find data that is
  // about to go.
  bank_->remove(id);
  release_resource(this, id);
}

int32_t SoundManager::get_sound_id_by_name(const std::string& name) {
  return bank_ ? bank_->get_id(name) : 0;
}

// ---- playing ----

std::unique_ptr<SoundRequest> SoundManager::new_request(int32_t sound_id, SoundSource* source) {
  auto request = std::make_unique<SoundRequest>();
  request->sound_id = sound_id;
  // The request carries an id and not a pointer: the sound thread looks the source up again, and a
  // source destroyed while the request waited is simply not found.
  request->source_id = source ? source->get_id() : 0;
  return request;
}

void SoundManager::queue_request(std::unique_ptr<SoundRequest> request) {
  lock();
  pending_requests_.push_back(std::move(request));
  unlock();
}

void SoundManager::play_sound(int32_t id, bool play_delayed, int32_t loops, int32_t vol,
                              float pitch, bool spatial) {
  if (!initialized_.load() || !ambient_source_) return;
  play_sound_on_source(id, ambient_source_, play_delayed, loops, vol, pitch, spatial, 0, 0);
}

void SoundManager::play_sound(const std::string& name, bool play_delayed, int32_t loops,
                              int32_t vol, float pitch, bool spatial) {
  if (!initialized_.load()) return;
  play_named_sound(name, ambient_source_, play_delayed, loops, vol, pitch, spatial, 0, 0);
}

void SoundManager::play_named_sound(const std::string& name, SoundSource* source, bool play_delayed,
                                    int32_t loops, int32_t vol, float pitch, bool spatial,
                                    int32_t fadein_time, int32_t fadeout_time) {
  if (!initialized_.load() || !source || !bank_) return;
  const int32_t id = bank_->get_id(name);
  if (id == 0) {
    log_line("Sound " + name + " not found!\n", kThreadModule, Logger::ERROR_SEVERE, __LINE__);
  }
  // An id of 0 still goes to the sound thread, which rejects it.
  play_sound_on_source(id, source, play_delayed, loops, vol, pitch, spatial, fadein_time,
                       fadeout_time);
}

void SoundManager::play_sound_on_source(int32_t id, SoundSource* source, bool play_delayed,
                                        int32_t loops, int32_t vol, float pitch, bool spatial,
                                        int32_t fadein_time, int32_t fadeout_time) {
  if (!source) return;
  auto request = new_request(id, source);
  request->play_delayed = play_delayed;
  request->loops = loops;
  // Kept unscaled; the channel volume is applied when the sound thread starts the sound, so a
  // change made in the meantime counts.
  request->vol = vol;
  request->pitch = pitch;
  request->spatial = spatial;
  request->fadein_time = fadein_time;
  request->fadeout_time = fadeout_time;
  queue_request(std::move(request));
}

void SoundManager::play_music(int32_t id, int32_t loops, int32_t fadein_time,
                              int32_t fadeout_time) {
  lock();
  // The back of the queue is the music on top, and -1 stands for none, here as in current_music_.
  const int32_t top = music_queue_.empty() ? -1 : music_queue_.back().sound_id;
  unlock();
  // An early way out only. The answer can change once the lock is released, so queue_music tests
  // again and holds the lock until the request is stored.
  if (top == id || current_music_.load() == id) return;
  queue_music(id, music_source_, loops, fadein_time, fadeout_time);
}

void SoundManager::queue_music(int32_t id, SoundSource* source, int32_t loops, int32_t fadein_time,
                               int32_t fadeout_time) {
  if (!source) return;
  lock();
  const int32_t top = music_queue_.empty() ? -1 : music_queue_.back().sound_id;
  if (top == id || current_music_.load() == id) {
    unlock();
    return;
  }
  auto request = new_request(id, source);
  // If the music has yet to be loaded, on_resource_loaded queues it again only when this flag is
  // set.
  request->play_delayed = true;
  request->loops = loops;
  request->vol = 128;
  request->spatial = false;
  request->fadein_time = fadein_time;
  request->fadeout_time = fadeout_time;
  if (music_on_.load()) {
    pending_requests_.push_back(std::move(request));
  } else {
    // There is one place for waiting music: a second request made while music is off replaces the
    // first.
    pending_music_request_ = std::move(request);
  }
  unlock();
}

void SoundManager::stop_music(SoundSource* source) {
  // Reset even with no device open; otherwise a later play_music with the same id would be taken
  // for a repeat and ignored.
  current_music_.store(-1);
  if (!initialized_.load()) return;
  if (!source) source = music_source_;
  // Emptied before the streams stop, so that on_music_finished finds no entry for them and does
  // not resume a paused piece.
  clear_music_queue();
  stop_streams_of(source);
}

int32_t SoundManager::get_current_music() {
  lock();
  // Read from the queue, so music whose request has not yet been processed is not reported.
  const int32_t id = music_queue_.empty() ? -1 : music_queue_.back().sound_id;
  unlock();
  return id;
}

void SoundManager::stop_sound(int32_t id, SoundSource* source) {
  if (id == -1 || !source || !initialized_.load()) return;
  lock();
  for (auto& stream : active_streams_) {
    if (stream->get_source() == source && stream->get_sound_id() == id) stream->stop();
  }
  unlock();
}

void SoundManager::stop_stream(SoundSource* source) {
  if (!source || !initialized_.load()) return;
  stop_streams_of(source);
}

// The stopped streams stay in active_streams_; the sound thread moves each on once update_buffers
// reports it finished, and end_play follows on a later frame.
void SoundManager::stop_streams_of(SoundSource* source) {
  lock();
  for (auto& stream : active_streams_) {
    if (stream->get_source() == source) stream->stop();
  }
  unlock();
}

// Starts the caller's data at once on the calling thread, past the request queue and the bank. The
// volume is used as given and the channel limit is not applied. Returns the stream id, or 0 when
// nothing was started.
int32_t SoundManager::play_sound_stream(SoundData* data, SoundSource* source, int32_t loops,
                                        int32_t vol, bool play_raw, float pitch, int32_t rate,
                                        int32_t channels) {
  if (!source || !initialized_.load()) return 0;
  auto request = new_request(0, source);
  request->play_delayed = false;
  request->spatial = false;
  request->loops = loops;
  request->vol = vol;
  request->play_raw = play_raw;
  request->pitch = pitch;
  request->rate = rate;
  request->channels = channels;
  std::unique_ptr<SoundStream> stream(create_stream(data, *request));
  if (!stream) return 0;
  if (!stream->is_valid()) {
    lock();
    // create_stream has already registered the stream, so the id must go before the object does.
    streams_by_id_.erase(stream->get_stream_id());
    unlock();
    return 0;
  }
  stream->play();
  const int32_t id = stream->get_stream_id();
  // Active before the signal, as for queued plays; a stream is deleted only
  // once the sound thread found it finished and a frame announced it.
  SoundStream* started = stream.get();
  lock();
  active_streams_.push_back(std::move(stream));
  unlock();
  // Shared with process_request, so begin_play handlers of the two threads run one at a time. The
  // list lock has been released by then, which keeps a slow handler from holding up refills.
  MutexLock signal_hold(play_signal_mutex_);
  source->begin_play.emit(started);
  return id;
}

SoundStream* SoundManager::get_stream(int32_t stream_id) {
  lock();
  auto found = streams_by_id_.find(stream_id);
  SoundStream* stream = found == streams_by_id_.end() ? nullptr : found->second;
  unlock();
  // The pointer holds only until on_frame or close_device deletes the stream; code that needs the
  // stream later should keep the id and ask again.
  return stream;
}

size_t SoundManager::get_active_stream_count() {
  lock();
  const size_t count = active_streams_.size();
  unlock();
  return count;
}

size_t SoundManager::get_pending_request_count() {
  lock();
  const size_t count = pending_requests_.size();
  unlock();
  return count;
}

// One scratch block for all callers, reallocated whenever the size differs from the last one,
// which ends earlier pointers. No lock is taken, so it must stay with a single thread at a time.
uint8_t* SoundManager::get_decode_buffer(size_t size) {
  if (decode_buffer_.size() != size) {
    decode_buffer_.resize(size);
    decode_buffer_.shrink_to_fit();
  }
  return decode_buffer_.data();
}

// ---- listener ----

void SoundManager::update_listener(const Vector3D& position, const Vector3D& camera,
                                   float heading) {
  // The voice link is served with or without a sound device, and a closed link is tried again at
  // each update.
  if (!is_voice_link_open()) open_voice_link(nullptr);
  update_voice_link(position, camera, heading);
  if (initialized_.load()) {
    // OpenAL reads three floats from this address, so x, y and z must lie next to each other in
    // Vector3D.
    al_entry_points.alListenerfv(AL_POSITION, &position.x);
    al_entry_points.alListener3f(AL_VELOCITY, 0.0f, 0.0f, 0.0f);
    al_fetch_error(__FILE__, __LINE__);
    // Only the forward vector takes the factor. With up fixed, a reversed forward exchanges left
    // and right.
    const float f = swap_stereo_.load() ? kSwappedForwardFactor : kForwardFactor;
    Matrix4D base;
    base.load_identity();
    base.rotate_y(heading);
    const Vector3D at = base.transform(kForward * f);
    const float orientation[6] = {at.x, at.y, at.z, kUp.x, kUp.y, kUp.z};
    al_entry_points.alListenerfv(AL_ORIENTATION, orientation);
    al_fetch_error(__FILE__, __LINE__);
  }
  // Both sources move with the listener, so ambient sounds and music start at the listener's own
  // position.
  if (ambient_source_) ambient_source_->set_position(position);
  if (music_source_) music_source_->set_position(position);
}

// ---- messages ----

void SoundManager::on_resource_list_by_type(Message* msg) {
  if (!bank_ || !has(*msg, "type", DynamicDataStruct::T_STRING) ||
      !has(*msg, "filename_list", DynamicDataStruct::T_STRING_ARRAY) ||
      !has(*msg, "description_list", DynamicDataStruct::T_STRING_ARRAY) ||
      !has(*msg, "id_list", DynamicDataStruct::T_INT_ARRAY)) {
    return;
  }
  const std::string& type = msg->get_str_var("type");
  const bool sound = type == "sound";
  if (!sound && type != "music") return;
  const auto& filenames = msg->get_string_array_var("filename_list");
  const auto& descriptions = msg->get_string_array_var("description_list");
  const auto& ids = msg->get_int_array_var("id_list");
  // The three arrays are parallel and the shortest decides: lengths 5, 5 and 3 give 3 mapped
  // entries.
  const size_t count = std::min({filenames.size(), descriptions.size(), ids.size()});
  for (size_t i = 0; i < count; ++i) {
    // Sounds can be asked for by file name or description, music by description only.
    if (sound) bank_->map_name(filenames[i], ids[i]);
    bank_->map_name(descriptions[i], ids[i]);
  }
}

void SoundManager::on_resource_loaded(Message* msg) {
  // The entity below is taken from the message itself, so a message from the network is turned
  // away before that is read.
  if (msg->is_from_network()) {
    log_line("Refused resource_loaded from the network (" + msg->sender.to_string() + ")\n",
             kModule, Logger::WARNING, __LINE__);
    return;
  }
  Entity* entity = ResourceEntity::live_pointer(*msg);
  if (!entity) {
    log_line("Ignored resource_loaded without a resource\n", kModule, Logger::ERROR_MINOR,
             __LINE__);
    return;
  }
  auto* resource = dynamic_cast<ResourceEntity*>(entity);
  // An entity that is not a resource gets an empty type, which the check below rejects.
  const std::string type = resource ? resource->get_type() : std::string();
  const int32_t id = resource ? resource->get_resource_id()
                              : (has(*msg, "resource_id", DynamicDataStruct::T_INT)
                                     ? msg->get_int_var("resource_id")
                                     : 0);
  const int32_t source_id = has(msg->metadata, "source_id", DynamicDataStruct::T_INT)
                                ? msg->metadata.get_int_var("source_id")
                                : 0;
  {
    MutexLock hold(source_mutex_);
    // The source may have been destroyed while the resource was loading. Its id is then unknown,
    // and the resource is given back unused.
    if (!source_ids_.contains(source_id) || (type != "SOUND" && type != "MUSIC")) {
      release_resource(this, id);
      return;
    }
  }
  std::unique_ptr<SoundRequest> request;
  if (has(msg->metadata, "data", DynamicDataStruct::T_DDS)) {
    request = std::make_unique<SoundRequest>();
    // This is the request process_request attached to the load message. It was packed before the
    // volume was scaled, so scaling still happens just once.
    request->from_dds(msg->metadata.get_dynamic_data_struct_var("data"));
  }
  auto* holder = dynamic_cast<SoundDataHolder*>(entity);
  SoundData* data = holder ? holder->get_sound_data() : nullptr;
  if (type == "SOUND") {
    if (!data) {
      log_line("resource is empty\n", kModule, Logger::ERROR_MINOR, __LINE__);
      return;
    }
    // Stored before the request is queued again; otherwise the sound thread could find no data and
    // ask for another load.
    if (!bank_->has_sound(id)) bank_->store(id, data);
    if (request && request->play_delayed && sound_on_.load()) queue_request(std::move(request));
    return;
  }
  if (data && !bank_->has_sound(id)) bank_->store(id, data);
  if (request && request->play_delayed && music_on_.load()) {
    // Going through queue_music drops a repeat of the current music, and a source that has gone
    // arrives as null and is ignored. Of the request, only the id, loops and fades are carried
    // over.
    queue_music(id, get_source_by_id(request->source_id), request->loops, request->fadein_time,
                request->fadeout_time);
  }
}

void SoundManager::on_resource_load_failed(Message* msg) {
  if (msg->is_from_network()) {
    log_line("Refused resource_load_failed from the network (" + msg->sender.to_string() + ")\n",
             kModule, Logger::WARNING, __LINE__);
    return;
  }
  const int32_t id =
      has(*msg, "resource_id", DynamicDataStruct::T_INT) ? msg->get_int_var("resource_id") : 0;
  // The waiting request travelled with the load message, so no list here has an entry to remove.
  log_line("Sound resource " + std::to_string(id) + " failed to load", kThreadModule, Logger::INFO,
           __LINE__);
}

// ---- device ----

void SoundManager::open_device() {
  if (!binding_) binding_ = std::make_unique<ALLoader>();
  if (!binding_->is_loaded()) return;
  ambient_source_ = get_sound_source("ambient");
  music_source_ = get_sound_source("music");
  music_source_->end_play.connect(sigc::mem_fun(*this, &SoundManager::on_music_finished));

  for (const char* type : {"sound", "music"}) {
    // The answer comes back as resource_list_by_type, which fills the name map; until then a play
    // by name finds id 0.
    auto* ask = new Message;
    ask->set_str_var("type", type);
    send_message("get_list_by_type", "list_manager", 0, ask);
  }

  ALCdevice* device = al_entry_points.alcOpenDevice(nullptr);
  al_fetch_error(__FILE__, __LINE__);
  if (!device) {
    log_line("Can't open sound device, sound and music disabled.\n", kModule, Logger::WARNING,
             __LINE__);
    // Both flags go off, so that follow_flags does not retry the device on unrelated settings
    // changes.
    sound_on_.store(false);
    music_on_.store(false);
    return;
  }
  const int frequency = vars_ ? vars_->get_int_var("snd_output_frequency") : 22050;
  // Room for every channel plus the music in both source kinds.
  const ALCint attributes[] = {
      ALC_FREQUENCY, frequency, ALC_MONO_SOURCES, 64, ALC_STEREO_SOURCES, 64, 0};
  ALCcontext* context = al_entry_points.alcCreateContext(device, attributes);
  // A driver may refuse the requested attributes, so the second attempt takes its defaults.
  if (!context) context = al_entry_points.alcCreateContext(device, nullptr);
  al_fetch_error(__FILE__, __LINE__);
  al_entry_points.alcMakeContextCurrent(context);
  al_fetch_error(__FILE__, __LINE__);

  // Set before the thread starts, because process_request drops requests while this is false.
  initialized_.store(true);
  binding_->detect_eax();
  start_sound_thread();
}

void SoundManager::close_device() {
  if (initialized_.load()) {
    // Joined before the lock is taken: the thread needs that lock to reach its exit, and waiting
    // for it with the lock held would never end.
    stop_sound_thread();
    lock();
    ALCcontext* context = al_entry_points.alcGetCurrentContext();
    ALCdevice* device = context ? al_entry_points.alcGetContextsDevice(context) : nullptr;
    // A set, because several streams can share a source and its OpenAL sources are to be released
    // once.
    std::set<SoundSource*> playing;
    for (auto& stream : active_streams_) {
      if (stream->get_source()) playing.insert(stream->get_source());
    }
    // OpenAL refuses to delete a buffer that is still attached to a source, so the sources go
    // before the streams and the pool.
    for (SoundSource* source : playing) source->release_al_sources();
    // The queue points at streams about to go.
    music_queue_.clear();
    // Finished streams not yet announced go too: they hold pooled buffers
    // of this context.
    for (auto* list : {&active_streams_, &finished_streams_}) {
      while (!list->empty()) {
        std::unique_ptr<SoundStream> stream = std::move(list->front());
        list->pop_front();
        stream->stop();
        streams_by_id_.erase(stream->get_stream_id());
      }
    }
    // Done after the streams have gone and while the context is still current, as OpenAL calls
    // need one.
    delete_pooled_buffers();
    unlock();
    // A context should not be current when it is destroyed, and a device can be closed only after
    // its contexts are gone, hence the order of these calls.
    al_entry_points.alcMakeContextCurrent(nullptr);
    if (context) al_entry_points.alcDestroyContext(context);
    al_fetch_error(__FILE__, __LINE__);
    if (device) al_entry_points.alcCloseDevice(device);
    al_fetch_error(__FILE__, __LINE__);
    initialized_.store(false);
  }
  std::vector<SoundSource*> named_sources;
  {
    MutexLock hold(source_mutex_);
    // Collected first, since destroy_source takes source_mutex_ itself and erases from the map
    // walked here.
    for (auto& [name, source] : sources_by_name_) named_sources.push_back(source);
  }
  for (SoundSource* source : named_sources) destroy_source(source);
  {
    MutexLock hold(source_mutex_);
    sources_by_name_.clear();
    sources_by_id_.clear();
  }
  ambient_source_ = nullptr;
  music_source_ = nullptr;
  // The binding goes last, after the calls above that use the OpenAL entry points.
  binding_.reset();
}

void SoundManager::clear_music_queue() {
  lock();
  music_queue_.clear();
  unlock();
}

// ---- the sound thread ----

void SoundManager::start_sound_thread() {
  if (!binding_ || !binding_->is_loaded()) {
    log_line(
        std::string(log_color_codes[Logger::RED]) + "OpenAL not loaded, can't start sound thread",
        kThreadModule, Logger::INFO, __LINE__);
    return;
  }
  if (running_.load()) return;
  // Set before the start, since the thread function returns at once when it finds this false.
  running_.store(true);
  thread_ = std::make_unique<Thread>();
  thread_->signal_run.connect(sigc::mem_fun(*this, &SoundManager::sound_thread_main));
  thread_->start();
  if (frame_timer_) frame_timer_->start();
}

void SoundManager::stop_sound_thread() {
  if (!running_.load()) return;
  // The loop tests this flag before each refill and after each round, so the join waits for the
  // work in hand. Call this neither with the lock held nor from the sound thread, which would wait
  // for itself.
  running_.store(false);
  if (thread_) thread_->join();
  thread_.reset();
  if (frame_timer_) frame_timer_->stop();
}

bool SoundManager::is_sound_thread() {
  // Thread-local, so it is true only on the thread that ran sound_thread_main.
  return on_sound_thread;
}

void SoundManager::sound_thread_main() {
  on_sound_thread = true;
  Chronometer chronometer(true);
  uint64_t iterations = 0;
  uint64_t updates = 0;
  if (!running_.load()) return;
  // One round refills the active streams, takes the waiting requests, starts them and sleeps
  // briefly.
  for (;;) {
    lock();
    for (auto it = active_streams_.begin(); it != active_streams_.end();) {
      if (!running_.load()) break;
      SoundStream* stream = it->get();
      // Main-thread operations run while the stream refills; nothing else
      // moves or deletes it meanwhile.
      unlock();
      // The iterator survives the unlocked stretch because active_streams_ is a linked list: a
      // stream appended by play_sound_stream leaves existing positions intact.
      const int result = stream->update_buffers();
      lock();
      if (result == SoundStream::BUFFER_FINISHED) {
        // Fetched before the splice, after which the old iterator belongs to finished_streams_ and
        // would step through the wrong list.
        auto next = std::next(it);
        finished_streams_.splice(finished_streams_.end(), active_streams_, it);
        it = next;
        continue;
      }
      if (result == SoundStream::BUFFER_UPDATED) ++updates;
      ++it;
    }
    std::vector<std::unique_ptr<SoundRequest>> taken;
    // The swap empties the queue in one step, so streams are created without holding the lock.
    // Requests that arrive meanwhile wait for the next round.
    taken.swap(pending_requests_);
    unlock();

    for (auto& request : taken) process_request(std::move(request));

    ++iterations;
    if (chronometer.get_time() >= 1000 && debug_.load()) {
      std::fprintf(stderr, "Sound thread FPS: %llu, buffer updates: %llu\n",
                   static_cast<unsigned long long>(iterations),
                   static_cast<unsigned long long>(updates));
      iterations = 0;
      updates = 0;
      chronometer.reset();
    }
    sleep_us(1);
    if (!running_.load()) return;
  }
}

void SoundManager::process_request(std::unique_ptr<SoundRequest> request) {
  if (request->sound_id == 0) {
    log_line("Resource ID 0 is an invalid sound.\n", kThreadModule, Logger::ERROR_SEVERE, __LINE__);
    return;
  }
  // A request whose source has been destroyed ends here without a message.
  SoundSource* source = initialized_.load() ? get_source_by_id(request->source_id) : nullptr;
  if (!source) return;
  const size_t active = get_active_stream_count();

  SoundData* data = bank_ ? bank_->get_sound(request->sound_id) : nullptr;
  if (!data) {
    // Without play_delayed the sound is loaded but this request is dropped; otherwise the request
    // goes along with the load and plays afterwards.
    if (!request->play_delayed) {
      request_resource(this, request->sound_id, nullptr, kRequestPriority);
      return;
    }
    auto* ask = new Message;
    ask->set_int_var("id", request->sound_id);
    ask->set_int_var("priority", kRequestPriority);
    {
      const DynamicDataStruct record = request->to_dds();
      ask->metadata.set_dynamic_data_struct_var("data", &record);
    }
    ask->metadata.set_int_var("source_id", source->get_id());
    // Records share bodies through plain counts: the message leaves this
    // thread with copies of its own.
    ask->detach_data();
    send_message("request_resource_load", "resource_manager", 0, ask);
    return;
  }

  const bool music = source == music_source_;
  if (music) {
    // Two requests for the same music can both be waiting before current_music_ is set, so the
    // repeat is caught here, on the thread that sets it.
    if (request->sound_id == current_music_.load() || !music_on_.load()) return;
    request->vol = scaled_volume(music_volume_.load(), request->vol);
  } else {
    if (!sound_on_.load()) return;
    request->vol = scaled_volume(sound_volume_.load(), request->vol);
    // Music streams count towards the active number but are not held to the limit themselves. The
    // limit is read unsigned, so -1 becomes 4294967295 and in practice means no limit.
    if (active > static_cast<uint32_t>(max_channels_.load())) return;
  }

  std::unique_ptr<SoundStream> stream(create_stream(data, *request));
  if (!stream) return;
  if (!stream->is_valid()) {
    lock();
    streams_by_id_.erase(stream->get_stream_id());
    unlock();
    return;
  }

  if (music) {
    current_music_.store(request->sound_id);
    if (request->loops == SoundRequest::INFINITE_LOOP) {
      // Endless music would never uncover what lies below, so it replaces the whole queue. The new
      // stream is not in active_streams_ yet, which is why this stop does not reach it.
      if (initialized_.load()) stop_streams_of(music_source_);
      lock();
      music_queue_.clear();
      music_queue_.push_back({stream.get(), request->sound_id});
      unlock();
    } else {
      lock();
      // Music with a finite loop count goes on top. If A plays and B starts, A is paused here, and
      // on_music_finished lets it go on when B ends.
      for (MusicEntry& entry : music_queue_) entry.stream->pause();
      music_queue_.push_back({stream.get(), request->sound_id});
      unlock();
    }
  }
  stream->play();
  // Active before the signal: its handlers may ask about the stream. Only
  // this thread moves active streams on, so it stays alive meanwhile.
  SoundStream* started = stream.get();
  lock();
  active_streams_.push_back(std::move(stream));
  unlock();
  MutexLock signal_hold(play_signal_mutex_);
  source->begin_play.emit(started);
}

SoundStream* SoundManager::create_stream(SoundData* data, const SoundRequest& request) {
  std::unique_ptr<SoundStream> stream = new_decoder(data, request);
  if (!stream) return nullptr;
  lock();
  streams_by_id_[stream->get_stream_id()] = stream.get();
  unlock();
  // Ownership passes to the caller, which must put the pointer in a unique_ptr and, if it discards
  // the stream, erase the id registered above.
  return stream.release();
}

std::unique_ptr<SoundStream> SoundManager::new_decoder(SoundData* data,
                                                       const SoundRequest& request) {
  // The recognisable formats are tried first, so data sent with play_raw that is found to be WAVE
  // or Ogg is still decoded as such.
  if (is_wav_data(data)) return std::make_unique<WavStream>(data, request);
  if (is_ogg_data(data)) return std::make_unique<OggStream>(data, request);
  if (request.play_raw) return std::make_unique<RawMemoryStream>(data, request);
  log_line("Sound buffer format not recognized.\n", kThreadModule, Logger::ERROR_SEVERE, __LINE__);
  return nullptr;
}

void SoundManager::on_frame() {
  // Held while the end_play handlers run. on_music_finished, one of them, takes it again, so this
  // lock must allow the same thread to take it twice.
  lock();
  while (!finished_streams_.empty()) {
    std::unique_ptr<SoundStream> stream = std::move(finished_streams_.front());
    finished_streams_.pop_front();
    if (SoundSource* source = stream->get_source()) {
      MutexLock hold(source_mutex_);
      // Emitted before the stream is unregistered and deleted, so handlers can still use it; the
      // pointer they get is dead once this turn ends.
      source->end_play.emit(stream.get());
    }
    streams_by_id_.erase(stream->get_stream_id());
  }
  unlock();
}

void SoundManager::on_music_finished(SoundStream* stream) {
  lock();
  for (auto it = music_queue_.begin(); it != music_queue_.end(); ++it) {
    // A stream removed from the queue beforehand, as stop_music does, matches nothing, and no
    // other music is resumed.
    if (it->stream != stream) continue;
    music_queue_.erase(it);
    // The music below comes back, or there is none.
    if (music_queue_.empty()) {
      // With -1 the same music can be asked for again; its old id would make play_music ignore it.
      current_music_.store(-1);
    } else {
      music_queue_.back().stream->play();
      current_music_.store(music_queue_.back().sound_id);
    }
    break;
  }
  unlock();
}
