/*
 * Plays short Theora films, made by the test encoder, in the video widget on a recording renderer
 * and checks pictures, the end of a film, bad input, keys, fullscreen, exclusive play and
 * subtitles. The fixture writes a film; a test then puts a widget on the screen, plays a file and
 * moves the manual clock with step_ms. Results are read back from the recorded renderer calls, the
 * kept texture pixels and the counts of the started and stopped signals. The last two tests call
 * the sample and picture conversions directly and need neither screen nor clock.
 */
#include "core_engine/gui_extension/video_widget.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/gui/widgets/skin.h"
#include "core_engine/gui_extension/bindings/engine3d/drawable_gui_mesh.h"
#include "tests/core_engine/gui/widgets/dispatch_fixture.h"
#include "tests/core_engine/gui_extension/video_film.h"
#include "tests/support/temp_dir.h"
#include "tests/support/working_folder_guard.h"

namespace {

// A GUI-mesh area that keeps its rectangle and texture calls.
class RecordingArea : public Drawable_GUIMesh {
 public:
  void fill_rect(const RGBA_Color& color, int32_t x, int32_t y, int32_t w, int32_t h) override {
    // One entry is x, y, w, h, then red, green, blue; alpha is left out, so expected lists have
    // seven numbers.
    fills.push_back({x, y, w, h, color.red, color.green, color.blue});
    Drawable_GUIMesh::fill_rect(color, x, y, w, h);
  }
  void draw_texture(uint32_t texture_id, int32_t x, int32_t y, int32_t w, int32_t h,
                    const RGBA_Color& color, int32_t mode_x, int32_t mode_y,
                    int32_t texture_param) override {
    // One entry is the texture id, x, y, w, h and the two modes. The colour and texture_param are
    // passed on to the base class but not kept.
    textures.push_back({static_cast<int32_t>(texture_id), x, y, w, h, mode_x, mode_y});
    Drawable_GUIMesh::draw_texture(texture_id, x, y, w, h, color, mode_x, mode_y, texture_param);
  }
  std::vector<std::vector<int32_t>> fills;
  std::vector<std::vector<int32_t>> textures;
};

// Films on the recording back end with sound off; the manual clock drives
// both the stopwatch and the central timer.
class VideoWidgetTest : public DispatchTest {
 protected:
  void SetUp() override {
    DispatchTest::SetUp();
    rec()->supports_video_answer = true;
    rec()->dynamic_texture_answer = true;
    film = video_film::write_film(temp.file("film.ogv"), video_film::banded());
  }

  // The signals are connected before anything can play, so `started` and `stopped` count over all
  // the widgets a test makes here. The screen gets a plain pointer, and the caller owns the
  // widget.
  std::unique_ptr<VideoWidget> make_widget(int32_t w = 64, int32_t h = 48) {
    auto widget = std::make_unique<VideoWidget>();
    widget->playback_started.connect([this] { ++started; });
    widget->playback_stopped.connect([this] { ++stopped; });
    EXPECT_FALSE(screen->add_child(widget.get()));
    widget->set_size(w, h);
    return widget;
  }
  // Counts what the recorder holds at the moment, so a test calls clear_calls() first when earlier
  // calls must not count.
  int count_calls(const std::string& name) {
    int n = 0;
    for (const auto& call : rec()->calls()) n += call.name == name ? 1 : 0;
    return n;
  }
  // The BGRA pixel at the centre of the texture's last upload, as RGB.
  std::array<int, 3> centre(uint32_t id) {
    const auto& tex = rec()->dynamic_texture_pixels.at(id);
    // Four bytes a pixel, row by row. For 64 x 48 the centre is row 24, column 32: pixel 24 * 64 +
    // 32 = 1568, byte 6272. Red is the third byte, hence the reversed order in the result. The
    // lookup by `at` throws if the texture was deleted.
    const size_t at = 4 * (static_cast<size_t>(tex.height / 2) * tex.width + tex.width / 2);
    return {tex.pixels[at + 2], tex.pixels[at + 1], tex.pixels[at]};
  }
  // Theora is lossy and works in YUV, so a flat colour doesn't come back exactly; 12 off in a
  // channel still counts as the same colour.
  static bool near(const std::array<int, 3>& seen, const ogg_theora_encoder::Rgb& want) {
    for (int c = 0; c < 3; ++c) {
      if (std::abs(seen[c] - want[c]) > 12) return false;
    }
    return true;
  }
  std::vector<std::string> severe() { return logged("VideoWidget", Logger::ERROR_SEVERE); }

  TempDir temp;
  std::string film;
  int started = 0;
  int stopped = 0;
};

TEST_F(VideoWidgetTest, PlaysEveryPictureInOrderAndStopsAtTheEnd) {
  auto widget = make_widget();
  // Drops the calls made while the widget was set up, so that the counts below belong to this film
  // alone.
  rec()->clear_calls();
  widget->play(film);
  ASSERT_TRUE(widget->is_playing());
  // The id is kept because the widget's own goes back to 0 when the film ends.
  const uint32_t id = widget->get_texture_id();
  ASSERT_NE(id, 0u);
  EXPECT_EQ(rec()->dynamic_texture_pixels.at(id).width, 64u);
  EXPECT_EQ(rec()->dynamic_texture_pixels.at(id).height, 48u);
  widget->fit_window();
  EXPECT_EQ(widget->get_min_width(), 64);
  EXPECT_EQ(widget->get_min_height(), 48);
  EXPECT_EQ(started, 1);

  // The colour of every upload, in order; each colour change comes once.
  std::vector<size_t> bands;
  int uploads = 0;
  // 400 steps of 16 ms are 6.4 s, well past the 2 s film, so a film that never ends fails the
  // check below instead of hanging. A step is much shorter than the 66.7 ms a picture lasts, so
  // pictures are seen one by one.
  for (int frame = 0; frame < 400 && widget->is_playing(); ++frame) {
    step_ms(16);
    const int now = count_calls("update_dynamic_texture");
    // Skips steps without a new picture, and the step that ends the film, when the texture is
    // already gone and centre() would throw.
    if (now == uploads || rec()->dynamic_texture_pixels.count(id) == 0) continue;
    uploads = now;
    const auto seen = centre(id);
    size_t band = 0;
    while (band < 4 && !near(seen, video_film::colours()[band])) ++band;
    ASSERT_LT(band, 4u) << seen[0] << "," << seen[1] << "," << seen[2];
    // The film's bands follow frame * 2 / 15 in whole numbers: pictures 0 to 7 are band 0, 8 to 14
    // band 1, 15 to 22 band 2 and 23 to 29 band 3. Repeats of the same band fold into one entry.
    if (bands.empty() || bands.back() != band) bands.push_back(band);
  }
  EXPECT_FALSE(widget->is_playing());
  // The film has 15 * 2 = 30 pictures; up to two may go without an upload of their own.
  EXPECT_GE(uploads, 28);
  EXPECT_LE(uploads, 30);
  EXPECT_EQ(bands, (std::vector<size_t>{0, 1, 2, 3}));
  EXPECT_EQ(started, 1);
  EXPECT_EQ(stopped, 1);
  EXPECT_EQ(widget->get_texture_id(), 0u);
  EXPECT_EQ(count_calls("delete_dynamic_texture"), 1);
  // The minimum width of 64 that fit_window() took from the film is gone again once the film has
  // ended.
  EXPECT_EQ(widget->get_min_width(), 2);
  // Sound off: decoded and dropped.
  EXPECT_EQ(widget->get_pcm_buffer().get_size(), 0u);

  // Idle, it shows its background colour.
  auto* area = new RecordingArea();
  widget->set_draw_area(area);
  widget->set_background_color(RGBA_Color(10, 20, 30, 255));
  widget->queue_redraw();
  widget->draw_tree();
  ASSERT_FALSE(area->fills.empty());
  // The whole widget is filled from its corner in the colour set above, and no texture is drawn,
  // so nothing of the film lingers.
  EXPECT_EQ(area->fills[0], (std::vector<int32_t>{0, 0, 64, 48, 10, 20, 30}));
  EXPECT_TRUE(area->textures.empty());
}

TEST_F(VideoWidgetTest, LetterboxOfAWideFilmInASquare) {
  ogg_theora_encoder::Film wide = video_film::banded(1, false);
  wide.frame_width = wide.picture_width = 640;
  // Theora codes frames in blocks of 16, so the 360 rows of the picture need a frame of 368, which
  // is 23 * 16. The two heights must differ here to show which one the layout uses.
  wide.frame_height = 368;
  wide.picture_height = 360;
  wide.frames = 3;
  const std::string path = video_film::write_film(temp.file("wide.ogv"), wide);
  auto widget = make_widget(400, 400);
  auto* area = new RecordingArea();
  widget->set_draw_area(area);
  widget->set_size(400, 400);
  widget->play(path);
  ASSERT_TRUE(widget->is_playing());
  // Forgets what was drawn while the film was starting, so the lists hold this one draw.
  area->fills.clear();
  widget->queue_redraw();
  widget->draw_tree();
  ASSERT_EQ(area->textures.size(), 1u);
  // The width limits the scale: 400 * 360 / 640 = 225 rows, and (400 - 225) / 2 = 87.5 is cut to
  // 87 for the top edge. The coded height of 368 would have given 230 rows instead.
  EXPECT_EQ(area->textures[0], (std::vector<int32_t>{static_cast<int32_t>(widget->get_texture_id()),
                                                     0, 87, 400, 225, 1, 1}));
  // The bars follow the picture.
  const std::vector<std::vector<int32_t>> bars(area->fills.end() - 2, area->fills.end());
  // The last two fills are the black bars, above and below: the first ends where the picture
  // starts, at 87, and the second starts where it ends, at 87 + 225 = 312. Drawn before the
  // picture, they would not be the last entries.
  EXPECT_EQ(bars, (std::vector<std::vector<int32_t>>{{0, 0, 400, 87, 0, 0, 0},
                                                     {0, 312, 400, 87, 0, 0, 0}}));
  widget->stop();
}

TEST_F(VideoWidgetTest, PictureStartsAtItsOffsetInTheEncodedFrame) {
  ogg_theora_encoder::Film padded = video_film::banded(1, false);
  padded.frame_width = padded.picture_width = 640;
  padded.frame_height = 368;
  padded.picture_height = 360;
  // The frame has 368 - 360 = 8 rows to spare, and this offset puts them all on one side of the
  // picture.
  padded.picture_y = 8;
  padded.frames = 4;
  padded.color = [](int) { return ogg_theora_encoder::Rgb{230, 230, 230}; };
  // Black padding beside a light picture makes a single wrong row stand out.
  padded.padding = {0, 0, 0};
  const std::string path = video_film::write_film(temp.file("padded.ogv"), padded);
  auto widget = make_widget(640, 360);
  widget->play(path);
  ASSERT_TRUE(widget->is_playing());
  const uint32_t id = widget->get_texture_id();
  // Four pictures at 15 a second last about 267 ms, so after 100 ms at least one has been uploaded
  // and the film is still running with its texture alive.
  step_ms(100);
  ASSERT_TRUE(widget->is_playing());
  const auto& tex = rec()->dynamic_texture_pixels.at(id);
  ASSERT_EQ(tex.width, 640u);
  ASSERT_EQ(tex.height, 360u);
  ASSERT_GE(tex.uploads, 1);
  // Both edge rows are looked at, since a picture cut out at the wrong offset would bring black
  // padding into the first row or the last one. The columns are the two edges and the middle.
  for (uint32_t x : {0u, 320u, 639u}) {
    for (uint32_t y : {0u, 359u}) {
      SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
      const uint8_t* p = tex.pixels.data() + 4 * (static_cast<size_t>(y) * 640 + x);
      // The grey is the same in all three channels, so the byte order plays no part here; only
      // alpha has to be exact.
      EXPECT_NEAR(p[0], 230, 12);
      EXPECT_NEAR(p[1], 230, 12);
      EXPECT_NEAR(p[2], 230, 12);
      EXPECT_EQ(p[3], 0xFF);
    }
  }
  widget->stop();
}

TEST_F(VideoWidgetTest, BadFilmsLeaveTheWidgetIdle) {
  const std::vector<uint8_t> good = ogg_theora_encoder::encode(video_film::banded(1));
  ogg_theora_encoder::Film huge = video_film::banded(1);
  huge.patch_ident = [](ogg_packet& packet) {
    // 1250 x 1250 macroblocks, a 20000 x 20000 picture.
    uint8_t* b = packet.packet;
    // The fields are big-endian: 0x04E2 is 1250 macroblocks of 16 pixels, and 0x004E20 is 20000
    // pixels. Frame and picture agree with each other, so the size alone is what the widget can
    // object to.
    b[10] = 0x04, b[11] = 0xE2, b[12] = 0x04, b[13] = 0xE2;
    b[14] = 0x00, b[15] = 0x4E, b[16] = 0x20;
    b[17] = 0x00, b[18] = 0x4E, b[19] = 0x20;
  };
  video_film::write_film(temp.file("huge.ogv"), huge);
  // Only the beginning pages: the other headers never come.
  const auto starts = ogg_vorbis_encoder::page_starts(good);
  // The cut below ends where the third page begins, so there must be one.
  ASSERT_GE(starts.size(), 3u);
  video_film::write(temp.file("cut.ogv"),
                    std::vector<uint8_t>(good.begin(), good.begin() + starts[2]));
  video_film::write_text(temp.file("noise.ogv"), std::string(5000, 'x'));

  struct Case {
    const char* name;
    std::string path;
    bool video;
    // The one severe log line expected, or null when the widget has to fail without any.
    const char* line;
    // A file without a Theora stream asks for an empty texture, which fails.
    int creates;
  };
  const std::vector<Case> cases = {
      {"picture too large", temp.file("huge.ogv"), true,
       "Error parsing Theora stream headers; corrupt stream?\n", 0},
      {"headers cut short", temp.file("cut.ogv"), true,
       "End of file while searching for codec headers.\n", 0},
      {"no Ogg at all", temp.file("noise.ogv"), true, nullptr, 1},
      {"missing file", temp.file("missing.ogv"), true, nullptr, 0},
      {"no video support", film, false, nullptr, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Empties the log of what the case before left, so that severe() sees this case alone.
    logger.take();
    // Set anew for each case: the last one turns video off and plays a good film, so only the
    // renderer's answer can stop it.
    rec()->supports_video_answer = c.video;
    auto widget = make_widget();
    rec()->clear_calls();
    widget->play(c.path);
    EXPECT_FALSE(widget->is_playing());
    EXPECT_EQ(widget->get_texture_id(), 0u);
    EXPECT_EQ(count_calls("create_dynamic_texture"), c.creates);
    // Whatever the reason for the failure, no picture may have reached a texture.
    EXPECT_EQ(count_calls("update_dynamic_texture"), 0);
    const auto lines = severe();
    if (c.line != nullptr) {
      EXPECT_EQ(lines, std::vector<std::string>{c.line});
    } else {
      EXPECT_TRUE(lines.empty());
    }
  }
  // The count runs over the widgets of all five cases, as make_widget() connects each of them to
  // the same counter.
  EXPECT_EQ(started, 0);
}

TEST_F(VideoWidgetTest, AFailedPlayEndsTheFilmPlaying) {
  video_film::write_text(temp.file("empty.ogv"), "");
  auto widget = make_widget();
  widget->play(film);
  ASSERT_TRUE(widget->is_playing());
  // The empty file exists and can be opened, so the running film is given up before the new one
  // turns out to hold nothing.
  widget->play(temp.file("empty.ogv"));
  EXPECT_FALSE(widget->is_playing());
  EXPECT_EQ(widget->get_texture_id(), 0u);
  EXPECT_EQ(stopped, 1);
  // A missing file changes nothing.
  widget->play(film);
  // A file that can't be opened is turned down before the running film is touched, unlike the
  // empty one above.
  widget->play(temp.file("missing.ogv"));
  EXPECT_TRUE(widget->is_playing());
  widget->stop();
}

TEST_F(VideoWidgetTest, KeyEventStopsTheFilm) {
  auto widget = make_widget();
  widget->play(film);
  ASSERT_TRUE(widget->is_playing());
  // The key below reaches the widget through the focus, which it has here without the test asking
  // for it.
  ASSERT_TRUE(widget->has_focus());
  key('a', true);
  EXPECT_FALSE(widget->is_playing());
  EXPECT_EQ(stopped, 1);
}

TEST_F(VideoWidgetTest, FullscreenPlaysAtScreenSizeInTheOldParent) {
  Widget holder;
  ASSERT_FALSE(screen->add_child(&holder));
  holder.set_size(200, 100);
  VideoWidget widget;
  ASSERT_FALSE(holder.add_child(&widget));
  widget.set_pos(5, 5);
  widget.set_size(64, 48);
  // From here on the recorder holds only what play_fullscreen() does.
  rec()->clear_calls();
  widget.play_fullscreen(film);
  EXPECT_TRUE(widget.is_playing());
  // The widget is back under its holder when the call returns, yet it keeps the screen's 640 x
  // 480, although the holder is only 200 x 100.
  EXPECT_EQ(widget.get_parent(), &holder);
  EXPECT_EQ(widget.get_width(), 640);
  EXPECT_EQ(widget.get_height(), 480);
  const auto switches = rec()->call_names({"set_scene_enabled"});
  ASSERT_EQ(switches.size(), 2u);
  const auto calls = rec()->calls();
  std::vector<int64_t> values;
  for (const auto& call : calls) {
    if (call.name == "set_scene_enabled") values.push_back(call.args[0]);
  }
  // The scene is switched off and then on again within the call; both switches are recorded while
  // the film is still playing.
  EXPECT_EQ(values, (std::vector<int64_t>{0, 1}));
  widget.stop();

  // Without a parent it plays where it is.
  VideoWidget alone;
  alone.set_size(30, 20);
  alone.play_fullscreen(film);
  EXPECT_TRUE(alone.is_playing());
  // With no parent there is nothing to move it from, and its own size stays as it was.
  EXPECT_EQ(alone.get_width(), 30);
  EXPECT_EQ(alone.get_parent(), nullptr);
  alone.stop();
  // Both are on the stack, so each is taken out of the tree before it is destroyed, the inner one
  // first.
  widget.unparent();
  holder.unparent();
}

// The renderer's per-frame hook: each call runs `step`.
class HookInput : public Engine3D::IInputManager {
 public:
  explicit HookInput(std::function<void()> f) : step(std::move(f)) {}
  void process_events() override { step(); }
  std::function<void()> step;
};

TEST_F(VideoWidgetTest, ExclusivePlayRunsToTheEndOrAQuit) {
  ogg_theora_encoder::Film short_film = video_film::banded(1, false);
  // Four pictures last about 267 ms, or some 54 passes of 5 ms.
  short_film.frames = 4;
  const std::string path = video_film::write_film(temp.file("short.ogv"), short_film);
  auto widget = make_widget();
  int hooks = 0;
  std::function<void()> on_hook;
  // Each pass of the loop moves the clock on, as real time would.
  HookInput input([&] {
    ++hooks;
    // play_exclusive() doesn't return until its loop is done, so no step_ms can run meanwhile. The
    // manual clock moves only through this hook; without it the film would never get on.
    clock->advance_milliseconds(5);
    // Empty during the first film; the second one sets it.
    if (on_hook) on_hook();
  });
  renderer->set_input_manager(&input);
  rec()->clear_calls();
  widget->play_exclusive(path);
  EXPECT_FALSE(widget->is_playing());
  // With the film over, the widget no longer asks for the modal loop to go on.
  EXPECT_FALSE(widget->poll_modal());
  EXPECT_GT(hooks, 4);
  // One presented frame per picture, and one more after the loop.
  EXPECT_EQ(count_calls("frame_step"), 5);
  EXPECT_EQ(stopped, 1);

  // A quit of the screen ends a longer film early.
  on_hook = [&] {
    // The hundredth pass comes after 500 ms, a quarter of the way into the 2 s film.
    if (hooks == 100) screen->quit.emit();
  };
  hooks = 0;
  widget->play_exclusive(film);
  // Exactly 100 shows that the loop ended right after the pass with the quit and didn't run the
  // hook again.
  EXPECT_EQ(hooks, 100);
  EXPECT_FALSE(widget->is_playing());
  // A quit is not the same as a stop: the texture is still there and playback_stopped has not been
  // emitted a second time. That is why stop() is called by hand afterwards.
  EXPECT_NE(widget->get_texture_id(), 0u);
  EXPECT_EQ(stopped, 1);
  widget->stop();
  // `input` is a local, so the renderer must let go of it before the test returns.
  renderer->set_input_manager(nullptr);
}

// ---- Subtitles.

const char* kCue = "1\n00:00:01,500 --> 00:00:04,000\nHello there\n\n";

TEST_F(VideoWidgetTest, CueShowsOnlyInsideItsTimes) {
  video_film::write_text(temp.file("cue.srt"), kCue);
  // Both ends are exclusive: 1500 ms is still without text, 1501 ms shows it, and at 4000 ms it is
  // gone.
  const std::vector<std::pair<int64_t, std::string>> cases = {
      {1501, "Hello there"}, {1500, ""}, {4000, ""}};
  auto widget = make_widget();
  for (const auto& [jump, text] : cases) {
    SCOPED_TRACE(jump);
    // Playing again for each case starts the film's time at zero, so the jump is also the time in
    // the film.
    widget->play(film, temp.file("cue.srt"));
    ASSERT_TRUE(widget->is_playing());
    ASSERT_EQ(widget->get_subtitles().size(), 1u);
    // Times are kept in milliseconds: 00:00:01,500 becomes 1500.
    EXPECT_EQ(widget->get_subtitles()[0].start, 1500.0);
    EXPECT_EQ(widget->get_subtitles()[0].end, 4000.0);
    EXPECT_TRUE(widget->get_subtitle_label().is_visible());
    step_ms(jump);
    EXPECT_EQ(widget->get_subtitle_label().get_text(), text);
    // The label sits in the box at the bottom of the widget.
    const VBox& box = widget->get_subtitle_box();
    EXPECT_EQ(box.get_parent()->get_width(), 64);
    EXPECT_EQ(box.get_parent()->get_height(), 48);
    EXPECT_EQ(box.get_pos_y() + box.get_height(), 48);
    // The index of the cue on show, or -1 when there is none.
    EXPECT_EQ(widget->get_current_subtitle(), text.empty() ? -1 : 0);
    widget->stop();
  }
}

TEST_F(VideoWidgetTest, SubtitleFilesAsToolsWriteThem) {
  struct Case {
    const char* name;
    std::string text;
    size_t count;
    // An empty text means that the label isn't checked in the loop, not that it must be empty.
    std::string shown;  // at 2 s
  };
  const std::string long_line(10000, 'w');
  // A cue counts only once a blank line closes it, so the text without one gives 0 cues. A garbled
  // timing line still gives a cue, which is why that file counts 2.
  const std::vector<Case> cases = {
      {"two lines", "1\n00:00:01,500 --> 00:00:04,000\nfirst\nsecond\n\n", 1, "first\nsecond"},
      {"CRLF", "1\r\n00:00:01,500 --> 00:00:04,000\r\nfirst\r\nsecond\r\n\r\n", 1, "first\nsecond"},
      {"no closing line", "1\n00:00:01,500 --> 00:00:04,000\nlost\n", 0, ""},
      {"garbled timing", "1\n01:xx --> ??\ntext\n\n2\n00:00:01,000 --> 00:00:03,000\nok\n\n", 2,
       "ok"},
      {"very long line", "1\n00:00:01,000 --> 00:00:03,000\n" + long_line + "\n\n", 1, ""},
  };
  auto widget = make_widget();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    video_film::write_text(temp.file("cues.srt"), c.text);
    widget->play(film, temp.file("cues.srt"));
    ASSERT_TRUE(widget->is_playing());
    EXPECT_EQ(widget->get_subtitles().size(), c.count);
    // 2000 ms lies inside all the readable cue times above, 1.5 to 4 s and 1 to 3 s.
    step_ms(2000);
    if (!c.shown.empty()) {
      EXPECT_EQ(widget->get_subtitle_label().get_text(), c.shown);
    }
    widget->stop();
  }
  // The garbled cue is never shown; the long line came in 4095-character
  // pieces.
  video_film::write_text(temp.file("cues.srt"), cases[3].text);
  // Loaded without a film this time; the list is filled by load_subtitles() itself.
  ASSERT_TRUE(widget->load_subtitles(temp.file("cues.srt")));
  // The unread times stay at zero, and with both ends exclusive no moment lies between 0 and 0.
  EXPECT_EQ(widget->get_subtitles()[0].start, 0.0);
  EXPECT_EQ(widget->get_subtitles()[0].end, 0.0);
  video_film::write_text(temp.file("cues.srt"), cases[4].text);
  ASSERT_TRUE(widget->load_subtitles(temp.file("cues.srt")));
  // One cue, though the file before gave two: loading replaces the list and doesn't add to it.
  ASSERT_EQ(widget->get_subtitles().size(), 1u);
  // 10000 characters come as pieces of 4095, 4095 and 1810, and the two line breaks that join them
  // make 10002.
  EXPECT_EQ(widget->get_subtitles()[0].text.size(), 10000u + 2u);
}

TEST_F(VideoWidgetTest, SecondPlayKeepsOneCopyOfTheCues) {
  video_film::write_text(temp.file("cue.srt"), kCue);
  auto widget = make_widget();
  widget->play(film, temp.file("cue.srt"));
  // The first film is still running here, so the cues are loaded a second time without a stop() by
  // the test in between.
  widget->play(film, temp.file("cue.srt"));
  EXPECT_EQ(widget->get_subtitles().size(), 1u);
  EXPECT_EQ(started, 2);
  widget->stop();
}

TEST_F(VideoWidgetTest, DefaultSubtitleFileComesFromTheWorkingFolder) {
  TempDir work;
  const std::string path = temp.file("intro.ogv");
  video_film::write_film(path, video_film::banded(1, false));
  // The default name is the film's with the ending .srt, looked up in the current folder and not
  // in the film's.
  video_film::write_text(work.file("intro.srt"), kCue);
  // A file beside the film is not the one looked for.
  video_film::write_text(temp.file("intro.srt"), kCue + std::string("2\n00:00:05,000 --> "
                                                                    "00:00:06,000\nx\n\n"));
  // Declared after `work`, so it is destroyed first, while that folder still exists.
  WorkingFolderGuard guard(work.path());
  auto widget = make_widget();
  widget->play(path);
  // The file beside the film has two cues and the one in the working folder has one, so the count
  // tells which was read.
  EXPECT_EQ(widget->get_subtitles().size(), 1u);
  EXPECT_TRUE(widget->get_subtitle_label().is_visible());
  widget->stop();

  // A missing subtitle file (and no default) hides the label.
  std::filesystem::remove(work.file("intro.srt"));
  // Neither the file named here nor the default exists now; the film plays all the same, only
  // without text.
  widget->play(path, temp.file("none.srt"));
  EXPECT_TRUE(widget->get_subtitles().empty());
  EXPECT_FALSE(widget->get_subtitle_label().is_visible());
  EXPECT_TRUE(widget->is_playing());
  widget->stop();
}

TEST_F(VideoWidgetTest, SubtitleLookFromCallsAndSkin) {
  auto widget = make_widget();
  // A reference into the widget, so the checks below see what set_skin() changes.
  const WrapLabel& label = widget->get_subtitle_label();
  EXPECT_FALSE(label.is_visible());
  EXPECT_TRUE(widget->can_focus());
  EXPECT_EQ(widget->get_type(), "VideoWidget");
  Skin skin;
  DynamicDataStruct item;
  item.set_int_var("subtitle_font", 7);
  skin.set_dynamic_data_struct_var("video_widget", &item);
  widget->set_skin(skin);
  EXPECT_EQ(label.get_font().id, 7u);
  // A skin item without the key keeps the font.
  Skin plain;
  DynamicDataStruct empty;
  plain.set_dynamic_data_struct_var("video_widget", &empty);
  widget->set_skin(plain);
  // The skin is a different one now, but the font is replaced only when the item has a value for
  // it.
  EXPECT_EQ(label.get_font().id, 7u);
}

TEST(VideoWidgetSoundTest, SamplesBecomeSixteenBits) {
  // Samples are scaled by 32767 and cut towards zero: 0.5 gives 16383.5 and so 16383, and -0.5
  // gives -16383. Only values beyond -1 reach -32768, as the limit for -49150.5 in the case of
  // -1.5. The huge values must be limited before they become integers, since such a conversion is
  // undefined in C++, and NaN has to come out as silence.
  const std::vector<std::pair<float, int16_t>> cases = {
      {1.5f, 32767},   {-1.5f, -32768}, {1.0f, 32767},  {-1.0f, -32767},  {0.5f, 16383},
      {-0.5f, -16383}, {0.0f, 0},       {1e30f, 32767}, {-1e30f, -32768}, {std::nanf(""), 0}};
  for (const auto& [sample, want] : cases) {
    SCOPED_TRACE(sample);
    EXPECT_EQ(VideoWidget::sample_to_pcm(sample), want);
  }
}

// ---- Pictures.

TEST(VideoWidgetPictureTest, ConversionFollowsBt601) {
  const int w = 64;
  const int h = 32;
  std::vector<uint8_t> y(w * h);
  // Chroma has half the width and half the height, 32 x 16, so one sample covers four pixels.
  std::vector<uint8_t> u(w / 2 * h / 2);
  std::vector<uint8_t> v(u.size());
  // A fixed seed gives the same noise on each run, so a failure can be repeated.
  uint32_t seed = 12345;
  const auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    // Takes bits 16 to 23, because the low bits of such a generator repeat after few steps.
    return static_cast<uint8_t>(seed >> 16);
  };
  for (auto& b : y) b = next();
  for (auto& b : u) b = next();
  for (auto& b : v) b = next();
  yuv_buffer planes{};
  planes.y_width = w;
  planes.y_height = h;
  planes.y_stride = w;
  planes.uv_width = w / 2;
  planes.uv_height = h / 2;
  planes.uv_stride = w / 2;
  // The planes only point into the vectors, which must neither be resized nor go away before the
  // conversions are done.
  planes.y = y.data();
  planes.u = u.data();
  planes.v = v.data();
  const std::vector<uint8_t> bgra = VideoWidget::yuv420_to_bgra(planes, nullptr, 0, 0);
  const std::vector<uint8_t> rgb = VideoWidget::yuv420_to_rgb24(planes);
  const std::vector<uint8_t> bgr = VideoWidget::yuv420_to_bgr24(planes);
  ASSERT_EQ(bgra.size(), static_cast<size_t>(w * h * 4));
  double total = 0.0;
  int worst = 0;
  for (int py = 0; py < h; ++py) {
    for (int px = 0; px < w; ++px) {
      // Luma starts at 16 and chroma is centred on 128. A pixel at column 5, row 3 takes its
      // chroma from column 2 of row 1, which is sample 1 * 32 + 2 = 34.
      const double Y = y[py * w + px] - 16.0;
      const double U = u[(py / 2) * (w / 2) + px / 2] - 128.0;
      const double V = v[(py / 2) * (w / 2) + px / 2] - 128.0;
      const auto clamp = [](double c) { return std::min(255.0, std::max(0.0, c)); };
      // In the order blue, green, red, to match the bytes of bgra. Noise often leaves the range:
      // luma 255 with U 255 gives a blue of about 534, which has to end at 255.
      const double want[3] = {clamp(1.164 * Y + 2.018 * U),
                              clamp(1.164 * Y - 0.391 * U - 0.813 * V),
                              clamp(1.164 * Y + 1.596 * V)};
      const size_t at = static_cast<size_t>(py) * w + px;
      for (int c = 0; c < 3; ++c) {
        const int got = bgra[4 * at + c];
        // Adding 0.5 before the cut rounds the difference to the nearest whole number.
        const int diff = static_cast<int>(std::abs(got - want[c]) + 0.5);
        worst = std::max(worst, diff);
        total += std::abs(got - want[c]);
        EXPECT_EQ(bgr[3 * at + c], got);
        // The same values in reverse: c = 0 is blue, which is the third byte of an RGB pixel.
        EXPECT_EQ(rgb[3 * at + 2 - c], got);
      }
      EXPECT_EQ(bgra[4 * at + 3], 0xFF);
    }
  }
  // Single values may be off by up to 6, which leaves room for whole-number arithmetic, but the
  // mean over all 6144 values must stay under 1.5, so a steady shift in brightness or colour would
  // still show.
  EXPECT_LE(worst, 6);
  EXPECT_LT(total / (w * h * 3), 1.5);
}

}  // namespace
