#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <sigc++/sigc++.h>
#include <theora/theora.h>

#include "core_engine/audio/sound_data.h"
#include "core_engine/graphics/types/rgba_color.h"
#include "core_engine/gui/widgets/separator.h"
#include "core_engine/gui/widgets/v_box.h"
#include "core_engine/gui/widgets/widget.h"
#include "core_engine/gui/widgets/wrap_label.h"
#include "core_engine/gui_extension/subtitle_entry.h"
#include "core_engine/gui_extension/video_decoder_state.h"
#include "core_engine/misc/timers/frame_timer_event.h"
#include "core_engine/platform/mutex.h"
#include "core_engine/platform/stopwatch.h"

class SoundSource;
class SoundStream;

// Plays an Ogg Theora film (with an optional Vorbis track) inside the widget:
// the picture is decoded once per frame on the main thread, converted to
// BGRA and uploaded into a dynamic texture drawn letterboxed; the sound goes
// to the audio thread as a raw PCM stream whose playback time is the clock
// the pictures follow (a stopwatch without one). SubRip subtitles show in a
// word-wrapping label near the bottom. Main thread only; the PCM buffer is
// shared with the sound thread under the sound source's lock.
class VideoWidget : public Widget {
 public:
  VideoWidget();
  ~VideoWidget() override;

  // Starts playback in the normal frame loop; failures leave the widget idle.
  void play(const std::string& path, const std::string& subtitle_path = "");
  // Plays to the end (or a quit of the screen) before returning.
  void play_exclusive(const std::string& path, const std::string& subtitle_path = "");
  // Plays over the whole top-level widget.
  void play_fullscreen(const std::string& path, const std::string& subtitle_path = "",
                       bool exclusive = false);
  void stop();
  // Replaces the cues with those of a SubRip file; false (label hidden, no
  // cues) when it cannot be opened.
  bool load_subtitles(const std::string& path);

  void set_subtitle_font(const std::string& font_name);
  void set_subtitle_color(const RGBA_Color& color);
  void set_background_color(const RGBA_Color& color) { background_color = color; }
  const RGBA_Color& get_background_color() const { return background_color; }
  // While playing, grows the widget to the picture size.
  void fit_window();
  bool is_playing() const { return frame_timer.is_started(); }

  // The frame timer's handler: decodes, feeds the sound and presents the
  // picture whose time has come.
  void update_frame();
  void layout_subtitles();

  // BGRA of the picture, `width` x `height` from the planes' picture offset;
  // the fourth byte is left alone. Without a destination a buffer of the
  // luma size is allocated (and filled from the planes' corner).
  static std::vector<uint8_t> yuv420_to_bgra(const yuv_buffer& picture, uint8_t* destination,
                                             int32_t width, int32_t height, int32_t offset_x = 0,
                                             int32_t offset_y = 0);
  // A decoded sample as 16-bit PCM: truncated toward zero, above 32767
  // clipped to 32767, below -32767 taken to -32768.
  static int16_t sample_to_pcm(float sample);
  static std::vector<uint8_t> yuv420_to_rgb24(const yuv_buffer& picture);
  static std::vector<uint8_t> yuv420_to_bgr24(const yuv_buffer& picture);

  // ---- Widget
  int32_t get_min_width_internal() override;
  int32_t get_min_height_internal() override;
  bool handle_event(Event* event) override;
  // The outer box covers the widget.
  void resize_childs_internal() override;
  void resize_hook() override;
  void draw() override;
  void set_skin_internal(Skin* item) override;

  uint32_t get_texture_id() const { return texture_id; }
  const std::vector<SubtitleEntry>& get_subtitles() const { return subtitles; }
  int32_t get_current_subtitle() const { return current_subtitle; }
  WrapLabel& get_subtitle_label() { return subtitle_label; }
  VBox& get_subtitle_box() { return subtitle_box; }
  const VideoDecoderState& get_decoder() const { return *decoder; }
  SoundStream* get_current_stream() const { return current_stream; }
  SoundSource* get_sound_source() const { return sound_source; }
  const SoundData& get_pcm_buffer() const { return pcm_buffer; }
  // Bytes handed to the sound stream since the last play.
  uint64_t get_pcm_appended() const { return pcm_appended; }
  // The stream buffer size B in bytes.
  int32_t get_buffer_size() const;

 private:
  bool decode_headers();
  bool init_decoders();
  void close_decoders();
  int64_t read_file_chunk();
  void reset_decoder();
  // The page just taken into every known stream.
  void push_page();
  double now() const;
  // The picture size of a playing film (frame_width, frame_height).
  int32_t picture_width() const;
  int32_t picture_height() const;
  // The picture's height when drawn at the widget's width (or its height).
  int32_t drawn_picture_height() const;
  void present_subtitle(double time);
  void decode_sound(int32_t buffer_size);
  void stream_ended(SoundStream* stream);
  void release_texture();
  // Leaves the widget idle after a failed start.
  void abandon();

  Mutex mutex;
  uint32_t texture_id = 0;
  std::unique_ptr<VideoDecoderState> decoder;
  SoundSource* sound_source = nullptr;
  SoundStream* current_stream = nullptr;
  SoundData pcm_buffer;
  uint64_t pcm_appended = 0;
  std::vector<uint8_t> frame_pixels;
  RGBA_Color background_color{0, 0, 0, 255};
  Stopwatch stopwatch{true};
  FrameTimerEvent frame_timer{"video_widget_timer", 1u, 1u};

  std::vector<SubtitleEntry> subtitles;
  int32_t current_subtitle = -1;
  VBox outer_box;
  Separator top_spacer;
  VBox subtitle_box;
  Separator upper_spacer;
  WrapLabel subtitle_label;
  Separator lower_spacer;

 public:
  sigc::signal<void()> playback_started;
  sigc::signal<void()> playback_stopped;

 private:
  sigc::connection stream_connection;
};
