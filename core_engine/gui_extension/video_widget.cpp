/*
 * Plays an Ogg film, Theora picture with Vorbis sound, inside a widget. play() maps the file,
 * reads the stream headers, creates the texture and starts a timer that runs update_frame(). That
 * method queues decoded sound in the PCM buffer, converts one picture ahead of its time, uploads
 * it once the clock has passed it and then feeds in more of the file. The clock, now(), follows
 * the sound stream while there is one and a stopwatch otherwise. The sound thread shares the PCM
 * buffer, so it is used under the source's lock. stop() undoes what play() built.
 */
#include "core_engine/gui_extension/video_widget.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "core_engine/audio/sound_manager.h"
#include "core_engine/audio/sound_source.h"
#include "core_engine/audio/sound_stream.h"
#include "core_engine/graphics/engine3d/renderizer/renderizer.h"
#include "core_engine/gui/resources/font_manager.h"
#include "core_engine/gui/widgets/screen.h"
#include "core_engine/gui/widgets/skin.h"
#include "core_engine/gui_extension/video_widget_constants.h"
#include "core_engine/misc/logging/logger.h"
#include "core_engine/misc/logging/text_functions.h"
#include "core_engine/platform/file_system.h"

namespace vwc = video_widget_constants;

namespace {

constexpr const char* kModule = "VideoWidget";
constexpr const char* kTheoraHeaderError = "Error parsing Theora stream headers; corrupt stream?\n";
constexpr const char* kVorbisHeaderError = "Error parsing Vorbis stream headers; corrupt stream?\n";

void log_severe(const std::string& text) {
  log_message(text, kModule, Logger::ERROR_SEVERE, __FILE__, __LINE__);
}

inline uint8_t clamp_byte(int32_t value) {
  return static_cast<uint8_t>(value < 0 ? 0 : (value > 255 ? 255 : value));
}

// One pixel of the integer BT.601 conversion: blue, green, red.
struct Bgr {
  uint8_t b, g, r;
};

// The multipliers are sums of shifts, so no multiplication by a fraction is needed: luma is scaled
// by 1 + 1/8 + 1/32 + 1/64, about 1.17. White, Y 235 with U and V at 128, gives 219 + 27 + 6 + 3 =
// 255 in all three channels, and Y 16 gives 0.
Bgr convert(int32_t Y, int32_t U, int32_t V) {
  const int32_t y = Y - 16;
  const int32_t u = U - 128;
  const int32_t v = V - 128;
  const int32_t l = y + (y >> 3) + (y >> 5) + (y >> 6);
  const int32_t blue = l + 2 * u + (u >> 6);
  const int32_t green = l - (u >> 3) - (u >> 2) - (u >> 6) - (v >> 2) - (v >> 1) - (v >> 4);
  const int32_t red = l + v + (v >> 4) + (v >> 1) + (v >> 5);
  return {clamp_byte(blue), clamp_byte(green), clamp_byte(red)};
}

// The terms of convert() for every byte value, so that a pixel costs a few
// look-ups and additions; the results are the same.
struct ConversionTables {
  // Moves the sums into the range of the clamp table's indices. The extremes come from blue: -20 -
  // 258 = -278 becomes index 106, and 278 + 255 = 533 becomes 917, both inside the 1024 entries.
  static constexpr int32_t kClampOffset = 384;
  ConversionTables() {
    for (int32_t i = 0; i < 256; ++i) {
      const int32_t y = i - 16;
      const int32_t c = i - 128;
      luma[i] = y + (y >> 3) + (y >> 5) + (y >> 6);
      blue_u[i] = 2 * c + (c >> 6);
      green_u[i] = -(c >> 3) - (c >> 2) - (c >> 6);
      green_v[i] = -(c >> 2) - (c >> 1) - (c >> 4);
      red_v[i] = c + (c >> 4) + (c >> 1) + (c >> 5);
    }
    for (int32_t i = 0; i < 1024; ++i) clamp[i] = clamp_byte(i - kClampOffset);
  }
  int32_t luma[256];
  int32_t blue_u[256];
  int32_t green_u[256];
  int32_t green_v[256];
  int32_t red_v[256];
  uint8_t clamp[1024];
};

// The tables are built at the first call and shared by later ones.
const ConversionTables& conversion_tables() {
  static const ConversionTables tables;
  return tables;
}

// Chroma planes have half the size in both directions, so a 2x2 block shares one sample: x 2 or 3
// with y 2 or 3 reads entry 1 of chroma row 1.
Bgr pixel_at(const yuv_buffer& p, int32_t x, int32_t y) {
  const int32_t chroma = (x / 2) + p.uv_stride * (y / 2);
  return convert(p.y[y * p.y_stride + x], p.u[chroma], p.v[chroma]);
}

// The 3-byte conversions over the whole luma size.
std::vector<uint8_t> yuv420_to_24(const yuv_buffer& p, bool rgb) {
  // A negative size counts as zero and gives an empty result.
  const int32_t w = std::max(p.y_width, 0);
  const int32_t h = std::max(p.y_height, 0);
  std::vector<uint8_t> out(static_cast<size_t>(w) * h * 3);
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      const Bgr c = pixel_at(p, x, y);
      uint8_t* o = out.data() + 3 * (static_cast<size_t>(y) * w + x);
      o[0] = rgb ? c.r : c.b;
      o[1] = c.g;
      o[2] = rgb ? c.b : c.r;
    }
  }
  return out;
}

}  // namespace

// Builds the widget tree once: the top spacer takes the spare height so that the subtitle box
// stays at the bottom, and the label sits between two spacers inside it. The label stays hidden
// until load_subtitles() opens a file. The children are marked as parts last, when the tree is
// complete.
VideoWidget::VideoWidget() : decoder(std::make_unique<VideoDecoderState>()) {
  if (SoundManager* manager = SoundManager::get_singleton_instance()) {
    sound_source = manager->create_sound_source();
  }
  frame_timer.event.connect(sigc::mem_fun(*this, &VideoWidget::update_frame));
  add_child(&outer_box);
  outer_box.pack_expand(&top_spacer);
  outer_box.pack_shrink(&subtitle_box);
  subtitle_box.pack_expand(&upper_spacer);
  subtitle_box.pack_shrink(&subtitle_label);
  subtitle_box.pack_expand(&lower_spacer);
  subtitle_label.hide();
  subtitle_label.set_color(RGBA_Color(255, 255, 255, 255));
  subtitle_label.set_shadow(true);
  subtitle_label.set_justify(1);
  subtitle_label.set_scrollbar_enabled(false);
  set_allow_focus(true);
  config_widget("VideoWidget");
  set_skin_item("video_widget");
  mark_children_as_parts();
}

// stop() comes first because it still needs the decoder record, the sound source and the widgets.
// It emits playback_stopped here too, even when no film was running.
VideoWidget::~VideoWidget() {
  stop();
  release_texture();
  frame_pixels.clear();
  frame_pixels.shrink_to_fit();
  if (SoundManager* manager = SoundManager::get_singleton_instance()) {
    decoder->audio_buffer.clear();
    if (sound_source != nullptr) {
      manager->stop_stream(sound_source);
      // Marks any stream still on it, under its lock, so that no fill
      // reaches the PCM buffer after this.
      manager->destroy_source(sound_source);
      sound_source = nullptr;
    }
  }
  // The end_play connection calls into this widget, so it has to be cut before the members go.
  stream_connection.disconnect();
  close_decoders();
  decoder.reset();
}

// The size is in bytes. Vorbis allows up to 255 channels, which at 2 bytes a sample makes 510
// bytes a frame, so the minimum of 4096 still holds 8 frames.
int32_t VideoWidget::get_buffer_size() const {
  SoundManager* manager = SoundManager::get_singleton_instance();
  const int32_t size = manager ? manager->get_sound_config().buffer_size : vwc::kDefaultBufferSize;
  // A buffer must hold at least one sample frame of every channel.
  return std::max(size, 4096);
}

// ---- Playback.

void VideoWidget::release_texture() {
  // Zero stands for no texture, so a second call does nothing.
  if (texture_id == 0) return;
  if (Renderizer* renderer = Renderizer::get_instance())
    renderer->delete_dynamic_texture(texture_id);
  texture_id = 0;
}

// The first checks come before anything is changed, so a call refused by them leaves a running
// film alone. From the mapping on, a failure goes through abandon().
void VideoWidget::play(const std::string& path, const std::string& subtitle_path) {
  Renderizer* renderer = Renderizer::get_instance();
  if (renderer == nullptr || !renderer->supports_video()) return;
  if (!file_exists(path)) return;
  if (!decoder->file.map(path.c_str(), 0, -1, MappedFile::READ_ONLY)) {
    // The mapping of a film playing already is gone with the attempt.
    abandon();
    return;
  }

  // The file named by the caller is tried first, then one named after the film. The second result
  // is ignored, since a film without subtitles still plays.
  if (subtitle_path.empty() || !load_subtitles(subtitle_path)) {
    load_subtitles(get_file_base_name(path) + ".srt");
  }

  // The order is fixed: the header reader needs the fresh Ogg state, and the decoders are
  // initialised from the headers.
  reset_decoder();
  if (!decode_headers() || !init_decoders()) {
    abandon();
    return;
  }

  // The texture can only be made now, because its size comes from the Theora header.
  release_texture();
  texture_id = renderer->create_dynamic_texture(static_cast<uint32_t>(picture_width()),
                                                static_cast<uint32_t>(picture_height()), false);
  if (texture_id == 0) {
    abandon();
    return;
  }
  // A new film converts into a buffer of its own size.
  frame_pixels.clear();
  // reset_decoder() does not touch this flag. Left at 1 it would make update_frame() skip the
  // conversion of the first picture and upload from the emptied buffer.
  decoder->frame_converted = 0;

  pcm_appended = 0;
  if (pcm_buffer.is_owned()) {
    // The sound thread may be reading the old film's samples, so they are dropped under the lock.
    if (sound_source != nullptr) sound_source->lock();
    pcm_buffer.clear();
    if (sound_source != nullptr) sound_source->unlock();
  }

  frame_timer.start();
  playback_started.emit();
  // Restarted after the handlers of playback_started have run, so the time they take does not
  // count as film time.
  stopwatch.restart();

  if (sound_source != nullptr) {
    SoundManager* manager = SoundManager::get_singleton_instance();
    // decode_sound() stores samples only if this buffer holds a full buffer size.
    decoder->audio_buffer.assign(static_cast<size_t>(get_buffer_size()), 0);
    if (manager != nullptr) {
      if (current_stream != nullptr) {
        manager->stop_stream(sound_source);
        current_stream = nullptr;
      }
      // The old connection goes before a new one is made, so that one widget does not answer the
      // signal twice.
      stream_connection.disconnect();
      if (decoder->vorbis_headers > 0) {
        const int32_t id = manager->play_sound_stream(
            &pcm_buffer, sound_source, vwc::kSoundLoops, vwc::kSoundVolume, true, vwc::kSoundPitch,
            static_cast<int32_t>(decoder->vorbis_info_record.rate),
            decoder->vorbis_info_record.channels);
        // An id of 0 means that no stream was started. current_stream then stays null and the film
        // runs by the stopwatch.
        if (id != 0) {
          current_stream = manager->get_stream(id);
          stream_connection =
              sound_source->end_play.connect(sigc::mem_fun(*this, &VideoWidget::stream_ended));
        }
      }
    }
  }

  // Decodes at once instead of waiting for the first timer tick.
  update_frame();
  queue_redraw();
  grab_focus();
  layout_subtitles();
}

// Cleans up after a failed play(). If no film counts as playing, only the decoders and the mapping
// are dropped and playback_stopped is not emitted.
void VideoWidget::abandon() {
  // A film that was playing has lost its decoders: it ends here.
  if (is_playing()) {
    stop();
    return;
  }
  close_decoders();
  decoder->file.unmap();
}

// The comparison keeps the end of an older stream from clearing the current one. Once the pointer
// is null, now() goes over to the stopwatch, which has been running since play().
void VideoWidget::stream_ended(SoundStream* stream) {
  if (stream == current_stream) current_stream = nullptr;
}

// Returns only when the frame timer has stopped, whether through the end of the film, an event or
// the screen's quit signal. Until then it runs its own event and drawing loop with the widget
// modal.
void VideoWidget::play_exclusive(const std::string& path, const std::string& subtitle_path) {
  Renderizer* renderer = Renderizer::get_instance();
  if (renderer == nullptr || !renderer->supports_video()) return;
  get_modal();
  play(path, subtitle_path);
  Widget* top = get_toplevel();
  sigc::connection quit_connection;
  if (top != nullptr && top->get_type() == "Screen") {
    // The handler captures this widget, so it is disconnected right after the loop.
    quit_connection = static_cast<Screen*>(top)->quit.connect([this] { frame_timer.stop(); });
  }
  while (frame_timer.is_started()) {
    renderer->process_events();
    if (texture_id == 0) continue;
    // update_frame() sets the flag again only when it has presented a picture, so the screen is
    // redrawn for new pictures and not on every pass.
    decoder->frame_presented = 0;
    update_frame();
    if (decoder->frame_presented != 0) {
      if (top != nullptr) top->draw_tree();
      renderer->end_frame();
    }
  }
  quit_connection.disconnect();
  renderer->end_frame();
  if (top != nullptr) top->draw_tree();
  release_modal();
}

void VideoWidget::play_fullscreen(const std::string& path, const std::string& subtitle_path,
                                  bool exclusive) {
  Renderizer* renderer = Renderizer::get_instance();
  if (renderer == nullptr || !renderer->supports_video()) return;
  Widget* old_parent = get_parent();
  Widget* top = get_toplevel();
  // The widget moves under the top-level widget to cover its whole area. A widget that has no
  // parent or is itself the top stays where it is.
  if (old_parent != nullptr && top != nullptr && top != this) {
    unparent();
    top->add_child(this);
  }
  set_pos(0, 0);
  // Without a parent the film plays at the widget's own place and size.
  if (Widget* holder = get_parent()) set_size(holder->get_width(), holder->get_height());
  renderer->set_scene_enabled(false);
  if (exclusive) {
    play_exclusive(path, subtitle_path);
  } else {
    play(path, subtitle_path);
  }
  renderer->set_scene_enabled(true);
  // Goes back only if the widget was really moved.
  if (old_parent != nullptr && old_parent != get_parent()) {
    unparent();
    old_parent->add_child(this);
  }
}

// Can be called at any stage of playback, since each part is released only if it exists. The
// signal comes last, when handlers find the film fully closed.
void VideoWidget::stop() {
  if (is_playing()) close_decoders();
  frame_timer.stop();
  release_texture();
  if (decoder->file.is_mapped()) decoder->file.unmap();
  if (current_stream != nullptr) {
    if (SoundManager* manager = SoundManager::get_singleton_instance()) {
      manager->stop_stream(sound_source);
    }
    current_stream = nullptr;
    if (sound_source != nullptr) {
      sound_source->lock();
      decoder->audio_buffer.clear();
      decoder->audio_buffer.shrink_to_fit();
      sound_source->unlock();
    }
  }
  // Needed after the decoders are closed, because the minimum size falls from the picture's size
  // to 2 once no film is playing.
  update_min_size();
  queue_redraw();
  frame_pixels.clear();
  frame_pixels.shrink_to_fit();
  decoder->frame_converted = 0;
  playback_stopped.emit();
}

// ---- Decoding.

void VideoWidget::reset_decoder() {
  VideoDecoderState& d = *decoder;
  // The old film's library records must be released first, as the init calls below overwrite them
  // without freeing what they hold.
  close_decoders();
  ogg_sync_init(&d.sync);
  d.sync_live = true;
  vorbis_info_init(&d.vorbis_info_record);
  vorbis_comment_init(&d.vorbis_comment_record);
  d.vorbis_records_live = true;
  theora_comment_init(&d.theora_comment_record);
  theora_info_init(&d.theora_info_record);
  d.theora_records_live = true;
  d.read_position = 0;
  d.theora_headers = 0;
  d.vorbis_headers = 0;
  d.audio_fill = 0;
  d.audio_ready = 0;
  std::fill(d.audio_buffer.begin(), d.audio_buffer.end(), uint8_t{0});
  d.audio_granule = 0;
  d.video_ready = 0;
}

// Feeds the next piece of the mapped file to the Ogg layer and returns its size. Zero means that
// nothing more can be read, and callers take it as the end of the file.
int64_t VideoWidget::read_file_chunk() {
  VideoDecoderState& d = *decoder;
  if (!d.file.is_mapped() || !d.sync_live) return 0;
  const int64_t left = d.file.get_size() - d.read_position;
  const int64_t n = std::min<int64_t>(vwc::kChunkBytes, std::max<int64_t>(left, 0));
  // The position is a 32-bit count: a larger file ends there.
  if (n == 0 || d.read_position > INT32_MAX - n) return 0;
  // The library lends the space here, and ogg_sync_wrote() tells it how much was filled. Without
  // that second call the bytes would not count.
  char* buffer = ogg_sync_buffer(&d.sync, static_cast<long>(n));
  if (buffer == nullptr) return 0;
  std::memcpy(buffer, d.file.get_data() + d.read_position, static_cast<size_t>(n));
  ogg_sync_wrote(&d.sync, static_cast<long>(n));
  d.read_position += static_cast<int32_t>(n);
  return n;
}

// The page is offered to both streams without looking at its owner: libogg refuses a page whose
// serial number is not the stream's. A header count above zero shows that the stream has been set
// up.
void VideoWidget::push_page() {
  VideoDecoderState& d = *decoder;
  if (d.theora_headers > 0) ogg_stream_pagein(&d.theora_stream, &d.page);
  if (d.vorbis_headers > 0) ogg_stream_pagein(&d.vorbis_stream, &d.page);
}

// Works in two phases. The first reads the opening pages, one for each logical stream, and keeps
// the first Theora and the first Vorbis stream found. The second collects packets until each
// stream kept has its three headers. A typical film leaves the first phase with both counts at 1
// and the second with both at 3.
bool VideoWidget::decode_headers() {
  VideoDecoderState& d = *decoder;
  bool data_page = false;
  while (!data_page && read_file_chunk() > 0) {
    while (ogg_sync_pageout(&d.sync, &d.page) > 0) {
      if (ogg_page_bos(&d.page) == 0) {
        // The first page that does not open a stream may already carry further headers, so it is
        // handed on before the phase ends.
        push_page();
        data_page = true;
        break;
      }
      // A temporary stream, needed to take the first packet out of the page and try it on both
      // codecs.
      ogg_stream_state probe;
      ogg_stream_init(&probe, ogg_page_serialno(&d.page));
      ogg_stream_pagein(&probe, &d.page);
      const bool has_packet = ogg_stream_packetout(&probe, &d.packet) == 1;
      if (has_packet && d.theora_headers == 0 &&
          theora_decode_header(&d.theora_info_record, &d.theora_comment_record, &d.packet) >= 0) {
        // The plain copy hands the probe's buffers over to the state, so the probe must not be
        // cleared here. Only a stream nobody wants is cleared, in the last branch.
        d.theora_stream = probe;
        d.theora_stream_live = true;
        d.theora_headers = 1;
        // The texture and the picture buffer are sized from these numbers.
        const theora_info& info = d.theora_info_record;
        // Besides the size limit, the visible area must lie inside the coded picture. The sum is
        // made in 64 bits because it could wrap in 32: an offset of 4294967295 plus a width of 16
        // would come out as 15 and pass.
        if (info.frame_width > vwc::kMaxPictureSide || info.frame_height > vwc::kMaxPictureSide ||
            info.width > vwc::kMaxPictureSide || info.height > vwc::kMaxPictureSide ||
            static_cast<uint64_t>(info.offset_x) + info.frame_width > info.width ||
            static_cast<uint64_t>(info.offset_y) + info.frame_height > info.height) {
          log_severe(kTheoraHeaderError);
          return false;
        }
      } else if (has_packet && d.vorbis_headers == 0 &&
                 vorbis_synthesis_headerin(&d.vorbis_info_record, &d.vorbis_comment_record,
                                           &d.packet) >= 0) {
        d.vorbis_stream = probe;
        d.vorbis_stream_live = true;
        d.vorbis_headers = 1;
      } else {
        ogg_stream_clear(&probe);
      }
    }
  }

  // A count of zero means that the film has no such stream, so it is not waited for.
  while ((d.theora_headers > 0 && d.theora_headers < 3) ||
         (d.vorbis_headers > 0 && d.vorbis_headers < 3)) {
    while (d.theora_headers > 0 && d.theora_headers < 3) {
      const int result = ogg_stream_packetout(&d.theora_stream, &d.packet);
      // Zero means that the stream needs another page. A negative result is a gap in the data,
      // which cannot be accepted among headers.
      if (result == 0) break;
      if (result < 0 ||
          theora_decode_header(&d.theora_info_record, &d.theora_comment_record, &d.packet) != 0) {
        log_severe(kTheoraHeaderError);
        return false;
      }
      ++d.theora_headers;
    }
    while (d.vorbis_headers > 0 && d.vorbis_headers < 3) {
      const int result = ogg_stream_packetout(&d.vorbis_stream, &d.packet);
      if (result == 0) break;
      if (result < 0) {
        log_severe(kVorbisHeaderError);
        return false;
      }
      const int code =
          vorbis_synthesis_headerin(&d.vorbis_info_record, &d.vorbis_comment_record, &d.packet);
      if (code != 0) {
        log_severe("Error parsing Vorbis stream headers; corrupt stream? (code " +
                   std::to_string(code) + ")");
        return false;
      }
      ++d.vorbis_headers;
      // The third header is left to the next round of the outer loop, after another page or chunk
      // has gone in.
      if (d.vorbis_headers == 2) break;
    }
    // Pages already in the Ogg layer are used up before more of the file is read. If neither is
    // left, the headers are incomplete and the film is refused.
    if (ogg_sync_pageout(&d.sync, &d.page) > 0) {
      push_page();
    } else if (read_file_chunk() == 0) {
      log_severe("End of file while searching for codec headers.\n");
      return false;
    }
  }
  return true;
}

// Starts a decoder for each codec that was found. The records of an absent codec are cleared at
// once and their flag dropped, so that close_decoders() does not clear them again. On failure the
// flags show what was built, and the caller tears it down.
bool VideoWidget::init_decoders() {
  VideoDecoderState& d = *decoder;
  if (d.theora_headers > 0) {
    if (theora_decode_init(&d.theora_decoder, &d.theora_info_record) != 0) {
      log_severe(kTheoraHeaderError);
      return false;
    }
    d.theora_decoder_live = true;
  } else {
    theora_info_clear(&d.theora_info_record);
    theora_comment_clear(&d.theora_comment_record);
    d.theora_records_live = false;
  }
  if (d.vorbis_headers > 0) {
    if (vorbis_synthesis_init(&d.vorbis_dsp, &d.vorbis_info_record) != 0) {
      log_severe(kVorbisHeaderError);
      return false;
    }
    // The block depends on the DSP state made just before. One flag covers the pair.
    vorbis_block_init(&d.vorbis_dsp, &d.vorbis_block_record);
    d.vorbis_decoder_live = true;
  } else {
    vorbis_info_clear(&d.vorbis_info_record);
    vorbis_comment_clear(&d.vorbis_comment_record);
    d.vorbis_records_live = false;
  }
  return true;
}

// Releases what the live flags name and then drops the flags, so a repeated call does nothing. The
// Vorbis block goes before the DSP state and the info record last, because the decoder refers to
// it.
void VideoWidget::close_decoders() {
  VideoDecoderState& d = *decoder;
  if (d.theora_stream_live) ogg_stream_clear(&d.theora_stream);
  if (d.theora_decoder_live) theora_clear(&d.theora_decoder);
  if (d.theora_records_live) {
    theora_comment_clear(&d.theora_comment_record);
    theora_info_clear(&d.theora_info_record);
  }
  if (d.vorbis_stream_live) ogg_stream_clear(&d.vorbis_stream);
  if (d.vorbis_decoder_live) {
    vorbis_block_clear(&d.vorbis_block_record);
    vorbis_dsp_clear(&d.vorbis_dsp);
  }
  if (d.vorbis_records_live) {
    vorbis_comment_clear(&d.vorbis_comment_record);
    vorbis_info_clear(&d.vorbis_info_record);
  }
  if (d.sync_live) ogg_sync_clear(&d.sync);
  d.theora_stream_live = d.theora_decoder_live = d.theora_records_live = false;
  d.vorbis_stream_live = d.vorbis_decoder_live = d.vorbis_records_live = false;
  d.sync_live = false;
  // push_page() goes by these counts and would otherwise hand pages to cleared streams.
  d.theora_headers = 0;
  d.vorbis_headers = 0;
}

// Film time in milliseconds, the unit of the picture times and the subtitle cues it is compared
// with.
double VideoWidget::now() const {
  if (current_stream != nullptr) {
    // The sound thread moves the stream's position under the source's lock.
    if (sound_source != nullptr) sound_source->lock();
    const double played = current_stream->tell();
    if (sound_source != nullptr) sound_source->unlock();
    return played;
  }
  return static_cast<double>(stopwatch.get_elapsed() / 1000);
}

// Collects interleaved 16-bit samples in audio_buffer and moves them to the PCM buffer when it is
// full, at most one buffer a call. A partly filled buffer is kept in audio_fill for the next call.
void VideoWidget::decode_sound(int32_t buffer_size) {
  VideoDecoderState& d = *decoder;
  if (!d.vorbis_decoder_live) return;
  const int32_t channels = d.vorbis_info_record.channels;
  if (channels <= 0) return;
  while (d.audio_ready == 0) {
    float** pcm = nullptr;
    const int n = vorbis_synthesis_pcmout(&d.vorbis_dsp, &pcm);
    if (n > 0) {
      // The room left, in sample frames. With a buffer of 4096 bytes, 4000 filled and two
      // channels, it is 96 / 2 / 2 = 24 frames.
      const int32_t space = ((buffer_size - d.audio_fill) / 2) / channels;
      const int32_t count = std::min(n, space);
      if (sound_source != nullptr && d.audio_buffer.size() >= static_cast<size_t>(buffer_size)) {
        auto* out = reinterpret_cast<int16_t*>(d.audio_buffer.data()) + d.audio_fill / 2;
        for (int32_t i = 0; i < count; ++i) {
          for (int32_t c = 0; c < channels; ++c) *out++ = sample_to_pcm(pcm[c][i]);
        }
      }
      // Only the frames that fitted are marked as read. The rest stays in the decoder and comes
      // first next time.
      vorbis_synthesis_read(&d.vorbis_dsp, count);
      d.audio_fill += channels * count * 2;
      // The second test is for frames that do not divide the buffer evenly. Six channels take 12
      // bytes, so 341 frames fill 4092 of 4096 bytes and no further frame fits; without the test
      // the loop would go round forever with a count of zero.
      if (d.audio_fill >= buffer_size || space == 0) {
        d.audio_ready = 1;
        if (sound_source != nullptr) {
          sound_source->lock();
          if (pcm_buffer.is_owned() && d.audio_buffer.size() >= static_cast<size_t>(buffer_size)) {
            if (pcm_buffer.append(d.audio_buffer.data(), static_cast<uint64_t>(buffer_size))) {
              pcm_appended += static_cast<uint64_t>(buffer_size);
            }
          }
          sound_source->unlock();
        }
        d.audio_fill = 0;
        break;
      }
      // The decoder's position counts to the end of the n frames it offered, so those not taken
      // are subtracted: 5000 with 341 of 1024 taken gives 4317. A negative position is unknown,
      // and the count is then carried on by hand.
      if (d.vorbis_dsp.granulepos >= 0) {
        d.audio_granule = d.vorbis_dsp.granulepos - n + count;
      } else {
        d.audio_granule += count;
      }
    } else {
      // With no packet left audio_ready stays 0, which makes update_frame() read another chunk.
      if (ogg_stream_packetout(&d.vorbis_stream, &d.packet) <= 0) break;
      if (vorbis_synthesis(&d.vorbis_block_record, &d.packet) == 0) {
        vorbis_synthesis_blockin(&d.vorbis_dsp, &d.vorbis_block_record);
      }
    }
  }
}

// The first cue in list order wins where cues overlap. Both bounds are exclusive, so a cue from
// 1000 to 2000 is not on show at exactly 1000. The label is touched only when the cue changes.
void VideoWidget::present_subtitle(double time) {
  int32_t found = -1;
  for (size_t i = 0; i < subtitles.size(); ++i) {
    if (subtitles[i].start < time && time < subtitles[i].end) {
      found = static_cast<int32_t>(i);
      break;
    }
  }
  if (found == current_subtitle) return;
  if (found >= 0) {
    subtitle_label.set_text(subtitles[static_cast<size_t>(found)].text);
  } else {
    subtitle_label.set_text("");
  }
  current_subtitle = found;
}

// One step of playback, run by the timer, by play() and by the loop of play_exclusive(). The film
// time is read once at the start, so sound, picture and subtitle decisions in a step agree.
void VideoWidget::update_frame() {
  MutexLock hold(mutex);
  VideoDecoderState& d = *decoder;
  if (!d.sync_live) return;
  const int32_t buffer_size = get_buffer_size();
  const double time_now = now();
  if (sound_source != nullptr) {
    sound_source->lock();
    // More than two buffers of queued sound are enough: at 4096 bytes, decoding pauses above 8192.
    // Without a source the flag is not renewed here, so after the first full buffer it stays 1 and
    // the picture alone decides when to read.
    d.audio_ready = pcm_buffer.get_size() > 2 * static_cast<uint64_t>(buffer_size) ? 1 : 0;
    sound_source->unlock();
  }

  decode_sound(buffer_size);

  Renderizer* renderer = Renderizer::get_instance();
  if (d.video_ready != 0 && d.theora_decoder_live) {
    const double t = theora_granule_time(&d.theora_decoder, d.theora_decoder.granulepos) *
                     vwc::kMillisecondsPerSecond;
    // The conversion is done once, as soon as the picture is waiting. The upload may have to wait
    // for several more steps.
    if (d.frame_converted == 0) {
      yuv_buffer picture;
      if (theora_decode_YUVout(&d.theora_decoder, &picture) == 0) {
        const size_t bytes =
            static_cast<size_t>(std::max(picture.y_width, 0)) * std::max(picture.y_height, 0) * 4;
        // Sized from the whole coded picture, which is at least as large as the visible part. The
        // 0xFF fill supplies the fourth byte of the pixels, which the conversion does not write.
        if (frame_pixels.size() < bytes) frame_pixels.assign(bytes, 0xFF);
        yuv420_to_bgra(picture, frame_pixels.data(), picture_width(), picture_height(),
                       static_cast<int32_t>(d.theora_info_record.offset_x),
                       static_cast<int32_t>(d.theora_info_record.offset_y));
      }
      d.frame_converted = 1;
    }
    if (t < time_now) {
      if (renderer != nullptr && texture_id != 0) {
        renderer->update_dynamic_texture(texture_id, frame_pixels.data());
      }
      d.frame_presented = 1;
      d.frame_converted = 0;
      d.video_ready = 0;
      present_subtitle(time_now);
    }
  }

  // Decodes until a picture lies ahead of the clock. Late ones are decoded, since later pictures
  // build on them, but not shown: at time 1000, pictures at 960 and 1000 are passed over and the
  // one at 1040 waits.
  while (d.theora_stream_live && d.video_ready == 0) {
    if (ogg_stream_packetout(&d.theora_stream, &d.packet) <= 0) {
      // The second test matches the limit in read_file_chunk(), so a file too large for the 32-bit
      // position also comes to an end.
      const bool read_out = static_cast<int64_t>(d.read_position) >= d.file.get_size() ||
                            d.read_position > INT32_MAX - vwc::kChunkBytes;
      if (read_out) {
        // This clears the live flags and unmaps the file, so the read at the end of this method
        // gets 0 and does nothing.
        stop();
        queue_redraw();
      }
      break;
    }
    if (!d.theora_decoder_live) break;
    theora_decode_packetin(&d.theora_decoder, &d.packet);
    const double t = theora_granule_time(&d.theora_decoder, d.theora_decoder.granulepos) *
                     vwc::kMillisecondsPerSecond;
    if (t > time_now) {
      d.video_ready = 1;
      break;
    }
  }

  // At most one chunk a step, and only when sound or picture is running short, which keeps the
  // queues small. Each stream takes only the pages with its own serial number.
  if ((d.video_ready == 0 || d.audio_ready == 0) && read_file_chunk() > 0) {
    while (ogg_sync_pageout(&d.sync, &d.page) > 0) {
      if (d.theora_stream_live) ogg_stream_pagein(&d.theora_stream, &d.page);
      if (d.vorbis_stream_live) ogg_stream_pagein(&d.vorbis_stream, &d.page);
    }
  }
}

// ---- Pictures.

std::vector<uint8_t> VideoWidget::yuv420_to_bgra(const yuv_buffer& picture, uint8_t* destination,
                                                 int32_t width, int32_t height, int32_t offset_x,
                                                 int32_t offset_y) {
  // Without a destination the whole picture is converted into the vector returned. Otherwise the
  // result is empty, and the caller's buffer must hold width * height * 4 bytes.
  std::vector<uint8_t> made;
  if (destination == nullptr) {
    width = std::max(picture.y_width, 0);
    height = std::max(picture.y_height, 0);
    offset_x = 0;
    offset_y = 0;
    made.assign(static_cast<size_t>(width) * height * 4, 0xFF);
    destination = made.data();
  }
  const size_t row_bytes = 4 * static_cast<size_t>(std::max(width, 0));
  // Never read outside the planes, whatever the caller's numbers.
  if (offset_x < 0 || offset_y < 0) return made;
  // Width 320 at offset 16 in a picture 330 wide gives 314 columns. The output row still advances
  // by 320 pixels, and those not covered keep their old contents. A negative count simply runs no
  // loop.
  const int32_t columns = std::min(width, picture.y_width - offset_x);
  const int32_t rows = std::min(height, picture.y_height - offset_y);
  for (int32_t y = 0; y < rows; ++y) {
    const int32_t py = y + offset_y;
    const uint8_t* luma = picture.y + static_cast<ptrdiff_t>(py) * picture.y_stride + offset_x;
    const ptrdiff_t chroma_row = static_cast<ptrdiff_t>(picture.uv_stride) * (py / 2);
    const uint8_t* cb = picture.u + chroma_row;
    const uint8_t* cr = picture.v + chroma_row;
    uint8_t* out = destination + static_cast<size_t>(y) * row_bytes;
    const ConversionTables& t = conversion_tables();
    for (int32_t x = 0; x < columns; ++x) {
      const int32_t px = x + offset_x;
      // The index uses the position in the picture, not in the output, so an odd offset still
      // finds its chroma: output column 0 at offset 3 reads sample 1.
      const uint8_t u = cb[px / 2];
      const uint8_t v = cr[px / 2];
      const int32_t lum = t.luma[luma[x]];
      out[0] = t.clamp[lum + t.blue_u[u] + ConversionTables::kClampOffset];
      out[1] = t.clamp[lum + t.green_u[u] + t.green_v[v] + ConversionTables::kClampOffset];
      out[2] = t.clamp[lum + t.red_v[v] + ConversionTables::kClampOffset];
      // The fourth byte is stepped over, not written.
      out += 4;
    }
  }
  return made;
}

std::vector<uint8_t> VideoWidget::yuv420_to_rgb24(const yuv_buffer& picture) {
  return yuv420_to_24(picture, true);
}

std::vector<uint8_t> VideoWidget::yuv420_to_bgr24(const yuv_buffer& picture) {
  return yuv420_to_24(picture, false);
}

// Limits are tested before the cast, because converting a float outside the target's range is
// undefined. NaN fails both comparisons and so needs its own test. The cast drops the fraction
// towards zero: 100.9 gives 100 and -100.9 gives -100.
int16_t VideoWidget::sample_to_pcm(float sample) {
  const float scaled = sample * vwc::kSampleFullScale;
  if (scaled > 32767.0f) return 32767;
  if (scaled < -32767.0f) return -32768;
  if (std::isnan(scaled)) return 0;
  return static_cast<int16_t>(scaled);
}

// ---- Subtitles.

bool VideoWidget::load_subtitles(const std::string& path) {
  // A missing file also removes the cues of the film before, and the false result lets play() try
  // its second name.
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    subtitle_label.hide();
    subtitles.clear();
    return false;
  }
  subtitle_label.show();
  // Each file brings its own cues: a second play does not repeat them.
  subtitles.clear();
  // fgets() splits a longer line, and each piece is then handled as a line of its own.
  char line[vwc::kMaxSubtitleLine + 1];
  int state = 0;
  SubtitleEntry entry;
  while (std::fgets(line, sizeof line, file) != nullptr) {
    std::string text(line);
    // Both end characters go, so the blank line of a file with CRLF endings is recognised as
    // empty.
    text.erase(
        std::remove_if(text.begin(), text.end(), [](char c) { return c == '\n' || c == '\r'; }),
        text.end());
    // State 0 waits for the cue number, 1 for its times and 2 gathers text until a blank line
    // closes the cue. Extra blank lines before the number or the times are skipped.
    if (state == 0) {
      if (text.empty()) continue;
      entry = SubtitleEntry{};
      entry.index = std::atoi(text.c_str());
      state = 1;
    } else if (state == 1) {
      if (text.empty()) continue;
      int h1 = 0, m1 = 0, s1 = 0, ms1 = 0, h2 = 0, m2 = 0, s2 = 0, ms2 = 0;
      // All eight numbers must be read. Otherwise both times stay 0 and the cue is never shown, as
      // no time lies between them.
      if (std::sscanf(text.c_str(), "%2d:%2d:%2d,%3d --> %2d:%2d:%2d,%3d", &h1, &m1, &s1, &ms1, &h2,
                      &m2, &s2, &ms2) == 8) {
        // 00:01:02,500 becomes 60000 + 2000 + 500 = 62500.
        entry.start = h1 * 3600000.0 + m1 * 60000.0 + s1 * 1000.0 + ms1;
        entry.end = h2 * 3600000.0 + m2 * 60000.0 + s2 * 1000.0 + ms2;
      }
      state = 2;
    } else if (!text.empty()) {
      if (!entry.text.empty()) entry.text += "\n";
      entry.text += text;
    } else {
      subtitles.push_back(entry);
      entry.text.clear();
      state = 0;
    }
  }
  std::fclose(file);
  // No cue of the new list is on show, so none of the old one stays.
  current_subtitle = -1;
  subtitle_label.set_text("");
  // True says that the file could be opened, even if it held no cue.
  return true;
}

void VideoWidget::set_subtitle_font(const std::string& font_name) {
  FontManager* fonts = FontManager::get_singleton_instance();
  if (fonts == nullptr) return;
  FontRef font;
  font.id = fonts->get_font_by_name(font_name);
  // The label recomputes its minimum size itself.
  subtitle_label.set_font(font);
  subtitle_label.queue_redraw();
}

void VideoWidget::set_subtitle_color(const RGBA_Color& color) {
  subtitle_label.set_color(color);
}

// ---- Layout and drawing.

int32_t VideoWidget::picture_width() const {
  // The frame size is the visible part; the coded size is a multiple of 16, so a film 1080 high is
  // coded as 1088. Zero means that there is no Theora header to ask.
  return decoder->theora_records_live
             ? static_cast<int32_t>(decoder->theora_info_record.frame_width)
             : 0;
}

int32_t VideoWidget::picture_height() const {
  return decoder->theora_records_live
             ? static_cast<int32_t>(decoder->theora_info_record.frame_height)
             : 0;
}

void VideoWidget::fit_window() {
  if (is_playing()) update_min_size();
}

// While a film plays, the widget asks for the picture's natural size.
int32_t VideoWidget::get_min_width_internal() {
  return is_playing() ? picture_width() : 2;
}

int32_t VideoWidget::get_min_height_internal() {
  return is_playing() ? picture_height() : 2;
}

// The event is not examined: whatever reaches the widget ends the film and is reported as handled.
bool VideoWidget::handle_event(Event*) {
  stop();
  return true;
}

void VideoWidget::resize_childs_internal() {
  fill_children();
}

void VideoWidget::resize_hook() {
  layout_subtitles();
}

// The height the picture gets in draw(), so the two must keep the same rule. A 640x480 film in an
// 800x700 widget is 600 high; in 800x450 the 600 do not fit and the widget's 450 is returned.
int32_t VideoWidget::drawn_picture_height() const {
  const int32_t pw = picture_width();
  if (pw <= 0) return 0;
  const float aspect = static_cast<float>(picture_height()) / static_cast<float>(pw);
  const int32_t h = static_cast<int32_t>(static_cast<float>(get_width()) * aspect);
  return get_height() - h < -1 ? get_height() : h;
}

void VideoWidget::draw() {
  Drawable* area = get_draw_area();
  if (area == nullptr) return;
  const int32_t width = get_width();
  const int32_t height = get_height();
  if (!is_playing() || texture_id == 0 || picture_width() <= 0 || picture_height() <= 0) {
    area->fill_rect(background_color, 0, 0, width, height);
    return;
  }
  const float aspect = static_cast<float>(picture_height()) / static_cast<float>(picture_width());
  int32_t h = static_cast<int32_t>(static_cast<float>(width) * aspect);
  int32_t w = width;
  int32_t x = 0;
  int32_t y = 0;
  // A picture one pixel too high from rounding still counts as fitting the width. Otherwise the
  // height decides: 640x480 in 800x450 is drawn 600 wide with x at 100.
  if (height - h < -1) {
    h = height;
    w = static_cast<int32_t>(static_cast<float>(height) / aspect);
    x = (width - w) / 2;
  } else {
    // The picture fills the width and is centred: 640x480 in 800x700 gives h 600 and y 50, with
    // background strips above and below.
    y = (height - h) / 2;
  }
  area->draw_texture(texture_id, x, y, w, h, RGBA_Color(255, 255, 255, 255), 1, 1, 1);
  if (y >= 1) {
    area->fill_rect(background_color, 0, 0, w, y);
    area->fill_rect(background_color, 0, h + y, w, y);
  } else if (x >= 1) {
    area->fill_rect(background_color, 0, 0, x, h);
    area->fill_rect(background_color, w + x, 0, x, h);
  }
}

// Depends on both the film's size and the widget's, so play() calls it once the headers are read
// and resize_hook() after a change of size.
void VideoWidget::layout_subtitles() {
  if (!is_playing()) return;
  Drawable* area = get_draw_area();
  if (area == nullptr) return;
  const int32_t line_height =
      area->get_font_height(subtitle_label.get_font(), vwc::kFontHeightScale);
  const int32_t band = (drawn_picture_height() - picture_height()) / 2;
  if (band > 2 * line_height) {
    subtitle_box.set_default_min_size(get_width(), band);
  } else {
    subtitle_box.set_default_min_size(1, 1);
  }
  subtitle_box.set_size(1, 1);
}

void VideoWidget::set_skin_internal(Skin* item) {
  // A skin item without this variable leaves the font already set in place.
  if (item == nullptr || !item->is_var("subtitle_font")) return;
  subtitle_label.set_font(Skin::get_font(*item, "subtitle_font"));
}
